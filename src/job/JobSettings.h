// The values of one batch run as a front end gathers them, and the one mapping
// from the settings file's values to them, which the window and the command line
// both use.
#pragma once

#include <cstdint>
#include <string>

#include "image/ResizeFilter.h"
#include "job/IniLines.h"

struct TJobSettings {
    std::string SourceDir;
    std::string DestDir;
    std::string LogoPath;      // empty (after trimming): no logo
    std::string ColorKeyText;  // "r,g,b"; empty: no colour key; never trimmed
    std::string WidthText;
    std::string HeightText;
    int32_t AspectMode = 0;       // 0 from width, 1 from height, 2 none, 3 fit inside both
    int32_t LogoCorner = 0;       // 0..3, -1 nothing selected
    int32_t LogoAlphaIndex = 0;   // 0..20 (0 % .. 100 % translucency), -1 nothing selected
    int32_t QualityIndex = 0;     // 0..19 (100 % .. 5 %), -1 nothing selected
    int32_t Jobs = 1;             // pictures worked on at once; 1 or less: one after another
    bool FastDecode = false;      // shrink from a reduced-scale decode (output differs slightly)
    int32_t LogoSizePercent = 0;  // the logo's width as a share of the picture's; 0: its own size
    int32_t LogoMargin = 0;       // pixels between the logo and the edges of its corner
    bool LogoCenter = false;      // the logo in the centre (LogoCorner and LogoMargin not used)
    bool AutoOrient = false;      // turn each picture upright by its EXIF orientation
    int32_t Metadata = 0;         // of the source's metadata keep 0 none, 1 the profile, 2 all
    bool StripGps = false;        // and leave out its GPS
    bool ToSrgb = false;          // convert colours from the picture's own profile to sRGB
    TResizeFilter Filter = TResizeFilter::Box;
    bool Sharpen = false;  // a light unsharp mask on every picture that is shrunk
    // A picture may be saved over its own source picture (never over another's).
    bool InPlace = false;
    // A picture whose file the JPEG library had to mend (corrupt data stepped
    // over, an early end) fails in its load stage instead of being saved.
    bool Strict = false;
    // The most memory the pictures in hand and the logo may take together, in
    // bytes; 0: the smaller of 2 GiB and half of the machine's memory.
    uint64_t MemoryLimit = 0;
    // Side by side: the most that encoded files finished ahead of their turn may
    // hold (bytes, with a little for each picture's report). Past it, only the
    // picture whose turn it is may start.
    int64_t HeldBytesLimit = int64_t(32) << 20;

    // Values off the window's lists, as the command line takes them: a quality
    // 1..100 (0: QualityIndex decides) and a translucency 0..100 % (-1:
    // LogoAlphaIndex decides).
    int32_t QualityPercent = 0;
    int32_t LogoAlphaPercent = -1;
    bool NoEnlarge = false;  // a side that would grow keeps the picture's own
    // The pictures of sub-folders at any depth too, each saved into the same
    // relative folder under the destination.
    bool Recursive = false;
    std::string NameSuffix;     // added to each output name before its extension
    bool SkipExisting = false;  // a picture whose output is at least as new is passed over
    bool DryRun = false;        // the checks, the listing and each picture's plan; nothing written
    std::string ReportPath;     // JSON Lines, one object per picture; empty: none
    bool Progressive = false;   // progressive JPEG
    bool OptimizeCoding = false;  // Huffman tables optimized for each picture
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
