// What a run needs of the front end that drives it (the window or the command
// line): the two panes, the progress bar, the Go button, the cleaned folders.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/ReportLines.h"

// print1 writes a progress line; print2 reports an error: "Error - See bottom."
// and an empty line in the progress pane, the message in the error pane.
class TJobObserver : public TReportLines {
public:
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
