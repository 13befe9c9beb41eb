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
// Options beyond the original run: the pictures of sub-folders too (the whole
// tree listed before the first write, never the destination's own subtree);
// pictures whose output is at least as new passed over in one line; a dry run
// that plans every picture from its header and writes nothing; and a report in
// JSON Lines (job/RunReport.h), a line per picture as it is handed out. For
// work split between several runs: the pictures a list file names instead of a
// listing, and of those, or of the listing, only the run's shard
// (job/PictureNames.h); numbering and counts are then the shard's own.
//
// Memory: the logo and the pictures in hand share the run's memory budget. The
// logo takes its part first; a picture that alone needs more than the rest fails
// in its memory stage, and, side by side, a picture starts only once its need,
// worked out from its header, fits beside those of the pictures in hand.
//
// A stop request ends the decode in hand too; such a picture is dropped unsaved,
// with nothing more reported for it, and no picture after it is delivered.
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
#include <chrono>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "base/NameList.h"
#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "io/FolderTree.h"
#include "job/OrderedPool.h"
#include "job/OutputPlan.h"
#include "job/PictureNames.h"
#include "job/RunPlan.h"
#include "job/RunReport.h"
#include "pipeline/FailureCause.h"
#include "pipeline/PictureRun.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the stop request is set from signal handlers");

using TClock = std::chrono::steady_clock;

// The name as the panes show it: lower-cased, and with control characters escaped
// so that every message stays on one line whatever the file is called. A picture
// of a sub-folder shows the folder from the source folder on as it is spelt, as
// the picture is saved into it.
std::string DisplayName(const std::string& Name)
{
    const size_t slash = Name.rfind('/') + 1;  // 0 without a folder
    return EscapeControls(Name.substr(0, slash) + LowerAscii(Name.substr(slash)));
}

