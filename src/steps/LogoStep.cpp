// The logo step; see LogoStep.h. Where the logo goes and how large it is are
// settled once per picture, as its first line comes; the stamp for the picture's
// width is made once per run and shared (ScaledLogos), so a picture costs only
// its lines.
#include "steps/LogoStep.h"

#include <stdexcept>

#include "codec/BmpReader.h"
#include "codec/ImageFileKind.h"
#include "codec/PngReader.h"
#include "image/AlphaStamp.h"
#include "image/DibConvert.h"
#include "steps/LogoPlace.h"

namespace {

// The step's options as every picture reads them.
struct TLogoRoad {
    const TDibImage& Logo;
    const TLogoStyle& Style;
    const TLogoLayout& Layout;
    TScaledLogos* Scaled;  // null: the bitmap stamp
};

class TLogoWork : public TStepWork {
public:
    explicit TLogoWork(const TLogoRoad& road) : road_(road) {}

    std::unique_ptr<TLineStage> MakeStage() override
    {
        return std::make_unique<TStampStage>(*this);
    }

    void Report(TStepTurn& Turn) override
    {
        if (!begun_) throw std::logic_error("The logo met no picture");
        if (outcome_ == LogoOutcome::Added)
            Turn.Lines.print1("...added logo.");
        else
            Turn.Lines.print2("Note: logo to big for image (" + Turn.Name + ").  Not added.");
    }

private:
    // Where the logo lies in a Width x Height picture, and the stamp for it.
    void Begin(int32_t Width, int32_t Height)
    {
        const TDibImage& logo = road_.Logo;
        const TLogoSize size =
            road_.Scaled ? road_.Scaled->SizeFor(Width) : TLogoSize{logo.Width(), logo.AbsHeight};
        const TLogoLayout& layout = road_.Layout;
        const TLogoPlace place = PlaceLogo(road_.Style.Corner, layout.Center, layout.Margin, Width,
                                           Height, size.Width, size.Height);
        begun_ = true;
        if (!place.Fits) return;
        if (road_.Scaled)
            alpha_ = road_.Scaled->For(Width);
        else
            bitmap_ = std::make_unique<TLineStamp>(logo, road_.Style, place.X, place.Y);
        x_ = place.X;
        y_ = place.Y;
        outcome_ = LogoOutcome::Added;
    }

    void Line(int32_t y, TPixel24* Pixels)
    {
        if (alpha_)
            alpha_->StampLine(x_, y_, y, Pixels);
        else if (bitmap_)
            bitmap_->StampLine(y, Pixels);
    }

    // Stamps each line of the picture where the logo covers it.
    class TStampStage : public TLineStage {
    public:
        explicit TStampStage(TLogoWork& work) : work_(work) {}
        void Begin(int32_t Width, int32_t Height) override
        {
            work_.Begin(Width, Height);
            Next().Begin(Width, Height);
        }
        void Line(int32_t y, TPixel24* Pixels) override
        {
            work_.Line(y, Pixels);
            Next().Line(y, Pixels);
        }
        void End() override { Next().End(); }

    private:
        TLogoWork& work_;
    };

    TLogoRoad road_;
    bool begun_ = false;
    LogoOutcome outcome_ = LogoOutcome::TooBig;
    int32_t x_ = 0, y_ = 0;
    std::unique_ptr<TLineStamp> bitmap_;
    std::shared_ptr<const TAlphaStamp> alpha_;
};

}  // namespace

void LoadLogo(const std::string& path, TDibImage& logo)
{
    if (ImageFileKindAt(path) == TImageFileKind::Png) {
        LoadPngFile(path, logo);
        return;
    }
    LoadBmpFile(logo, path);
    ConvertToDepth(logo, 24);
}

bool LogoTakesAlpha(const TDibImage& logo, const TLogoLayout& layout)
{
    return logo.Bpp() == 32 || layout.SizePercent != 0;
}

void ReadyLogo(TDibImage& logo, const TLogoStyle& style, const TLogoLayout& layout)
{
    if (!LogoTakesAlpha(logo, layout)) return;
    if (logo.Bpp() == 32) {  // a PNG logo: its alpha as the reader left it
        if (style.UseKey) ClearKeyColour(logo, style.Key);
        return;
    }
    auto ready = std::make_unique<TDibImage>();
    MakeAlphaLogo(logo, style.UseKey, style.Key, *ready);
    logo.TakeOver(std::move(ready));
}

TLogoStep::TLogoStep(const TDibImage& Logo, const TLogoStyle& Style, const TLogoLayout& Layout)
    : logo_(Logo), style_(Style), layout_(Layout)
{
    const bool alpha = LogoTakesAlpha(Logo, Layout);
    if (alpha && Logo.Bpp() != 32)
        throw std::invalid_argument("A logo to scale is made ready with its alpha first");
    if (!alpha && Logo.Bpp() != 24) throw std::invalid_argument("A bitmap logo is 24 bits");
    if (alpha) scaled_ = std::make_unique<TScaledLogos>(Logo, Layout.SizePercent, Style.Level);
}

std::unique_ptr<TStepWork> TLogoStep::Plan(TPicturePlan&) const
{
    return std::make_unique<TLogoWork>(TLogoRoad{logo_, style_, layout_, scaled_.get()});
}
