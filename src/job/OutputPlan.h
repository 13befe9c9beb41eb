// Where each picture of a run is saved, worked out from the listing before the
// first picture is touched, and which of those saves would lose a picture: one
// over a source picture of the run, or one over what an earlier picture of the
// run saves. Files are compared by what they are (device and inode), not by how
// their paths are spelt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/NameList.h"
#include "job/JobSettings.h"

// What saving a picture would replace that has to stay.
enum class TClash : uint8_t {
    None,
    OwnSource,      // the picture's own source file: allowed in place only
    OtherSource,    // the source file of another picture of the run
    EarlierOutput,  // the file an earlier picture of the run is saved as
};

// Kept small, as a run may list a whole archive: the path is OutputPathFor's.
struct TPlannedOutput {
    TClash Clash = TClash::None;
    // The output is a regular file no older than the picture's source, as the
    // plan found it: for passing over what is up to date.
    bool UpToDate = false;
    uint32_t With = 0;  // the picture (index in the listing) whose file would be replaced
};

struct TOutputPlan {
    std::vector<TPlannedOutput> Outputs;  // one per listed picture, in listing order
    std::vector<std::string> Folders;     // every folder pictures are saved into, once
    std::vector<uint64_t> SourceBytes;    // the size of each picture's file, as the plan found it

    // The first picture, in listing order, whose save would replace a source
    // picture of the run; Outputs.size() when there is none.
    size_t FirstSourceClash() const;
};

// Where a listed picture is saved, from the destination folder on: the folder it
// was listed in (from the source folder on, as it is spelt), then its name
// lower-cased, with Settings.NameSuffix before the extension: "2026/May/IMG_1.JPG"
// with the suffix "_web" gives "2026/May/img_1_web.jpg".
std::string OutputNameFor(const TJobSettings& Settings, std::string_view ListedName);
// The same joined to Settings.DestDir: the file the picture is saved as.
std::string OutputPathFor(const TJobSettings& Settings, std::string_view ListedName);

// The outputs of the pictures Names, listed in Settings.SourceDir (paths from it
// on), in their order. Only looks at the files; writes nothing.
//
// A save would replace a source picture when the output names the same file as
// that picture's source, or, where no file of that name exists yet, the same
// folder and name. The first of several pictures saved as one file keeps it, so
// that every later one clashes with it, unless the file is a source picture: then
// only that picture's own save may replace it, and only when no other picture
// reads that file too (through a link or a second hard link).
TOutputPlan PlanOutputs(const TJobSettings& Settings, const TNameList& Names);

// Whether a picture's save may go ahead: never over an earlier picture's output
// or another picture's source, over its own source only in place.
bool SaveAllowed(const TPlannedOutput& Output, bool InPlace);
