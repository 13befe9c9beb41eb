// Resampling: the rounding of the size rule, the choice of copy, shrink or enlarge,
// and the two kernels against a slow per-pixel reference written straight from
// their formulas, including the edges (empty boxes, huge boxes, huge sides).
#include "image/Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "TestUtil.h"
#include "base/Rounding.h"
#include "base/TextTools.h"
#include "steps/ResizeStep.h"

namespace {

TTargetRule Settings(int32_t aspectMode, const std::string& width, const std::string& height)
{
    return TargetRuleFromTexts(aspectMode, width, height);
}

uint8_t Channel(const TPixel24& p, int c)
{
    return c == 0 ? p.Blue : c == 1 ? p.Green : p.Red;
}
void SetChannel(TPixel24& p, int c, uint8_t v)
{
    (c == 0 ? p.Blue : c == 1 ? p.Green : p.Red) = v;
}

// The box average pixel by pixel: float factors from a long double division,
// exact long double products, RoundEven of the long double quotient. An empty
// range takes its starting line, kept inside the source.
void ReferenceShrink(const TDibImage& s, TDibImage& d)
{
    const int64_t sw = s.Width(), sh = s.Height(), dw = d.Width(), dh = d.Height();
    const float fx = static_cast<float>(static_cast<long double>(sw) / dw);
    const float fy = static_cast<float>(static_cast<long double>(sh) / dh);
    for (int64_t i = 0; i < dh; ++i) {
        for (int64_t j = 0; j < dw; ++j) {
            int64_t y0 = RoundEven(static_cast<long double>(i) * fy);
            int64_t y1 = RoundEven(static_cast<long double>(i + 1) * fy) - 1;
            int64_t x0 = RoundEven(static_cast<long double>(j) * fx);
            int64_t x1 = RoundEven(static_cast<long double>(j + 1) * fx) - 1;
            if (y1 < y0) y1 = y0;
            if (x1 < x0) x1 = x0;
            y0 = std::min(y0, sh - 1), y1 = std::min(y1, sh - 1);
            x0 = std::min(x0, sw - 1), x1 = std::min(x1, sw - 1);
            uint64_t sum[3] = {0, 0, 0}, count = 0;
            for (int64_t y = y0; y <= y1; ++y) {
                for (int64_t x = x0; x <= x1; ++x) {
                    for (int c = 0; c < 3; ++c) sum[c] += Channel(s.Rows24(int32_t(y))[x], c);
                    ++count;
                }
            }
            for (int c = 0; c < 3; ++c) {
                const long double q =
                    static_cast<long double>(sum[c]) / static_cast<long double>(count);
                SetChannel(d.Rows24(int32_t(i))[j], c, uint8_t(RoundEven(q)));
            }
        }
    }
}

// The 16.16 bilinear enlarge pixel by pixel, steps and positions in 64 bits.
void ReferenceEnlarge(const TDibImage& s, TDibImage& d)
{
    const int64_t sw = s.Width(), sh = s.Height(), dw = d.Width(), dh = d.Height();
    const int64_t xstep = ((sw - 1) * 65536) / dw, ystep = ((sh - 1) * 65536) / dh;
    for (int64_t i = 0; i < dh; ++i) {
        const int64_t yacc = i * ystep, y = yacc >> 16;
        const uint32_t fy = uint32_t(yacc & 65535);
        const TPixel24* A = s.Rows24(int32_t(y));
        const TPixel24* B = s.Rows24(int32_t(y < sh - 1 ? y + 1 : y));
        const uint32_t wA = 65536 - fy, wB = fy + 1;
        for (int64_t j = 0; j < dw; ++j) {
            const int64_t xacc = j * xstep, x = xacc >> 16;
            const uint32_t fx = uint32_t(xacc & 65535);
            const uint32_t wA1 = (wA * fx) >> 16, wA0 = wA - wA1;
            const uint32_t wB1 = (wB * fx) >> 16, wB0 = wB - wB1;
            const int64_t xn = sw >= 2 ? x + 1 : x;  // weight 0 when the row has one pixel
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = Channel(A[x], c) * wA0 + Channel(A[xn], c) * wA1 +
                                   Channel(B[x], c) * wB0 + Channel(B[xn], c) * wB1;
                SetChannel(d.Rows24(int32_t(i))[j], c, uint8_t(v >> 16));
            }
        }
    }
}

