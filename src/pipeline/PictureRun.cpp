// One picture through the pipeline; see PictureRun.h.
//
// The decoded lines pass through the steps' line stages side by side, so a
// failure is kept with its step and reported when the report reaches that step:
// a failed stage takes no more lines, and so hands nothing on, while the stages
// before it go on, so that the decode's failure, or an earlier step's, still
// wins. A picture whose plan passes through a size that cannot be made is
// decoded with nothing done to it and refused after the decode, where making
// that size would fail.
//
// The decode runs in the memory stage, but a file the decoder refuses (more
// scans than allowed, or damage when strict) is the file's fault and fails the
// load stage: nothing is reported between the two stages, so the picture's
// lines are exactly those of a file refused as it was opened.
#include "pipeline/PictureRun.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/ExifOrientation.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "pipeline/FailureCause.h"

namespace {

// Ends a picture after its stage has reported; carries no message of its own.
struct TSkipPicture {};
// Ends a picture whose decode a stop request ended; nothing more is reported.
struct TStopPicture {};

// Runs one stage's work; a failure is reported with the stage's text (unless the
// step reported it itself), kept as the picture's failed stage, and ends the
// picture.
template <typename Fn>
void InStage(TReportLines& report, TStage stage, const std::string& name, TPictureResult& result,
             Fn&& work)
{
    try {
        work();
    } catch (const EStepReported&) {
        result.FailedStage = stage;
        throw TSkipPicture();
    } catch (const EJpegStopped&) {
        throw TStopPicture();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        bool refused = false;
        try {
            throw;
        } catch (const EJpegRefused&) {
            refused = true;
        } catch (...) {
        }
        result.FailedStage = refused ? TStage::Load : stage;
        report.print2(StageFailureText(result.FailedStage) + name + ").");
        result.Cause = FailureCause(failure);
        if (!result.Cause.empty()) report.printCause(result.Cause);
        throw TSkipPicture();
    }
}

// The end of every chain: lines that go nowhere further.
class TDiscard : public TLineSink {
public:
    void Begin(int32_t, int32_t) override {}
    void Line(int32_t, TPixel24*) override {}
    void End() override {}
};

// The line stages of one picture in step order, each behind a guard that keeps
// its failure with its step.
class TStageChain {
public:
    explicit TStageChain(size_t steps) : failed_(steps) {}
    TStageChain(const TStageChain&) = delete;
    TStageChain& operator=(const TStageChain&) = delete;

    void Add(size_t step, std::unique_ptr<TLineStage> stage)
    {
        if (!stage) return;
        guards_.push_back(std::make_unique<TGuard>(*stage, failed_[step]));
        if (!stages_.empty()) stages_.back()->Connect(*guards_.back());
        stage->Connect(end_);
        stages_.push_back(std::move(stage));
    }
    TLineSink& Head() { return guards_.empty() ? static_cast<TLineSink&>(end_) : *guards_.front(); }
    // What the step's stage raised; null when it did not fail.
    std::exception_ptr Failure(size_t step) const { return failed_[step]; }

private:
    class TGuard : public TLineSink {
    public:
        TGuard(TLineStage& stage, std::exception_ptr& failed) : stage_(stage), failed_(failed) {}
        void Begin(int32_t Width, int32_t Height) override
        {
            Run([&] { stage_.Begin(Width, Height); });
        }
        void Line(int32_t y, TPixel24* Pixels) override
        {
            Run([&] { stage_.Line(y, Pixels); });
        }
        void End() override
        {
            Run([&] { stage_.End(); });
        }
        TPixel24* LineRoom(int32_t y) override
        {
            TPixel24* room = nullptr;
            Run([&] { room = stage_.LineRoom(y); });
            return failed_ ? nullptr : room;
        }

    private:
        template <typename Fn>
        void Run(Fn&& work)
        {
            if (failed_) return;
            try {
                work();
            } catch (...) {
                failed_ = std::current_exception();
            }
        }
        TLineStage& stage_;
        std::exception_ptr& failed_;
    };

