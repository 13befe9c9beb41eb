// The batch run: the checks, the logo, the listing, then every picture through
// the picture pipeline (pipeline/PictureRun.h) with the steps of the run
// (steps/StepList.h); the picture's file is written and its last lines reported
// here. A failing stage costs only its picture; the run goes on with the next.
//
// With more than one job, pictures are worked on side by side by the ordered
// scheduler (job/OrderedPool.h), biggest files first, each up to its encoded file
// in memory; everything a picture reports is held until its turn, and the thread
// that called RunBatch hands it to the observer, writes the file and moves the
// progress bar, picture after picture in listing order. The observer so sees
// exactly what a one-at-a-time run shows, and files written under one name land
// in the same order.
#include "job/BatchRun.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "job/OrderedPool.h"
#include "job/RunPlan.h"
#include "pipeline/PictureRun.h"
#include "steps/LogoStep.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the stop request is set from signal handlers");

bool IsJpegName(const std::string& Name)
{
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = LowerAscii(Name.substr(dot));
    return ext == ".jpg" || ext == ".jpeg";
}

// The name as the panes show it: lower-cased, and with control characters escaped
// so that every message stays on one line whatever the file is called.
std::string DisplayName(const std::string& Name)
{
    std::string out;
    for (const char c : LowerAscii(Name)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 32 || u == 127) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else
            out += c;
    }
    return out;
}

// Everything a picture reports while it is worked on, kept for its turn.
class TEventLog : public TReportLines {
public:
    void print1(const std::string& line) override { events_.push_back({false, line}); }
    void print2(const std::string& line) override { events_.push_back({true, line}); }

    void ReplayInto(TReportLines& report) const
    {
        for (const TEvent& e : events_) {
            if (e.Error)
                report.print2(e.Line);
            else
                report.print1(e.Line);
        }
    }

private:
    struct TEvent {
        bool Error;
        std::string Line;
    };
    std::vector<TEvent> events_;
};

// One picture between its start and its turn: what it reported, and its result.
struct TPictureWork {
    std::string Name;  // as listed
    int32_t Number = 0;
    TEventLog Log;
    TPictureResult Result;
};

struct TRun {
    explicit TRun(TJobObserver& Observer) : observer(Observer) {}

    TJobObserver& observer;
    TRunPlan plan;
    std::unique_ptr<TDibImage> logo = std::make_unique<TDibImage>();
    TStepList steps;
    int32_t imageCount = 0;

    void Body(const TJobSettings& settings);
    // Every picture, side by side or one at a time; false when a stop request
    // ended the scan early.
    bool Pictures(const std::vector<std::string>& names);
    // Everything of a picture up to its encoded file; reads only what every
    // picture shares, so pictures can be prepared side by side.
    void Prepare(TPictureWork& work, TReportLines& report) const;
    // The picture's file written, its last lines, the progress bar moved.
    void Finish(TPictureWork& work);
    void Closing();
};

void TRun::Body(const TJobSettings& settings)
{
    observer.ClearLog();
    observer.print1("Checking for user errors.");
    if (!CheckSettings(settings, observer, plan)) return;

    observer.print1("Checking logo.");
    if (!plan.LogoPath.empty()) {
        try {
            LoadLogo(plan.LogoPath, *logo);
        } catch (...) {
            observer.print2("ERROR - Problem loading Logo.");
            observer.print2("...make sure that the logo is a valid .BMP file.");
            return;
        }
        plan.Picture.Logo = logo.get();
    }

    observer.print1("Checking files.");
    for (const std::string& name : ListFolder(plan.SourceDir))
        if (IsJpegName(name)) ++imageCount;
    if (imageCount == 0) {
        observer.print2("ERROR - No JPG or JPEG images found in Source Folder.");
        return;
    }
    observer.SetProgressMax(imageCount);
    observer.print1("Starting batch job (" + std::to_string(imageCount) + " images found).");
    observer.print1("");

    // The whole listing is taken before the first picture is written, so files the
    // run writes into the folder it reads are never taken for new pictures.
    std::vector<std::string> names;
    for (std::string& name : ListFolder(plan.SourceDir))
        if (IsJpegName(name)) names.push_back(std::move(name));
    steps = MakeStepList(plan.Picture);
    if (!Pictures(names)) return;
    observer.print1("");
    observer.print1("Finished without premature failure.");
}

bool TRun::Pictures(const std::vector<std::string>& names)
{
    // One at a time, a picture reports straight to the observer as it goes; side
    // by side, into its own log, handed over in its turn.
    const size_t jobs = std::min(plan.Jobs, names.size());
    std::vector<std::unique_ptr<TPictureWork>> work(names.size());
    TOrderedWork pictures;
    pictures.Count = names.size();
    pictures.Threads = jobs;
    for (const std::string& name : names)
        pictures.Cost.push_back(FileSizeAt(JoinPath(plan.SourceDir, name)));
    pictures.ByteBudget = plan.HeldBytesLimit;
    pictures.StopRequested = BatchStopRequested;
    pictures.Prepare = [&](size_t k) {
        auto w = std::make_unique<TPictureWork>();
        w->Name = names[k];
        w->Number = int32_t(k + 1);
        if (jobs > 1)
            Prepare(*w, w->Log);
        else
            Prepare(*w, observer);
        // A waiting picture holds its encoded file and a little for its report.
        const int64_t held = int64_t(w->Result.Output.capacity()) + 4096;
        work[k] = std::move(w);
        return held;
    };
    pictures.Deliver = [&](size_t k) {
        const std::unique_ptr<TPictureWork> w = std::move(work[k]);
        w->Log.ReplayInto(observer);
        Finish(*w);
    };
    return RunOrdered(pictures);
}

void TRun::Prepare(TPictureWork& work, TReportLines& report) const
{
    const std::string name = DisplayName(work.Name);
    report.print1("Loading " + std::to_string(work.Number) + " of " + std::to_string(imageCount) +
                  " (" + name + ")...");
    work.Result = RunPicture(JoinPath(plan.SourceDir, work.Name), name, steps, report);
}

void TRun::Finish(TPictureWork& work)
{
    if (work.Result.Encoded) {
        const TFileBytes output = std::move(work.Result.Output);
        try {
            WriteFileReplacing(JoinPath(plan.DestDir, LowerAscii(work.Name)), output.data(),
                               output.size());
            observer.print1("...JPEG Saved.");
            observer.print1("");
        } catch (...) {
            observer.print2(StageFailureText(TStage::Save) + DisplayName(work.Name) + ").");
            observer.print1("Skipped.");
            observer.print1("");
        }
    }
    observer.SetProgressPosition(work.Number);
}

void TRun::Closing()
{
    observer.print1("");
    observer.print1("BATCH ATTEMPT COMPLETE.");
    observer.print1("");
    observer.SetRunning(false);
    logo.reset();
    observer.SetProgressPosition(0);
}

}  // namespace

void RequestBatchStop()
{
    stopRequested.store(true);
}
bool BatchStopRequested()
{
    return stopRequested.load();
}
void ClearBatchStop()
{
    stopRequested.store(false);
}

void RunBatch(const TJobSettings& settings, TJobObserver& observer)
{
    TRun run{observer};
    observer.SetRunning(true);
    try {
        run.Body(settings);
    } catch (...) {
        // Only the destination error of an empty path gets here; it goes on to
        // the front end once the run has closed.
        run.Closing();
        throw;
    }
    run.Closing();
}
