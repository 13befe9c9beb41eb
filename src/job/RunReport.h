// The report of a run for scripts and pipelines: JSON Lines, one object per
// picture, each written and handed to the system as the picture is handed out
// (in listing order), so that a run that is killed leaves every line so far
// whole; then one summary line. The file is replaced as the report starts.
#pragma once

#include <cstdint>
#include <string>

#include "io/FileSystem.h"
#include "pipeline/Step.h"

enum class TPictureStatus { Saved, Failed, UpToDate, Planned };

// One picture's line. A number below 0 and an empty text are written as null.
struct TPictureReport {
    std::string Source;  // from the source folder on, as listed
    std::string Output;  // from the destination folder on
    TPictureStatus Status = TPictureStatus::Failed;
    bool Failed = false;  // Stage is the stage that failed
    TStage Stage = TStage::Load;
    std::string Message;  // the error line
    int64_t Width = -1;   // as the header gives it
    int64_t Height = -1;
    int64_t OutWidth = -1;  // the size it is saved at
    int64_t OutHeight = -1;
    int64_t BytesIn = -1;
    int64_t BytesOut = -1;
    int64_t Milliseconds = 0;
};

class TRunReport {
public:
    // Replaces Path with an empty report. Raises EFileError.
    explicit TRunReport(const std::string& Path);

    // Raises EFileError.
    void Picture(const TPictureReport& Entry);
    // The last line: Pictures found, how many of them were reported with each
    // status, the run's Seconds, and, for a run that stopped early, the line that
    // says why (empty: it did not). Raises EFileError.
    void Summary(int64_t Pictures, double Seconds, const std::string& Stopped);

private:
    TAppendFile file_;
    int64_t counts_[4] = {};  // per status
};
