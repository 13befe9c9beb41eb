// The logo step; see LogoStep.h. Where the logo goes and how large it is are
// settled once per picture, as its first line comes; the stamp for the picture's
// width is made once per run and shared (ScaledLogos), so a picture costs only
// its lines.
#include "steps/LogoStep.h"

#include <stdexcept>
#include <string>

#include "codec/BmpReader.h"
#include "codec/ImageFileKind.h"
#include "codec/PngReader.h"
#include "image/AlphaStamp.h"
#include "image/DibConvert.h"
#include "steps/LogoPlace.h"

namespace {

// A bottom-up image's pixels and row table.
uint64_t ImageBytes(int32_t width, int32_t height, int32_t bpp)
{
    const uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
    return (w * uint64_t(bpp) / 8 + 3) / 4 * 4 * h + h * sizeof(uint8_t*);
}

// What a TAlphaStamp of a width x height logo holds: a mix of 8 bytes a pixel, and
// two columns a line.
uint64_t AlphaStampBytes(int32_t width, int32_t height)
{
    const uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
    return w * h * 8 + h * 8;
}

std::string LogoTooLarge(uint64_t need, uint64_t limit)
{
    return "The logo needs " + std::to_string((need + (1 << 20) - 1) >> 20) +
           " MB, more than the memory limit of " + std::to_string(limit >> 20) + " MB";
}

// The step's options as every picture reads them.
struct TLogoRoad {
    const TDibImage& Logo;
    const TLogoStyle& Style;
    const TLogoLayout& Layout;
    TScaledLogos* Scaled;  // null: the bitmap stamp
};

class TLogoWork : public TStepWork {
public:
    // width, height: the picture's, as the lines reach the logo.
    TLogoWork(const TLogoRoad& road, int32_t width, int32_t height)
        : road_(road), width_(width), height_(height)
    {
    }

    std::unique_ptr<TLineStage> MakeStage() override
    {
        return std::make_unique<TStampStage>(*this);
    }

    // The bitmap stamp holds a line of the logo's width; the logo itself is the
    // run's. A logo scaled to the picture may be made for its width, unless it
    // is too big for the picture: the scaled image, its stamp, and the scaling's
    // tables and sums.
    uint64_t MemoryNeed() const override
    {
        const TDibImage& logo = road_.Logo;
        const uint64_t line = uint64_t(logo.Width() > 0 ? logo.Width() : 0) * sizeof(TPixel24);
        if (!road_.Scaled || road_.Layout.SizePercent == 0) return line + (64 << 10);
        const TLogoSize size = road_.Scaled->SizeFor(width_ > 0 ? width_ : 1);
        if (size.Width > width_ || size.Height > height_) return line + (64 << 10);
        return ImageBytes(size.Width, size.Height, 32) + AlphaStampBytes(size.Width, size.Height) +
               uint64_t(logo.Width() + logo.AbsHeight + size.Width + size.Height) * 32 + (64 << 10);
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
    int32_t width_, height_;
    bool begun_ = false;
    LogoOutcome outcome_ = LogoOutcome::TooBig;
    int32_t x_ = 0, y_ = 0;
    std::unique_ptr<TLineStamp> bitmap_;
    std::shared_ptr<const TAlphaStamp> alpha_;
};

}  // namespace

void LoadLogo(const std::string& path, TDibImage& logo, uint64_t MemoryLimit)
{
    if (ImageFileKindAt(path) == TImageFileKind::Png) {
        LoadPngFile(path, logo, MemoryLimit);
        return;
    }
    LoadBmpFileAs24(logo, path, MemoryLimit);
}

bool LogoTakesAlpha(const TDibImage& logo, const TLogoLayout& layout)
{
    return logo.Bpp() == 32 || layout.SizePercent != 0;
}

void ReadyLogo(TDibImage& logo, const TLogoStyle& style, const TLogoLayout& layout,
               uint64_t MemoryLimit)
{
    if (!LogoTakesAlpha(logo, layout)) return;
    if (logo.Bpp() == 32) {  // a PNG logo: its alpha as the reader left it
        if (style.UseKey) ClearKeyColour(logo, style.Key);
        return;
    }
    // The 24-bit logo and its 32-bit copy are both whole while the copy is made.
    const uint64_t need =
        ImageBytes(logo.Width(), logo.AbsHeight, 24) + ImageBytes(logo.Width(), logo.AbsHeight, 32);
    if (MemoryLimit > 0 && need > MemoryLimit)
        throw std::length_error(LogoTooLarge(need, MemoryLimit));
    auto ready = std::make_unique<TDibImage>();
    MakeAlphaLogo(logo, style.UseKey, style.Key, *ready);
    logo.TakeOver(std::move(ready));
}

uint64_t LogoMemoryShare(const TDibImage& logo, const TLogoLayout& layout, uint64_t KeptBytes)
{
    const uint64_t image = ImageBytes(logo.Width(), logo.AbsHeight, logo.Bpp());
    if (!LogoTakesAlpha(logo, layout)) return image;
    if (layout.SizePercent == 0) return image + AlphaStampBytes(logo.Width(), logo.AbsHeight);
    return image + KeptBytes;
}

TLogoStep::TLogoStep(const TDibImage& Logo, const TLogoStyle& Style, const TLogoLayout& Layout,
                     uint64_t KeptBytes)
    : logo_(Logo), style_(Style), layout_(Layout)
{
    const bool alpha = LogoTakesAlpha(Logo, Layout);
    if (alpha && Logo.Bpp() != 32)
        throw std::invalid_argument("A logo to scale is made ready with its alpha first");
    if (!alpha && Logo.Bpp() != 24) throw std::invalid_argument("A bitmap logo is 24 bits");
    if (alpha)
        scaled_ = std::make_unique<TScaledLogos>(Logo, Layout.SizePercent, Style.Level, KeptBytes);
}

std::unique_ptr<TStepWork> TLogoStep::Plan(TPicturePlan& Plan) const
{
    return std::make_unique<TLogoWork>(TLogoRoad{logo_, style_, layout_, scaled_.get()}, Plan.Width,
                                       Plan.Height);
}
