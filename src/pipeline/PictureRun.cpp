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

#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/JpegReader.h"

namespace {

// Ends a picture after its stage has reported; carries no message of its own.
struct TSkipPicture {};

template <typename Fn>
void InStage(TReportLines& report, TStage stage, const std::string& name, Fn&& work)
{
    try {
        work();
    } catch (const EStepReported&) {
        throw TSkipPicture();
    } catch (...) {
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

// Decoded lines into the first stage, through one line of room.
class TDecodeFeed : public TJpegLineSink {
public:
    explicit TDecodeFeed(TLineSink& head) : head_(head) {}
    void Begin(int32_t Width, int32_t Height) override
    {
        line_.resize(size_t(Width));
        head_.Begin(Width, Height);
    }
    TPixel24* LineBuffer(int32_t) override { return line_.data(); }
    void LineDone(int32_t y) override { head_.Line(y, line_.data()); }

private:
    TLineSink& head_;
    std::vector<TPixel24> line_;
};

// "1/2" for 4 eighths.
std::string ScaleText(int32_t eighths)
{
    int32_t num = eighths, den = 8;
    while (num % 2 == 0 && den > 1) num /= 2, den /= 2;
    return std::to_string(num) + "/" + std::to_string(den);
}

// The memory stage: every step plans, the picture is decoded through the
// stages, and the decode reports.
void PlanAndDecode(TJpegPicture& picture, const TStepList& steps,
                   std::vector<std::unique_ptr<TStepWork>>& works, TStageChain& chain,
                   TReportLines& report)
{
    TPicturePlan plan;
    plan.Info = TPictureInfo{picture.Width, picture.Height};
    plan.Width = picture.Width;
    plan.Height = picture.Height;
    bool canBeMade = true;
    for (const auto& step : steps) {
        works.push_back(step->Plan(plan));
        canBeMade = PictureSizeCanBeMade(plan.Width, plan.Height);
        if (!canBeMade) break;
    }
    if (canBeMade)
        for (size_t k = 0; k < works.size(); ++k) chain.Add(k, works[k]->MakeStage());

    const int32_t eighths = canBeMade ? plan.DecodeEighths : 8;
    TDecodeFeed feed(chain.Head());
    DecodeJpegLines(picture, eighths, feed);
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
        InStage(Report, TStage::Load, Name, [&] { picture = LoadJpegFile(Path); });

        std::vector<std::unique_ptr<TStepWork>> works;
        TStageChain chain(Steps.size());
        InStage(Report, TStage::Memory, Name,
                [&] { PlanAndDecode(picture, Steps, works, chain, Report); });

        for (size_t k = 0; k < Steps.size(); ++k) {
            InStage(Report, Steps[k]->Stage(), Name, [&] {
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
        result = TPictureResult();
    }
    return result;
}
