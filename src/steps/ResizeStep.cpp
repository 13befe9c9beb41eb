// The resize step; see ResizeStep.h.
//
// A copy passes the lines as they are. An enlarge takes two source lines at a
// time and hands each result line on as soon as it is mixed. A shrink sums each
// source line into the one result line whose box holds it and hands that line on
// once its box is complete; where a source line would belong to two result lines
// (a side that grows, a box cut at the end), it takes the whole picture instead.
// The Lanczos filter shrinks and enlarges alike from the lines as they come,
// holding only the source lines its taps span, whatever the sizes.
// --fast decodes at 1/8, 1/4 or 1/2, the scales libjpeg-turbo has vector code
// for: on photographs 3/8 decodes no faster than 1/2, and 5/8 to 7/8 are slower
// than the full-size decode, so they are never taken.
#include "steps/ResizeStep.h"

#include <limits>

#include "base/Rounding.h"
#include "base/TextTools.h"
#include "codec/JpegReader.h"
#include "image/DibOrient.h"
#include "image/Lanczos.h"
#include "image/Resample.h"
#include "pipeline/StagePair.h"
#include "pipeline/WholePicture.h"
#include "steps/OrientStep.h"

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
    TShrinkStage(int32_t tw, int32_t th, TBoxesFrom from) : tw_(tw), th_(th), from_(from) {}
    void Begin(int32_t Width, int32_t Height) override
    {
        shrink_ = std::make_unique<TLineShrink>(Width, Height, tw_, th_, from_);
        Next().Begin(tw_, th_);
    }
    void Line(int32_t y, TPixel24* Pixels) override { shrink_->AddLine(y, Pixels, Next()); }
    void End() override { Next().End(); }

private:
    int32_t tw_, th_;
    TBoxesFrom from_;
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

class TLanczosStage : public TLineStage {
public:
    // onItsSide: the lines are those of a picture stored on its side, to be
    // turned after. Its rows are the upright picture's columns, so the passes go
    // in the upright picture's order (first down its columns when its height,
    // here the width, shrinks): the same bytes as the upright picture resized.
    TLanczosStage(int32_t tw, int32_t th, bool onItsSide = false)
        : tw_(tw), th_(th), onItsSide_(onItsSide)
    {
    }
    void Begin(int32_t Width, int32_t Height) override
    {
        const TLanczosPasses passes = !onItsSide_   ? TLanczosPasses::ByHeight
                                      : tw_ < Width ? TLanczosPasses::AlongFirst
                                                    : TLanczosPasses::DownFirst;
        filter_ =
            std::make_unique<TLineLanczos>(Width, Height, tw_, th_, TVectorCode::Best, passes);
        Next().Begin(tw_, th_);
    }
    void Line(int32_t, TPixel24* Pixels) override { filter_->AddLine(Pixels, Next()); }
    void End() override { Next().End(); }
    // The decoder writes each line straight into the filter's ring.
    TPixel24* LineRoom(int32_t) override { return filter_->NextLine(); }

private:
    int32_t tw_, th_;
    bool onItsSide_;
    std::unique_ptr<TLineLanczos> filter_;
};

// The resize of one picture. A picture still to be turned upright (Turn) is
// shrunk as it is stored, to the target with its sides swapped where the turn
// swaps them, and then turned; with the box average its boxes are counted from
// the ends that the turn makes the upright left and bottom, so the bytes are
// those of the picture turned first. A copy or an enlarge turns it first.
class TResizeWork : public TStepWork {
public:
    TResizeWork(ResizeKind kind, TTargetSize target, TResizeFilter filter, bool streams,
                int32_t turn)
        : kind_(kind), target_(target), filter_(filter), streams_(streams), turn_(turn)
    {
    }

