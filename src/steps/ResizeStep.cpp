// The resize step; see ResizeStep.h.
//
// A copy passes the lines as they are. An enlarge takes two source lines at a
// time and hands each result line on as soon as it is mixed. A shrink sums each
// source line into the one result line whose box holds it and hands that line on
// once its box is complete; where a source line would belong to two result lines
// (a side that grows, a box cut at the end), it takes the whole picture instead.
// --fast decodes at 1/8, 1/4 or 1/2, the scales libjpeg-turbo has vector code
// for: on photographs 3/8 decodes no faster than 1/2, and 5/8 to 7/8 are slower
// than the full-size decode, so they are never taken.
#include "steps/ResizeStep.h"

#include <limits>

#include "base/Rounding.h"
#include "base/TextTools.h"
#include "codec/JpegReader.h"
#include "image/Resample.h"
#include "pipeline/WholePicture.h"

namespace {

int32_t ClampToInt32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// typed / same, rounded, times other, rounded, then to the nearest integer: two
// separate roundings with a 64-bit significand, in this order, decide the ties
// (640 x 480 at width 334 gives 251, where the exact 250.5 would give 250).
// A side of 0 has no ratio: the derived side is 0. Values beyond int32 saturate,
// so an absurd size is refused as one that cannot be made instead of wrapping to
// a plausible one.
int32_t DerivedSide(int32_t typed, int32_t same, int32_t other)
{
    if (same == 0) return 0;
    const long double quotient = static_cast<long double>(typed) / static_cast<long double>(same);
    const long double product = quotient * static_cast<long double>(other);
    return ClampToInt32(RoundEven(product));
}

class TShrinkStage : public TLineStage {
public:
    TShrinkStage(int32_t tw, int32_t th) : tw_(tw), th_(th) {}
    void Begin(int32_t Width, int32_t Height) override
    {
        shrink_ = std::make_unique<TLineShrink>(Width, Height, tw_, th_);
        Next().Begin(tw_, th_);
    }
    void Line(int32_t y, TPixel24* Pixels) override { shrink_->AddLine(y, Pixels, Next()); }
    void End() override { Next().End(); }

private:
    int32_t tw_, th_;
    std::unique_ptr<TLineShrink> shrink_;
};

class TEnlargeStage : public TLineStage {
public:
    TEnlargeStage(int32_t tw, int32_t th) : tw_(tw), th_(th) {}
    void Begin(int32_t Width, int32_t Height) override
    {
        enlarge_ = std::make_unique<TLineEnlarge>(Width, Height, tw_, th_);
        Next().Begin(tw_, th_);
    }
    void Line(int32_t, TPixel24* Pixels) override { enlarge_->AddLine(Pixels, Next()); }
    void End() override { Next().End(); }

private:
    int32_t tw_, th_;
    std::unique_ptr<TLineEnlarge> enlarge_;
};

class TResizeWork : public TStepWork {
public:
    // source: the size the lines come at (the decode's).
    TResizeWork(ResizeKind kind, TTargetSize source, TTargetSize target, bool streams)
        : kind_(kind), source_(source), target_(target), streams_(streams)
    {
    }

    // A line-by-line resize holds a few lines and tables of box or weight
    // positions along each side; a shrink of the whole picture holds the picture
    // and its result.
    uint64_t MemoryNeed() const override
    {
        if (kind_ == ResizeKind::Copy) return 0;
        const uint64_t lines =
            uint64_t(source_.TW + source_.TH + target_.TW + target_.TH) * 32 + (64 << 10);
        if (kind_ == ResizeKind::Enlarge || streams_) return lines;
        return lines + PictureImageBytes(source_.TW, source_.TH) +
               PictureImageBytes(target_.TW, target_.TH);
    }

    std::unique_ptr<TLineStage> MakeStage() override
    {
        switch (kind_) {
            case ResizeKind::Copy:
                return nullptr;
            case ResizeKind::Enlarge:
                return std::make_unique<TEnlargeStage>(target_.TW, target_.TH);
            case ResizeKind::Shrink:
                break;
        }
        if (streams_) return std::make_unique<TShrinkStage>(target_.TW, target_.TH);
        return std::make_unique<TWholePictureStage>([this](TDibImage& source) -> const TDibImage& {
            result_.Allocate(target_.TW, target_.TH, 24);
            ShrinkAverage(source, result_);
            return result_;
        });
    }

    void Report(TStepTurn& Turn) override
    {
        Turn.Lines.print1(kind_ == ResizeKind::Copy     ? "...copy complete."
                          : kind_ == ResizeKind::Shrink ? "...shrink complete."
                                                        : "...enlarge complete.");
    }

private:
    ResizeKind kind_;
    TTargetSize source_;
    TTargetSize target_;
    bool streams_;
    TDibImage result_;  // a shrink of the whole picture
};

}  // namespace

TTargetRule TargetRuleFromTexts(int32_t AspectMode, const std::string& WidthText,
                                const std::string& HeightText)
{
    return TTargetRule{AspectMode, IntOrDefault(TrimText(WidthText), 0),
                       IntOrDefault(TrimText(HeightText), 0)};
}

TTargetSize ComputeTargetSize(const TTargetRule& Rule, int32_t W, int32_t H)
{
    TTargetSize t;
    switch (Rule.AspectMode) {
        case 0:
            t.TW = Rule.Width;
            t.TH = DerivedSide(t.TW, W, H);
            break;
        case 1:
            t.TH = Rule.Height;
            t.TW = DerivedSide(t.TH, H, W);
            break;
        default:
            t.TW = Rule.Width;
            t.TH = Rule.Height;
            break;
    }
    return t;
}

int32_t FastDecodeEighths(int32_t W, int32_t H, int32_t TW, int32_t TH)
{
    for (const int32_t m : {1, 2, 4})
        if (JpegScaledSide(W, m) >= int64_t(TW) * 2 && JpegScaledSide(H, m) >= int64_t(TH) * 2)
            return m;
    return 8;
}

std::unique_ptr<TStepWork> TResizeStep::Plan(TPicturePlan& Plan) const
{
    const int32_t W = Plan.Width, H = Plan.Height;
    const TTargetSize t = ComputeTargetSize(rule_, W, H);
    const ResizeKind kind = ResizeKindFor(W, H, t.TW, t.TH);
    Plan.Width = t.TW;
    Plan.Height = t.TH;
    // A target that cannot be made is refused by the memory stage; its boxes are
    // never worked out.
    bool streams = false;
    TTargetSize source{W, H};
    if (kind == ResizeKind::Shrink && PictureSizeCanBeMade(t.TW, t.TH)) {
        const auto streamable = [&](int32_t m) {
            return TLineShrink::Streamable(JpegScaledSide(W, m), JpegScaledSide(H, m), t.TW, t.TH);
        };
        int32_t m = fast_ ? FastDecodeEighths(W, H, t.TW, t.TH) : 8;
        if (m < 8 && !streamable(m)) m = 8;
        streams = streamable(m);
        if (streams) Plan.DecodeEighths = m;
        if (streams) source = TTargetSize{JpegScaledSide(W, m), JpegScaledSide(H, m)};
    }
    return std::make_unique<TResizeWork>(kind, source, t, streams);
}
