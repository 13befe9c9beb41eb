// Copy, box-average shrink and bilinear enlarge. Both kernels work in storage row
// order (row 0 is the bottom line of a bottom-up image), and every bit of their
// output is fixed: outputs are compared between versions, so any faster path
// here must give the same bytes as the plain per-pixel formula.
//
// The box boundaries come from a factor rounded to single precision after a
// division with a 64-bit significand, done in long double, which g++ on x86-64
// maps to the x87 80-bit format; the build stops where long double is another
// format rather than give other boundaries.
#include "image/Resample.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/Rounding.h"

static_assert(LDBL_MANT_DIG == 64, "the box boundaries need the x87 80-bit long double");

// What TLineShrink holds: one shrink core of the type the sizes call for.
struct TLineShrinkState {
    virtual ~TLineShrinkState() = default;
    virtual void AddLine(int32_t row, const uint8_t* line, TLineOut& out) = 0;
};

namespace {

void RequireDepth24(const TDibImage& source, const TDibImage& result)
{
    if (source.Bpp() != 24 || result.Bpp() != 24)
        throw std::invalid_argument("Resampling needs 24-bit images");
}

// ---------------------------------------------------------------------------
// Box-average shrink

// Source lines first..last (both included) that make up one result line.
struct TBox {
    int32_t First;
    int32_t Last;
    uint64_t Lines() const
    {
        return uint64_t(Last) - uint64_t(First) + 1;
    }  // First is never below 0
};

// The boxes along one side: factor f = source / result rounded to single precision
// after a 64-bit-significand division; box k runs from RoundEven(k * f) to
// RoundEven((k + 1) * f) - 1, the products exact (24 by 32 bits fit 64). An empty
// box (more result lines than source lines) takes the single line where it starts,
// and every end is kept inside the source: with a factor rounded up, the last box
// of a side of millions of lines can end past it.
std::vector<TBox> BoxesAlong(int32_t sourceSide, int32_t resultSide)
{
    const float f = static_cast<float>(static_cast<long double>(sourceSide) /
                                       static_cast<long double>(resultSide));
    const int64_t lastLine = sourceSide - 1;
    std::vector<TBox> boxes(static_cast<size_t>(resultSide));
    int64_t start = 0;  // RoundEven(0 * f)
    for (int32_t k = 0; k < resultSide; ++k) {
        const int64_t next =
            RoundEven(static_cast<long double>(k + 1) * static_cast<long double>(f));
        int64_t first = start, last = next - 1;
        if (last < first) last = first;
        boxes[size_t(k)] =
            TBox{int32_t(std::min(first, lastLine)), int32_t(std::min(last, lastLine))};
        start = next;
    }
    return boxes;
}

// The boxes along one side counted from its far end: box k is the mirror image
// of box n - 1 - k, so a line lies in the same box as its mirror image does when
// counted from the near end.
std::vector<TBox> BoxesFrom(int32_t sourceSide, int32_t resultSide, bool farEnd)
{
    std::vector<TBox> boxes = BoxesAlong(sourceSide, resultSide);
    if (!farEnd) return boxes;
    std::reverse(boxes.begin(), boxes.end());
    for (TBox& b : boxes) b = TBox{sourceSide - 1 - b.Last, sourceSide - 1 - b.First};
    return boxes;
}

// How a box's sums become averages. Packed: every box holds at most 257 pixels,
// so a channel's box sum fits 16 bits; the three channels of a pixel are summed
// across as one 64-bit word and the average is read from a table per pixel count.
// Reciprocal: every box is within the divider's reciprocal. Divide: some box holds
// more than 2^24 pixels, so there are only a few boxes and dividing costs nothing.
enum class TAcross { Packed, Reciprocal, Divide };

// For one pixel count: entry s is RoundEven(s / count), s from 0 to 255 * count.
std::vector<uint8_t> AverageTable(uint64_t count)
{
    const TRoundedQuotient divide(count);
    std::vector<uint8_t> t(size_t(255 * count + 1));
    for (size_t s = 0; s < t.size(); ++s) t[s] = uint8_t(divide.ByReciprocal(s));
    return t;
}

// What one row count needs per column box: its divider, or (packed) its table.
struct TRowPlan {
    std::vector<TRoundedQuotient> Divide;
    std::vector<const uint8_t*> Average;
};

// Asks for the cache line at p + offset. Prefetching never faults, so the address
// may lie past the image; it is formed as an integer for that reason.
inline void PrefetchAhead(const uint8_t* p, size_t offset)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + offset));
}

