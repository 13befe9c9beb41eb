// Lanczos-3 resampling, line by line, in two separable passes. The arithmetic and
// why it is so:
//
// Weights: 14-bit integers. Per result pixel and axis, the kernel values of its
// taps (double) are divided by their sum, scaled by 2^14 and rounded to the
// nearest integer (half away from zero); whatever the rounding leaves over of
// 2^14 goes to the largest weight (the first, if two are equal). The weights then
// add up to exactly 2^14, so a flat picture stays exactly flat: a level v leaves
// the first pass as exactly 64v and the second as v. 14 bits is as fine as the
// 16-bit vector multiplies allow: the negative lobes make the absolute weights add
// up to as much as 1.55 (checked below 2 when they are made), which must stay
// within 2^15.
//
// Between the passes: 16-bit values with 6 bits below the level, neither clamped
// nor cut: first-pass sum plus 2^7, shifted right by 8 (round half up). Lanczos
// overshoots by up to 27 % of a step either way, so the values lie between about
// -70 and 325 levels; times 64 they fit 16 bits, and ringing that the second pass
// cancels is not lost to a clamp. This rounding costs each value at most 1/128
// of a level, a result at most 1/80 (1.55 / 128): it changes a result only where
// the exact value lies that close to a half-level.
//
// Result: second-pass sum plus 2^19, shifted right by 20 (round half up), clamped
// to 0..255. Every sum is exact in 32 bits (at most 2^15 * 2^15 in size).
//
// Which pass first: down the columns when the height shrinks, else along the rows.
// The first pass does most of the multiplications, and down the columns they are
// plain vector code over whole rows; it then hands the second pass the few result
// rows instead of every source row. When the height shrinks the ring holds source
// rows as they came; otherwise it holds source rows already resampled along, so
// an enlarge keeps its ring small and the second pass reads prepared 16-bit rows.
// A shrink's ring holds the 6f rows its taps span (a result of fewer than about
// six lines needs the whole picture; the filter spans it).
//
// Both passes run the same integer formula in plain code and in vector code.
#include "image/Lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/LanczosKernels.h"

using namespace lanczos;

// What TLineLanczos holds: the state of one of the two orders of the passes.
struct TLineLanczosState {
    virtual ~TLineLanczosState() = default;
    virtual TPixel24* NextLine() = 0;
    virtual void AddLine(const TPixel24* pixels, TLineOut& out) = 0;
    virtual size_t HeldBytes() const = 0;
};