    std::vector<std::exception_ptr> failed_;  // per step
    std::vector<std::unique_ptr<TLineStage>> stages_;
    std::vector<std::unique_ptr<TGuard>> guards_;
    TDiscard end_;
};

// Decoded lines into the first stage: where the stage gives room for a line,
// the decoder writes it there; else through one line of room of its own.
//
// libjpeg-turbo's SIMD colour conversion writes a line that starts on a 16- or
// 32-byte boundary with non-temporal stores, which go around the cache: the
// first stage would then read every line back from memory, which made the shrink
// of a 12-megapixel photo up to twice as slow, depending only on where the heap
// put the line. So the feed's own line starts 8 bytes past a 16-byte boundary.
class TDecodeFeed : public TJpegLineSink {
public:
    explicit TDecodeFeed(TLineSink& head) : head_(head) {}
    void Begin(int32_t Width, int32_t Height) override
    {
        // Three bytes a pixel: one of 16 successive pixels starts at any offset.
        room_.resize(size_t(Width) + 16);
        size_t k = 0;
        while ((reinterpret_cast<uintptr_t>(room_.data() + k) & 15) != 8 && k < 15) ++k;
        line_ = room_.data() + k;
        head_.Begin(Width, Height);
    }
    TPixel24* LineBuffer(int32_t y) override
    {
        TPixel24* room = head_.LineRoom(y);
        current_ = room ? room : line_;
        return current_;
    }
    void LineDone(int32_t y) override { head_.Line(y, current_); }

private:
    TLineSink& head_;
    std::vector<TPixel24> room_;
    TPixel24* line_ = nullptr;
    TPixel24* current_ = nullptr;
};

// "1/2" for 4 eighths.
std::string ScaleText(int32_t eighths)
{
    int32_t num = eighths, den = 8;
    while (num % 2 == 0 && den > 1) num /= 2, den /= 2;
    return std::to_string(num) + "/" + std::to_string(den);
}

// The header's facts, and the metadata segments when a step asks for them: a
// scan of the bytes before the first scan, which costs microseconds. The file's
// bytes are read for it then, before the picture's need is checked; they are
// part of that need.
TPictureInfo InfoOf(TJpegPicture& picture, const TStepList& steps)
{
    TPictureInfo info;
    info.Width = picture.Width;
    info.Height = picture.Height;
    info.Components = picture.Components;
    const bool asked = std::any_of(steps.begin(), steps.end(),
                                   [](const auto& step) { return step->ReadsMarkers(); });
    if (!asked) return info;
    ReadJpegBytes(picture);
    auto markers =
        std::make_shared<TJpegMetadata>(ReadJpegMetadata(picture.Data.data(), picture.Data.size()));
    info.Orientation = ExifOrientation(markers->Exif.data(), markers->Exif.size());
    info.Markers = std::move(markers);
    return info;
}

// Every step plans its part of the picture, in step order, until one leaves a
// size that cannot be made; false then (the decode then runs at full size with
// no stage at all). The size planned goes to the result.
bool PlanSteps(TJpegPicture& picture, const TStepList& steps,
               std::vector<std::unique_ptr<TStepWork>>& works, TPicturePlan& plan,
               TPictureResult& result)
{
    plan.Info = InfoOf(picture, steps);
    plan.Width = picture.Width;
    plan.Height = picture.Height;
    for (const auto& step : steps) {
        works.push_back(step->Plan(plan));
        if (!PictureSizeCanBeMade(plan.Width, plan.Height)) return false;
    }
    result.Width = plan.Width;
    result.Height = plan.Height;
    return true;
}

// What the picture takes at most: its file, the decoder's buffers, the line the
// decoder hands over, and what each stage holds.
uint64_t MemoryNeedOf(const TJpegPicture& picture, int32_t eighths,
                      const std::vector<std::unique_ptr<TStepWork>>& works)
{
    uint64_t need = picture.FileBytes + JpegDecodeBytes(picture, eighths) +
                    uint64_t(JpegScaledSide(picture.Width, eighths)) * sizeof(TPixel24);
    for (const auto& work : works) need += work->MemoryNeed();
    return need;
}

std::string Megabytes(uint64_t bytes)
{
    return std::to_string((bytes + (uint64_t(1) << 20) - 1) >> 20) + " MB";
}

// The memory stage: every step plans, the picture's need is checked, the file is
// read, the picture is decoded through the stages, and the decode reports.
void PlanAndDecode(TJpegPicture& picture, const TStepList& steps,
                   std::vector<std::unique_ptr<TStepWork>>& works, TStageChain& chain,
                   TReportLines& report, const TPictureRules& rules, TPictureResult& result)
{
    TPicturePlan plan;
    const bool canBeMade = PlanSteps(picture, steps, works, plan, result);
    const int32_t eighths = canBeMade ? plan.DecodeEighths : 8;
    if (rules.MemoryLimit > 0) {
        static const std::vector<std::unique_ptr<TStepWork>> none;
        const uint64_t need = MemoryNeedOf(picture, eighths, canBeMade ? works : none);
        if (need > rules.MemoryLimit)
            throw std::length_error("The picture needs " + Megabytes(need) +
                                    ", more than the memory limit of " +
                                    Megabytes(rules.MemoryLimit));
    }
    if (canBeMade)
        for (size_t k = 0; k < works.size(); ++k) chain.Add(k, works[k]->MakeStage());

    ReadJpegBytes(picture);
    TDecodeFeed feed(chain.Head());
    DecodeJpegLines(picture, eighths, feed, rules.Watch, rules.MemoryLimit, &result.Warnings,
                    canBeMade ? plan.CmykLines : nullptr);
    chain.Head().End();
    picture = TJpegPicture();  // the file's bytes are no longer needed
    report.print1("...image aquired.");
    if (eighths < 8) report.print1("...fast decode at " + ScaleText(eighths) + " scale.");
    if (!canBeMade) throw std::length_error("A size of the plan cannot be made");
}

}  // namespace

