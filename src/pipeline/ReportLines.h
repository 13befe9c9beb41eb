// Where the lines a picture reports go, in order: progress lines (print1) and
// error lines (print2), as the two panes show them.
#pragma once

#include <string>

class TReportLines {
public:
    virtual ~TReportLines() = default;
    virtual void print1(const std::string& line) = 0;
    virtual void print2(const std::string& line) = 0;
};