void FillRandom(TDibImage& image, std::mt19937& rng)
{
    for (int32_t y = 0; y < image.AbsHeight; ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            image.Rows24(y)[x] = MakePixel24(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
}

// Index of the first differing pixel in storage order, or -1.
int64_t FirstDifference(const TDibImage& a, const TDibImage& b)
{
    if (a.Width() != b.Width() || a.AbsHeight != b.AbsHeight) return -2;
    for (int32_t y = 0; y < a.AbsHeight; ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.Rows24(y)[x] != b.Rows24(y)[x]) return int64_t(y) * a.Width() + x;
    return -1;
}

// The red channel of a one-row image.
std::vector<int> RedRow(const TDibImage& image)
{
    std::vector<int> v;
    for (int32_t x = 0; x < image.Width(); ++x) v.push_back(image.Rows24(0)[x].Red);
    return v;
}

void Picture(TDibImage& image, int32_t w, int32_t h, unsigned seed)
{
    std::mt19937 rng(seed);
    image.Allocate(w, h, 24);
    FillRandom(image, rng);
}

}  // namespace

TEST(Resample, TargetSizeRoundsInTwoExtendedSteps)
{
    struct Case {
        int32_t W, H, mode;
        const char *width, *height;
        int32_t TW, TH;
    } cases[] = {
        {640, 480, 0, "334", "", 334, 251},  // exact 250.5, the rounded quotient lies above
        {640, 480, 0, "642", "", 642, 481},  // exact 481.5, the product lies below
        {1024, 683, 0, "512", "", 512, 342},     {1000, 665, 0, "500", "", 500, 332},
        {640, 480, 1, "", "100", 133, 100},      {640, 480, 1, "", " 240\t", 320, 240},
        {640, 480, 2, " 320 ", "600", 320, 600}, {3000, 1000, 0, "1", "", 1, 0},
        {640, 480, 0, "-100", "", -100, -75},    {640, 480, 0, "$140", "", 320, 240},
    };
    for (const Case& c : cases) {
        const TTargetSize t = ComputeTargetSize(Settings(c.mode, c.width, c.height), c.W, c.H);
        EXPECT_EQ(t.TW, c.TW) << c.W << "x" << c.H << " mode " << c.mode;
        EXPECT_EQ(t.TH, c.TH) << c.W << "x" << c.H << " mode " << c.mode;
    }
    // The first two cases only discriminate because a 53-bit computation differs.
    EXPECT_EQ(std::nearbyint(334.0 / 640.0 * 480.0), 250.0);
    EXPECT_EQ(std::nearbyint(642.0 / 640.0 * 480.0), 482.0);
}

TEST(Resample, TargetSizeWithoutRatioOrBeyondInt32)
{
    // A picture side of 0 has no ratio; a derived side past int32 saturates
    // instead of wrapping to a plausible size.
    EXPECT_EQ(ComputeTargetSize(Settings(0, "100", ""), 0, 480).TH, 0);
    EXPECT_EQ(ComputeTargetSize(Settings(1, "", "100"), 640, 0).TW, 0);
    EXPECT_EQ(ComputeTargetSize(Settings(0, "2000000000", ""), 1, 100).TH,
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ComputeTargetSize(Settings(0, "-2000000000", ""), 1, 100).TH,
              std::numeric_limits<int32_t>::min());
}

// Fit inside: the width's rule where the height it derives stays within the
// target, else the height's, so both sides are at most their target and each
// is the size one of the two rules gives, with their roundings.
TEST(Resample, FitInsideTakesTheRuleThatStaysWithin)
{
    const auto fit = [](int32_t W, int32_t H, const char* width, const char* height) {
        return ComputeTargetSize(Settings(AspectFitInside, width, height), W, H);
    };
    struct Case {
        int32_t W, H;
        const char *width, *height;
        int32_t TW, TH;
    } cases[] = {
        {4000, 3000, "1024", "1024", 1024, 768},   // landscape: the width decides
        {3000, 4000, "1024", "1024", 768, 1024},   // portrait: the height decides
        {2000, 2000, "1024", "1024", 1024, 1024},  // square
        {2000, 2000, "640", "480", 480, 480},      // square into a landscape box
        {640, 480, "334", "1000", 334, 251},       // the width rule's rounding
        {480, 640, "1000", "334", 251, 334},       // the height rule's rounding
        {1000, 15, "100", "1", 67, 1},             // the width rule would round to 2 high
        {640, 480, "640", "480", 640, 480},        // the same shape: a copy
        {320, 240, "640", "640", 640, 480},        // fitting may enlarge
    };
    for (const Case& c : cases) {
        const TTargetSize t = fit(c.W, c.H, c.width, c.height);
        EXPECT_EQ(t.TW, c.TW) << c.W << "x" << c.H << " into " << c.width << "x" << c.height;
        EXPECT_EQ(t.TH, c.TH) << c.W << "x" << c.H << " into " << c.width << "x" << c.height;
    }
    for (int32_t W = 1; W <= 90; W += 7)
        for (int32_t H = 1; H <= 90; H += 5)
            for (const int32_t bw : {1, 16, 33, 64})
                for (const int32_t bh : {1, 9, 48, 100}) {
                    const std::string w = std::to_string(bw), h = std::to_string(bh);
                    const TTargetSize t = fit(W, H, w.c_str(), h.c_str());
                    const TTargetSize byWidth = ComputeTargetSize(Settings(0, w, ""), W, H);
                    const TTargetSize byHeight = ComputeTargetSize(Settings(1, "", h), W, H);
                    const std::string what =
                        std::to_string(W) + "x" + std::to_string(H) + " into " + w + "x" + h;
                    EXPECT_TRUE(t.TW <= bw && t.TH <= bh) << what;
                    const bool widthRule = t.TW == byWidth.TW && t.TH == byWidth.TH;
                    EXPECT_TRUE(widthRule == (byWidth.TH <= bh)) << what;
                    if (!widthRule) {
                        EXPECT_EQ(t.TW, byHeight.TW) << what;
                        EXPECT_EQ(t.TH, byHeight.TH) << what;
                    }
                }
}

// No enlarging: a side that would grow keeps the picture's own length. With the
// aspect kept that is the picture's own size (a copy); with both sides as given
// only the growing side stays.
TEST(Resample, NoEnlargeKeepsTheSidesThatWouldGrow)
{
    struct Case {
        int32_t mode, W, H;
        const char *width, *height;
        int32_t TW, TH;
    } cases[] = {
        {0, 320, 240, "640", "", 320, 240},      {0, 1280, 960, "640", "", 640, 480},
        {1, 320, 240, "", "480", 320, 240},      {1, 640, 480, "", "240", 320, 240},
        {3, 320, 240, "1024", "1024", 320, 240}, {3, 2000, 1000, "1024", "1024", 1024, 512},
        {2, 100, 30, "64", "48", 64, 30},        {2, 30, 100, "64", "48", 30, 48},
        {2, 20, 20, "64", "48", 20, 20},         {0, 639, 1, "640", "", 639, 1},
    };
    for (const Case& c : cases) {
        TTargetRule rule = Settings(c.mode, c.width, c.height);
        rule.NoEnlarge = true;
        const TTargetSize t = ComputeTargetSize(rule, c.W, c.H);
        EXPECT_EQ(t.TW, c.TW) << c.W << "x" << c.H << " mode " << c.mode;
        EXPECT_EQ(t.TH, c.TH) << c.W << "x" << c.H << " mode " << c.mode;
    }
    // With the aspect kept, a picture is either sized by the rule or kept whole.
    for (const int32_t mode : {0, 1, AspectFitInside})
        for (int32_t W = 1; W <= 120; W += 3)
            for (int32_t H = 1; H <= 120; H += 7) {
                TTargetRule rule = Settings(mode, "50", "40");
                const TTargetSize free = ComputeTargetSize(rule, W, H);
                rule.NoEnlarge = true;
                const TTargetSize t = ComputeTargetSize(rule, W, H);
                const bool grows = free.TW > W || free.TH > H;
                EXPECT_EQ(t.TW, grows ? W : free.TW) << W << "x" << H << " mode " << mode;
                EXPECT_EQ(t.TH, grows ? H : free.TH) << W << "x" << H << " mode " << mode;
            }
}

// Copy only when both sides match; with the width unchanged the height decides;
// a shrink in width with a growth in height fills the whole taller result.
TEST(Resample, KindAndSizeFollowBothSides)
{
    TDibImage source;
    Picture(source, 640, 480, 1);
    struct Case {
        int32_t TW, TH;
        ResizeKind kind;
    } cases[] = {
        {640, 480, ResizeKind::Copy},    {640, 400, ResizeKind::Shrink},
        {640, 600, ResizeKind::Enlarge}, {320, 240, ResizeKind::Shrink},
        {320, 600, ResizeKind::Shrink},  {700, 500, ResizeKind::Enlarge},
        {700, 100, ResizeKind::Enlarge}, {639, 481, ResizeKind::Shrink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.TW) + "x" + std::to_string(c.TH));
        TDibImage result;
        ASSERT_EQ(ResizeToTarget(source, result, c.TW, c.TH), c.kind);
        EXPECT_EQ(result.Width(), c.TW);
        EXPECT_EQ(result.Height(), c.TH);
        EXPECT_EQ(result.Bpp(), 24);
        TDibImage expected;
        expected.Allocate(c.TW, c.TH, 24);
        if (c.kind == ResizeKind::Copy)
            expected.CopyImage(source, true);
        else if (c.kind == ResizeKind::Shrink)
            ReferenceShrink(source, expected);
        else
            ReferenceEnlarge(source, expected);
        EXPECT_EQ(FirstDifference(result, expected), -1);
    }
}

