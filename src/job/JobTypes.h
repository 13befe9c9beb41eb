// The values of one batch run and the interface through which the run reports to
// whichever front end drives it (the window or the command line).
#pragma once

#include <cstdint>
#include <string>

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
};

// What a run needs of its front end. print1 writes a progress line; print2 reports
// an error: "Error - See bottom." and an empty line in the progress pane, the
// message in the error pane.
class TJobObserver {
public:
    virtual ~TJobObserver() = default;
    virtual void print1(const std::string& line) = 0;
    virtual void print2(const std::string& line) = 0;
    virtual void ClearLog() = 0;
    virtual void SetProgressMax(int32_t n) = 0;
    virtual void SetProgressPosition(int32_t n) = 0;
    virtual void SetRunning(bool running) = 0;
    virtual void ShowFolders(const std::string& source, const std::string& dest,
                             const std::string& logo) = 0;
    // Asked once, before any picture, when saving would replace source pictures
    // and the run was not started in place. True: the run goes on in place.
    virtual bool ConfirmInPlace() { return false; }
};
