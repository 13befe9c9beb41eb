// The batch run. One picture's road: load stage (read the file and its header),
// memory stage (decode, target size), resize stage, logo stage, save stage. A
// failing stage reports itself with the picture's name and costs only that
// picture; the run goes on with the next.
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
#include <cstring>
#include <memory>
#include <vector>

#include "io/FileSystem.h"
#include "job/OrderedPool.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/DibImage.h"
#include "image/LogoStamp.h"
#include "image/Resample.h"
#include "steps/LogoStep.h"
#include "steps/ResizeStep.h"
#include "base/TextTools.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from signal handlers");

// Ends a picture after its stage has reported; carries no message of its own.
struct TSkipPicture {};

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

    void Body();
    bool Checks();
    // Every picture, side by side on jobs threads or one at a time; false when a
    // stop request ended the scan early.
    bool Pictures(const std::vector<std::string>& names, size_t jobs);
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

bool TRun::Checks()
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
    for (const std::string& name : ListFolder(s.SourceDir))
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
    for (std::string& name : ListFolder(s.SourceDir))
        if (IsJpegName(name)) names.push_back(std::move(name));
    const size_t jobs = s.Jobs > 1 ? std::min(size_t(s.Jobs), names.size()) : 1;
    if (!Pictures(names, jobs)) return;
    observer.print1("");
    observer.print1("Finished without premature failure.");
}

bool TRun::Pictures(const std::vector<std::string>& names, size_t jobs)
{
    // One at a time, a picture reports straight to the observer as it goes; side
    // by side, into its own log, handed over in its turn.
    std::vector<std::unique_ptr<TPictureWork>> work(names.size());
    TOrderedWork pictures;
    pictures.Count = names.size();
    pictures.Threads = jobs;
    for (const std::string& name : names) pictures.Cost.push_back(FileSizeAt(JoinPath(s.SourceDir, name)));
    pictures.ByteBudget = s.HeldBytesLimit;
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
        const int64_t held = int64_t(w->Output.capacity()) + 4096;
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
            target = ComputeTargetSize(TargetRuleFromTexts(s.AspectMode, s.WidthText, s.HeightText), picture.Width, picture.Height);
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
            target = ComputeTargetSize(TargetRuleFromTexts(s.AspectMode, s.WidthText, s.HeightText), source->Width(), source->AbsHeight);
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
                WriteFileReplacing(JoinPath(s.DestDir, LowerAscii(work.Name)), output.data(),
                                   output.size());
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

void RequestBatchStop() { stopRequested.store(true); }
bool BatchStopRequested() { return stopRequested.load(); }
void ClearBatchStop() { stopRequested.store(false); }

int32_t QualityFromIndex(int32_t QualityIndex)
{
    if (QualityIndex >= 0 && QualityIndex <= 19) return 100 - 5 * QualityIndex;
    return DefaultJpegQuality;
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
