// The Lanczos-3 line filter against a slow per-pixel reference written straight
// from its formula, in plain and vector code, on odd sizes; and what a resampler
// must never do: change a flat picture, hand on the wrong lines, darken or
// brighten an edge, or let a pattern finer than the result survive a shrink.
#include "image/Lanczos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "image/Resample.h"

namespace {

uint8_t Channel(const TPixel24& p, int c)
{
    return c == 0 ? p.Blue : c == 1 ? p.Green : p.Red;
}

// ---------------------------------------------------------------------------
// The reference, pixel by pixel.

// The kernel: sinc(u) sinc(u / 3) inside |u| < 3.
double Kernel(double u)
{
    const double pi = 3.14159265358979323846;
    if (u == 0) return 1;
    if (u <= -3 || u >= 3) return 0;
    const double a = pi * u;
    return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

struct TTaps {
    int32_t First = 0;
    std::vector<int64_t> Weights;
};

// Result pixel j of a side of `result` pixels drawn from `side`: centred at
// (j + 1/2) f - 1/2 with f = side / result, the kernel stretched by g = 1.02 f
// when f > 1, else 1, ceil(6g) taps from floor(centre - 3g) + 1; the kernel values
// over their sum, times 2^14, rounded, and what is left over of 2^14 added to the
// first largest weight.
TTaps TapsOf(int32_t side, int32_t result, int32_t j)
{
    const double f = double(side) / double(result);
    const double g = f > 1 ? 1.02 * f : 1.0;
    const double centre = (j + 0.5) * f - 0.5;
    TTaps taps;
    taps.First = int32_t(std::floor(centre - 3 * g)) + 1;
    const size_t n = size_t(std::ceil(6 * g));
    std::vector<double> k(n);
    double total = 0;
    for (size_t t = 0; t < n; ++t) {
        k[t] = Kernel((double(taps.First) + double(t) - centre) / g);
        total += k[t];
    }
    int64_t sum = 0;
    for (size_t t = 0; t < n; ++t) {
        taps.Weights.push_back(std::lround(k[t] / total * 16384.0));
        sum += taps.Weights.back();
    }
    const size_t largest =
        size_t(std::max_element(taps.Weights.begin(), taps.Weights.end()) - taps.Weights.begin());
    taps.Weights[largest] += 16384 - sum;
    return taps;
}

// Top line first, three bytes per pixel. The pass down the columns goes first
// when the height shrinks; its sums keep 6 bits below the level (round half up,
// no clamp); the second pass rounds half up to whole levels and clamps.
std::vector<uint8_t> Reference(const TDibImage& s, int32_t dw, int32_t dh)
{
    const int32_t sw = s.Width(), sh = s.AbsHeight;
    auto at = [&](int32_t x, int32_t y, int c) -> int64_t {
        return Channel(PictureAt(s, std::clamp(x, 0, sw - 1), std::clamp(y, 0, sh - 1)), c);
    };
    auto between = [](int64_t sum) { return (sum + 128) >> 8; };
    std::vector<TTaps> across, down;
    for (int32_t j = 0; j < dw; ++j) across.push_back(TapsOf(sw, dw, j));
    for (int32_t i = 0; i < dh; ++i) down.push_back(TapsOf(sh, dh, i));
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < dh; ++i) {
        const TTaps& ty = down[size_t(i)];
        for (int32_t j = 0; j < dw; ++j) {
            const TTaps& tx = across[size_t(j)];
            for (int c = 0; c < 3; ++c) {
                int64_t total = 0;
                if (dh < sh) {
                    for (size_t u = 0; u < tx.Weights.size(); ++u) {
                        int64_t v = 0;
                        for (size_t t = 0; t < ty.Weights.size(); ++t)
                            v +=
                                ty.Weights[t] * at(tx.First + int32_t(u), ty.First + int32_t(t), c);
                        total += tx.Weights[u] * between(v);
                    }
                } else {
                    for (size_t t = 0; t < ty.Weights.size(); ++t) {
                        int64_t v = 0;
                        for (size_t u = 0; u < tx.Weights.size(); ++u)
                            v +=
                                tx.Weights[u] * at(tx.First + int32_t(u), ty.First + int32_t(t), c);
                        total += ty.Weights[t] * between(v);
                    }
                }
                out.push_back(uint8_t(std::clamp<int64_t>((total + (1 << 19)) >> 20, 0, 255)));
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

// Collects result lines, checking that they come in order, each once.
struct TCollect : TLineOut {
    int32_t Width;
    std::vector<uint8_t> Bytes;
    int32_t Next = 0;
    bool Ordered = true;
    explicit TCollect(int32_t width) : Width(width) {}
    void Line(int32_t y, TPixel24* pixels) override
    {
        Ordered = Ordered && y == Next++;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels);
        Bytes.insert(Bytes.end(), p, p + size_t(Width) * 3);
    }
};

// Picture line y of an image, in place.
const TPixel24* LineOf(const TDibImage& image, int32_t y)
{
    return image.Rows24(image.Height() > 0 ? image.AbsHeight - 1 - y : y);
}

void Random(TDibImage& image, int32_t w, int32_t h, unsigned seed)
{
    std::mt19937 rng(seed);
    image.Allocate(w, h, 24);
    FillPicture(image, [&](int32_t, int32_t) {
        return MakePixel24(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
    });
}

// Index of the first differing byte, or -1.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return -2;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return int64_t(k);
    return -1;
}

struct TSize {
    int32_t sw, sh, dw, dh;
};

std::string Name(const TSize& z)
{
    return std::to_string(z.sw) + "x" + std::to_string(z.sh) + " to " + std::to_string(z.dw) + "x" +
           std::to_string(z.dh);
}

// Both codes against the reference; every result line handed on once, in order.
void ExpectReference(const TDibImage& s, int32_t dw, int32_t dh)
{
    const std::vector<uint8_t> expected = Reference(s, dw, dh);
    for (TVectorCode code : {TVectorCode::Plain, TVectorCode::Best}) {
        SCOPED_TRACE(code == TVectorCode::Plain ? "plain" : "vector");
        TCollect lines(dw);
        TLineLanczos filter(s.Width(), s.AbsHeight, dw, dh, code);
        for (int32_t y = 0; y < s.AbsHeight; ++y) {
            const TPixel24* line = LineOf(s, y);
            if (y % 2 == 1) {  // every other line through the filter's own room
                TPixel24* room = filter.NextLine();
                std::memcpy(room, line, size_t(s.Width()) * 3);
                line = room;
            }
            filter.AddLine(line, lines);
        }
        EXPECT_TRUE(lines.Ordered);
        ASSERT_EQ(lines.Next, dh);
        ASSERT_EQ(FirstDifference(lines.Bytes, expected), -1);
        EXPECT_THROW(filter.AddLine(LineOf(s, 0), lines), std::logic_error);
    }
}

}  // namespace

TEST(Lanczos, MatchesReferenceOnOddSizes)
{
    const TSize sizes[] = {
        // shrink, both sides, mild to large factors
        {37, 29, 11, 9},
        {101, 77, 31, 23},
        {97, 61, 7, 5},
        {250, 3, 9, 1},
        {3, 250, 1, 9},
        {401, 301, 64, 48},
        {255, 17, 3, 2},
        {1000, 5, 3, 1},  // a factor of 333: two thousand taps along
        // enlarge, both sides
        {7, 5, 23, 17},
        {13, 11, 40, 29},
        {3, 3, 61, 47},
        {2, 3, 150, 100},  // 75 and 33 times
        {9, 7, 10, 8},
        // mixed: one side shrinks while the other grows
        {41, 9, 13, 37},
        {9, 41, 37, 13},
        {60, 7, 11, 19},  // width shrinks more than three times: along through planes
        {7, 60, 19, 11},
        // tiny sides
        {1, 1, 1, 1},
        {1, 1, 5, 3},
        {2, 2, 1, 1},
        {2, 1, 7, 1},
        {1, 2, 1, 7},
        {2, 2, 9, 9},
        {5, 1, 2, 3},
        {1, 5, 3, 2},
        {33, 2, 1, 1},
        // same size, one side the same
        {19, 13, 19, 13},
        {19, 13, 19, 7},
        {19, 13, 7, 13},
        // rows long enough for the vector code's full blocks and its tail
        {203, 67, 71, 20},
        {67, 45, 203, 96},
    };
    unsigned seed = 1;
    for (const TSize& z : sizes) {
        SCOPED_TRACE(Name(z));
        TDibImage s;
        Random(s, z.sw, z.sh, seed++);
        ExpectReference(s, z.dw, z.dh);
    }
}

TEST(Lanczos, MatchesReferenceOverRandomSizes)
{
    std::mt19937 rng(23);
    for (int n = 0; n < 150; ++n) {
        const TSize z{1 + int32_t(rng() % 50), 1 + int32_t(rng() % 50), 1 + int32_t(rng() % 70),
                      1 + int32_t(rng() % 70)};
        SCOPED_TRACE(Name(z));
        TDibImage s;
        Random(s, z.sw, z.sh, unsigned(rng()));
        ExpectReference(s, z.dw, z.dh);
    }
}

// Extremes of the 16-bit arithmetic: black and white in fine patterns make the
// largest overshoot, where values between the passes go furthest beyond 0..255
// and the result is clamped.
TEST(Lanczos, MatchesReferenceOnExtremePatterns)
{
    const TSize sizes[] = {{64, 48, 17, 13}, {16, 12, 50, 37}, {40, 40, 39, 41}, {31, 29, 30, 60}};
    for (const TSize& z : sizes) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE(Name(z) + " pattern " + std::to_string(pattern));
            TDibImage s;
            s.Allocate(z.sw, z.sh, 24);
            FillPicture(s, [&](int32_t x, int32_t y) {
                const bool on = pattern == 0   ? ((x + y) & 1) != 0
                                : pattern == 1 ? (x % 3 == 0) != (y % 5 == 0)
                                               : x >= z.sw / 2;
                const uint8_t v = on ? 255 : 0;
                return MakePixel24(v, uint8_t(255 - v), v);
            });
            ExpectReference(s, z.dw, z.dh);
        }
    }
}

// A side kept at its size is passed through: with the other side's lines all
// alike (so that its pass has nothing to mix), every result line is a source line.
TEST(Lanczos, SideKeptAtItsSizeStaysAsItIs)
{
    std::mt19937 rng(8);
    for (const TSize& z : {TSize{37, 29, 37, 11}, TSize{37, 29, 37, 60}, TSize{29, 37, 11, 37},
                           TSize{29, 37, 60, 37}, TSize{300, 200, 300, 40}}) {
        SCOPED_TRACE(Name(z));
        const bool widthKept = z.sw == z.dw;
        const int32_t along = widthKept ? z.sw : z.sh;
        std::vector<TPixel24> pattern;
        for (int32_t k = 0; k < along; ++k)
            pattern.push_back(MakePixel24(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
        TDibImage s, d;
        s.Allocate(z.sw, z.sh, 24);
        FillPicture(s, [&](int32_t x, int32_t y) { return pattern[size_t(widthKept ? x : y)]; });
        for (TVectorCode code : {TVectorCode::Plain, TVectorCode::Best}) {
            d.Allocate(z.dw, z.dh, 24);
            ResizeLanczos(s, d, code);
            for (int32_t y = 0; y < z.dh; ++y)
                for (int32_t x = 0; x < z.dw; ++x)
                    ASSERT_EQ(PictureAt(d, x, y), pattern[size_t(widthKept ? x : y)])
                        << x << "," << y;
        }
    }
}

TEST(Lanczos, FlatStaysFlat)
{
    const TSize sizes[] = {{1, 1, 9, 4},      {97, 61, 7, 5},  {13, 11, 40, 29},
                           {41, 9, 13, 37},   {60, 7, 11, 19}, {2, 3, 1, 1},
                           {640, 480, 77, 1}, {5, 5, 1000, 3}, {300, 200, 299, 201}};
    for (const TSize& z : sizes) {
        for (const TPixel24 value : {MakePixel24(0, 0, 0), MakePixel24(255, 255, 255),
                                     MakePixel24(200, 17, 99), MakePixel24(1, 254, 128)}) {
            SCOPED_TRACE(Name(z));
            TDibImage s;
            s.Allocate(z.sw, z.sh, 24);
            FillPicture(s, [&](int32_t, int32_t) { return value; });
            for (TVectorCode code : {TVectorCode::Plain, TVectorCode::Best}) {
                TDibImage d;
                d.Allocate(z.dw, z.dh, 24);
                ResizeLanczos(s, d, code);
                for (int32_t y = 0; y < z.dh; ++y)
                    for (int32_t x = 0; x < z.dw; ++x)
                        ASSERT_EQ(PictureAt(d, x, y), value) << x << "," << y;
            }
        }
    }
}

// Every size of a sweep: exactly the asked number of lines, in order, each line
// of the asked width (the collector takes exactly that many bytes per line).
TEST(Lanczos, SweepGivesExactlyTheAskedLines)
{
    TDibImage s;
    Random(s, 23, 17, 4);
    for (int32_t dw = 1; dw <= 70; dw += 3) {
        for (int32_t dh = 1; dh <= 60; dh += 2) {
            TCollect lines(dw);
            TLineLanczos filter(s.Width(), s.AbsHeight, dw, dh);
            for (int32_t y = 0; y < s.AbsHeight; ++y) filter.AddLine(LineOf(s, y), lines);
            ASSERT_TRUE(lines.Ordered) << dw << "x" << dh;
            ASSERT_EQ(lines.Next, dh) << dw << "x" << dh;
        }
    }
}

// A smooth picture resized is the same smooth picture at the result's pixel
// centres, up to the edge rows and columns: a wrong edge (taps read as black, or
// from the other side) shows there first.
TEST(Lanczos, NoDarkOrBrightEdges)
{
    const double pi = 3.14159265358979323846;
    auto smooth = [&](double u, double v) {  // u, v in 0..1 across the picture
        return 128 + 60 * std::cos(2 * pi * u * 0.7) + 40 * std::sin(2 * pi * v * 0.6);
    };
    const TSize sizes[] = {{400, 300, 64, 48}, {400, 300, 131, 97}, {60, 45, 150, 113},
                           {60, 45, 240, 180}, {300, 40, 50, 90},   {40, 300, 90, 50}};
    for (const TSize& z : sizes) {
        SCOPED_TRACE(Name(z));
        TDibImage s, d;
        s.Allocate(z.sw, z.sh, 24);
        FillPicture(s, [&](int32_t x, int32_t y) {
            const uint8_t v = uint8_t(std::lround(smooth((x + 0.5) / z.sw, (y + 0.5) / z.sh)));
            return MakePixel24(v, v, v);
        });
        d.Allocate(z.dw, z.dh, 24);
        ResizeLanczos(s, d);
        for (int32_t y = 0; y < z.dh; ++y) {
            for (int32_t x = 0; x < z.dw; ++x) {
                const double expected = smooth((x + 0.5) / z.dw, (y + 0.5) / z.dh);
                ASSERT_NEAR(PictureAt(d, x, y).Green, expected, 2.5) << x << "," << y;
            }
        }
    }
}

// Stripes finer than the result can show must turn to grey when shrinking, not
// into broad bands: with a three-pixel period halved, a filter that did not widen
// with the factor (or a box) leaves most of their contrast.
TEST(Lanczos, ShrinkingRemovesWhatTheResultCannotShow)
{
    TDibImage s, d;
    s.Allocate(300, 60, 24);
    FillPicture(s, [](int32_t x, int32_t) {
        const uint8_t v = x % 3 == 2 ? 255 : 0;
        return MakePixel24(v, v, v);
    });
    d.Allocate(150, 30, 24);
    ResizeLanczos(s, d);
    // Lowest and highest red away from the edge columns, which meet the clamped border.
    auto range = [](const TDibImage& image) {
        int lowest = 255, highest = 0;
        for (int32_t y = 0; y < image.AbsHeight; ++y) {
            for (int32_t x = 4; x < image.Width() - 4; ++x) {
                lowest = std::min<int>(lowest, PictureAt(image, x, y).Red);
                highest = std::max<int>(highest, PictureAt(image, x, y).Red);
            }
        }
        return std::pair{lowest, highest};
    };
    const auto [lowest, highest] = range(d);
    EXPECT_NEAR(lowest, 85, 10);  // the kernel passes a few percent at 4/3 of the result's limit
    EXPECT_NEAR(highest, 85, 10);
    TDibImage box;
    box.Allocate(150, 30, 24);
    ShrinkAverage(s, box);
    EXPECT_GT(range(box).second - range(box).first, 100);
}

TEST(Lanczos, RefusesSidesOutsideItsRange)
{
    for (const TSize& z : {TSize{0, 5, 5, 5}, TSize{5, 0, 5, 5}, TSize{5, 5, 0, 5},
                           TSize{5, 5, 5, -1}, TSize{TLineLanczos::MaxSide + 1, 1, 1, 1}}) {
        SCOPED_TRACE(Name(z));
        EXPECT_THROW(TLineLanczos(z.sw, z.sh, z.dw, z.dh), std::invalid_argument);
    }
    TDibImage wrong, result;
    wrong.Allocate(8, 6, 32);
    result.Allocate(4, 3, 24);
    EXPECT_THROW(ResizeLanczos(wrong, result), std::invalid_argument);
}
