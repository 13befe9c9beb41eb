// The logo step; see LogoStep.h.
#include "steps/LogoStep.h"

#include <stdexcept>

#include "codec/BmpReader.h"

namespace {

class TLogoWork : public TStepWork {
public:
    TLogoWork(const TDibImage& logo, const TLogoStyle& style) : logo_(logo), style_(style) {}

    std::unique_ptr<TLineStage> MakeStage() override
    {
        return std::make_unique<TStampStage>(*this);
    }

    // A line of the logo's width; the logo itself is the run's.
    uint64_t MemoryNeed() const override
    {
        return uint64_t(logo_.Width() > 0 ? logo_.Width() : 0) * sizeof(TPixel24) + (64 << 10);
    }

    void Report(TStepTurn& Turn) override
    {
        if (!stamp_) throw std::logic_error("The logo met no picture");
        if (stamp_->Outcome() == LogoOutcome::Added)
            Turn.Lines.print1("...added logo.");
        else
            Turn.Lines.print2("Note: logo to big for image (" + Turn.Name + ").  Not added.");
    }

private:
    // Stamps each line of the picture where the logo covers it.
    class TStampStage : public TLineStage {
    public:
        explicit TStampStage(TLogoWork& work) : work_(work) {}
        void Begin(int32_t Width, int32_t Height) override
        {
            work_.stamp_ = std::make_unique<TLineStamp>(work_.logo_, Width, Height, work_.style_);
            Next().Begin(Width, Height);
        }
        void Line(int32_t y, TPixel24* Pixels) override
        {
            work_.stamp_->StampLine(y, Pixels);
            Next().Line(y, Pixels);
        }
        void End() override { Next().End(); }

    private:
        TLogoWork& work_;
    };

    const TDibImage& logo_;
    TLogoStyle style_;
    std::unique_ptr<TLineStamp> stamp_;
};

}  // namespace

void LoadLogo(const std::string& path, TDibImage& logo, uint64_t MemoryLimit)
{
    LoadBmpFileAs24(logo, path, MemoryLimit);
}

std::unique_ptr<TStepWork> TLogoStep::Plan(TPicturePlan&) const
{
    return std::make_unique<TLogoWork>(logo_, style_);
}
