// The batch run. One picture's road: load stage (read the file and its header),
// memory stage (decode, target size), resize stage, logo stage, save stage. A
// failing stage reports itself with the picture's name and costs only that
// picture; the run goes on with the next.
//
// Before the first picture, where every picture is saved is settled from the
// listing (OutputPlan). A save over a source picture stops the run at the checks
// unless it runs in place, where a picture may replace its own source but never
// another's; of several pictures saved under one name, the first keeps it and
// the others are refused at their save stage. Nothing of the run is lost.
//
// With more than one job, pictures are worked on side by side by a few threads,
// biggest files first, each up to its encoded file in memory; everything a
// picture reports is held until its turn, and the thread that called RunBatch
// hands it to the observer, writes the file and moves the progress bar, picture
// after picture in listing order. The observer so sees exactly what a one-at-a-time run shows, and files
// written under one name land in the same order.
//
// Where the output is the same, the road is shortened. The white canvas that the
// result would be drawn onto is never made: the result always has the target
// size, so the canvas would equal it. A shrink is fed straight from the decoder,
// so only the small result is held; a copy or an enlargement goes line by line
// from the decoder through the logo into the encoder, so no whole picture is held
// at all. Sizes these do not take go the whole-picture road. Every output byte
// and every report stay as they were.
#include "job/BatchRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/FileSystem.h"
#include "codec/JpegCodec.h"
#include "image/DibImage.h"
#include "job/LogoStamp.h"
#include "job/OutputPlan.h"
#include "job/Resample.h"
#include "job/TextTools.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from signal handlers");

// Ends a picture after its stage has reported; carries no message of its own.
struct TSkipPicture {};

// The name as the panes show it: lower-cased, and with control characters escaped
// so that every message stays on one line whatever the file is called.
std::string DisplayName(const std::string& Name) { return EscapeControls(LowerAscii(Name)); }

template <typename Fn>
void Stage(TJobObserver& observer, const char* report, const std::string& name, Fn&& work)
{
    try {
        work();
    } catch (...) {
        observer.print2(report + name + ").");
        throw TSkipPicture();
    }
}

// Everything a picture reports while it is worked on, kept for its turn.
class TEventLog : public TJobObserver {
public:
    void print1(const std::string& line) override { events_.push_back({false, line}); }
    void print2(const std::string& line) override { events_.push_back({true, line}); }
    // A picture's work reports only lines; the rest of the run talks to the observer.
    void ClearLog() override {}
    void SetProgressMax(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void SetRunning(bool) override {}
    void ShowFolders(const std::string&, const std::string&, const std::string&) override {}

    void ReplayInto(TJobObserver& observer) const
    {
        for (const TEvent& e : events_) {
            if (e.Error)
                observer.print2(e.Line);
            else
                observer.print1(e.Line);
        }
    }

private:
    struct TEvent {
        bool Error;
        std::string Line;
    };
    std::vector<TEvent> events_;
};

// One picture between its start and its turn: what it reported, and the encoded
// file when it got that far.
struct TPictureWork {
    std::string Name;  // as listed
    int32_t Number = 0;
    std::string OutputPath;
    std::string Refusal;  // why its save may not happen (an error line); empty: it may
    TEventLog Log;
    bool Encoded = false;
    TFileBytes Output;
};

// Decoded lines go into the shrink and are not kept.
class TShrinkSink : public TJpegLineSink {
public:
    explicit TShrinkSink(TDibImage& result) : result_(result) {}
    void Begin(int32_t Width, int32_t Height) override
    {
        shrink_ = std::make_unique<TLineShrink>(Width, Height, result_);
        line_.resize(size_t(Width));
    }
    TPixel24* LineBuffer(int32_t) override { return line_.data(); }
    void LineDone(int32_t y) override { shrink_->AddLine(y, line_.data()); }

private:
    TDibImage& result_;
    std::unique_ptr<TLineShrink> shrink_;
    std::vector<TPixel24> line_;
};

// How a picture goes to its target. LineShrink: decoded lines go into the shrink
// and only the small result is held. LinePass (copy and enlarge): each decoded
// line goes through the resize and the logo into the encoder, and no whole
// picture is held at all. WholePicture: decode, resize, stamp and encode whole
// images, for the sizes the others do not take.
enum class TRoad { LineShrink, LinePass, WholePicture };

// The stages after the memory stage, in their order.
enum class TStep { Resize = 1, Logo = 2, Save = 3 };

// The line pass. The stages run side by side, line by line, so a failure is kept
// with its stage and reported when the run reaches that stage: the decode goes on
// (a picture that also fails to decode is reported as the memory stage's, as the
// whole-picture road reports it), and the stages before the failed one keep
// working, so that an earlier stage's failure still wins.
class TLinePass : public TJpegLineSink, public TLineOut {
public:
    TLinePass(const TTargetSize& target, ResizeKind kind, int32_t quality)
        : target_(target), kind_(kind), quality_(quality)
    {
    }

