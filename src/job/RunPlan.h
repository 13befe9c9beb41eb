// A run's settings checked once, as the run starts, into its plan: the folders,
// the options every picture's steps are made from (size rule, logo style,
// quality, fast decode), and how many pictures go side by side; and the logo,
// read and made ready once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "job/JobObserver.h"
#include "job/JobSettings.h"
#include "steps/StepList.h"

struct TRunPlan {
    std::string SourceDir;  // trimmed, without trailing separators
    std::string DestDir;    // the same; the folder exists (in a dry run, it may be missing)
    std::string LogoPath;   // trimmed; empty: no logo
    // Picture.Logo stays null until the run has loaded the logo.
    TPictureOptions Picture;
    size_t Jobs = 1;
    int64_t HeldBytesLimit = 0;
    bool Strict = false;
    uint64_t MemoryLimit = 0;  // bytes, never 0
    bool Recursive = false;
    bool SkipExisting = false;
    bool DryRun = false;
    std::string FilesFrom;  // empty: the source folder's listing
    bool NulSeparatedNames = false;
    uint32_t ShardIndex = 0, ShardCount = 1;
};

// The memory budget of a run left to the machine: the smaller of 2 GiB and half
// of the physical memory.
uint64_t DefaultMemoryLimit();

// JPEG quality for a QualityIndex: 100 - 5 * index for 0..19, else 90.
int32_t QualityFromIndex(int32_t QualityIndex);

// Cleans the three paths and shows them through ShowFolders, then makes the
// checks in their order: width, height, colour key, (the destination folder is
// created), source folder, destination folder, logo file. The first that fails
// reports its messages through print2 and gives false. An empty destination
// raises "Unable to create directory". A dry run makes no folder: a destination
// that is missing passes, one that is a file does not.
bool CheckSettings(const TJobSettings& Settings, TJobObserver& Observer, TRunPlan& Plan);

// Reads the plan's logo (a bitmap or a PNG file) into Logo and makes it ready for
// the steps, as a run does once before its pictures; false, with the run's error
// lines said, when it cannot be.
bool LoadPlanLogo(const TRunPlan& Plan, TDibImage& Logo, TJobObserver& Observer);

// The first part of CheckSettings, which touches no folder: the paths cleaned
// and shown, then width, height and colour key, into Plan.
bool CheckValues(const TJobSettings& Settings, TJobObserver& Observer, TRunPlan& Plan);