TEST(Resample, BoxSplitsAndRoundedAverages)
{
    auto shrinkRow = [](std::vector<int> reds, int32_t dw) {
        TDibImage s, d;
        s.Allocate(int32_t(reds.size()), 1, 24);
        for (size_t x = 0; x < reds.size(); ++x)
            s.Rows24(0)[x] = MakePixel24(uint8_t(reds[x]), 0, 0);
        d.Allocate(dw, 1, 24);
        ShrinkAverage(s, d);
        return RedRow(d);
    };
    // 5 to 2: columns 0-1, then 2-4 (RoundEven(2.5) is 2).
    EXPECT_EQ(shrinkRow({10, 20, 30, 60, 90}, 2), (std::vector<int>{15, 60}));
    // 3 to 2: columns 0-1, then column 2 alone.
    EXPECT_EQ(shrinkRow({10, 20, 90}, 2), (std::vector<int>{15, 90}));
    // Ties go to the even value.
    EXPECT_EQ(shrinkRow({10, 11}, 1), (std::vector<int>{10}));
    EXPECT_EQ(shrinkRow({11, 12}, 1), (std::vector<int>{12}));
}

// More result lines than source lines: each empty box takes the line it starts
// at. 2 lines to 5 gives boxes at lines 0, 0, 1, 1 and (past the end) 1, on both
// axes.
TEST(Resample, EmptyBoxesTakeTheirStartingLine)
{
    TDibImage s, d;
    s.Allocate(2, 2, 24);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) s.Rows24(y)[x] = MakePixel24(uint8_t(10 * y + x), 0, 0);
    d.Allocate(5, 5, 24);
    ShrinkAverage(s, d);
    const int line[5] = {0, 0, 1, 1, 1};
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t j = 0; j < 5; ++j)
            EXPECT_EQ(d.Rows24(i)[j].Red, 10 * line[i] + line[j]) << i << "," << j;

    // Through ResizeToTarget: narrower and taller is a shrink that fills every line.
    TDibImage source, result;
    Picture(source, 640, 480, 2);
    ASSERT_EQ(ResizeToTarget(source, result, 320, 600), ResizeKind::Shrink);
    EXPECT_EQ(result.Width(), 320);
    EXPECT_EQ(result.Height(), 600);
}

