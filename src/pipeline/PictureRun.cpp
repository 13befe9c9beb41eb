// One picture through the pipeline; see PictureRun.h.
//
// The decoded lines pass through the steps' line stages side by side, so a
// failure is kept with its step and reported when the report reaches that step:
// a failed stage takes no more lines, and so hands nothing on, while the stages
// before it go on, so that the decode's failure, or an earlier step's, still
// wins. A picture whose plan passes through a size that cannot be made is
// decoded with nothing done to it and refused after the decode, where making
// that size would fail.
#include "pipeline/PictureRun.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/ExifOrientation.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"

namespace {

// Ends a picture after its stage has reported; carries no message of its own.
struct TSkipPicture {};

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
    } catch (...) {
        result.FailedStage = stage;
        report.print2(StageFailureText(stage) + name + ").");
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
    explicit TStageChain(size_t steps) : failed_(steps, 0) {}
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
    bool Failed(size_t step) const { return failed_[step] != 0; }

private:
    class TGuard : public TLineSink {
    public:
        TGuard(TLineStage& stage, char& failed) : stage_(stage), failed_(failed) {}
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
                failed_ = 1;
            }
        }
        TLineStage& stage_;
        char& failed_;
    };

    std::vector<char> failed_;  // per step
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
// scan of the bytes before the first scan, which costs microseconds.
TPictureInfo InfoOf(const TJpegPicture& picture, const TStepList& steps)
{
    TPictureInfo info;
    info.Width = picture.Width;
    info.Height = picture.Height;
    info.Components = picture.Components;
    const bool asked = std::any_of(steps.begin(), steps.end(),
                                   [](const auto& step) { return step->ReadsMarkers(); });
    if (!asked) return info;
    auto markers =
        std::make_shared<TJpegMetadata>(ReadJpegMetadata(picture.Data.data(), picture.Data.size()));
    info.Orientation = ExifOrientation(markers->Exif.data(), markers->Exif.size());
    info.Markers = std::move(markers);
    return info;
}

// Every step plans its part of the picture, in step order, until one leaves a
// size that cannot be made; false then. The size planned goes to the result.
bool PlanSteps(const TJpegPicture& picture, const TStepList& steps,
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

// The memory stage: every step plans, the picture is decoded through the
// stages, and the decode reports.
void PlanAndDecode(TJpegPicture& picture, const TStepList& steps,
                   std::vector<std::unique_ptr<TStepWork>>& works, TStageChain& chain,
                   TReportLines& report, TPictureResult& result)
{
    TPicturePlan plan;
    const bool canBeMade = PlanSteps(picture, steps, works, plan, result);
    if (canBeMade)
        for (size_t k = 0; k < works.size(); ++k) chain.Add(k, works[k]->MakeStage());

    const int32_t eighths = canBeMade ? plan.DecodeEighths : 8;
    TDecodeFeed feed(chain.Head());
    DecodeJpegLines(picture, eighths, feed, canBeMade ? plan.CmykLines : nullptr);
    chain.Head().End();
    picture = TJpegPicture();  // the file's bytes are no longer needed
    report.print1("...image aquired.");
    if (eighths < 8) report.print1("...fast decode at " + ScaleText(eighths) + " scale.");
    if (!canBeMade) throw std::length_error("A size of the plan cannot be made");
}

}  // namespace

TPictureResult RunPicture(const std::string& Path, const std::string& Name, const TStepList& Steps,
                          TReportLines& Report, const std::string& SaveRefusal)
{
    TPictureResult result;
    try {
        TJpegPicture picture;
        InStage(Report, TStage::Load, Name, result, [&] { picture = LoadJpegFile(Path); });
        result.Info.Width = picture.Width;
        result.Info.Height = picture.Height;

        std::vector<std::unique_ptr<TStepWork>> works;
        TStageChain chain(Steps.size());
        InStage(Report, TStage::Memory, Name, result,
                [&] { PlanAndDecode(picture, Steps, works, chain, Report, result); });

        for (size_t k = 0; k < Steps.size(); ++k) {
            InStage(Report, Steps[k]->Stage(), Name, result, [&] {
                TStepTurn turn{Report, Name, result.Output, SaveRefusal};
                works[k]->Announce(turn);
                if (chain.Failed(k)) throw std::runtime_error("The step's line stage failed");
                works[k]->Report(turn);
            });
        }
        result.Encoded = true;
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
