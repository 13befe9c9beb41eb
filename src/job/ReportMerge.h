// One report from the reports of a run's shards (--report, JSON Lines: one object
// a picture with its "source", then a "summary" line): the pictures' lines in the
// order a single run over the same pictures takes them, then one summary of them
// all. It tells what the shards' reports leave out or say twice, so a merge also
// checks that the shards together did every picture once.
#pragma once

#include <string>
#include <vector>

#include "job/JobSettings.h"

struct TMergeResult {
    int64_t Pictures = 0;               // picture lines written
    std::vector<std::string> Problems;  // each a line for the user; none: complete
};

// Writes Output (replacing it atomically) from the reports Inputs. The order is
// that of the pictures Settings' source folder (its tree with Recursive, or the
// list file) gives now, without a shard; a line whose picture is not among them follows, in input
// order. The summary counts the pictures' lines by their status; its "seconds" is the longest of
// the shards' (they ran side by side), and "shards" how many reports there were. A problem is a
// report that cannot be read, a line that is not a JSON object, a picture in more than one report
// (the first is kept), a report without its summary (its run did not finish) or with "stopped", and
// pictures of the source that no report names. Raises EFileError when Output cannot be written.
TMergeResult MergeShardReports(const TJobSettings& Settings, const std::string& Output,
                               const std::vector<std::string>& Inputs);