// Boxes of more pixels than a 32-bit sum of bytes holds. Two channels are exact
// ties (127.5 goes up to 128, 100.5 down to 100), so any lost bit shows.
TEST(Resample, HugeBoxesAverageExactly)
{
    {
        // 17.1 million pixels per box: past both the signed and unsigned 32-bit limits.
        TDibImage s, d;
        s.Allocate(4500, 3800, 24);
        for (int32_t y = 0; y < s.AbsHeight; ++y) {
            TPixel24* row = s.Rows24(y);
            for (int32_t x = 0; x < s.Width(); ++x)
                row[x] = MakePixel24(255, (x & 1) ? 255 : 0, (y & 1) ? 101 : 100);
        }
        d.Allocate(1, 1, 24);
        ShrinkAverage(s, d);
        EXPECT_EQ(d.Rows24(0)[0], MakePixel24(255, 128, 100));
        d.Allocate(2, 1, 24);
        ShrinkAverage(s, d);
        EXPECT_EQ(d.Rows24(0)[0], MakePixel24(255, 128, 100));
        EXPECT_EQ(d.Rows24(0)[1], MakePixel24(255, 128, 100));
    }
    {
        // A column so tall that even the sum down one byte column leaves 32 bits.
        TDibImage s, d;
        s.Allocate(1, 16843010, 24);
        for (int32_t y = 0; y < s.AbsHeight; ++y)
            s.Rows24(y)[0] = MakePixel24(255, (y & 1) ? 255 : 0, 1);
        d.Allocate(1, 1, 24);
        ShrinkAverage(s, d);
        EXPECT_EQ(d.Rows24(0)[0], MakePixel24(255, 128, 1));
    }
}

