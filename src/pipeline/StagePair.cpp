// Two stages as one; see StagePair.h.
#include "pipeline/StagePair.h"

namespace {

class TStagePair : public TLineStage {
public:
    TStagePair(std::unique_ptr<TLineStage> first, std::unique_ptr<TLineStage> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }
    // The pair's own next sink is known from its Begin on.
    void Begin(int32_t Width, int32_t Height) override
    {
        // Next() is the pair's sink only once the pair itself is connected, so the inner chain is
        // wired here; both links must be in place before first_->Begin, which may pass Begin on to
        // second_.
        second_->Connect(Next());
        first_->Connect(*second_);
        first_->Begin(Width, Height);
    }
    void Line(int32_t y, TPixel24* Pixels) override { first_->Line(y, Pixels); }
    void End() override { first_->End(); }
    // Lines enter the pair through its first part, so the room to decode into is asked of the
    // first part.
    TPixel24* LineRoom(int32_t y) override { return first_->LineRoom(y); }

private:
    std::unique_ptr<TLineStage> first_, second_;
};

}  // namespace

std::unique_ptr<TLineStage> StagePair(std::unique_ptr<TLineStage> First,
                                      std::unique_ptr<TLineStage> Second)
{
    // A null part drops out, so a pair of one part is that part itself, and two nulls give null.
    if (!First) return Second;
    if (!Second) return First;
    return std::make_unique<TStagePair>(std::move(First), std::move(Second));
}
