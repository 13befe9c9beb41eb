// Target size, copy, box-average shrink and bilinear enlarge. Both kernels work in
// storage row order (row 0 is the bottom line of a bottom-up image), and every bit
// of their output is fixed: outputs are compared between versions, so any faster
// path here must give the same bytes as the plain per-pixel formula.
//
// The arithmetic with a 64-bit significand is done in long double, which g++ on
// x86-64 maps to the x87 80-bit format (checked below). Where long double is
// another format, the same values come from integers: a float factor is M * 2^e
// with a 24-bit M, so RoundEven(k * f) is a round-half-even right shift of the
// exact integer k * M; the target-size quotient a / b is the 64-bit integer
// round-half-even(a * 2^s / b) for the s that normalises it, its product with c an
// exact 128-bit integer rounded back to 64 significant bits, and the final
// RoundEven a round-half-even shift by s again.
#include "job/Resample.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "job/RoundedQuotient.h"
#include "job/TextTools.h"

static_assert(LDBL_MANT_DIG == 64,
              "the resampling arithmetic needs the x87 80-bit long double; see the "
              "integer route described at the top of this file");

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
// so an absurd size is refused by the allocation instead of wrapping to a
// plausible one.
int32_t DerivedSide(int32_t typed, int32_t same, int32_t other)
{
    if (same == 0) return 0;
    const long double quotient = static_cast<long double>(typed) / static_cast<long double>(same);
    const long double product = quotient * static_cast<long double>(other);
    return ClampToInt32(RoundEven(product));
}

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
        const int64_t next = RoundEven(static_cast<long double>(k + 1) * static_cast<long double>(f));
        int64_t first = start, last = next - 1;
        if (last < first) last = first;
        boxes[size_t(k)] = TBox{int32_t(std::min(first, lastLine)), int32_t(std::min(last, lastLine))};
        start = next;
    }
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
// across are 64-bit, so no box is too large.
template <typename TSum, TAcross Across>
void ShrinkKernel(const TDibImage& source, TDibImage& result, const std::vector<TBox>& columns,
                  const std::vector<TBox>& rows)
{
    const size_t rowBytes = size_t(source.Width()) * 3;
    // One spare element: a packed read of the last pixel takes 8 bytes.
    std::vector<TSum> colSum(rowBytes + 1);
    TSum* const sum = colSum.data();

    // Box sizes take only a handful of values along each side (the factor's floor
    // and ceiling, a shortened last box, the single line of an empty box), so the
    // plans per row count and the tables per pixel count are few and made once;
    // every division stays out of the pixel loop.
    std::map<uint64_t, TRowPlan> plans;
    std::map<uint64_t, std::vector<uint8_t>> tables;
    auto planFor = [&](uint64_t rowCount) -> const TRowPlan& {
        auto found = plans.find(rowCount);
        if (found != plans.end()) return found->second;
        TRowPlan& plan = plans[rowCount];
        for (const TBox& c : columns) {
            const uint64_t count = rowCount * uint64_t(c.Last - c.First + 1);
            if constexpr (Across == TAcross::Packed) {
                auto t = tables.find(count);
                if (t == tables.end()) t = tables.emplace(count, AverageTable(count)).first;
                plan.Average.push_back(t->second.data());
            } else {
                plan.Divide.emplace_back(count);
            }
        }
        return plan;
    };

    const size_t dw = columns.size();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TBox& r = rows[i];
        SumDown(source, r, sum, rowBytes);
        const TRowPlan& plan = planFor(uint64_t(r.Last - r.First + 1));

        uint8_t* out = result.Rows8(int32_t(i));
        for (size_t j = 0; j < dw; ++j) {
            const TSum* p = sum + size_t(columns[j].First) * 3;
            const TSum* const end = sum + size_t(columns[j].Last) * 3 + 3;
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

}  // namespace

TTargetSize ComputeTargetSize(const TJobSettings& settings, int32_t W, int32_t H)
{
    TTargetSize t;
    switch (settings.AspectMode) {
    case 0:
        t.TW = IntOrDefault(TrimText(settings.WidthText), 0);
        t.TH = DerivedSide(t.TW, W, H);
        break;
    case 1:
        t.TH = IntOrDefault(TrimText(settings.HeightText), 0);
        t.TW = DerivedSide(t.TH, H, W);
        break;
    default:
        t.TW = IntOrDefault(TrimText(settings.WidthText), 0);
        t.TH = IntOrDefault(TrimText(settings.HeightText), 0);
        break;
    }
    return t;
}

ResizeKind ResizeToTarget(const TDibImage& source, TDibImage& result, int32_t TW, int32_t TH)
{
    const int32_t sw = source.Width(), sh = source.AbsHeight;
    if (TW == sw && TH == sh) {
        result.CopyImage(source, true);
        return ResizeKind::Copy;
    }
    // The width decides; with the width unchanged, the height does.
    const bool shrink = TW < sw || (TW == sw && TH < sh);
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

void ShrinkAverage(const TDibImage& source, TDibImage& result)
{
    RequireDepth24(source, result);
    const int32_t dw = result.Width(), dh = result.Height();
    if (dw <= 0 || dh <= 0) return;
    const int32_t sw = source.Width(), sh = source.AbsHeight;
    if (sw <= 0 || sh <= 0) throw std::invalid_argument("Nothing to shrink from");

    const std::vector<TBox> columns = BoxesAlong(sw, dw);
    const std::vector<TBox> rows = BoxesAlong(sh, dh);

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

// 16.16 fixed point. The steps are computed in 64 bits so that sides above 32768,
// where (side - 1) * 65536 leaves int32, still give the right positions; for
// smaller sides the values are those of the 32-bit formula. The row weights add
// up to 65537, so the bottom-left pixel keeps its value exactly: its upper
// neighbour's weight of 1 is dropped by the final shift.
void EnlargeBilinear(const TDibImage& source, TDibImage& result)
{
    RequireDepth24(source, result);
    const int32_t dw = result.Width(), dh = result.Height();
    if (dw <= 0 || dh <= 0) return;
    const int32_t sw = source.Width(), sh = source.AbsHeight;
    if (sw <= 0 || sh <= 0) throw std::invalid_argument("Nothing to enlarge from");

    const int64_t xstep = (int64_t(sw - 1) * 65536) / dw;
    const int64_t ystep = (int64_t(sh - 1) * 65536) / dh;

    // Per result column: byte offsets of source columns x and x + 1 (x itself when
    // the row has one pixel, its weight then being 0) and the fraction fx.
    std::vector<size_t> left(static_cast<size_t>(dw)), right(static_cast<size_t>(dw));
    std::vector<uint32_t> frac(static_cast<size_t>(dw));
    {
        int64_t xacc = 0;
        for (int32_t j = 0; j < dw; ++j, xacc += xstep) {
            const int64_t x = xacc >> 16;
            left[size_t(j)] = size_t(x) * 3;
            right[size_t(j)] = size_t(x < sw - 1 ? x + 1 : x) * 3;
            frac[size_t(j)] = uint32_t(xacc & 65535);
        }
    }

    int64_t yacc = 0;
    for (int32_t i = 0; i < dh; ++i, yacc += ystep) {
        const int64_t y = yacc >> 16;
        const uint32_t fy = uint32_t(yacc & 65535);
        const uint8_t* a = source.Rows8(int32_t(y));
        const uint8_t* b = source.Rows8(int32_t(y < sh - 1 ? y + 1 : y));
        const uint32_t wA = 65536 - fy, wB = fy + 1;
        uint8_t* out = result.Rows8(i);
        for (int32_t j = 0; j < dw; ++j) {
            const uint32_t fx = frac[size_t(j)];
            const uint32_t wA1 = (wA * fx) >> 16, wA0 = wA - wA1;
            const uint32_t wB1 = (wB * fx) >> 16, wB0 = wB - wB1;
            const uint8_t* a0 = a + left[size_t(j)];
            const uint8_t* a1 = a + right[size_t(j)];
            const uint8_t* b0 = b + left[size_t(j)];
            const uint8_t* b1 = b + right[size_t(j)];
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t((a0[c] * wA0 + a1[c] * wA1 + b0[c] * wB0 + b1[c] * wB1) >> 16);
            out += 3;
        }
    }
}