namespace {

constexpr double Pi = 3.14159265358979323846;

// How much wider than the factor a shrink's kernel is stretched. Lanczos-3
// stretched by the factor alone still passes a little just above the result's
// limit (half of it at the limit), which shows as faint rings where a pattern
// is too fine for the result; 2 % wider takes a tenth of that off (bench/quality:
// a zone plate's alias from 4.55 to 4.05 levels RMS, as against 4.38 for
// vipsthumbnail, whose reduced decode adds a little blur of its own) for 0.2 % of
// the sharpness of photographs, and keeps all of the contrast of coarser detail.
constexpr double Widening = 1.02;

double Lanczos3(double u)
{
    if (u == 0) return 1;
    if (u <= -3 || u >= 3) return 0;
    const double a = Pi * u;
    return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

// One axis: per result pixel, its first tap (a source index, possibly outside
// the side) and its Taps weights, stored Stride apart: padded with weights of 0
// to the multiple of taps the kernels take.
struct TAxis {
    int32_t Side = 0, Result = 0;
    size_t Taps = 0;    // real taps per result pixel
    size_t Stride = 0;  // stored per result pixel
    std::vector<int32_t> First;
    std::vector<int16_t> Weights;

    int32_t LastSource(size_t j) const
    {
        return std::min<int32_t>(First[j] + int32_t(Taps) - 1, Side - 1);
    }
};

TAxis AxisOf(int32_t side, int32_t result, size_t multiple)
{
    TAxis axis;
    axis.Side = side;
    axis.Result = result;
    const double factor = double(side) / double(result);
    // A side kept at its size stays exactly as it is (weights 0, 1, 0 ...).
    const double stretch = factor > 1 ? Widening * factor : 1.0;
    const double support = 3 * stretch;
    axis.Taps = size_t(std::ceil(2 * support));
    axis.Stride = (axis.Taps + multiple - 1) / multiple * multiple;
    axis.First.resize(size_t(result));
    axis.Weights.assign(size_t(result) * axis.Stride, 0);
    std::vector<double> w(axis.Taps);
    constexpr double One = 1 << WeightBits;
    for (int32_t j = 0; j < result; ++j) {
        const double centre = (j + 0.5) * factor - 0.5;
        const int32_t first = int32_t(std::floor(centre - support)) + 1;
        double total = 0;
        for (size_t t = 0; t < axis.Taps; ++t) {
            w[t] = Lanczos3((double(first) + double(t) - centre) / stretch);
            total += w[t];
        }
        int16_t* q = &axis.Weights[size_t(j) * axis.Stride];
        int32_t sum = 0, absolute = 0;
        size_t largest = 0;
        for (size_t t = 0; t < axis.Taps; ++t) {
            q[t] = int16_t(std::lround(w[t] / total * One));
            sum += q[t];
            if (q[t] > q[largest]) largest = t;
        }
        q[largest] = int16_t(q[largest] + (int32_t(One) - sum));
        for (size_t t = 0; t < axis.Taps; ++t) absolute += std::abs(q[t]);
        if (absolute >= 2 * int32_t(One))
            throw std::invalid_argument("Lanczos weights beyond 16-bit sums");
        axis.First[size_t(j)] = first;
    }
    return axis;
}

void RequireSides(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    for (const int32_t side : {sw, sh, dw, dh})
        if (side < 1 || side > TLineLanczos::MaxSide)
            throw std::invalid_argument("Sides of 1 to " + std::to_string(TLineLanczos::MaxSide) +
                                        " pixels only for the Lanczos filter");
}

// The source rows a result row reads, in the ring: tap t reads row First + t,
// kept inside the picture; a pad tap (weight 0) reads the first tap's row.
template <typename T>
void RowsOfResult(const TAxis& down, size_t i, const std::vector<T>& ring, size_t rowLength,
                  int32_t slots, std::vector<const T*>& rows)
{
    for (size_t t = 0; t < down.Stride; ++t) {
        const int32_t y =
            std::clamp(down.First[i] + int32_t(t < down.Taps ? t : 0), 0, down.Side - 1);
        rows[t] = ring.data() + size_t(y % slots) * rowLength;
    }
}

int32_t RingSlots(const TAxis& down)
{
    return int32_t(std::min<size_t>(down.Taps, size_t(down.Side)));
}

// The result sample positions along the row, moved to a row with `before` edge
// pixels in front: first taps as indexes into that row.
std::vector<int32_t> Shifted(const std::vector<int32_t>& first, int32_t before)
{
    std::vector<int32_t> shifted(first);
    for (int32_t& f : shifted) f += before;
    return shifted;
}

// Edge pixels a row needs in front of and behind it so that every tap of the
// axis, padding included, reads inside it.
int32_t PadBefore(const TAxis& across)
{
    return std::max(0, -across.First.front());
}
int32_t PadAfter(const TAxis& across, size_t reach)
{
    return std::max<int32_t>(0, across.First.back() + int32_t(reach) - across.Side);
}

// Height shrinks: source rows are kept as they come; each result row is first
// summed down the columns into 16-bit values, split into planes and summed along.
class TDownFirst : public TLineLanczosState {
public:
    TDownFirst(int32_t sw, int32_t sh, int32_t dw, int32_t dh, bool avx2)
        : down_(AxisOf(sh, dh, 2)),
          across_(AxisOf(sw, dw, 8)),
          avx2_(avx2),
          rowBytes_(size_t(sw) * 3),
          slots_(RingSlots(down_)),
          ring_(size_t(slots_) * rowBytes_),
          rows_(down_.Stride),
          between_(rowBytes_),
          before_(PadBefore(across_)),
          planeLength_(size_t(before_) + size_t(sw) + size_t(PadAfter(across_, across_.Stride))),
          planes_(planeLength_ * 3),
          first_(Shifted(across_.First, before_)),
          line_(size_t(dw))
    {
    }

    TPixel24* NextLine() override
    {
        return reinterpret_cast<TPixel24*>(ring_.data() + size_t(given_ % slots_) * rowBytes_);
    }

    void AddLine(const TPixel24* pixels, TLineOut& out) override
    {
        if (given_ >= down_.Side) throw std::logic_error("More lines than the source has");
        TPixel24* slot = NextLine();
        if (pixels != slot) std::memcpy(slot, pixels, rowBytes_);
        const int32_t y = given_++;
        for (; next_ < down_.Result && down_.LastSource(size_t(next_)) <= y; ++next_) Emit(out);
    }

    size_t HeldBytes() const override
    {
        return ring_.size() + between_.size() * 2 + planes_.size() * 2 + line_.size() * 3 +
               (down_.Weights.size() + across_.Weights.size()) * 2 +
               (down_.First.size() + across_.First.size()) * 4;
    }

private:
    void Emit(TLineOut& out)
    {
        const size_t i = size_t(next_);
        RowsOfResult(down_, i, ring_, rowBytes_, slots_, rows_);
        SumRowsOfBytes(rows_.data(), &down_.Weights[i * down_.Stride], down_.Stride, rowBytes_,
                       between_.data(), avx2_);
        int16_t* planes[3] = {planes_.data(), planes_.data() + planeLength_,
                              planes_.data() + 2 * planeLength_};
        SplitPlanes(between_.data(), size_t(across_.Side), size_t(before_),
                    planeLength_ - size_t(before_) - size_t(across_.Side), planes, avx2_);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(line_.data());
        for (size_t c = 0; c < 3; ++c)
            SumAlongShorts(planes[c], first_.data(), across_.Weights.data(), across_.Stride,
                           size_t(across_.Result), bytes + c, 3, avx2_);
        out.Line(next_, line_.data());
    }

    TAxis down_, across_;
    bool avx2_;
    size_t rowBytes_;
    int32_t slots_;
    std::vector<uint8_t> ring_;
    std::vector<const uint8_t*> rows_;
    std::vector<int16_t> between_;
    int32_t before_;
    size_t planeLength_;
    std::vector<int16_t> planes_;
    std::vector<int32_t> first_;
    std::vector<TPixel24> line_;
    int32_t given_ = 0, next_ = 0;
};

// Height grows or stays: each source row is summed along as it comes (through
// byte windows where the taps of neighbouring result pixels lie close together,
// else through planes) into a ring of 16-bit rows, which are summed down the
// columns into result rows.
class TAlongFirst : public TLineLanczosState {
public:
    TAlongFirst(int32_t sw, int32_t sh, int32_t dw, int32_t dh, bool avx2)
        : down_(AxisOf(sh, dh, 2)),
          across_(AxisOf(sw, dw, 2)),
          avx2_(avx2),
          resultBytes_(size_t(dw) * 3),
          slots_(RingSlots(down_)),
          ring_(size_t(slots_) * resultBytes_),
          rows_(down_.Stride),
          before_(PadBefore(across_)),
          line_(size_t(dw))
    {
        windowed_ = MakeWindowPlan(Shifted(across_.First, before_), across_.Weights, across_.Stride,
                                   size_t(dw), window_);
        if (windowed_) {
            const size_t pixels = (window_.InputBytes + 2) / 3;
            const size_t after =
                std::max(pixels, size_t(before_) + size_t(sw)) - size_t(before_) - size_t(sw);
            source_.resize((size_t(before_) + size_t(sw) + after) * 3);
            after_ = int32_t(after);
        } else {
            // Along the row through planes: the weights again, padded to eights.
            across_ = AxisOf(sw, dw, 8);
            after_ = PadAfter(across_, across_.Stride);
            first_ = Shifted(across_.First, before_);
            planeLength_ = size_t(before_) + size_t(sw) + size_t(after_);
            planes_.resize(planeLength_ * 3);
            source_.resize(size_t(sw) * 3);
        }
    }

    TPixel24* NextLine() override
    {
        return reinterpret_cast<TPixel24*>(source_.data() + (windowed_ ? size_t(before_) * 3 : 0));
    }

    void AddLine(const TPixel24* pixels, TLineOut& out) override
    {
        if (given_ >= down_.Side) throw std::logic_error("More lines than the source has");
        const size_t sourceBytes = size_t(across_.Side) * 3;
        uint8_t* line = reinterpret_cast<uint8_t*>(NextLine());
        if (reinterpret_cast<const uint8_t*>(pixels) != line)
            std::memcpy(line, pixels, sourceBytes);
        const int32_t y = given_++;
        int16_t* slot = ring_.data() + size_t(y % slots_) * resultBytes_;
        if (windowed_) {
            for (int32_t k = 0; k < before_; ++k) std::memcpy(&source_[size_t(k) * 3], line, 3);
            uint8_t* end = line + sourceBytes;
            for (int32_t k = 0; k < after_; ++k) std::memcpy(end + size_t(k) * 3, end - 3, 3);
            SumAlongWindow(source_.data(), window_, slot, avx2_);
        } else {
            uint8_t* planes[3] = {planes_.data(), planes_.data() + planeLength_,
                                  planes_.data() + 2 * planeLength_};
            SplitPlanes(line, size_t(across_.Side), size_t(before_), size_t(after_), planes);
            for (size_t c = 0; c < 3; ++c)
                SumAlongBytes(planes[c], first_.data(), across_.Weights.data(), across_.Stride,
                              size_t(across_.Result), slot + c, 3, avx2_);
        }
        for (; next_ < down_.Result && down_.LastSource(size_t(next_)) <= y; ++next_) Emit(out);
    }

    size_t HeldBytes() const override
    {
        return ring_.size() * 2 + source_.size() + planes_.size() + line_.size() * 3 +
               (down_.Weights.size() + across_.Weights.size()) * 2 +
               (down_.First.size() + across_.First.size() + first_.size()) * 4 +
               window_.Weights.size() * 2 + window_.First.size() * 4 + window_.Starts.size() * 4 +
               window_.Shuffles.size() + window_.Pairs.size() * 2;
    }

private:
    void Emit(TLineOut& out)
    {
        const size_t i = size_t(next_);
        RowsOfResult(down_, i, ring_, resultBytes_, slots_, rows_);
        SumRowsOfShorts(rows_.data(), &down_.Weights[i * down_.Stride], down_.Stride, resultBytes_,
                        reinterpret_cast<uint8_t*>(line_.data()), avx2_);
        out.Line(next_, line_.data());
    }

    TAxis down_, across_;
    bool avx2_;
    size_t resultBytes_;
    int32_t slots_;
    std::vector<int16_t> ring_;
    std::vector<const int16_t*> rows_;
    int32_t before_, after_ = 0;
    bool windowed_ = false;
    TWindowPlan window_;
    std::vector<uint8_t> source_;  // the line as given, with edge pixels around it when windowed
    std::vector<int32_t> first_;
    size_t planeLength_ = 0;
    std::vector<uint8_t> planes_;
    std::vector<TPixel24> line_;
    int32_t given_ = 0, next_ = 0;
};

}  // namespace

TLineLanczos::TLineLanczos(int32_t sw, int32_t sh, int32_t dw, int32_t dh, TVectorCode code,
                           TLanczosPasses passes)
{
    RequireSides(sw, sh, dw, dh);
    const bool avx2 = UseAvx2(code);
    const bool downFirst =
        passes == TLanczosPasses::ByHeight ? dh < sh : passes == TLanczosPasses::DownFirst;
    if (downFirst)
        state_ = std::make_unique<TDownFirst>(sw, sh, dw, dh, avx2);
    else
        state_ = std::make_unique<TAlongFirst>(sw, sh, dw, dh, avx2);
}

TLineLanczos::~TLineLanczos() = default;

TPixel24* TLineLanczos::NextLine()
{
    return state_->NextLine();
}

void TLineLanczos::AddLine(const TPixel24* pixels, TLineOut& out)
{
    state_->AddLine(pixels, out);
}

size_t TLineLanczos::HeldBytes() const
{
    return state_->HeldBytes();
}

namespace {

// Picture line y of an image: the rows of a bottom-up image run from the bottom.
TPixel24* PictureLine(const TDibImage& image, int32_t y)
{
    return image.Rows24(image.Height() > 0 ? image.AbsHeight - 1 - y : y);
}

struct TIntoImage : TLineOut {
    const TDibImage& Image;
    explicit TIntoImage(const TDibImage& image) : Image(image) {}
    void Line(int32_t y, TPixel24* pixels) override
    {
        std::memcpy(PictureLine(Image, y), pixels, size_t(Image.Width()) * 3);
    }
};

}  // namespace

void ResizeLanczos(const TDibImage& source, TDibImage& result, TVectorCode code)
{
    if (source.Bpp() != 24 || result.Bpp() != 24)
        throw std::invalid_argument("Resampling needs 24-bit images");
    TLineLanczos filter(source.Width(), source.AbsHeight, result.Width(), result.AbsHeight, code);
    TIntoImage into(result);
    for (int32_t y = 0; y < source.AbsHeight; ++y) filter.AddLine(PictureLine(source, y), into);
}
