// The batch run: checks the settings, loads the logo once, and takes every
// ".jpg"/".jpeg" file of the source folder through load, decode, resize, logo
// and save, reporting every step to its observer. Knows nothing of any front end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "image/HugeBlock.h"
#include "job/JobTypes.h"
#include "job/Resample.h"

// Every outcome goes to the observer. The only error that leaves it is
// "Unable to create directory" for an empty destination, after the closing steps.
// With settings.Jobs above 1, up to that many pictures are worked on at once by
// threads of the run's own; the observer is still called only on the calling
// thread, with exactly the calls, in the order, of a one-at-a-time run, and the
// same files are written.
void RunBatch(const TJobSettings& settings, TJobObserver& observer);

// Whether a run takes a file of this name: ".jpg" or ".jpeg", in any case.
bool IsJpegName(const std::string& Name);

// One picture of the source folder as a run with these settings would save it,
// kept in memory: nothing is written and no folder is made. The picture goes
// through the very steps of a run, so Output is the run's file byte for byte.
struct TPicturePreview {
    std::vector<std::string> Lines;   // its progress lines, as a run reports them
    std::vector<std::string> Errors;  // its error lines, or the check that failed
    bool Encoded = false;             // Output holds the file the run would save
    TFileBytes Output;
    int32_t SourceWidth = 0, SourceHeight = 0;  // 0: the header could not be read
    int32_t Width = 0, Height = 0;              // the target size
    ResizeKind Kind = ResizeKind::Copy;
    // The logo (24 bits) and where its top-left pixel is in the output, when
    // stamped; null otherwise.
    std::shared_ptr<const TDibImage> Logo;
    bool LogoAdded = false;
    int32_t LogoLeft = 0, LogoTop = 0;
};
// Name: a file name of the source folder. The value checks come first (width,
// height, colour key, the logo), as the run makes them; a failed one leaves its
// lines in Errors and nothing else.
TPicturePreview PreviewPicture(const TJobSettings& settings, const std::string& name);

// JPEG quality for a QualityIndex: 100 - 5 * index for 0..19, else 90.
int32_t QualityFromIndex(int32_t QualityIndex);

// Asks the batch to stop before its next picture: the pictures already started
// are finished and reported (each file written whole or not at all), no other
// picture is started, the closing steps run, and
// "Finished without premature failure." is not reported. Safe to call from a
// signal handler; the request stays until ClearBatchStop.
void RequestBatchStop();
bool BatchStopRequested();
void ClearBatchStop();