// The reciprocal division against the 64-bit-significand quotient it replaces:
// every sum for small counts, and the sums around each half-way point for counts
// up to and past the reciprocal's limit.
TEST(Resample, RoundedQuotientMatchesExtendedDivision)
{
    auto extended = [](uint64_t sum, uint64_t count) {
        return uint64_t(RoundEven(static_cast<long double>(sum) / static_cast<long double>(count)));
    };
    for (uint64_t count = 1; count <= 200; ++count) {
        const TRoundedQuotient divide(count);
        for (uint64_t sum = 0; sum <= 255 * count; ++sum)
            ASSERT_EQ(divide(sum), extended(sum, count)) << sum << " / " << count;
    }
    std::mt19937_64 rng(7);
    for (int n = 0; n < 20000; ++n) {
        const int bits = 1 + int(rng() % 36);  // counts up to 2^36
        const uint64_t count = 1 + (rng() & ((uint64_t(1) << bits) - 1));
        const TRoundedQuotient divide(count);
        const uint64_t k = rng() % 255;
        const uint64_t half = k * count + count / 2;
        for (uint64_t sum : {half, half + 1, k * count, 255 * count - 1, 255 * count})
            ASSERT_EQ(divide(sum), extended(sum, count)) << sum << " / " << count;
        if (half > 0) {
            ASSERT_EQ(divide(half - 1), extended(half - 1, count)) << half - 1 << " / " << count;
        }
    }
    for (uint64_t count : {TRoundedQuotient::MaxReciprocal - 1, TRoundedQuotient::MaxReciprocal,
                           TRoundedQuotient::MaxReciprocal + 1}) {
        const TRoundedQuotient divide(count);
        for (uint64_t sum :
             {uint64_t(0), count / 2, count / 2 + 1, 255 * count - count / 2, 255 * count})
            ASSERT_EQ(divide(sum), extended(sum, count)) << sum << " / " << count;
    }
}

