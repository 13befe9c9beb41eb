// The batch run: checks the settings, loads the logo once, and takes every
// ".jpg"/".jpeg" file of the source folder through the picture pipeline (load,
// decode, resize, logo, save), reporting every step to its observer. Knows
// nothing of any front end.
#pragma once

#include "job/JobObserver.h"
#include "job/JobSettings.h"

// Every outcome goes to the observer. The only error that leaves it is
// "Unable to create directory" for an empty destination, after the closing steps.
// With settings.Jobs above 1, up to that many pictures are worked on at once by
// threads of the run's own; the observer is still called only on the calling
// thread, with exactly the calls, in the order, of a one-at-a-time run, and the
// same files are written.
void RunBatch(const TJobSettings& settings, TJobObserver& observer);

// Asks the batch to stop: a picture being decoded is ended within a row and
// dropped unsaved (nothing more is reported for it), a picture past its decode is
// finished and reported, no other picture is started, the closing steps run, and
// "Finished without premature failure." is not reported. Every file is written
// whole or not at all. Safe to call from a signal handler; the request stays
// until ClearBatchStop.
void RequestBatchStop();
bool BatchStopRequested();
void ClearBatchStop();