// Sums down: sum[k] = byte k summed over the box's source lines. Two lines at a
// time, in chunks of a few cache lines, each chunk asking for the lines a little
// further on: the two streams then arrive from memory at about the rate of a
// plain read instead of stalling at every page, and the loop over a chunk is one
// the compiler vectorises.
template <typename TSum>
void SumDown(const TDibImage& source, const TBox& r, TSum* sum, size_t rowBytes)
{
    constexpr size_t Chunk = 256, Ahead = 2048;
    int32_t y = r.First;
    bool first = true;
    for (; y < r.Last; y += 2) {
        const uint8_t* s0 = source.Rows8(y);
        const uint8_t* s1 = source.Rows8(y + 1);
        for (size_t c = 0; c < rowBytes; c += Chunk) {
            for (size_t q = 0; q < Chunk; q += 64) {
                PrefetchAhead(s0, c + q + Ahead);
                PrefetchAhead(s1, c + q + Ahead);
            }
            const size_t e = std::min(rowBytes, c + Chunk);
            if (first)
                for (size_t k = c; k < e; ++k) sum[k] = TSum(s0[k] + s1[k]);
            else
                for (size_t k = c; k < e; ++k) sum[k] = TSum(sum[k] + TSum(s0[k] + s1[k]));
        }
        first = false;
    }
    if (y == r.Last) {
        const uint8_t* s0 = source.Rows8(y);
        if (first)
            for (size_t k = 0; k < rowBytes; ++k) sum[k] = s0[k];
        else
            for (size_t k = 0; k < rowBytes; ++k) sum[k] = TSum(sum[k] + s0[k]);
    }
}

// The shrink proper: per result row, the row's source lines are summed down each
// byte column, then each column box is summed across and divided. TSum is the
// narrowest type that holds a byte summed over the tallest row box; the sums
// across are 64-bit, so no box is too large. The lines of a row may come all at
// once (SumDown) or one at a time (AddLine, for lines straight from a decoder):
// the sums are exact integers, so the order they are added in changes nothing.
template <typename TSum, TAcross Across>
class TShrinkCore {
public:
    TShrinkCore(const std::vector<TBox>& columns, int32_t sourceWidth)
        : columns_(columns), rowBytes_(size_t(sourceWidth) * 3), colSum_(rowBytes_ + 1)
    {
        // One spare element above: a packed read of the last pixel takes 8 bytes.
    }

    TSum* Sums() { return colSum_.data(); }
    size_t RowBytes() const { return rowBytes_; }

    void AddLine(const uint8_t* line, bool first)
    {
        TSum* const sum = colSum_.data();
        if (first)
            for (size_t k = 0; k < rowBytes_; ++k) sum[k] = line[k];
        else
            for (size_t k = 0; k < rowBytes_; ++k) sum[k] = TSum(sum[k] + line[k]);
    }

    // Averages the column boxes of the summed lines into one result row.
    void EmitRow(uint64_t rowCount, uint8_t* out)
    {
        const TRowPlan& plan = PlanFor(rowCount);
        const TSum* const sum = colSum_.data();
        const size_t dw = columns_.size();
        for (size_t j = 0; j < dw; ++j) {
            const TSum* p = sum + size_t(columns_[j].First) * 3;
            const TSum* const end = sum + size_t(columns_[j].Last) * 3 + 3;
            if constexpr (Across == TAcross::Packed) {
                // Lanes of 16 bits: blue, green, red, and the next pixel's blue in
                // the top lane, whose sum is never read; no lane carries into the
                // next, since no box sum exceeds 65535.
                uint64_t packed = 0;
                for (; p != end; p += 3) {
                    uint64_t word;
                    std::memcpy(&word, p, sizeof(word));
                    packed += word;
                }
                const uint8_t* average = plan.Average[j];
                out[0] = average[packed & 0xFFFF];
                out[1] = average[(packed >> 16) & 0xFFFF];
                out[2] = average[(packed >> 32) & 0xFFFF];
            } else {
                uint64_t b = 0, g = 0, red = 0;
                for (; p != end; p += 3) {
                    b += p[0];
                    g += p[1];
                    red += p[2];
                }
                const TRoundedQuotient& divide = plan.Divide[j];
                if constexpr (Across == TAcross::Reciprocal) {
                    out[0] = uint8_t(divide.ByReciprocal(b));
                    out[1] = uint8_t(divide.ByReciprocal(g));
                    out[2] = uint8_t(divide.ByReciprocal(red));
                } else {
                    out[0] = uint8_t(divide(b));
                    out[1] = uint8_t(divide(g));
                    out[2] = uint8_t(divide(red));
                }
            }
            out += 3;
        }
    }

private:
    // Box sizes take only a handful of values along each side (the factor's floor
    // and ceiling, a shortened last box, the single line of an empty box), so the
    // plans per row count and the tables per pixel count are few and made once;
    // every division stays out of the pixel loop.
    const TRowPlan& PlanFor(uint64_t rowCount)
    {
        auto found = plans_.find(rowCount);
        if (found != plans_.end()) return found->second;
        TRowPlan& plan = plans_[rowCount];
        for (const TBox& c : columns_) {
            const uint64_t count = rowCount * c.Lines();
            if constexpr (Across == TAcross::Packed) {
                auto t = tables_.find(count);
                if (t == tables_.end()) t = tables_.emplace(count, AverageTable(count)).first;
                plan.Average.push_back(t->second.data());
            } else {
                plan.Divide.emplace_back(count);
            }
        }
        return plan;
    }

