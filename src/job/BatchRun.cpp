// The batch run: the checks, the logo, the listing, then every picture through
// the picture pipeline (pipeline/PictureRun.h) with the steps of the run
// (steps/StepList.h); the picture's file is written and its last lines reported
// here. A failing stage costs only its picture; the run goes on with the next.
//
// Before the first picture, where every picture is saved is settled from the
// listing (OutputPlan). A save over a source picture stops the run at the checks
// unless it runs in place, where a picture may replace its own source but never
// another's; of several pictures saved under one name, the first keeps it and
// the others are refused at their save stage. Nothing of the run is lost.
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
#include "job/OutputPlan.h"
#include "job/PictureNames.h"
#include "job/RunPlan.h"
#include "pipeline/PictureRun.h"
#include "steps/LogoStep.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the stop request is set from signal handlers");

// The name as the panes show it: lower-cased, and with control characters escaped
// so that every message stays on one line whatever the file is called.
std::string DisplayName(const std::string& Name)
{
    return EscapeControls(LowerAscii(Name));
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
    std::string OutputPath;
    std::string Refusal;   // why its save may not happen (an error line); empty: it may
    bool Outside = false;  // a listed name that leaves the source folder: never read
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
    TJobSettings cleaned;   // the settings with the folders as the checks cleaned them
    TOutputPlan outputs{};  // of the listing the pictures are taken from

    std::vector<std::string> listedNames;  // a list file's names, read once

    void Body(const TJobSettings& settings);
    // The ".jpg"/".jpeg" files of the source folder, as listed, or the JPEG
    // names of the run's list file.
    std::vector<std::string> JpegNames() const;
    // False (the run stops) when saving would replace a source picture and the
    // run is not, or not allowed to become, in place.
    bool SourcesKept(const std::vector<std::string>& names);
    // The picture at listing place k, with where it is saved.
    void Assign(TPictureWork& work, const std::vector<std::string>& names, size_t k) const;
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

// Where each picture is saved (PlanOutputs), for the names that stay inside the
// source folder; a name that leaves it gets no output, as it is never read.
TOutputPlan PlanInside(const TJobSettings& settings, const std::vector<std::string>& names)
{
    std::vector<size_t> inside;
    for (size_t k = 0; k < names.size(); ++k)
        if (!LeavesSourceFolder(names[k])) inside.push_back(k);
    if (inside.size() == names.size()) return PlanOutputs(settings, names);
    std::vector<std::string> kept;
    for (const size_t k : inside) kept.push_back(names[k]);
    const TOutputPlan plan = PlanOutputs(settings, kept);
    TOutputPlan all;
    all.Folders = plan.Folders;
    all.Outputs.resize(names.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        all.Outputs[inside[i]] = plan.Outputs[i];
        all.Outputs[inside[i]].With = inside[plan.Outputs[i].With];
    }
    return all;
}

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
    cleaned = settings;
    cleaned.SourceDir = plan.SourceDir;
    cleaned.DestDir = plan.DestDir;
    try {
        listedNames = PictureNames(plan.SourceDir, plan.FilesFrom, plan.NulSeparatedNames);
    } catch (const EFileError&) {
        observer.print2("ERROR - The list of pictures could not be read (" +
                        EscapeControls(plan.FilesFrom) + ").");
        return;
    }
    // The folder must hold pictures; this run's shard of them may be none.
    if (listedNames.empty()) {
        observer.print2("ERROR - No JPG or JPEG images found in Source Folder.");
        return;
    }
    const std::vector<std::string> counted = InShard(listedNames, plan.ShardIndex, plan.ShardCount);
    imageCount = int32_t(counted.size());
    if (!SourcesKept(counted)) return;
    observer.SetProgressMax(imageCount);
    observer.print1("Starting batch job (" + std::to_string(imageCount) + " images found).");
    observer.print1("");

    // The whole listing is taken before the first picture is written, so files the
    // run writes into the folder it reads are never taken for new pictures.
    // Where every picture goes is settled from it too, before the first save,
    // so side by side the same picture keeps a contested name.
    const std::vector<std::string> names = InShard(JpegNames(), plan.ShardIndex, plan.ShardCount);
    outputs = PlanInside(cleaned, names);
    for (const std::string& folder : outputs.Folders) RemoveOrphanTempFiles(folder);
    steps = MakeStepList(plan.Picture);
    if (!Pictures(names)) return;
    observer.print1("");
    observer.print1("Finished without premature failure.");
}

std::vector<std::string> TRun::JpegNames() const
{
    // A list file is read once (standard input cannot be read twice); the
    // folder is listed again for the pictures, as it always was.
    if (!plan.FilesFrom.empty()) return listedNames;
    return PictureNames(plan.SourceDir, "", false);
}

bool TRun::SourcesKept(const std::vector<std::string>& names)
{
    if (cleaned.InPlace) return true;
    const TOutputPlan check = PlanInside(cleaned, names);
    const size_t k = check.FirstSourceClash();
    if (k == names.size()) return true;
    if (observer.ConfirmInPlace()) {
        cleaned.InPlace = true;
        return true;
    }
    observer.print2("ERROR - Saving would replace a source picture (" +
                    EscapeControls(names[check.Outputs[k].With]) + ").");
    observer.print2(
        "...Tip: Choose another destination folder, or pass --in-place to replace the original "
        "pictures on purpose.");
    return false;
}

void TRun::Assign(TPictureWork& work, const std::vector<std::string>& names, size_t k) const
{
    const TPlannedOutput& out = outputs.Outputs[k];
    work.Name = names[k];
    work.Number = int32_t(k + 1);
    work.OutputPath = out.Path;
    work.Outside = LeavesSourceFolder(work.Name);
    if (work.Outside || SaveAllowed(out, cleaned.InPlace)) return;
    const std::string shown = EscapeControls(out.Name), with = EscapeControls(names[out.With]);
    work.Refusal = "Problem Saving (" + EscapeControls(work.Name) + "): would replace " + shown +
                   (out.Clash == TClash::EarlierOutput ? ", saved from " + with + " in this run."
                    : out.Clash == TClash::OwnSource   ? ", its source picture."
                                                       : ", the source picture " + with + ".");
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
        pictures.Cost.push_back(
            LeavesSourceFolder(name) ? 0 : FileSizeAt(JoinPath(plan.SourceDir, name)));
    pictures.ByteBudget = plan.HeldBytesLimit;
    pictures.StopRequested = BatchStopRequested;
    pictures.Prepare = [&](size_t k) {
        auto w = std::make_unique<TPictureWork>();
        Assign(*w, names, k);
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
    if (work.Outside) {
        // Named by a list file but outside the source folder: refused as the
        // load of that picture, without reading it.
        report.print2(StageFailureText(TStage::Load) + name + ").");
        report.print1("Skipped.");
        report.print1("");
        return;
    }
    work.Result =
        RunPicture(JoinPath(plan.SourceDir, work.Name), name, steps, report, work.Refusal);
}

void TRun::Finish(TPictureWork& work)
{
    if (work.Result.Encoded) {
        const TFileBytes output = std::move(work.Result.Output);
        try {
            WriteFileReplacing(work.OutputPath, output.data(), output.size());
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
