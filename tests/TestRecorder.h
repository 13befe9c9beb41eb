// An observer for tests that keeps everything a batch run says, in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "job/JobObserver.h"

// Records everything the run says, in order, one string per event.
class TRecorder : public TJobObserver {
public:
    std::vector<std::string> Progress;  // the progress pane's lines
    std::vector<std::string> Errors;    // the error pane's lines
    std::vector<std::string> Events;    // everything, for order checks
    int32_t ProgressMax = -1, ProgressPosition = -1;
    std::vector<int32_t> Positions;
    bool Running = false;
    std::string Folders;
    // Called after every progress line, so a test can change the world mid-run.
    std::function<void(const std::string&)> OnLine;

    void print1(const std::string& line) override
    {
        Progress.push_back(line);
        Events.push_back("1:" + line);
        if (OnLine) OnLine(line);
    }
    void print2(const std::string& line) override
    {
        print1("Error - See bottom.");
        print1("");
        Errors.push_back(line);
        Events.push_back("2:" + line);
    }
    void ClearLog() override
    {
        Progress.clear();
        Errors.clear();
        Events.push_back("clear");
    }
    void SetProgressMax(int32_t n) override { ProgressMax = n; }
    void SetProgressPosition(int32_t n) override
    {
        ProgressPosition = n;
        Positions.push_back(n);
    }
    void SetRunning(bool r) override
    {
        Running = r;
        Events.push_back(r ? "running" : "idle");
    }
    void ShowFolders(const std::string& s, const std::string& d, const std::string& l) override
    {
        Folders = s + "|" + d + "|" + l;
    }
};