    const std::vector<TBox>& columns_;
    size_t rowBytes_;
    std::vector<TSum> colSum_;
    std::map<uint64_t, TRowPlan> plans_;
    std::map<uint64_t, std::vector<uint8_t>> tables_;
};

template <typename TSum, TAcross Across>
void ShrinkKernel(const TDibImage& source, TDibImage& result, const std::vector<TBox>& columns,
                  const std::vector<TBox>& rows)
{
    TShrinkCore<TSum, Across> core(columns, source.Width());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TBox& r = rows[i];
        SumDown(source, r, core.Sums(), core.RowBytes());
        core.EmitRow(r.Lines(), result.Rows8(int32_t(i)));
    }
}

template <typename TSum>
void ShrinkWith(const TDibImage& source, TDibImage& result, const std::vector<TBox>& columns,
                const std::vector<TBox>& rows, uint64_t largestBox)
{
    if (largestBox <= TRoundedQuotient::MaxReciprocal)
        ShrinkKernel<TSum, TAcross::Reciprocal>(source, result, columns, rows);
    else
        ShrinkKernel<TSum, TAcross::Divide>(source, result, columns, rows);
}

int64_t Longest(const std::vector<TBox>& boxes)
{
    int64_t n = 0;
    for (const TBox& b : boxes) n = std::max<int64_t>(n, b.Last - b.First + 1);
    return n;
}

template <typename TSum, TAcross Across>
class TLineShrinkOf : public TLineShrinkState {
public:
    TLineShrinkOf(std::vector<TBox> columns, std::vector<TBox> rows, int32_t sourceWidth)
        : columns_(std::move(columns)),
          rows_(std::move(rows)),
          core_(columns_, sourceWidth),
          out_(columns_.size()),
          current_(int32_t(rows_.size()) - 1)
    {
    }

    // Storage rows come from the top of the picture down, so the row boxes are
    // met from the last one to the first, each at its Last line first.
    void AddLine(int32_t row, const uint8_t* line, TLineOut& out) override
    {
        if (current_ < 0) return;
        const TBox& box = rows_[size_t(current_)];
        if (row > box.Last) return;  // above every box: no result line takes it
        core_.AddLine(line, row == box.Last);
        if (row == box.First) {
            core_.EmitRow(box.Lines(), reinterpret_cast<uint8_t*>(out_.data()));
            out.Line(int32_t(rows_.size()) - 1 - current_, out_.data());
            --current_;
        }
    }

private:
    std::vector<TBox> columns_;
    std::vector<TBox> rows_;
    TShrinkCore<TSum, Across> core_;
    std::vector<TPixel24> out_;  // the result line being handed on
    int32_t current_;            // the storage row of the next result line
};

template <typename TSum>
std::unique_ptr<TLineShrinkState> LineShrinkWith(std::vector<TBox> columns, std::vector<TBox> rows,
                                                 int32_t sourceWidth, uint64_t largestBox)
{
    if (largestBox <= TRoundedQuotient::MaxReciprocal)
        return std::make_unique<TLineShrinkOf<TSum, TAcross::Reciprocal>>(
            std::move(columns), std::move(rows), sourceWidth);
    return std::make_unique<TLineShrinkOf<TSum, TAcross::Divide>>(std::move(columns),
                                                                  std::move(rows), sourceWidth);
}

}  // namespace