    std::unique_ptr<TLineStage> MakeStage() override
    {
        switch (kind_) {
            case ResizeKind::Copy:
                return MakeTurnStage(turn_);
            case ResizeKind::Enlarge:
                if (filter_ == TResizeFilter::Lanczos3)
                    return StagePair(MakeTurnStage(turn_),
                                     std::make_unique<TLanczosStage>(target_.TW, target_.TH));
                return StagePair(MakeTurnStage(turn_),
                                 std::make_unique<TEnlargeStage>(target_.TW, target_.TH));
            case ResizeKind::Shrink:
                break;
        }
        const bool swap = OrientationSwapsSides(turn_);
        const int32_t tw = swap ? target_.TH : target_.TW, th = swap ? target_.TW : target_.TH;
        std::unique_ptr<TLineStage> shrink;
        if (filter_ == TResizeFilter::Lanczos3) {
            shrink = std::make_unique<TLanczosStage>(tw, th, swap);
        } else if (streams_) {
            const TStoredMirrors mirrors = StoredMirrorsFor(turn_);
            shrink = std::make_unique<TShrinkStage>(tw, th, TBoxesFrom{mirrors.X, mirrors.Y});
        } else {
            const TStoredMirrors mirrors = StoredMirrorsFor(turn_);
            const TBoxesFrom from{mirrors.X, mirrors.Y};
            shrink = std::make_unique<TWholePictureStage>(
                [this, tw, th, from](TDibImage& source) -> const TDibImage& {
                    result_.Allocate(tw, th, 24);
                    ShrinkAverage(source, result_, from);
                    return result_;
                });
        }
        return StagePair(std::move(shrink), MakeTurnStage(turn_));
    }

    void Report(TStepTurn& Turn) override
    {
        Turn.Lines.print1(kind_ == ResizeKind::Copy     ? "...copy complete."
                          : kind_ == ResizeKind::Shrink ? "...shrink complete."
                                                        : "...enlarge complete.");
    }

    void Outline(TStepTurn& Turn) override
    {
        const std::string size = std::to_string(target_.TW) + " x " + std::to_string(target_.TH);
        Turn.Lines.print1(kind_ == ResizeKind::Copy     ? "...would copy at " + size + "."
                          : kind_ == ResizeKind::Shrink ? "...would shrink to " + size + "."
                                                        : "...would enlarge to " + size + ".");
    }

private:
    ResizeKind kind_;
    TTargetSize target_;  // upright
    TResizeFilter filter_;
    bool streams_;
    int32_t turn_;      // the orientation the lines come in; 1: upright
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
        case AspectFitInside:
            t.TW = Rule.Width;
            t.TH = DerivedSide(t.TW, W, H);
            if (t.TH > Rule.Height) {
                t.TH = Rule.Height;
                t.TW = DerivedSide(t.TH, H, W);
            }
            break;
        default:
            t.TW = Rule.Width;
            t.TH = Rule.Height;
            break;
    }
    // With the aspect kept both sides grow together, so this keeps the picture's
    // own size; with both sides as given, only the side that would grow stays.
    if (Rule.NoEnlarge) {
        if (t.TW > W) t.TW = W;
        if (t.TH > H) t.TH = H;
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
    // The size rule applies to the upright picture; the lines may still come as
    // stored, with the sides swapped.
    const int32_t turn = Plan.Turn;
    const bool swap = OrientationSwapsSides(turn);
    const int32_t W = swap ? Plan.Height : Plan.Width, H = swap ? Plan.Width : Plan.Height;
    const TTargetSize t = ComputeTargetSize(rule_, W, H);
    const ResizeKind kind = ResizeKindFor(W, H, t.TW, t.TH);
    Plan.Width = t.TW;
    Plan.Height = t.TH;
    Plan.Turn = 1;
    if (kind == ResizeKind::Shrink) Plan.Shrunk = true;
    // A target that cannot be made is refused by the memory stage; its boxes are
    // never worked out. A stored picture on its side is shrunk with the target's
    // sides swapped too, so the reduced decode and the streaming are decided on
    // the stored sides: the same scale and boxes as the upright picture's.
    const bool canBeMade = PictureSizeCanBeMade(t.TW, t.TH);
    const int32_t sw = swap ? H : W, sh = swap ? W : H;
    const int32_t tw = swap ? t.TH : t.TW, th = swap ? t.TW : t.TH;
    if (filter_ == TResizeFilter::Lanczos3) {
        if (kind == ResizeKind::Shrink && canBeMade && fast_)
            Plan.DecodeEighths = FastDecodeEighths(sw, sh, tw, th);
        return std::make_unique<TResizeWork>(kind, t, filter_, true, turn);
    }
    bool streams = false;
    if (kind == ResizeKind::Shrink && canBeMade) {
        const auto streamable = [&](int32_t m) {
            return TLineShrink::Streamable(JpegScaledSide(sw, m), JpegScaledSide(sh, m), tw, th);
        };
        int32_t m = fast_ ? FastDecodeEighths(sw, sh, tw, th) : 8;
        if (m < 8 && !streamable(m)) m = 8;
        streams = streamable(m);
        if (streams) Plan.DecodeEighths = m;
    }
    return std::make_unique<TResizeWork>(kind, t, filter_, streams, turn);
}
