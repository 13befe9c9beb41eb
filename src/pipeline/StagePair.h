// Two line stages as one, the first handing its lines to the second: for a step
// whose work on a picture has two parts, such as a shrink followed by a turn.
#pragma once

#include <memory>

#include "pipeline/LineStage.h"

// First or Second may be null (the lines then pass that part as they are); when
// both are, the result is null too.
std::unique_ptr<TLineStage> StagePair(std::unique_ptr<TLineStage> First,
                                      std::unique_ptr<TLineStage> Second);
