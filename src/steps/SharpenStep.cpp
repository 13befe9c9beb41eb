// The sharpen step; see SharpenStep.h.
#include "steps/SharpenStep.h"

#include "image/Sharpen.h"

namespace {

class TSharpenStage : public TLineStage {
public:
    void Begin(int32_t Width, int32_t Height) override
    {
        // The sharpen filter is sized to the picture as it reaches this stage, which is the shrunk
        // size.
        sharpen_ = std::make_unique<TLineSharpen>(Width, Height);
        Next().Begin(Width, Height);
    }
    void Line(int32_t, TPixel24* Pixels) override { sharpen_->AddLine(Pixels, Next()); }
    void End() override { Next().End(); }

private:
    std::unique_ptr<TLineSharpen> sharpen_;
};

class TSharpenWork : public TStepWork {
public:
    explicit TSharpenWork(bool shrunk) : shrunk_(shrunk) {}
    std::unique_ptr<TLineStage> MakeStage() override
    {
        // No stage is made for a picture that was copied or enlarged, so its lines are not
        // sharpened.
        if (!shrunk_) return nullptr;
        return std::make_unique<TSharpenStage>();
    }
    void Report(TStepTurn&) override {}

private:
    bool shrunk_;
};

}  // namespace

std::unique_ptr<TStepWork> TSharpenStep::Plan(TPicturePlan& Plan) const
{
    // Shrunk is set by the resize step's Plan, so this step must be planned after the resize.
    return std::make_unique<TSharpenWork>(Plan.Shrunk);
}
