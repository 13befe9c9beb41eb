// One picture from its file to its encoded bytes, reporting as it goes: the load
// stage reads the file and its header; the memory stage lets the steps plan,
// decodes the lines at the scale the plan asks, through the steps' line stages,
// and says it has the picture; then each step reports at its turn, in step
// order. A failed stage reports itself with the picture's name, then "Skipped."
// and an empty line.
#pragma once

#include <string>

#include "base/HugeBlock.h"
#include "pipeline/PictureInfo.h"
#include "pipeline/ReportLines.h"
#include "pipeline/Step.h"

struct TPictureResult {
    bool Encoded = false;  // every stage passed; Output holds the file
    bool Planned = false;  // OutlinePicture: every stage would be tried
    TFileBytes Output;
    // How far the picture got, for a report: its header's size (0 x 0 until it is
    // read), the size the steps planned (0 x 0 until they did), and, when it
    // failed, the stage that was reported.
    TPictureInfo Info;
    int32_t Width = 0;
    int32_t Height = 0;
    TStage FailedStage = TStage::Load;
};

// Path: the file to read; Name: the picture's name as the panes show it;
// SaveRefusal: empty, or the error line that refuses the picture's save. Raises
// only what the report itself raises while it reports a failure.
TPictureResult RunPicture(const std::string& Path, const std::string& Name, const TStepList& Steps,
                          TReportLines& Report, const std::string& SaveRefusal = std::string());

// A dry run of one picture: the load stage reads the file and its header and
// reports its size ("...header: 4000 x 3000."); the steps plan, a size that
// cannot be made is refused at the memory stage as RunPicture would after its
// decode, and each step reports what it would do (TStepWork::Outline). Nothing is
// decoded or encoded. Failures are reported as RunPicture reports them.
TPictureResult OutlinePicture(const std::string& Path, const std::string& Name,
                              const TStepList& Steps, TReportLines& Report,
                              const std::string& SaveRefusal = std::string());
