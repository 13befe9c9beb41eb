// The sharpen step: a light unsharp mask on every picture the resize step
// shrinks, line by line on the small picture, to bring back the crispness a
// shrink takes off edges (TLineSharpen at its web-typical strength: radius
// 0.75 px, amount 0.75, threshold 0.008 of full scale). A picture copied or
// enlarged passes as it is: a copy is the picture as taken, and on an enlarged
// picture a mask of under a pixel would only steepen the interpolation's steps
// and the source's JPEG noise. The step adds no line to the report, which stays
// the same with or without it; its failure is the resize stage's.
#pragma once

#include <memory>

#include "pipeline/Step.h"

class TSharpenStep : public TStep {
public:
    TStage Stage() const override { return TStage::Resize; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan& Plan) const override;
};
