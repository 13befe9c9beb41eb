// One picture from its file to its encoded bytes, reporting as it goes: the load
// stage reads the file's header; the memory stage lets the steps plan, checks
// that the picture fits the memory it may have, reads the file, decodes the
// lines at the scale the plan asks, through the steps' line stages, and says it
// has the picture; then each step reports at its turn, in step order. A failed
// stage reports itself with the picture's name, then its cause (for the front
// ends that show it), then "Skipped." and an empty line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/HugeBlock.h"
#include "codec/JpegReader.h"
#include "pipeline/PictureInfo.h"
#include "pipeline/ReportLines.h"
#include "pipeline/Step.h"

// What a run asks of every picture besides its steps.
struct TPictureRules {
    // The most memory the picture may take: its file, the decoder's buffers and
    // what its steps' stages hold (PictureMemoryNeed). A picture that needs more
    // fails in its memory stage before its file is read. 0: no such limit.
    uint64_t MemoryLimit = 0;
    // What the decode watches: the scan limit, strictness, the stop request.
    // A file it refuses fails in its load stage, as a file that is no JPEG does.
    TJpegWatch Watch;
};

struct TPictureResult {
    bool Encoded = false;  // every stage passed; Output holds the file
    // A stop request ended the decode: nothing more was reported for the
    // picture, and it is neither saved nor skipped.
    bool Stopped = false;
    bool Planned = false;  // OutlinePicture: every stage would be tried
    TFileBytes Output;
    // The JPEG library's warnings for the picture's file (corrupt data stepped
    // over, data ending early), each kind once.
    std::vector<std::string> Warnings;
    // Why the picture failed, as printCause gave it; empty when it did not.
    std::string Cause;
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
                          TReportLines& Report, const std::string& SaveRefusal = std::string(),
                          const TPictureRules& Rules = TPictureRules());

// The memory the picture at Path needs on its way through Steps, worked out
// from its header alone, as the memory stage works it out. Raises what reading
// the header raises.
uint64_t PictureMemoryNeed(const std::string& Path, const TStepList& Steps);

// A dry run of one picture: the load stage reads the file and its header and
// reports its size ("...header: 4000 x 3000."); the steps plan, a size that
// cannot be made is refused at the memory stage as RunPicture would after its
// decode, and each step reports what it would do (TStepWork::Outline). Nothing is
// decoded or encoded. Failures are reported as RunPicture reports them.
TPictureResult OutlinePicture(const std::string& Path, const std::string& Name,
                              const TStepList& Steps, TReportLines& Report,
                              const std::string& SaveRefusal = std::string());
