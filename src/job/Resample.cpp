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

// Dividers for one row count: entry j divides by rowCount * (pixels of column box j).
std::vector<TRoundedQuotient> DividersFor(uint64_t rowCount, const std::vector<TBox>& columns)
{
    std::vector<TRoundedQuotient> d;
    d.reserve(columns.size());
    for (const TBox& c : columns) d.emplace_back(rowCount * uint64_t(c.Last - c.First + 1));
    return d;
}

// The shrink proper. Per result row, the row's source lines are first summed down
// each byte column into colSum (one pass over the source, which the compiler
// vectorises), then each column box of colSum is summed across and divided. TSum
// is the narrowest type that holds a byte summed over the tallest row box; the
// sums across are 64-bit, so no box is too large.
template <typename TSum>
void ShrinkKernel(const TDibImage& source, TDibImage& result, const std::vector<TBox>& columns,
                  const std::vector<TBox>& rows)
{
    const size_t rowBytes = size_t(source.Width()) * 3;
    std::vector<TSum> colSum(rowBytes);
    TSum* const sum = colSum.data();

    // Row counts take only a handful of values (the factor's floor and ceiling, a
    // shortened last box, the single line of an empty box), so one divider table
    // per distinct count keeps every division out of the pixel loop.
    std::vector<std::pair<uint64_t, std::vector<TRoundedQuotient>>> tables;

    const size_t dw = columns.size();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TBox& r = rows[i];
        {
            const uint8_t* src = source.Rows8(r.First);
            for (size_t k = 0; k < rowBytes; ++k) sum[k] = src[k];
        }
        for (int32_t y = r.First + 1; y <= r.Last; ++y) {
            const uint8_t* src = source.Rows8(y);
            for (size_t k = 0; k < rowBytes; ++k) sum[k] = TSum(sum[k] + src[k]);
        }

        const uint64_t rowCount = uint64_t(r.Last - r.First + 1);
        auto table = std::find_if(tables.begin(), tables.end(),
                                  [rowCount](const auto& t) { return t.first == rowCount; });
        if (table == tables.end())
            table = tables.emplace(tables.end(), rowCount, DividersFor(rowCount, columns));
        const TRoundedQuotient* divide = table->second.data();

        uint8_t* out = result.Rows8(int32_t(i));
        for (size_t j = 0; j < dw; ++j) {
            const TSum* p = sum + size_t(columns[j].First) * 3;
            const TSum* const end = sum + size_t(columns[j].Last) * 3 + 3;
            uint64_t b = 0, g = 0, red = 0;
            for (; p != end; p += 3) {
                b += p[0];
                g += p[1];
                red += p[2];
            }
            out[0] = uint8_t(divide[j](b));
            out[1] = uint8_t(divide[j](g));
            out[2] = uint8_t(divide[j](red));
            out += 3;
        }
    }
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

    int64_t tallest = 0;
    for (const TBox& r : rows) tallest = std::max<int64_t>(tallest, r.Last - r.First + 1);
    if (tallest * 255 <= UINT16_MAX)
        ShrinkKernel<uint16_t>(source, result, columns, rows);
    else if (tallest * 255 <= int64_t(UINT32_MAX))
        ShrinkKernel<uint32_t>(source, result, columns, rows);
    else
        ShrinkKernel<uint64_t>(source, result, columns, rows);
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