TEST(Resample, EnlargeExamples)
{
    TDibImage s, d;
    s.Allocate(2, 1, 24);
    s.Rows24(0)[0] = MakePixel24(0, 0, 0);
    s.Rows24(0)[1] = MakePixel24(255, 0, 0);
    d.Allocate(4, 1, 24);
    EnlargeBilinear(s, d);
    EXPECT_EQ(RedRow(d), (std::vector<int>{0, 63, 127, 191}));

    // The bottom-left pixel keeps its value whatever its neighbours are.
    std::mt19937 rng(3);
    for (int n = 0; n < 50; ++n) {
        TDibImage src, dst;
        Picture(src, 1 + int32_t(rng() % 30), 1 + int32_t(rng() % 30), unsigned(n));
        src.Rows24(0)[0] = MakePixel24(255, 0, 255);  // neighbours random, so their weight shows
        dst.Allocate(src.Width() + 1 + int32_t(rng() % 40), 1 + int32_t(rng() % 60), 24);
        EnlargeBilinear(src, dst);
        EXPECT_EQ(dst.Rows24(0)[0], src.Rows24(0)[0]);
    }
}

// Sides past 32768, where (side - 1) * 65536 leaves int32: a ramp enlarged along
// either axis stays a ramp.
TEST(Resample, EnlargeBeyondFixedPointLimit)
{
    const int32_t side = 40000, wide = 80000;
    auto ramp = [](int64_t pos, int64_t last) { return uint8_t(pos * 255 / last); };
    {
        TDibImage s, d, expected;
        s.Allocate(side, 1, 24);
        for (int32_t x = 0; x < side; ++x) s.Rows24(0)[x] = MakePixel24(ramp(x, side - 1), 0, 0);
        d.Allocate(wide, 1, 24);
        EnlargeBilinear(s, d);
        for (int32_t j = 0; j < wide; j += 997)
            ASSERT_NEAR(d.Rows24(0)[j].Red, ramp(j, wide), 2) << j;
        expected.Allocate(wide, 1, 24);
        ReferenceEnlarge(s, expected);
        EXPECT_EQ(FirstDifference(d, expected), -1);
    }
    {
        TDibImage s, d, expected;
        s.Allocate(1, side, 24);
        for (int32_t y = 0; y < side; ++y) s.Rows24(y)[0] = MakePixel24(0, ramp(y, side - 1), 0);
        d.Allocate(1, wide, 24);
        EnlargeBilinear(s, d);
        for (int32_t i = 0; i < wide; i += 997)
            ASSERT_NEAR(d.Rows24(i)[0].Green, ramp(i, wide), 2) << i;
        expected.Allocate(1, wide, 24);
        ReferenceEnlarge(s, expected);
        EXPECT_EQ(FirstDifference(d, expected), -1);
    }
}

// Both kernels, for any pair of sizes, byte for byte against the reference.
TEST(Resample, KernelsMatchReferenceOverRandomSizes)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 400; ++n) {
        TDibImage s, fast, slow;
        Picture(s, 1 + int32_t(rng() % 40), 1 + int32_t(rng() % 40), unsigned(rng()));
        const int32_t dw = 1 + int32_t(rng() % 70), dh = 1 + int32_t(rng() % 70);
        SCOPED_TRACE(std::to_string(s.Width()) + "x" + std::to_string(s.Height()) + " to " +
                     std::to_string(dw) + "x" + std::to_string(dh));
        fast.Allocate(dw, dh, 24);
        slow.Allocate(dw, dh, 24);
        ShrinkAverage(s, fast);
        ReferenceShrink(s, slow);
        ASSERT_EQ(FirstDifference(fast, slow), -1) << "shrink";
        EnlargeBilinear(s, fast);
        ReferenceEnlarge(s, slow);
        ASSERT_EQ(FirstDifference(fast, slow), -1) << "enlarge";
    }
}

