// The values of one batch run as a front end gathers them, and the one mapping
// from the settings file's values to them, which the window and the command line
// both use.
#pragma once

#include <cstdint>
#include <string>

#include "job/IniLines.h"

struct TJobSettings {
    std::string SourceDir;
    std::string DestDir;
    std::string LogoPath;      // empty (after trimming): no logo
    std::string ColorKeyText;  // "r,g,b"; empty: no colour key; never trimmed
    std::string WidthText;
    std::string HeightText;
    int32_t AspectMode = 0;      // 0 from width, 1 from height, 2 none
    int32_t LogoCorner = 0;      // 0..3, -1 nothing selected
    int32_t LogoAlphaIndex = 0;  // 0..20 (0 % .. 100 % translucency), -1 nothing selected
    int32_t QualityIndex = 0;    // 0..19 (100 % .. 5 %), -1 nothing selected
    int32_t Jobs = 1;            // pictures worked on at once; 1 or less: one after another
    bool FastDecode = false;     // shrink from a reduced-scale decode (output differs slightly)
    // A picture may be saved over its own source picture (never over another's).
    bool InPlace = false;
    // Side by side: the most that encoded files finished ahead of their turn may
    // hold (bytes, with a little for each picture's report). Past it, only the
    // picture whose turn it is may start.
    int64_t HeldBytesLimit = int64_t(32) << 20;
    // The pictures named in this file ("-": standard input), relative to the
    // source folder, instead of the folder's listing; empty: the listing.
    std::string FilesFrom;
    bool NulSeparatedNames = false;  // the file's names end in NUL, not a line break
    // Only the pictures of shard ShardIndex of ShardCount (see job/PictureNames.h);
    // a count of 1: every picture.
    uint32_t ShardIndex = 0;
    uint32_t ShardCount = 1;
};

// The settings a window shows for the values of a settings file: aspect 0 and 1
// stay, any other value gives 2; an index outside its list gives -1.
TJobSettings SettingsFromValues(const TSettingsValues& Values);