    void SetStamp(const TDibImage& logo, int32_t corner, bool useKey, int32_t r, int32_t g, int32_t b,
                  int32_t alphaIndex)
    {
        Guard(TStep::Logo, [&] {
            stamp_ = std::make_unique<TLineStamp>(logo, target_.TW, target_.TH, corner, useKey, r, g, b,
                                                  alphaIndex);
        });
    }

    void Begin(int32_t Width, int32_t Height) override
    {
        line_.resize(size_t(Width));
        if (kind_ == ResizeKind::Enlarge)
            Guard(TStep::Resize,
                  [&] { enlarge_ = std::make_unique<TLineEnlarge>(Width, Height, target_.TW, target_.TH); });
        Guard(TStep::Save,
              [&] { encoder_ = std::make_unique<TJpegLineEncoder>(target_.TW, target_.TH, quality_); });
    }
    TPixel24* LineBuffer(int32_t) override { return line_.data(); }
    void LineDone(int32_t y) override
    {
        if (kind_ == ResizeKind::Copy)
            Line(y, line_.data());
        else
            Guard(TStep::Resize, [&] { enlarge_->AddLine(line_.data(), *this); });
    }
    void Line(int32_t y, TPixel24* pixels) override
    {
        if (stamp_) Guard(TStep::Logo, [&] { stamp_->StampLine(y, pixels); });
        Guard(TStep::Save, [&] { encoder_->WriteLine(pixels); });
    }

    // Raises when the step failed.
    void Check(TStep step) const
    {
        if (failed_ == int(step)) throw std::runtime_error("");
    }
    LogoOutcome LogoOutcomeOf() const { return stamp_->Outcome(); }
    TFileBytes Finish()
    {
        Check(TStep::Save);
        return encoder_->Finish();
    }

private:
    template <typename Fn>
    void Guard(TStep step, Fn&& work)
    {
        if (failed_ <= int(step)) return;
        try {
            work();
        } catch (...) {
            failed_ = int(step);
        }
    }

    TTargetSize target_;
    ResizeKind kind_;
    int32_t quality_;
    int failed_ = 4;  // the first failed step; 4: none
    std::vector<TPixel24> line_;
    std::unique_ptr<TLineEnlarge> enlarge_;
    std::unique_ptr<TLineStamp> stamp_;
    std::unique_ptr<TJpegLineEncoder> encoder_;
};

// The eighths of the reduced decode for --fast: the smallest of 1/8, 1/4 and 1/2
// that still leaves at least twice the target on both sides, or 8 (the exact
// road) when none does. Those three are the scales libjpeg-turbo has vector
// code for; on photographs 3/8 decodes no faster than 1/2, and 5/8 to 7/8 are
// slower than the full-size decode, so they are never taken.
int32_t FastDecodeEighths(int32_t W, int32_t H, int32_t TW, int32_t TH)
{
    for (const int32_t m : {1, 2, 4})
        if (JpegScaledSide(W, m) >= int64_t(TW) * 2 && JpegScaledSide(H, m) >= int64_t(TH) * 2)
            return m;
    return 8;
}

std::string ScaleText(int32_t eighths)
{
    int32_t num = eighths, den = 8;
    while (num % 2 == 0 && den > 1) num /= 2, den /= 2;
    return std::to_string(num) + "/" + std::to_string(den);
}

struct TRun {
    TJobSettings s;
    TJobObserver& observer;
    std::unique_ptr<TDibImage> logo = std::make_unique<TDibImage>();
    int32_t keyRed = 0, keyGreen = 0, keyBlue = 0;
    int32_t imageCount = 0;
    TOutputPlan plan{};  // of the listing the pictures are taken from