TPictureResult RunPicture(const std::string& Path, const std::string& Name, const TStepList& Steps,
                          TReportLines& Report, const std::string& SaveRefusal,
                          const TPictureRules& Rules)
{
    TPictureResult result;
    try {
        TJpegPicture picture;
        InStage(Report, TStage::Load, Name, result,
                [&] { picture = OpenJpegFile(Path, Rules.Watch.Strict); });
        result.Info.Width = picture.Width;
        result.Info.Height = picture.Height;

        std::vector<std::unique_ptr<TStepWork>> works;
        TStageChain chain(Steps.size());
        InStage(Report, TStage::Memory, Name, result,
                [&] { PlanAndDecode(picture, Steps, works, chain, Report, Rules, result); });

        for (size_t k = 0; k < Steps.size(); ++k) {
            InStage(Report, Steps[k]->Stage(), Name, result, [&] {
                TStepTurn turn{Report, Name, result.Output, SaveRefusal};
                works[k]->Announce(turn);
                if (chain.Failure(k)) std::rethrow_exception(chain.Failure(k));
                works[k]->Report(turn);
            });
        }
        result.Encoded = true;
    } catch (const TStopPicture&) {
        result.Output = TFileBytes();
        result.Stopped = true;
    } catch (...) {
        Report.print1("Skipped.");
        Report.print1("");
        result.Output = TFileBytes();
    }
    return result;
}

TPictureResult OutlinePicture(const std::string& Path, const std::string& Name,
                              const TStepList& Steps, TReportLines& Report,
                              const std::string& SaveRefusal)
{
    TPictureResult result;
    try {
        TJpegPicture picture;
        InStage(Report, TStage::Load, Name, result, [&] { picture = LoadJpegFile(Path); });
        result.Info.Width = picture.Width;
        result.Info.Height = picture.Height;
        Report.print1("...header: " + std::to_string(picture.Width) + " x " +
                      std::to_string(picture.Height) + ".");

        std::vector<std::unique_ptr<TStepWork>> works;
        InStage(Report, TStage::Memory, Name, result, [&] {
            TPicturePlan plan;
            if (!PlanSteps(picture, Steps, works, plan, result))
                throw std::length_error("A size of the plan cannot be made");
        });

        TFileBytes none;
        for (size_t k = 0; k < Steps.size(); ++k) {
            InStage(Report, Steps[k]->Stage(), Name, result, [&] {
                TStepTurn turn{Report, Name, none, SaveRefusal};
                works[k]->Outline(turn);
            });
        }
        result.Planned = true;
    } catch (...) {
        Report.print1("Skipped.");
        Report.print1("");
    }
    return result;
}

uint64_t PictureMemoryNeed(const std::string& Path, const TStepList& Steps)
{
    TJpegPicture picture = OpenJpegFile(Path);
    std::vector<std::unique_ptr<TStepWork>> works;
    TPicturePlan plan;
    TPictureResult planned;
    if (!PlanSteps(picture, Steps, works, plan, planned)) return MemoryNeedOf(picture, 8, {});
    return MemoryNeedOf(picture, plan.DecodeEighths, works);
}
