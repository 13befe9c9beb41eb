// The line-by-line unsharp mask against a per-pixel reference written from its
// formula, in plain and vector code, over odd sizes and strengths; and what it is
// for: edges get steeper, while flat areas and faint noise stay as they are.
#include "image/Sharpen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

uint8_t Channel(const TPixel24& p, int c)
{
    return c == 0 ? p.Blue : c == 1 ? p.Green : p.Red;
}

// The Gaussian at -r..r, r = ceil(3 sigma), over its sum, times 2^10, rounded;
// the remainder of 2^10 to the centre.
std::vector<int64_t> Gauss(double sigma)
{
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> g;
    double total = 0;
    for (int d = -r; d <= r; ++d) {
        g.push_back(std::exp(-double(d) * double(d) / (2 * sigma * sigma)));
        total += g.back();
    }
    std::vector<int64_t> w;
    int64_t sum = 0;
    for (double v : g) {
        w.push_back(std::lround(v / total * 1024));
        sum += w.back();
    }
    w[size_t(r)] += 1024 - sum;
    return w;
}

// Pixel by pixel, top line first: the exact blur with edge pixels repeated, in
// 2^-12 of a level (rounded half up from 2^-20); the difference D from the pixel;
// below the threshold the pixel, else the pixel plus D times the amount.
std::vector<uint8_t> Reference(const TDibImage& s, const TSharpenStrength& k)
{
    const int32_t w = s.Width(), h = s.AbsHeight;
    const std::vector<int64_t> g = Gauss(k.Radius);
    const int32_t r = int32_t(g.size() / 2);
    const int64_t threshold = std::lround(k.Threshold * 255 * 4096);
    const int64_t amount = std::lround(k.Amount * 256);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                int64_t blur = 0;
                for (int32_t dy = -r; dy <= r; ++dy)
                    for (int32_t dx = -r; dx <= r; ++dx)
                        blur += g[size_t(dy + r)] * g[size_t(dx + r)] *
                                Channel(PictureAt(s, std::clamp(x + dx, 0, w - 1),
                                                  std::clamp(y + dy, 0, h - 1)),
                                        c);
                const int64_t v = Channel(PictureAt(s, x, y), c);
                const int64_t diff = v * 4096 - ((blur + 128) >> 8);
                const int64_t sharp =
                    std::clamp<int64_t>(v + ((diff * amount + (1 << 19)) >> 20), 0, 255);
                out.push_back(uint8_t(std::abs(diff) < threshold ? v : sharp));
            }
        }
    }
    return out;
}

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

const TPixel24* LineOf(const TDibImage& image, int32_t y)
{
    return image.Rows24(image.Height() > 0 ? image.AbsHeight - 1 - y : y);
}

std::vector<uint8_t> PictureBytes(const TDibImage& image)
{
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < image.AbsHeight; ++y) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(LineOf(image, y));
        bytes.insert(bytes.end(), p, p + size_t(image.Width()) * 3);
    }
    return bytes;
}

// A picture with edges, smooth parts and faint noise, so that every branch of
// the mask is taken.
void Photo(TDibImage& image, int32_t w, int32_t h, unsigned seed)
{
    std::mt19937 rng(seed);
    image.Allocate(w, h, 24);
    FillPicture(image, [&](int32_t x, int32_t y) {
        const int base = (x * 7 / std::max(w, 1) + y * 5 / std::max(h, 1)) % 2 ? 190 : 60;
        auto v = [&](int spread) {
            return uint8_t(std::clamp(base + int(rng() % 7) - 3 + spread, 0, 255));
        };
        return MakePixel24(v(x * 3), v(-y * 2), v(0));
    });
}

}  // namespace