    void Body();
    bool Checks();
    // The checks of the values alone: width, height, colour key.
    bool ValueChecks();
    // The ".jpg"/".jpeg" files of the source folder, as listed.
    std::vector<std::string> JpegNames() const;
    // False (the run stops) when saving would replace a source picture and the
    // run is not, or not allowed to become, in place.
    bool SourcesKept(const std::vector<std::string>& names);
    // The picture at listing place k, with where it is saved.
    void Assign(TPictureWork& work, const std::vector<std::string>& names, size_t k) const;
    // Returns false when a stop request ended the scan early.
    bool Sequential(const std::vector<std::string>& names);
    bool Parallel(const std::vector<std::string>& names, size_t jobs);
    // Everything of a picture up to its encoded file; reads only what every
    // picture shares, so pictures can be prepared side by side.
    void Prepare(TPictureWork& work, TJobObserver& out) const;
    // How a picture of this size goes to its target; eighths: the decode scale.
    TRoad ChooseRoad(const TJpegPicture& picture, const TTargetSize& target, ResizeKind kind,
                     int32_t& eighths) const;
    // The picture's file written, its last lines, the progress bar moved.
    void Finish(TPictureWork& work);
    void Closing();
};

bool TRun::ValueChecks()
{
    if (IntOrDefault(TrimText(s.WidthText), 0) == 0 && s.AspectMode != 1) {
        observer.print2("ERROR - Bad Width.");
        return false;
    }
    if (IntOrDefault(TrimText(s.HeightText), 0) == 0 && s.AspectMode != 0) {
        observer.print2("ERROR - Bad Height.");
        return false;
    }
    if (!s.ColorKeyText.empty()) {
        std::vector<std::string> pieces;
        SplitText(',', s.ColorKeyText, pieces);
        if (pieces.size() < 3) {
            observer.print2("ERROR - RGB Transparency Color Key could not be read.");
            observer.print2(
                "...Note: RGB values should be represented by 3 values separated by a comma, in "
                "the range 0..255.");
            return false;
        }
        keyRed = IntOrDefault(pieces[0], 0);
        keyGreen = IntOrDefault(pieces[1], 0);
        keyBlue = IntOrDefault(pieces[2], 0);
    }
    return true;
}

bool TRun::Checks()
{
    if (!ValueChecks()) return false;
    // The destination is created before the source is checked, so a missing one
    // exists even when the run stops at the next check. Only an empty path raises.
    CreateFolderPath(s.DestDir);
    if (!FolderExists(s.SourceDir)) {
        observer.print2("ERROR - Source Folder Not Found");
        return false;
    }
    if (!FolderExists(s.DestDir)) {
        observer.print2("ERROR - Destination Folder Not Found");
        return false;
    }
    if (!s.LogoPath.empty() && !FileExistsAt(s.LogoPath)) {
        observer.print2("ERROR - Logo Not Found");
        observer.print2("...Tip: If you do not want to display a logo, leave the field blank.");
        return false;
    }
    return true;
}

void TRun::Body()
{
    observer.ClearLog();
    observer.print1("Checking for user errors.");
    s.SourceDir = TrimTrailingChar(TrimText(s.SourceDir), '/');
    s.DestDir = TrimTrailingChar(TrimText(s.DestDir), '/');
    s.LogoPath = TrimText(s.LogoPath);
    observer.ShowFolders(s.SourceDir, s.DestDir, s.LogoPath);
    if (!Checks()) return;

    observer.print1("Checking logo.");
    if (!s.LogoPath.empty()) {
        try {
            LoadLogo(s.LogoPath, *logo);
        } catch (...) {
            observer.print2("ERROR - Problem loading Logo.");
            observer.print2("...make sure that the logo is a valid .BMP file.");
            return;
        }
    }

    observer.print1("Checking files.");
    const std::vector<std::string> counted = JpegNames();
    imageCount = int32_t(counted.size());
    if (imageCount == 0) {
        observer.print2("ERROR - No JPG or JPEG images found in Source Folder.");
        return;
    }
    if (!SourcesKept(counted)) return;
    observer.SetProgressMax(imageCount);
    observer.print1("Starting batch job (" + std::to_string(imageCount) + " images found).");
    observer.print1("");

    // The whole listing is taken before the first picture is written, so files the
    // run writes into the folder it reads are never taken for new pictures.
    // Where every picture goes is settled from it too, before the first save,
    // so side by side the same picture keeps a contested name.
    const std::vector<std::string> names = JpegNames();
    plan = PlanOutputs(s, names);
    for (const std::string& folder : plan.Folders) RemoveOrphanTempFiles(folder);
    const size_t jobs = s.Jobs > 1 ? std::min(size_t(s.Jobs), names.size()) : 1;
    if (!(jobs > 1 ? Parallel(names, jobs) : Sequential(names))) return;
    observer.print1("");
    observer.print1("Finished without premature failure.");
}

std::vector<std::string> TRun::JpegNames() const
{
    std::vector<std::string> names;
    for (std::string& name : ListFolder(s.SourceDir))
        if (IsJpegName(name)) names.push_back(std::move(name));
    return names;
}

bool TRun::SourcesKept(const std::vector<std::string>& names)
{
    if (s.InPlace) return true;
    const TOutputPlan check = PlanOutputs(s, names);
    const size_t k = check.FirstSourceClash();
    if (k == names.size()) return true;
    if (observer.ConfirmInPlace()) {
        s.InPlace = true;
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
    const TPlannedOutput& out = plan.Outputs[k];
    work.Name = names[k];
    work.Number = int32_t(k + 1);
    work.OutputPath = out.Path;
    if (SaveAllowed(out, s.InPlace)) return;
    const std::string shown = EscapeControls(out.Name), with = EscapeControls(names[out.With]);
    work.Refusal = "Problem Saving (" + EscapeControls(work.Name) + "): would replace " + shown +
                   (out.Clash == TClash::EarlierOutput ? ", saved from " + with + " in this run."
                    : out.Clash == TClash::OwnSource   ? ", its source picture."
                                                       : ", the source picture " + with + ".");
}

bool TRun::Sequential(const std::vector<std::string>& names)
{
    for (size_t k = 0; k < names.size(); ++k) {
        if (BatchStopRequested()) return false;
        TPictureWork work;
        Assign(work, names, k);
        Prepare(work, observer);
        Finish(work);
    }
    return true;
}

bool TRun::Parallel(const std::vector<std::string>& names, size_t jobs)
{
    const size_t n = names.size();
    // The biggest files start first, so that no long picture is left to run alone
    // at the end while the other workers wait; equal sizes keep listing order.
    // Reports and files still go out in listing order: a picture finished ahead
    // of its turn waits as its encoded file and its report lines, and these may
    // hold s.HeldBytesLimit at most. Past that, only the picture whose turn it is
    // may start, so the run always moves on.
    std::vector<size_t> order(n);
    {
        std::vector<uint64_t> bytes(n);
        for (size_t k = 0; k < n; ++k) {
            order[k] = k;
            bytes[k] = FileSizeAt(JoinPath(s.SourceDir, names[k]));
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bytes[a] > bytes[b]; });
    }
    constexpr int64_t kReportBytes = 4096;  // what a waiting picture costs besides its file

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<TPictureWork>> work(n);
    std::vector<char> started(n, 0), done(n, 0);
    std::vector<int64_t> cost(n, 0);
    size_t cursor = 0;        // where in the start order to look for the next picture
    size_t startedCount = 0;
    size_t handed = 0;        // pictures handed to the observer
    int64_t held = 0;         // what pictures finished ahead of their turn hold
    bool halt = false;        // start no more pictures
    std::exception_ptr failure;

    // The picture to start now, or n when none may start. Called under the lock.
    const auto nextPicture = [&]() -> size_t {
        if (held >= s.HeldBytesLimit) return handed < n && !started[handed] ? handed : n;
        while (cursor < n && started[order[cursor]]) ++cursor;
        return cursor < n ? order[cursor] : n;
    };

    auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            size_t k = n;
            changed.wait(lock, [&] {
                if (halt || startedCount == n) return true;
                k = nextPicture();
                return k < n;
            });
            if (halt || startedCount == n) return;
            if (BatchStopRequested()) {
                halt = true;
                changed.notify_all();
                return;
            }
            started[k] = 1;
            ++startedCount;
            lock.unlock();
            try {
                auto w = std::make_unique<TPictureWork>();
                Assign(*w, names, k);
                Prepare(*w, w->Log);
                lock.lock();
                cost[k] = int64_t(w->Output.capacity()) + kReportBytes;
                held += cost[k];
                work[k] = std::move(w);
                done[k] = 1;
            } catch (...) {
                // Only running out of memory outside every stage gets here; the
                // run ends as the one-at-a-time run would, with the error.
                lock.lock();
                if (!failure) failure = std::current_exception();
                halt = true;
            }
            changed.notify_all();
        }
    };

    // Workers are stopped and joined on every way out, an observer that raises
    // included.
    struct TJoin {
        std::vector<std::thread> threads;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& halt;
        ~TJoin()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                halt = true;
            }
            changed.notify_all();
            for (std::thread& t : threads) t.join();
        }
    } join{{}, mutex, changed, halt};
    for (size_t i = 0; i < jobs; ++i) join.threads.emplace_back(worker);

    // After a stop, the pictures before the first one not started are reported,
    // as a one-at-a-time run stopped there would; the rest are dropped unwritten.
    for (size_t k = 0; k < n; ++k) {
        std::unique_ptr<TPictureWork> w;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done[k] || failure || (halt && !started[k]); });
            if (!done[k]) break;
            w = std::move(work[k]);
        }
        w->Log.ReplayInto(observer);
        Finish(*w);
        w.reset();
        {
            std::lock_guard<std::mutex> lock(mutex);
            handed = k + 1;
            held -= cost[k];
        }
        changed.notify_all();
    }
    std::exception_ptr error;
    bool complete;
    {
        std::lock_guard<std::mutex> lock(mutex);
        error = failure;
        complete = handed == n;
    }
    if (error) std::rethrow_exception(error);
    return complete;
}