ResizeKind ResizeKindFor(int32_t sw, int32_t sh, int32_t TW, int32_t TH)
{
    if (TW == sw && TH == sh) return ResizeKind::Copy;
    return TW < sw || (TW == sw && TH < sh) ? ResizeKind::Shrink : ResizeKind::Enlarge;
}

ResizeKind ResizeToTarget(const TDibImage& source, TDibImage& result, int32_t TW, int32_t TH)
{
    const ResizeKind kind = ResizeKindFor(source.Width(), source.AbsHeight, TW, TH);
    if (kind == ResizeKind::Copy) {
        result.CopyImage(source, true);
        return ResizeKind::Copy;
    }
    const bool shrink = kind == ResizeKind::Shrink;
    // A negative width is refused here; a side of 0, or a negative height, gives a
    // result with no rows to fill, which both kernels leave alone.
    result.Allocate(TW, TH, 24);
    if (shrink) {
        ShrinkAverage(source, result);
        return ResizeKind::Shrink;
    }
    EnlargeBilinear(source, result);
    return ResizeKind::Enlarge;
}

void ShrinkAverage(const TDibImage& source, TDibImage& result, TBoxesFrom From)
{
    RequireDepth24(source, result);
    const int32_t dw = result.Width(), dh = result.Height();
    if (dw <= 0 || dh <= 0) return;
    const int32_t sw = source.Width(), sh = source.AbsHeight;
    if (sw <= 0 || sh <= 0) throw std::invalid_argument("Nothing to shrink from");

    const std::vector<TBox> columns = BoxesFrom(sw, dw, From.Right);
    const std::vector<TBox> rows = BoxesFrom(sh, dh, From.Top);

    const int64_t tallest = Longest(rows);
    const uint64_t largestBox = uint64_t(tallest) * uint64_t(Longest(columns));
    if (largestBox * 255 <= UINT16_MAX)
        ShrinkKernel<uint16_t, TAcross::Packed>(source, result, columns, rows);
    else if (tallest * 255 <= UINT16_MAX)
        ShrinkWith<uint16_t>(source, result, columns, rows, largestBox);
    else if (tallest * 255 <= int64_t(UINT32_MAX))
        ShrinkWith<uint32_t>(source, result, columns, rows, largestBox);
    else
        ShrinkWith<uint64_t>(source, result, columns, rows, largestBox);
}

namespace {

// 16.16 fixed point. The steps are computed in 64 bits so that sides above 32768,
// where (side - 1) * 65536 leaves int32, still give the right positions; for
// smaller sides the values are those of the 32-bit formula. The row weights add
// up to 65537, so the bottom-left pixel keeps its value exactly: its upper
// neighbour's weight of 1 is dropped by the final shift.
//
// Per result byte, with the row weights wA = 65536 - fy and wB = fy + 1:
//   (a0 * (wA - wA1) + a1 * wA1 + b0 * (wB - wB1) + b1 * wB1) >> 16,
//   wA1 = (wA * fx) >> 16, wB1 = (wB * fx) >> 16,
// a0, a1 the left and right source bytes of the lower row, b0, b1 of the upper.
// The same integer is wA * a0 + wA1 * (a1 - a0) + wB * b0 + wB1 * (b1 - b0), so
// each source row is spread once into its left and right pixels at the result's
// byte positions (three-byte copies, no per-byte work), and each result row is
// then one plain loop over bytes that the compiler turns into vector code.

// One result row from the spread lower (a) and upper (b) rows.
__attribute__((always_inline)) inline void MixRowBody(const uint8_t* a0, const uint8_t* a1,
                                                      const uint8_t* b0, const uint8_t* b1,
                                                      const uint16_t* fx, size_t n, uint32_t fy,
                                                      uint8_t* out)
{
    const uint32_t wA = 65536 - fy, wB = fy + 1;
    for (size_t k = 0; k < n; ++k) {
        const auto wA1 = int32_t((wA * fx[k]) >> 16), wB1 = int32_t((wB * fx[k]) >> 16);
        const int32_t a = a0[k], b = b0[k];
        out[k] = uint8_t(
            (int32_t(wA) * a + wA1 * (a1[k] - a) + int32_t(wB) * b + wB1 * (b1[k] - b)) >> 16);
    }
}

using TMixRow = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                         const uint16_t*, size_t, uint32_t, uint8_t*);

