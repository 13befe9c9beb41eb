// The sharpen step; see SharpenStep.h.
#include "steps/SharpenStep.h"

#include "image/Sharpen.h"

namespace {

class TSharpenStage : public TLineStage {
public:
    void Begin(int32_t Width, int32_t Height) override
    {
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
    // width: the picture's, as the lines reach the sharpen.
    TSharpenWork(bool shrunk, int32_t width) : shrunk_(shrunk), width_(width) {}

    // The filter's ring: at the step's radius of 0.75 px, taps reach 3 pixels
    // each side, so 7 lines as they came and blurred along the row (32 bits a
    // sample), a padded line and the line handed on.
    uint64_t MemoryNeed() const override
    {
        if (!shrunk_) return 0;
        constexpr uint64_t Slots = 2 * 3 + 1;
        return uint64_t(width_ > 0 ? width_ : 0) * (Slots * (3 + 12) + 16) + (64 << 10);
    }
    std::unique_ptr<TLineStage> MakeStage() override
    {
        if (!shrunk_) return nullptr;
        return std::make_unique<TSharpenStage>();
    }
    void Report(TStepTurn&) override {}

private:
    bool shrunk_;
    int32_t width_;
};

}  // namespace

std::unique_ptr<TStepWork> TSharpenStep::Plan(TPicturePlan& Plan) const
{
    return std::make_unique<TSharpenWork>(Plan.Shrunk, Plan.Width);
}