void TRun::Prepare(TPictureWork& work, TJobObserver& out) const
{
    const std::string name = DisplayName(work.Name);
    try {
        // The working set of this picture, released when the picture ends.
        TJpegPicture picture;
        std::unique_ptr<TDibImage> source;
        TDibImage result;
        TTargetSize target;
        ResizeKind kind = ResizeKind::Copy;
        TRoad road = TRoad::WholePicture;
        std::unique_ptr<TLinePass> pass;
        int32_t eighths = 8;

        out.print1("Loading " + std::to_string(work.Number) + " of " + std::to_string(imageCount) +
                   " (" + name + ")...");
        Stage(out, "Problem loading image (", name,
              [&] { picture = LoadJpegFile(JoinPath(s.SourceDir, work.Name)); });

        Stage(out, "Problem working with memory for (", name, [&] {
            // The header gives the size the decode will have, so the road can be
            // chosen before decoding. A target that the whole-picture road would
            // refuse takes that road, so that it is refused as before: after
            // "...image aquired.".
            target = ComputeTargetSize(s, picture.Width, picture.Height);
            kind = ResizeKindFor(picture.Width, picture.Height, target.TW, target.TH);
            if (target.TW > 0 && target.TH > 0 && TDibImage::FitsPixelMemory(target.TW, target.TH, 24))
                road = ChooseRoad(picture, target, kind, eighths);
            if (road == TRoad::LineShrink) {
                result.Allocate(target.TW, target.TH, 24);
                TShrinkSink sink(result);
                DecodeJpegLines(picture, eighths, sink);
            } else if (road == TRoad::LinePass) {
                pass = std::make_unique<TLinePass>(target, kind, QualityFromIndex(s.QualityIndex));
                if (!s.LogoPath.empty())
                    pass->SetStamp(*logo, s.LogoCorner, !s.ColorKeyText.empty(), keyRed, keyGreen,
                                   keyBlue, s.LogoAlphaIndex);
                DecodeJpegLines(picture, 8, *pass);
            } else {
                source = DecodeJpeg(picture);
            }
            picture = TJpegPicture();  // the file's bytes are no longer needed
            out.print1("...image aquired.");
            if (eighths < 8) out.print1("...fast decode at " + ScaleText(eighths) + " scale.");
            if (road != TRoad::WholePicture) return;
            target = ComputeTargetSize(s, source->Width(), source->AbsHeight);
            // A side of 0 or less would make an empty file; refuse it here.
            if (target.TW <= 0 || target.TH <= 0) throw std::runtime_error("");
            kind = ResizeKindFor(source->Width(), source->AbsHeight, target.TW, target.TH);
            // The result takes the place of the canvas, with the same size and so
            // the same refusal; a copy is the decoded picture itself.
            if (kind != ResizeKind::Copy) result.Allocate(target.TW, target.TH, 24);
        });

        Stage(out, "Problem resizing (", name, [&] {
            if (road == TRoad::LinePass)
                pass->Check(TStep::Resize);
            else if (road == TRoad::WholePicture && kind == ResizeKind::Copy)
                result.TakeOver(std::move(source));
            else if (road == TRoad::WholePicture)
                kind = ResizeToTarget(*source, result, target.TW, target.TH);
            source.reset();
            out.print1(kind == ResizeKind::Copy     ? "...copy complete."
                       : kind == ResizeKind::Shrink ? "...shrink complete."
                                                    : "...enlarge complete.");
        });

        if (!s.LogoPath.empty()) {
            Stage(out, "Problem applying logo (", name, [&] {
                LogoOutcome outcome;
                if (road == TRoad::LinePass) {
                    pass->Check(TStep::Logo);
                    outcome = pass->LogoOutcomeOf();
                } else {
                    outcome = StampLogo(result, *logo, s.LogoCorner, !s.ColorKeyText.empty(), keyRed,
                                        keyGreen, keyBlue, s.LogoAlphaIndex);
                }
                if (outcome == LogoOutcome::TooBig)
                    out.print2("Note: logo to big for image (" + name + ").  Not added.");
                else
                    out.print1("...added logo.");
            });
        }

        // A save that would replace a picture of the run is refused, not tried.
        if (!work.Refusal.empty()) {
            out.print1("...Saving JPEG.");
            out.print2(work.Refusal);
            throw TSkipPicture();
        }
        // The result has the target size, so it is the canvas it would be drawn on.
        Stage(out, "Problem Saving (", name, [&] {
            out.print1("...Saving JPEG.");
            work.Output = road == TRoad::LinePass ? pass->Finish()
                                                  : EncodeJpeg(result, QualityFromIndex(s.QualityIndex));
            work.Encoded = true;
        });
    } catch (...) {
        out.print1("Skipped.");
        out.print1("");
    }
}