double SecondsSince(TClock::time_point Start)
{
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

// The run's observer, passed through, with the first error line kept: the line
// that says why the run stopped at its checks.
class TObserverTap : public TJobObserver {
public:
    explicit TObserverTap(TJobObserver& Observer) : to_(Observer) {}
    std::string FirstError;

    void print1(const std::string& line) override { to_.print1(line); }
    void print2(const std::string& line) override
    {
        if (FirstError.empty()) FirstError = line;
        to_.print2(line);
    }
    void printCause(const std::string& line) override { to_.printCause(line); }
    void ClearLog() override { to_.ClearLog(); }
    void SetProgressMax(int32_t n) override { to_.SetProgressMax(n); }
    void SetProgressPosition(int32_t n) override { to_.SetProgressPosition(n); }
    void SetRunning(bool running) override { to_.SetRunning(running); }
    void ShowFolders(const std::string& source, const std::string& dest,
                     const std::string& logo) override
    {
        to_.ShowFolders(source, dest, logo);
    }
    bool ConfirmInPlace() override { return to_.ConfirmInPlace(); }

private:
    TJobObserver& to_;
};

// A picture's lines, passed through, with its last error line kept for its report.
class TPictureLines : public TReportLines {
public:
    TPictureLines(TReportLines& To, std::string& LastError) : to_(To), lastError_(LastError) {}
    void print1(const std::string& line) override { to_.print1(line); }
    void print2(const std::string& line) override
    {
        lastError_ = line;
        to_.print2(line);
    }
    void printCause(const std::string& line) override { to_.printCause(line); }

private:
    TReportLines& to_;
    std::string& lastError_;
};

// Everything a picture reports while it is worked on, kept for its turn.
class TEventLog : public TReportLines {
public:
    void print1(const std::string& line) override { events_.push_back({1, line}); }
    void print2(const std::string& line) override { events_.push_back({2, line}); }
    void printCause(const std::string& line) override { events_.push_back({3, line}); }

    void ReplayInto(TReportLines& report) const
    {
        for (const TEvent& e : events_) {
            if (e.Kind == 2)
                report.print2(e.Line);
            else if (e.Kind == 3)
                report.printCause(e.Line);
            else
                report.print1(e.Line);
        }
    }

private:
    struct TEvent {
        int Kind;  // 1 progress, 2 error, 3 cause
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
    bool UpToDate = false;  // passed over: its output is at least as new
    std::string LastError;  // the last error line it reported
    int64_t BytesOut = -1;  // of the file it was saved as, or that is up to date
    double Seconds = 0;     // spent on it
};

struct TRun {
    explicit TRun(TJobObserver& Observer) : tap(Observer) {}

    TObserverTap tap;
    TJobObserver& observer = tap;
    TClock::time_point started = TClock::now();
    TRunPlan plan;
    std::unique_ptr<TDibImage> logo = std::make_unique<TDibImage>();
    TStepList steps;
    int32_t imageCount = 0;
    TJobSettings cleaned;       // the settings with the folders as the checks cleaned them
    TOutputPlan outputs{};      // of the listing the pictures are taken from
    TOutputPlan checkedPlan{};  // of the listing the checks looked at; none in place
    std::unique_ptr<TRunReport> report;
    bool picturesStarted = false;
    bool finished = false;
    TPictureRules rules;  // what every picture is held to

    void Body(const TJobSettings& settings);
    // False (the run stops) when a report is asked for and cannot be made.
    bool StartReport(const std::string& Path);
    // The ".jpg"/".jpeg" files of the source folder, as listed; with Recursive,
    // of its whole tree, as paths from the source folder on; or the JPEG names of
    // the run's list file. Raises EFileError when the list cannot be read.
    TFolderTree JpegNames() const;
    // Whether the listing the checks took is the one the pictures are taken
    // from: a tree, which may be an archive, and a list file, which may be
    // standard input, are read once; a folder is listed again, as it always was.
    bool ListedOnce() const { return plan.Recursive || !plan.FilesFrom.empty(); }
    // False (the run stops) when saving would replace a source picture and the
    // run is not, or not allowed to become, in place.
    bool SourcesKept(const TNameList& names);
    // The picture at listing place k, with where it is saved.
    void Assign(TPictureWork& work, const TNameList& names, size_t k) const;
    // Every picture, side by side or one at a time; false when a stop request
    // ended the scan early.
    bool Pictures(const TNameList& names);
    // With --skip-existing: whether the picture at listing place k may be passed
    // over, its output being at least as new as its source.
    bool UpToDate(size_t k) const;
    // Everything of a picture up to its encoded file; reads only what every
    // picture shares, so pictures can be prepared side by side.
    void Prepare(TPictureWork& work, TReportLines& report) const;
    // The picture's file written, its last lines, its report, the progress bar moved.
    void Finish(TPictureWork& work);
    void Write(TPictureWork& work);
    void ReportPicture(const TPictureWork& work);
    // The report's last line; Failure: what ended the run, if anything raised.
    void Summarize(const std::string& Failure);
    void Closing();
};

// Where each picture is saved (PlanOutputs), for the names that stay inside the
// source folder; a name that leaves it gets no output and no size, as it is
// never read.
TOutputPlan PlanInside(const TJobSettings& settings, const TNameList& names)
{
    std::vector<size_t> inside;
    for (size_t k = 0; k < names.size(); ++k)
        if (!LeavesSourceFolder(std::string(names.View(k)))) inside.push_back(k);
    if (inside.size() == names.size()) return PlanOutputs(settings, names);
    TNameList kept;
    for (const size_t k : inside) kept.push_back(names.View(k));
    TOutputPlan plan = PlanOutputs(settings, kept);
    TOutputPlan all;
    all.Folders = std::move(plan.Folders);
    all.Outputs.resize(names.size());
    all.SourceBytes.resize(names.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        all.Outputs[inside[i]] = plan.Outputs[i];
        all.Outputs[inside[i]].With = uint32_t(inside[plan.Outputs[i].With]);
        all.SourceBytes[inside[i]] = plan.SourceBytes[i];
    }
    return all;
}

void TRun::Body(const TJobSettings& settings)
{
    observer.ClearLog();
    observer.print1("Checking for user errors.");
    if (!settings.ReportPath.empty() && !StartReport(settings.ReportPath)) return;
    if (!CheckSettings(settings, observer, plan)) return;

    observer.print1("Checking logo.");
    uint64_t logoBytes = 0;
    if (!plan.LogoPath.empty()) {
        if (!LoadPlanLogo(plan, *logo, observer)) return;
        plan.Picture.Logo = logo.get();
        logoBytes = LogoMemoryShare(*logo, plan.Picture.LogoLayout, plan.Picture.LogoKeptBytes);
    }
    // The logo leaves at least a byte, so that a limit of 0 is never read as none.
    rules.MemoryLimit = plan.MemoryLimit > logoBytes ? plan.MemoryLimit - logoBytes : 1;
    rules.Watch.Strict = plan.Strict;
    rules.Watch.StopRequested = BatchStopRequested;

    observer.print1("Checking files.");
    cleaned = settings;
    cleaned.SourceDir = plan.SourceDir;
    cleaned.DestDir = plan.DestDir;
    TNameList names;
    {
        TFolderTree counted;
        try {
            counted = JpegNames();
        } catch (const EFileError&) {
            observer.print2("ERROR - The list of pictures could not be read (" +
                            EscapeControls(plan.FilesFrom) + ").");
            return;
        }
        for (const std::string& folder : counted.Unread)
            observer.print2("Note: sub-folder could not be read (" + EscapeControls(folder) + ").");
        tap.FirstError.clear();  // a note does not stop the run
        // The folder must hold pictures; this run's shard of them may be none.
        if (counted.Files.empty()) {
            observer.print2("ERROR - No JPG or JPEG images found in Source Folder.");
            return;
        }
        if (plan.ShardCount > 1)
            counted.Files = InShard(counted.Files, plan.ShardIndex, plan.ShardCount);
        imageCount = int32_t(counted.Files.size());
        if (!SourcesKept(counted.Files)) return;
        if (ListedOnce()) names = std::move(counted.Files);
    }
    observer.SetProgressMax(imageCount);
    observer.print1("Starting batch job (" + std::to_string(imageCount) + " images found).");
    if (plan.DryRun) observer.print1("Dry run: nothing is written.");
    observer.print1("");

    // The whole listing is taken before the first picture is written, so files the
    // run writes into the folder it reads are never taken for new pictures.
    // Where every picture goes is settled from it too, before the first save,
    // so side by side the same picture keeps a contested name.
    if (!ListedOnce()) names = InShard(JpegNames().Files, plan.ShardIndex, plan.ShardCount);
    // A listing read once keeps the plan the checks made of it (none in place).
    const bool checked = ListedOnce() && checkedPlan.Outputs.size() == names.size();
    outputs = checked ? std::move(checkedPlan) : PlanInside(cleaned, names);
    checkedPlan = TOutputPlan();
    if (!plan.DryRun)
        for (const std::string& folder : outputs.Folders) RemoveOrphanTempFiles(folder);
    steps = MakeStepList(plan.Picture);
    picturesStarted = true;
    if (!Pictures(names)) return;
    observer.print1("");
    observer.print1("Finished without premature failure.");
    finished = true;
}

bool TRun::StartReport(const std::string& Path)
{
    try {
        report = std::make_unique<TRunReport>(Path);
    } catch (const EFileError&) {
        observer.print2("ERROR - Cannot create the report file (" + EscapeControls(Path) + ").");
        return false;
    }
    return true;
}

TFolderTree TRun::JpegNames() const
{
    return PictureNames(
        {plan.SourceDir, plan.DestDir, plan.Recursive, plan.FilesFrom, plan.NulSeparatedNames});
}

bool TRun::SourcesKept(const TNameList& names)
{
    if (cleaned.InPlace) return true;
    checkedPlan = PlanInside(cleaned, names);
    const TOutputPlan& check = checkedPlan;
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

void TRun::Assign(TPictureWork& work, const TNameList& names, size_t k) const
{
    const TPlannedOutput& out = outputs.Outputs[k];
    work.Name = names[k];
    work.Number = int32_t(k + 1);
    work.Outside = LeavesSourceFolder(work.Name);
    if (work.Outside) return;
    work.OutputPath = OutputPathFor(cleaned, work.Name);
    if (SaveAllowed(out, cleaned.InPlace)) return;
    const std::string shown = EscapeControls(OutputNameFor(cleaned, work.Name)),
                      with = EscapeControls(names[out.With]);
    work.Refusal = "Problem Saving (" + EscapeControls(work.Name) + "): would replace " + shown +
                   (out.Clash == TClash::EarlierOutput ? ", saved from " + with + " in this run."
                    : out.Clash == TClash::OwnSource   ? ", its source picture."
                                                       : ", the source picture " + with + ".");
}

bool TRun::Pictures(const TNameList& names)
{
    // Pictures that are up to date are told on this thread in their turn, before
    // the next picture worked on, and never go to the workers: a re-run over an
    // archive costs its listing and the plan's two file-status calls per picture.
    std::vector<size_t> todo;  // the listing places of the pictures worked on
    for (size_t k = 0; k < names.size(); ++k)
        if (!UpToDate(k)) todo.push_back(k);
    size_t told = 0;  // every picture before this one has been handed out
    const auto tellUpToDate = [&](size_t until) {
        for (; told < until; ++told) {
            TPictureWork w;
            Assign(w, names, told);
            w.UpToDate = true;
            observer.print1("Up to date " + std::to_string(w.Number) + " of " +
                            std::to_string(imageCount) + " (" + DisplayName(w.Name) + ").");
            Finish(w);
        }
    };

    // One at a time, a picture reports straight to the observer as it goes; side
    // by side, into its own log, handed over in its turn.
    const size_t jobs = std::min(plan.Jobs, todo.size());
    std::vector<std::unique_ptr<TPictureWork>> work(todo.size());
    TOrderedWork pictures;
    pictures.Count = todo.size();
    pictures.Threads = jobs;
    if (jobs > 1)
        for (const size_t k : todo) pictures.Cost.push_back(outputs.SourceBytes[k]);
    pictures.ByteBudget = plan.HeldBytesLimit;
    pictures.StopRequested = BatchStopRequested;
    pictures.MemoryBudget = rules.MemoryLimit;
    // A picture that needs more than the whole budget is refused by its memory
    // stage before it takes anything, so it waits for no room.
    pictures.MemoryNeed = [&](size_t j) {
        const uint64_t need = PictureMemoryNeed(JoinPath(plan.SourceDir, names[todo[j]]), steps);
        return need > rules.MemoryLimit ? 0 : need;
    };
    pictures.Prepare = [&](size_t j) {
        auto w = std::make_unique<TPictureWork>();
        Assign(*w, names, todo[j]);
        if (jobs > 1) {
            Prepare(*w, w->Log);
        } else {
            tellUpToDate(todo[j]);
            Prepare(*w, observer);
        }
        if (w->Result.Stopped) return DroppedByStop;
        // A waiting picture holds its encoded file (the bytes written: the room
        // beyond them was never touched) and a little for its report.
        const int64_t held = int64_t(w->Result.Output.size()) + 4096;
        work[j] = std::move(w);
        return held;
    };
    pictures.Deliver = [&](size_t j) {
        const std::unique_ptr<TPictureWork> w = std::move(work[j]);
        tellUpToDate(todo[j]);
        w->Log.ReplayInto(observer);
        Finish(*w);
        told = todo[j] + 1;
    };
    if (!RunOrdered(pictures)) return false;
    while (told < names.size()) {
        if (BatchStopRequested()) return false;
        tellUpToDate(told + 1);
    }
    return true;
}

bool TRun::UpToDate(size_t k) const
{
    if (!plan.SkipExisting) return false;
    // A picture whose save is refused keeps its report, whatever is saved there.
    if (!SaveAllowed(outputs.Outputs[k], cleaned.InPlace)) return false;
    return outputs.Outputs[k].UpToDate;
}

void TRun::Prepare(TPictureWork& work, TReportLines& to) const
{
    const TClock::time_point start = TClock::now();
    TPictureLines report(to, work.LastError);
    const std::string name = DisplayName(work.Name);
    const std::string path = JoinPath(plan.SourceDir, work.Name);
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
    work.Result = plan.DryRun ? OutlinePicture(path, name, steps, report, work.Refusal)
                              : RunPicture(path, name, steps, report, work.Refusal, rules);
    work.Seconds = SecondsSince(start);
}

void TRun::Finish(TPictureWork& work)
{
    const TClock::time_point start = TClock::now();
    if (work.Result.Encoded) Write(work);
    if (work.Result.Planned) {
        observer.print1("...would save as " + EscapeControls(work.OutputPath) + ".");
        observer.print1("");
    }
    work.Seconds += SecondsSince(start);
    if (report) ReportPicture(work);
    observer.SetProgressPosition(work.Number);
}

void TRun::Write(TPictureWork& work)
{
    const TFileBytes output = std::move(work.Result.Output);
    try {
        // A picture of a sub-folder goes into the same folder under the destination.
        if (work.Name.find('/') != std::string::npos)
            CreateFolderPath(FolderOfPath(work.OutputPath));
        WriteFileReplacing(work.OutputPath, output.data(), output.size());
        observer.print1("...JPEG Saved.");
        observer.print1("");
        work.BytesOut = int64_t(output.size());
    } catch (...) {
        work.Result.Encoded = false;
        work.Result.FailedStage = TStage::Save;
        work.Result.Cause = FailureCause(std::current_exception());
        work.LastError = StageFailureText(TStage::Save) + DisplayName(work.Name) + ").";
        observer.print2(work.LastError);
        if (!work.Result.Cause.empty()) observer.printCause(work.Result.Cause);
        observer.print1("Skipped.");
        observer.print1("");
    }
}

void TRun::ReportPicture(const TPictureWork& work)
{
    const TPictureResult& r = work.Result;
    TPictureReport entry;
    entry.Source = work.Name;
    entry.Status = work.UpToDate ? TPictureStatus::UpToDate
                   : r.Encoded   ? TPictureStatus::Saved
                   : r.Planned   ? TPictureStatus::Planned
                                 : TPictureStatus::Failed;
    if (entry.Status != TPictureStatus::Failed) entry.Output = OutputNameFor(cleaned, work.Name);
    entry.Failed = entry.Status == TPictureStatus::Failed;
    entry.Stage = r.FailedStage;
    // The cause goes with the error line always, as --verbose shows it under the line.
    if (entry.Failed)
        entry.Message = r.Cause.empty() ? work.LastError : work.LastError + " " + r.Cause;
    entry.Warnings = r.Warnings;
    if (r.Info.Width > 0 && r.Info.Height > 0) {
        entry.Width = r.Info.Width;
        entry.Height = r.Info.Height;
    }
    if (r.Width > 0 && r.Height > 0) {
        entry.OutWidth = r.Width;
        entry.OutHeight = r.Height;
    }
    if (!work.Outside) entry.BytesIn = int64_t(outputs.SourceBytes[size_t(work.Number - 1)]);
    entry.BytesOut = work.UpToDate ? int64_t(FileSizeAt(work.OutputPath)) : work.BytesOut;
    entry.Milliseconds = std::llround(work.Seconds * 1000.0);
    report->Picture(entry);
}

void TRun::Summarize(const std::string& Failure)
{
    if (!report) return;
    std::string stopped;
    if (!Failure.empty())
        stopped = Failure;
    else if (!finished)
        stopped = picturesStarted ? "Stopped on request." : tap.FirstError;
    report->Summary(imageCount, SecondsSince(started), stopped);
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
        run.Summarize("");
    } catch (const std::exception& e) {
        // Only the destination error of an empty path gets here (and a report
        // that can no longer be written); it goes on to the front end once the
        // run has closed.
        try {
            run.Summarize(e.what());
        } catch (...) {
        }
        run.Closing();
        throw;
    } catch (...) {
        run.Closing();
        throw;
    }
    run.Closing();
}
