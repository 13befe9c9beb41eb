// The colour step; see ColourStep.h. The transforms are shared by the pictures
// of a run (image/SrgbTransform.h), so a folder of one camera's photos makes one.
#include "steps/ColourStep.h"

#include <string>

#include "image/SrgbTransform.h"

namespace {

// Converts each line as it passes.
class TConvertStage : public TLineStage {
public:
    explicit TConvertStage(std::shared_ptr<const TSrgbTransform> transform)
        : transform_(std::move(transform))
    {
    }
    void Begin(int32_t Width, int32_t Height) override
    {
        // Kept for Line, which gets only the pixels and must tell the transform how many there
        // are.
        width_ = Width;
        Next().Begin(Width, Height);
    }
    void Line(int32_t y, TPixel24* Pixels) override
    {
        // Converted in place, so every stage after this one sees sRGB pixels.
        transform_->ConvertLine(Pixels, width_);
        Next().Line(y, Pixels);
    }
    void End() override { Next().End(); }

private:
    std::shared_ptr<const TSrgbTransform> transform_;
    int32_t width_ = 0;
};

class TColourWork : public TStepWork {
public:
    // transform: null when the picture is left as it is; problem: why, when it
    // had a profile.
    TColourWork(std::shared_ptr<const TSrgbTransform> transform, std::string problem)
        : transform_(std::move(transform)), problem_(std::move(problem))
    {
    }

    std::unique_ptr<TLineStage> MakeStage() override
    {
        // A CMYK picture gets no line stage: Plan sets CmykLines for it, so its colours are
        // converted while it is decoded.
        if (!transform_ || transform_->Pixels() == TProfilePixels::Cmyk) return nullptr;
        return std::make_unique<TConvertStage>(transform_);
    }

    void Report(TStepTurn& Turn) override
    {
        // The sRGB line is printed whenever there is a transform, CMYK included; a profile that
        // could not be used gets a note in the error pane; no profile prints nothing.
        if (transform_)
            Turn.Lines.print1("...converted to sRGB.");
        else if (!problem_.empty())
            Turn.Lines.print2("Note: colours of image (" + Turn.Name +
                              ") left as they are: " + problem_ + ".");
    }

private:
    std::shared_ptr<const TSrgbTransform> transform_;
    std::string problem_;
};

}  // namespace

std::unique_ptr<TStepWork> TColourStep::Plan(TPicturePlan& Plan) const
{
    const TPictureInfo& info = Plan.Info;
    // No metadata read, or no ICC profile: the picture is taken as sRGB, with an empty problem, so
    // Report prints nothing.
    if (!info.Markers || info.Markers->Icc.empty())
        return std::make_unique<TColourWork>(nullptr, std::string());
    TProfilePixels pixels;
    switch (info.Components) {
        case 1:
            pixels = TProfilePixels::Grey;
            break;
        case 4:
            pixels = TProfilePixels::Cmyk;
            break;
        default:
            pixels = TProfilePixels::Rgb;
            break;
    }
    std::string problem;
    std::shared_ptr<const TSrgbTransform> transform =
        SrgbTransformFor(info.Markers->Icc, pixels, info.Markers->Adobe, problem);
    // Without a transform the picture keeps its colours, and whatever problem holds becomes the
    // note in Report.
    if (!transform) return std::make_unique<TColourWork>(nullptr, problem);
    Plan.ColoursConverted = true;
    if (pixels == TProfilePixels::Cmyk)
        Plan.CmykLines = [transform](const uint8_t* Cmyk, TPixel24* Pixels, int32_t Width) {
            transform->ConvertCmykLine(Cmyk, Pixels, Width);
        };
    return std::make_unique<TColourWork>(std::move(transform), std::string());
}