TEST(Resample, Invariants)
{
    TDibImage source;
    Picture(source, 37, 23, 5);

    // Every asked size comes out exactly.
    for (int32_t tw = 1; tw <= 80; tw += 3) {
        for (int32_t th = 1; th <= 50; th += 2) {
            TDibImage result;
            ResizeToTarget(source, result, tw, th);
            ASSERT_EQ(result.Width(), tw);
            ASSERT_EQ(result.Height(), th);
        }
    }

    // A constant picture stays constant both ways.
    TDibImage flat;
    flat.Allocate(53, 31, 24);
    FillPicture(flat, [](int32_t, int32_t) { return MakePixel24(200, 17, 99); });
    for (auto [tw, th] : {std::pair{10, 7}, {53, 5}, {20, 90}, {200, 31}, {120, 100}, {60, 3}}) {
        TDibImage result;
        ResizeToTarget(flat, result, tw, th);
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x)
                ASSERT_EQ(result.Rows24(y)[x], MakePixel24(200, 17, 99)) << tw << "x" << th;
    }

    // A box shrink keeps the mean of a smooth picture within 1.
    TDibImage smooth;
    smooth.Allocate(400, 300, 24);
    FillPicture(smooth, [](int32_t x, int32_t y) {
        return MakePixel24(uint8_t(x * 255 / 399), uint8_t(y * 255 / 299),
                           uint8_t((x + y) * 255 / 698));
    });
    auto mean = [](const TDibImage& image, int c) {
        double total = 0;
        for (int32_t y = 0; y < image.AbsHeight; ++y)
            for (int32_t x = 0; x < image.Width(); ++x) total += Channel(image.Rows24(y)[x], c);
        return total / (double(image.Width()) * image.AbsHeight);
    };
    for (auto [tw, th] : {std::pair{200, 150}, {133, 100}, {64, 48}, {7, 5}, {399, 299}}) {
        TDibImage result;
        ASSERT_EQ(ResizeToTarget(smooth, result, tw, th), ResizeKind::Shrink);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mean(result, c), mean(smooth, c), 1.0) << tw << "x" << th;
    }
}

// Sizes the batch never passes: nothing is read or written out of bounds, a
// negative width is refused by the allocation, and the kernels want 24 bits.
TEST(Resample, UnfillableTargetsAndWrongDepths)
{
    TDibImage source;
    Picture(source, 8, 6, 9);
    {
        TDibImage result;
        EXPECT_EQ(ResizeToTarget(source, result, 0, 4), ResizeKind::Shrink);
        EXPECT_EQ(result.Width(), 0);
        EXPECT_EQ(ResizeToTarget(source, result, 8, 0), ResizeKind::Shrink);
        EXPECT_EQ(result.AbsHeight, 0);
        EXPECT_EQ(ResizeToTarget(source, result, 16, -3), ResizeKind::Enlarge);
        for (uint32_t k = 0; k < result.SizeImage(); ++k) ASSERT_EQ(result.Bits[k], 0);
        EXPECT_THROW(ResizeToTarget(source, result, -4, 6), EDibAllocError);
    }
    {
        TDibImage empty, result;
        empty.Allocate(0, 5, 24);
        result.Allocate(4, 4, 24);
        EXPECT_THROW(ShrinkAverage(empty, result), std::invalid_argument);
        EXPECT_THROW(EnlargeBilinear(empty, result), std::invalid_argument);
    }
    {
        TDibImage wrong, result;
        wrong.Allocate(8, 6, 32);
        result.Allocate(4, 3, 24);
        EXPECT_THROW(ShrinkAverage(wrong, result), std::invalid_argument);
        EXPECT_THROW(EnlargeBilinear(source, wrong), std::invalid_argument);
    }
}

namespace {

// Collects result lines into an image, checking that they come top line first.
struct TCollect : TLineOut {
    TDibImage* image;
    int32_t next = 0;
    bool ordered = true;
    void Line(int32_t y, TPixel24* pixels) override
    {
        ordered = ordered && y == next++;
        std::memcpy(image->Rows24(image->AbsHeight - 1 - y), pixels, size_t(image->Width()) * 3);
    }
};

}  // namespace