void MixRowPlain(const uint8_t* a0, const uint8_t* a1, const uint8_t* b0, const uint8_t* b1,
                 const uint16_t* fx, size_t n, uint32_t fy, uint8_t* out)
{
    MixRowBody(a0, a1, b0, b1, fx, n, fy, out);
}

__attribute__((target("avx2"))) void MixRowAvx2(const uint8_t* a0, const uint8_t* a1,
                                                const uint8_t* b0, const uint8_t* b1,
                                                const uint16_t* fx, size_t n, uint32_t fy,
                                                uint8_t* out)
{
    MixRowBody(a0, a1, b0, b1, fx, n, fy, out);
}

TMixRow MixRow()
{
    static const TMixRow chosen = __builtin_cpu_supports("avx2") ? MixRowAvx2 : MixRowPlain;
    return chosen;
}

// A source row spread to the result's byte positions.
struct TSpreadRow {
    std::vector<uint8_t> Left, Right;
    int32_t Row = -1;  // the source row it holds
};

struct TEnlargePlan {
    int32_t sw, sh, dw, dh;
    int64_t ystep;
    size_t n;  // bytes per result row
    // Per result pixel: the byte offsets of its left and right source pixels (x
    // and x + 1, or x itself at the row's end, its weight then being 0); per
    // result byte, the fraction fx.
    std::vector<size_t> left, right;
    std::vector<uint16_t> frac;
    // Result pixels whose right source pixel is followed by at least one more
    // byte of the row, so that four bytes can be copied where three are needed.
    size_t wide = 0;

    TEnlargePlan(int32_t sw_, int32_t sh_, int32_t dw_, int32_t dh_)
        : sw(sw_),
          sh(sh_),
          dw(dw_),
          dh(dh_),
          ystep((int64_t(sh - 1) * 65536) / dh),
          n(size_t(dw) * 3),
          left(size_t(dw)),
          right(size_t(dw)),
          frac(n)
    {
        const int64_t xstep = (int64_t(sw - 1) * 65536) / dw;
        int64_t xacc = 0;
        for (size_t j = 0; j < size_t(dw); ++j, xacc += xstep) {
            const int64_t x = xacc >> 16;
            left[j] = size_t(x) * 3;
            right[j] = size_t(x < sw - 1 ? x + 1 : x) * 3;
            for (size_t c = 0; c < 3; ++c) frac[j * 3 + c] = uint16_t(xacc & 65535);
            if (right[j] + 4 <= size_t(sw) * 3) wide = j + 1;
        }
    }

    // Source storage row a of result storage row i (b is the one above it, or a
    // itself at the top), and the row fraction.
    int32_t RowOf(int32_t i) const { return int32_t((int64_t(i) * ystep) >> 16); }
    uint32_t FracOf(int32_t i) const { return uint32_t((int64_t(i) * ystep) & 65535); }

    void Spread(const uint8_t* row, int32_t index, TSpreadRow& to) const
    {
        // One spare byte for the four-byte copies; the next copy overwrites it.
        to.Left.resize(n + 1);
        to.Right.resize(n + 1);
        uint8_t* l = to.Left.data();
        uint8_t* r = to.Right.data();
        size_t j = 0;
        for (; j < wide; ++j) {
            std::memcpy(l + j * 3, row + left[j], 4);
            std::memcpy(r + j * 3, row + right[j], 4);
        }
        for (; j < size_t(dw); ++j) {
            std::memcpy(l + j * 3, row + left[j], 3);
            std::memcpy(r + j * 3, row + right[j], 3);
        }
        to.Row = index;
    }

    void Mix(const TSpreadRow& a, const TSpreadRow& b, uint32_t fy, uint8_t* out) const
    {
        MixRow()(a.Left.data(), a.Right.data(), b.Left.data(), b.Right.data(), frac.data(), n, fy,
                 out);
    }
};

}  // namespace

void EnlargeBilinear(const TDibImage& source, TDibImage& result)
{
    RequireDepth24(source, result);
    const int32_t dw = result.Width(), dh = result.Height();
    if (dw <= 0 || dh <= 0) return;
    const int32_t sw = source.Width(), sh = source.AbsHeight;
    if (sw <= 0 || sh <= 0) throw std::invalid_argument("Nothing to enlarge from");

    const TEnlargePlan plan(sw, sh, dw, dh);
    TSpreadRow spread[2];
    // The spread row of source row y, kept while the next result rows use it.
    auto rowAt = [&](int32_t y) -> const TSpreadRow& {
        TSpreadRow& slot = spread[y & 1];
        if (slot.Row != y) plan.Spread(source.Rows8(y), y, slot);
        return slot;
    };
    for (int32_t i = 0; i < dh; ++i) {
        const int32_t y = plan.RowOf(i);
        const TSpreadRow& a = rowAt(y);
        const TSpreadRow& b = rowAt(y < sh - 1 ? y + 1 : y);
        plan.Mix(a, b, plan.FracOf(i), result.Rows8(i));
    }
}