TEST(Sharpen, MatchesReferenceOverSizesAndStrengths)
{
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {1, 9},  {9, 1},   {2, 2},   {2, 3},
                 {5, 4}, {13, 7}, {67, 45}, {100, 3}, {3, 100}};
    const TSharpenStrength strengths[] = {
        TSharpenStrength(),  // the default: sigma 0.75, amount 0.75, threshold 0.008
        {1.6, 2.0, 0.0},
        {0.3, 4.0, 0.05},
        {0.75, 0.0, 0.008},
    };
    unsigned seed = 3;
    for (const auto& z : sizes) {
        for (const TSharpenStrength& k : strengths) {
            SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " sigma " +
                         std::to_string(k.Radius) + " amount " + std::to_string(k.Amount));
            TDibImage s;
            Photo(s, z.w, z.h, seed++);
            const std::vector<uint8_t> expected = Reference(s, k);
            for (TVectorCode code : {TVectorCode::Plain, TVectorCode::Best}) {
                TCollect lines(z.w);
                TLineSharpen sharpen(z.w, z.h, k, code);
                for (int32_t y = 0; y < z.h; ++y) sharpen.AddLine(LineOf(s, y), lines);
                EXPECT_TRUE(lines.Ordered);
                ASSERT_EQ(lines.Next, z.h);
                ASSERT_EQ(lines.Bytes, expected);
                EXPECT_THROW(sharpen.AddLine(LineOf(s, 0), lines), std::logic_error);
            }
            TDibImage inPlace;
            inPlace.CopyImage(s, true);
            SharpenImage(inPlace, k);
            EXPECT_EQ(PictureBytes(inPlace), expected);
        }
    }
}

// Flat areas and differences below the threshold (faint noise) stay exactly as
// they are; a soft edge gets steeper at its knees, undershooting at the foot and
// overshooting at the top, and the picture away from it stays.
TEST(Sharpen, SteepensEdgesOnly)
{
    TDibImage flat;
    flat.Allocate(31, 17, 24);
    FillPicture(flat, [](int32_t, int32_t) { return MakePixel24(201, 3, 99); });
    const std::vector<uint8_t> before = PictureBytes(flat);
    SharpenImage(flat);
    EXPECT_EQ(PictureBytes(flat), before);

    TDibImage faint;
    faint.Allocate(40, 30, 24);
    FillPicture(faint, [](int32_t x, int32_t y) {
        const uint8_t v = uint8_t(120 + ((x * 7 + y * 3) % 3 == 0));
        return MakePixel24(v, v, v);
    });
    const std::vector<uint8_t> faintBefore = PictureBytes(faint);
    SharpenImage(faint);
    EXPECT_EQ(PictureBytes(faint), faintBefore);

    // A ramp from 80 to 170 over 4 pixels in the middle of a row.
    TDibImage edge;
    edge.Allocate(20, 5, 24);
    FillPicture(edge, [](int32_t x, int32_t) {
        const uint8_t v = uint8_t(std::clamp(80 + (x - 8) * 30, 80, 170));
        return MakePixel24(v, v, v);
    });
    TDibImage sharp;
    sharp.CopyImage(edge, true);
    SharpenImage(sharp);
    EXPECT_LT(PictureAt(sharp, 8, 2).Red, 80);                 // undershoot at the foot
    EXPECT_GT(PictureAt(sharp, 11, 2).Red, 170);               // overshoot at the top
    EXPECT_EQ(PictureAt(sharp, 0, 2), PictureAt(edge, 0, 2));  // far from the edge
    EXPECT_EQ(PictureAt(sharp, 19, 2), PictureAt(edge, 19, 2));
}

TEST(Sharpen, RefusesWhatItCannotDo)
{
    EXPECT_THROW(TLineSharpen(0, 5), std::invalid_argument);
    EXPECT_THROW(TLineSharpen(5, 0), std::invalid_argument);
    for (const TSharpenStrength& k :
         {TSharpenStrength{0.0, 0.75, 0.008}, TSharpenStrength{21, 0.75, 0.008},
          TSharpenStrength{0.75, -0.1, 0.008}, TSharpenStrength{0.75, 4.5, 0.008},
          TSharpenStrength{0.75, 0.75, -1}, TSharpenStrength{0.75, 0.75, NAN}})
        EXPECT_THROW(TLineSharpen(5, 5, k), std::invalid_argument);
    TDibImage wrong;
    wrong.Allocate(4, 4, 32);
    EXPECT_THROW(SharpenImage(wrong), std::invalid_argument);
}