TRoad TRun::ChooseRoad(const TJpegPicture& picture, const TTargetSize& target, ResizeKind kind,
                       int32_t& eighths) const
{
    if (kind != ResizeKind::Shrink) return TRoad::LinePass;
    const auto streamable = [&](int32_t m) {
        return TLineShrink::Streamable(JpegScaledSide(picture.Width, m),
                                       JpegScaledSide(picture.Height, m), target.TW, target.TH);
    };
    int32_t m = s.FastDecode ? FastDecodeEighths(picture.Width, picture.Height, target.TW, target.TH) : 8;
    if (m < 8 && !streamable(m)) m = 8;
    if (!streamable(m)) return TRoad::WholePicture;
    eighths = m;
    return TRoad::LineShrink;
}

void TRun::Finish(TPictureWork& work)
{
    if (work.Encoded) {
        const std::string name = DisplayName(work.Name);
        try {
            Stage(observer, "Problem Saving (", name, [&] {
                const TFileBytes output = std::move(work.Output);
                WriteFileReplacing(work.OutputPath, output.data(), output.size());
                observer.print1("...JPEG Saved.");
            });
            observer.print1("");
        } catch (...) {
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

bool IsJpegName(const std::string& Name)
{
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = LowerAscii(Name.substr(dot));
    return ext == ".jpg" || ext == ".jpeg";
}

void RequestBatchStop() { stopRequested.store(true); }
bool BatchStopRequested() { return stopRequested.load(); }
void ClearBatchStop() { stopRequested.store(false); }

int32_t QualityFromIndex(int32_t QualityIndex)
{
    if (QualityIndex >= 0 && QualityIndex <= 19) return 100 - 5 * QualityIndex;
    return DefaultJpegQuality;
}

namespace {

// Keeps a picture's report lines for its preview.
class TPreviewReport : public TJobObserver {
public:
    explicit TPreviewReport(TPicturePreview& preview) : preview_(preview) {}
    void print1(const std::string& line) override { preview_.Lines.push_back(line); }
    void print2(const std::string& line) override { preview_.Errors.push_back(line); }
    void ClearLog() override {}
    void SetProgressMax(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void SetRunning(bool) override {}
    void ShowFolders(const std::string&, const std::string&, const std::string&) override {}

private:
    TPicturePreview& preview_;
};

}  // namespace

TPicturePreview PreviewPicture(const TJobSettings& settings, const std::string& name)
{
    TPicturePreview preview;
    TPreviewReport report(preview);
    TRun run{settings, report};
    run.s.SourceDir = TrimTrailingChar(TrimText(run.s.SourceDir), '/');
    run.s.LogoPath = TrimText(run.s.LogoPath);
    if (!run.ValueChecks()) return preview;
    if (!run.s.LogoPath.empty()) {
        if (!FileExistsAt(run.s.LogoPath)) {
            report.print2("ERROR - Logo Not Found");
            return preview;
        }
        try {
            LoadLogo(run.s.LogoPath, *run.logo);
        } catch (...) {
            report.print2("ERROR - Problem loading Logo.");
            return preview;
        }
    }
    const std::string path = JoinPath(run.s.SourceDir, name);
    try {
        const TJpegPicture header = LoadJpegFile(path);
        preview.SourceWidth = header.Width;
        preview.SourceHeight = header.Height;
        const TTargetSize target = ComputeTargetSize(run.s, header.Width, header.Height);
        preview.Width = target.TW;
        preview.Height = target.TH;
        preview.Kind = ResizeKindFor(header.Width, header.Height, target.TW, target.TH);
    } catch (...) {
        // The picture's own stage reports it below.
    }
    // Exactly what the run does to the picture, up to its encoded file.
    TPictureWork work;
    work.Name = name;
    work.Number = 1;
    run.imageCount = 1;
    run.Prepare(work, report);
    preview.Encoded = work.Encoded;
    preview.Output = std::move(work.Output);
    if (!run.s.LogoPath.empty() && preview.Encoded) {
        preview.LogoAdded = LogoPosition(preview.Width, preview.Height, *run.logo, run.s.LogoCorner,
                                         preview.LogoLeft, preview.LogoTop);
        preview.Logo = std::move(run.logo);
    }
    return preview;
}

void RunBatch(const TJobSettings& settings, TJobObserver& observer)
{
    TRun run{settings, observer};
    observer.SetRunning(true);
    try {
        run.Body();
    } catch (...) {
        // Only the destination error of an empty path gets here; it goes on to
        // the front end once the run has closed.
        run.Closing();
        throw;
    }
    run.Closing();
}