struct TLineEnlargeState {
    TEnlargePlan Plan;
    TSpreadRow Lines[2];  // the line just given and the one before it
    std::vector<TPixel24> Out;
    int32_t Given = 0;  // source lines given so far
    int32_t Next;       // the next result storage row, from the top down

    TLineEnlargeState(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
        : Plan(sw, sh, dw, dh), Out(size_t(dw)), Next(dh - 1)
    {
    }
};

TLineEnlarge::TLineEnlarge(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        throw std::invalid_argument("Nothing to enlarge line by line");
    state_ = std::make_unique<TLineEnlargeState>(sw, sh, dw, dh);
}

TLineEnlarge::~TLineEnlarge() = default;

void TLineEnlarge::AddLine(const TPixel24* pixels, TLineOut& out)
{
    TLineEnlargeState& st = *state_;
    const TEnlargePlan& plan = st.Plan;
    if (st.Given >= plan.sh) throw std::logic_error("More lines than the source has");
    // Storage row r of a bottom-up source; rows arrive from the top down, so row
    // r + 1, the one above, is the line given before.
    const int32_t r = plan.sh - 1 - st.Given;
    TSpreadRow& current = st.Lines[st.Given & 1];
    const TSpreadRow& above = st.Lines[(st.Given + 1) & 1];
    ++st.Given;
    // Rows still to come start from row r or below; a row that is neither the
    // lower nor the upper source row of any of them is not spread at all.
    if (st.Next < 0 || plan.RowOf(st.Next) < r - 1) return;
    plan.Spread(reinterpret_cast<const uint8_t*>(pixels), r, current);
    const TSpreadRow& b = r < plan.sh - 1 ? above : current;
    for (; st.Next >= 0 && plan.RowOf(st.Next) == r; --st.Next) {
        plan.Mix(current, b, plan.FracOf(st.Next), reinterpret_cast<uint8_t*>(st.Out.data()));
        out.Line(plan.dh - 1 - st.Next, st.Out.data());
    }
}

bool TLineShrink::Streamable(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
    const std::vector<TBox> rows = BoxesAlong(sh, dh);
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].First <= rows[i - 1].Last) return false;
    return true;
}

TLineShrink::TLineShrink(int32_t sw, int32_t sh, int32_t dw, int32_t dh, TBoxesFrom From)
    : sourceHeight_(sh)
{
    // Counting from the far end keeps whether boxes overlap: Streamable holds
    // for the mirrored boxes exactly when it holds for the plain ones.
    if (!Streamable(sw, sh, dw, dh))
        throw std::invalid_argument("These sizes cannot be shrunk line by line");
    std::vector<TBox> columns = BoxesFrom(sw, dw, From.Right);
    std::vector<TBox> rows = BoxesFrom(sh, dh, From.Top);
    // The same choice of sum type and division as ShrinkAverage makes.
    const int64_t tallest = Longest(rows);
    const uint64_t largestBox = uint64_t(tallest) * uint64_t(Longest(columns));
    if (largestBox * 255 <= UINT16_MAX)
        state_ = std::make_unique<TLineShrinkOf<uint16_t, TAcross::Packed>>(std::move(columns),
                                                                            std::move(rows), sw);
    else if (tallest * 255 <= UINT16_MAX)
        state_ = LineShrinkWith<uint16_t>(std::move(columns), std::move(rows), sw, largestBox);
    else if (tallest * 255 <= int64_t(UINT32_MAX))
        state_ = LineShrinkWith<uint32_t>(std::move(columns), std::move(rows), sw, largestBox);
    else
        state_ = LineShrinkWith<uint64_t>(std::move(columns), std::move(rows), sw, largestBox);
}

TLineShrink::~TLineShrink() = default;

void TLineShrink::AddLine(int32_t y, const TPixel24* pixels, TLineOut& out)
{
    // Picture line y sits in storage row sourceHeight - 1 - y of a bottom-up source.
    state_->AddLine(sourceHeight_ - 1 - y, reinterpret_cast<const uint8_t*>(pixels), out);
}
