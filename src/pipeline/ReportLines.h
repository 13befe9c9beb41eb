// Where the lines a picture reports go, in order: progress lines (print1) and
// error lines (print2), as the two panes show them, and after an error line the
// cause behind it (printCause), which a front end shows only when asked to.
#pragma once

#include <string>

class TReportLines {
public:
    virtual ~TReportLines() = default;
    virtual void print1(const std::string& line) = 0;
    virtual void print2(const std::string& line) = 0;
    // The cause of the error line just reported: the system's words, the JPEG
    // library's, or a reader's own reason. Shown by nothing unless asked.
    virtual void printCause(const std::string&) {}
};