// The shrink fed line by line, top line first, gives ShrinkAverage's bytes for
// every pair of sizes it takes, through each sum type, every result line once and
// in order. It takes exactly the sizes where no source line serves two result
// lines: for sides like these, where the height does not grow.
TEST(Resample, LineShrinkMatchesWholeImageShrink)
{
    std::mt19937 rng(5);
    struct Size {
        int32_t sw, sh, dw, dh;
    };
    std::vector<Size> sizes = {{40, 600, 7, 1}, {300, 2, 5, 1}, {9, 9, 9, 8}, {1, 1, 1, 1}};
    for (int n = 0; n < 300; ++n)
        sizes.push_back({1 + int32_t(rng() % 60), 1 + int32_t(rng() % 60), 1 + int32_t(rng() % 60),
                         1 + int32_t(rng() % 60)});
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.sw) + "x" + std::to_string(z.sh) + " to " +
                     std::to_string(z.dw) + "x" + std::to_string(z.dh));
        TDibImage s, whole, lines;
        Picture(s, z.sw, z.sh, unsigned(rng()));
        whole.Allocate(z.dw, z.dh, 24);
        ShrinkAverage(s, whole);
        lines.Allocate(z.dw, z.dh, 24);
        ASSERT_EQ(TLineShrink::Streamable(z.sw, z.sh, z.dw, z.dh), z.dh <= z.sh);
        if (z.dh > z.sh) {
            EXPECT_THROW(TLineShrink(z.sw, z.sh, z.dw, z.dh), std::invalid_argument);
            continue;
        }
        TCollect collect;
        collect.image = &lines;
        TLineShrink shrink(z.sw, z.sh, z.dw, z.dh);
        for (int32_t y = 0; y < z.sh; ++y) shrink.AddLine(y, s.Rows24(z.sh - 1 - y), collect);
        EXPECT_TRUE(collect.ordered);
        EXPECT_EQ(collect.next, z.dh);
        ASSERT_EQ(FirstDifference(lines, whole), -1);
    }
    for (const Size& z :
         std::vector<Size>{{10, 5, 4, 6}, {10, 5, 0, 2}, {10, 5, 2, 0}, {0, 5, 1, 1}})
        EXPECT_FALSE(TLineShrink::Streamable(z.sw, z.sh, z.dw, z.dh));
}

// The enlarge fed line by line gives EnlargeBilinear's bytes and every result
// line in order, also where the height shrinks while the width grows and some
// source lines are needed by no result line.
TEST(Resample, LineEnlargeMatchesWholeImageEnlarge)
{
    std::mt19937 rng(9);
    struct Size {
        int32_t sw, sh, dw, dh;
    };
    std::vector<Size> sizes = {{1, 1, 5, 7},    {1, 9, 4, 20}, {9, 1, 20, 3},   {30, 40, 61, 81},
                               {40, 30, 50, 4}, {2, 2, 3, 3},  {300, 2, 301, 9}};
    for (int n = 0; n < 200; ++n) {
        const int32_t sw = 1 + int32_t(rng() % 40), sh = 1 + int32_t(rng() % 40);
        sizes.push_back({sw, sh, sw + int32_t(rng() % 50), 1 + int32_t(rng() % 80)});
    }
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.sw) + "x" + std::to_string(z.sh) + " to " +
                     std::to_string(z.dw) + "x" + std::to_string(z.dh));
        TDibImage s, whole, lines;
        Picture(s, z.sw, z.sh, unsigned(rng()));
        whole.Allocate(z.dw, z.dh, 24);
        EnlargeBilinear(s, whole);
        lines.Allocate(z.dw, z.dh, 24);
        TCollect collect;
        collect.image = &lines;
        TLineEnlarge enlarge(z.sw, z.sh, z.dw, z.dh);
        for (int32_t y = 0; y < z.sh; ++y) enlarge.AddLine(s.Rows24(z.sh - 1 - y), collect);
        EXPECT_TRUE(collect.ordered);
        EXPECT_EQ(collect.next, z.dh);
        ASSERT_EQ(FirstDifference(lines, whole), -1);
        EXPECT_THROW(enlarge.AddLine(s.Rows24(0), collect), std::logic_error);
    }
    EXPECT_THROW(TLineEnlarge(0, 4, 4, 4), std::invalid_argument);
}
