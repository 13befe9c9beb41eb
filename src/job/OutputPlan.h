// Where each picture of a run is saved, worked out from the listing before the
// first picture is touched, and which of those saves would lose a picture: one
// over a source picture of the run, or one over what an earlier picture of the
// run saves. Files are compared by what they are (device and inode), not by how
// their paths are spelt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "job/JobSettings.h"

// What saving a picture would replace that has to stay.
enum class TClash {
    None,
    OwnSource,      // the picture's own source file: allowed in place only
    OtherSource,    // the source file of another picture of the run
    EarlierOutput,  // the file an earlier picture of the run is saved as
};

struct TPlannedOutput {
    std::string Path;  // the file the picture is saved as
    std::string Name;  // the same path from the destination folder on
    TClash Clash = TClash::None;
    size_t With = 0;  // the picture (index in the listing) whose file would be replaced
};

struct TOutputPlan {
    std::vector<TPlannedOutput> Outputs;  // one per listed picture, in listing order
    std::vector<std::string> Folders;     // every folder pictures are saved into, once

    // The first picture, in listing order, whose save would replace a source
    // picture of the run; Outputs.size() when there is none.
    size_t FirstSourceClash() const;
};

// Where a listed picture is saved, from the destination folder on: its name,
// lower-cased.
std::string OutputNameFor(const TJobSettings& Settings, const std::string& ListedName);

// The outputs of the pictures Names, listed in Settings.SourceDir, in their
// order. Only looks at the files; writes nothing.
//
// A save would replace a source picture when the output names the same file as
// that picture's source, or, where no file of that name exists yet, the same
// folder and name. The first of several pictures saved as one file keeps it, so
// that every later one clashes with it, unless the file is a source picture: then
// only that picture's own save may replace it, and only when no other picture
// reads that file too (through a link or a second hard link).
TOutputPlan PlanOutputs(const TJobSettings& Settings, const std::vector<std::string>& Names);

// Whether a picture's save may go ahead: never over an earlier picture's output
// or another picture's source, over its own source only in place.
bool SaveAllowed(const TPlannedOutput& Output, bool InPlace);
