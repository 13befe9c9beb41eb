// One picture from its file to its encoded bytes, reporting as it goes: the load
// stage reads the file and its header; the memory stage lets the steps plan,
// decodes the lines at the scale the plan asks, through the steps' line stages,
// and says it has the picture; then each step reports at its turn, in step
// order. A failed stage reports itself with the picture's name, then "Skipped."
// and an empty line.
#pragma once

#include <string>

#include "base/HugeBlock.h"
#include "pipeline/ReportLines.h"
#include "pipeline/Step.h"

struct TPictureResult {
    bool Encoded = false;  // every stage passed; Output holds the file
    TFileBytes Output;
};

// Path: the file to read; Name: the picture's name as the panes show it;
// SaveRefusal: empty, or the error line that refuses the picture's save. Raises
// only what the report itself raises while it reports a failure.
TPictureResult RunPicture(const std::string& Path, const std::string& Name, const TStepList& Steps,
                          TReportLines& Report, const std::string& SaveRefusal = std::string());
