// An observer for tests that keeps everything a batch run says, in order, and
// whether it was always called on the thread that started the run.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "job/JobObserver.h"

class TRecorder : public TJobObserver {
public:
    std::vector<std::string> Progress;  // the progress pane's lines
    std::vector<std::string> Errors;    // the error pane's lines
    std::vector<std::string> Causes;    // what printCause said, in order
    // Every call with its arguments: "1:line", "2:line", "3:cause", "clear", "max n",
    // "position n", "running", "idle", "folders s|d|l".
    std::vector<std::string> Events;
    int32_t ProgressMax = -1, ProgressPosition = -1;
    std::vector<int32_t> Positions;
    bool Running = false;
    bool OtherThread = false;  // a call came on another thread than the recorder's maker
    std::string Folders;
    // Called after every progress line, so a test can change the world mid-run.
    std::function<void(const std::string&)> OnLine;

    void print1(const std::string& line) override
    {
        Progress.push_back(line);
        Note("1:" + line);
        if (OnLine) OnLine(line);
    }
    void print2(const std::string& line) override
    {
        print1("Error - See bottom.");
        print1("");
        Errors.push_back(line);
        Note("2:" + line);
    }
    void printCause(const std::string& line) override
    {
        Causes.push_back(line);
        Note("3:" + line);
    }
    void ClearLog() override
    {
        Progress.clear();
        Errors.clear();
        Note("clear");
    }
    void SetProgressMax(int32_t n) override
    {
        ProgressMax = n;
        Note("max " + std::to_string(n));
    }
    void SetProgressPosition(int32_t n) override
    {
        ProgressPosition = n;
        Positions.push_back(n);
        Note("position " + std::to_string(n));
    }
    void SetRunning(bool r) override
    {
        Running = r;
        Note(r ? "running" : "idle");
    }
    void ShowFolders(const std::string& s, const std::string& d, const std::string& l) override
    {
        Folders = s + "|" + d + "|" + l;
        Note("folders " + Folders);
    }

private:
    void Note(const std::string& event)
    {
        if (std::this_thread::get_id() != maker_) OtherThread = true;
        Events.push_back(event);
    }
    std::thread::id maker_ = std::this_thread::get_id();
};
