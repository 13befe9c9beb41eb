// StampLogo and StampKeyed: fit test, corners as seen on the drawn picture, colour
// key, translucency levels, and both row orders of the logo.
#include "image/LogoStamp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

TPixel24 PicturePixel(int32_t x, int32_t y)
{
    return MakePixel24(uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y));
}

// Logo colours by picture position; every seventh pixel is black (a key colour).
TPixel24 LogoPixel(int32_t x, int32_t y)
{
    if ((x + 3 * y) % 7 == 0) return MakePixel24(0, 0, 0);
    return MakePixel24(uint8_t(200 + x), uint8_t(100 + y * 9), uint8_t(17 * x + y));
}

uint8_t Mix(int F, int S, int level)
{
    return uint8_t(S + int(std::floor((F - S) * double(level) / 256.0)));
}

// What the stamped picture must show at (x, y): the logo mixed with the picture
// inside the logo's rectangle at (x0, y0), except where the key leaves the picture.
TPixel24 ExpectedAt(int32_t x, int32_t y, int32_t x0, int32_t y0, const TDibImage& logo,
                    bool useKey, TPixel24 key, int level)
{
    const TPixel24 picture = PicturePixel(x, y);
    if (x < x0 || y < y0 || x >= x0 + logo.Width() || y >= y0 + logo.AbsHeight) return picture;
    const TPixel24 l = PictureAt(logo, x - x0, y - y0);
    if (useKey && l == key) return picture;
    return TPixel24{Mix(picture.Blue, l.Blue, level), Mix(picture.Green, l.Green, level),
                    Mix(picture.Red, l.Red, level)};
}

// The result as it is saved: drawn upright onto an output canvas.
void ExpectStamped(const TDibImage& result, int32_t x0, int32_t y0, const TDibImage& logo,
                   bool useKey, TPixel24 key, int level, const std::string& what)
{
    TDibImage canvas;
    canvas.Allocate(result.Width(), result.AbsHeight, 24);
    result.DrawToDevice(canvas.DC.get(), 0, 0);
    for (int32_t y = 0; y < result.AbsHeight; ++y)
        for (int32_t x = 0; x < result.Width(); ++x)
            ASSERT_EQ(PictureAt(canvas, x, y), ExpectedAt(x, y, x0, y0, logo, useKey, key, level))
                << what << " at " << x << "," << y;
}

void MakeLogo(TDibImage& logo, int32_t width, int32_t height)
{
    logo.Allocate(width, height, 24);
    FillPicture(logo, LogoPixel);
}

}  // namespace

// Each corner lands where its name says on the drawn picture, keyed or not, at
// several levels, with the logo stored either way up (and a top-down result too).
TEST(LogoStamp, CornersKeysLevelsAndRowOrders)
{
    struct Corner {
        int32_t corner, x0, y0;
    } corners[] = {{0, 0, 0}, {1, 54, 0}, {2, 0, 43}, {3, 54, 43}, {-1, 0, 0}, {4, 0, 0}};
    const TPixel24 black = MakePixel24(0, 0, 0);
    for (int resultSign : {1, -1})
        for (int logoSign : {1, -1})
            for (const Corner& c : corners)
                for (bool useKey : {false, true})
                    for (int alphaIndex : {0, 10, 20}) {
                        const int level = alphaIndex == 0 ? 0 : alphaIndex == 10 ? 128 : 255;
                        TDibImage result, logo;
                        result.Allocate(64, 48 * resultSign, 24);
                        FillPicture(result, PicturePixel);
                        MakeLogo(logo, 10, 5 * logoSign);
                        ASSERT_EQ(StampLogo(result, logo, c.corner, useKey, 0, 0, 0, alphaIndex),
                                  LogoOutcome::Added);
                        const std::string what = "corner " + std::to_string(c.corner) + " key " +
                                                 std::to_string(useKey) + " index " +
                                                 std::to_string(alphaIndex) + " logo sign " +
                                                 std::to_string(logoSign) + " result sign " +
                                                 std::to_string(resultSign);
                        ExpectStamped(result, c.x0, c.y0, logo, useKey, black, level, what);
                    }
}

TEST(LogoStamp, FitTest)
{
    TDibImage result, logo;
    result.Allocate(30, 20, 24);
    FillPicture(result, PicturePixel);
    TDibImage original;
    original.CopyImage(result, true);

    for (auto size : {std::pair<int32_t, int32_t>{31, 20}, {30, 21}, {31, 21}}) {
        MakeLogo(logo, size.first, size.second);
        EXPECT_EQ(StampLogo(result, logo, 3, false, 0, 0, 0, 0), LogoOutcome::TooBig);
        ASSERT_EQ(std::memcmp(result.Bits, original.Bits, result.SizeImage()), 0);
    }

    MakeLogo(logo, 30, -20);  // exactly the picture's size: fits and covers it all
    EXPECT_EQ(StampLogo(result, logo, 3, false, 0, 0, 0, 0), LogoOutcome::Added);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(PictureAt(result, x, y), LogoPixel(x, y));
}

// The key is built from the low 8 bits of each value: 256 is 0, 300 is 44, -1 is 255.
TEST(LogoStamp, KeyUsesLowEightBits)
{
    const TPixel24 keyed = MakePixel24(44, 0, 255);
    const TPixel24 other = MakePixel24(1, 2, 3);
    struct Case {
        int32_t red, green, blue;
        bool keyedStays, blackStays;
    } cases[] = {
        {300, 256, -1, true, false},
        {256, 0, 0, false, true},
        {0, 0, 0, false, true},
        {44, 0, 254, false, false},  // one byte off: no pixel matches
    };
    for (const Case& c : cases) {
        TDibImage result, logo;
        result.Allocate(3, 1, 24);
        FillPicture(result, [](int32_t, int32_t) { return MakePixel24(9, 9, 9); });
        logo.Allocate(3, 1, 24);
        logo.Rows24(0)[0] = keyed;
        logo.Rows24(0)[1] = MakePixel24(0, 0, 0);
        logo.Rows24(0)[2] = other;
        StampLogo(result, logo, 0, true, c.red, c.green, c.blue, 0);
        EXPECT_EQ(result.Rows24(0)[0], c.keyedStays ? MakePixel24(9, 9, 9) : keyed) << c.red;
        EXPECT_EQ(result.Rows24(0)[1], c.blackStays ? MakePixel24(9, 9, 9) : MakePixel24(0, 0, 0))
            << c.red;
        EXPECT_EQ(result.Rows24(0)[2], other);
    }
}

// Level = RoundEven(index x 12.75), ties to even, limited to 0..256. A white logo
// on a black picture shows it directly: every byte becomes 255 - Level (0 at 256).
TEST(LogoStamp, TranslucencyLevels)
{
    const int table[21] = {0,   13,  26,  38,  51,  64,  76,  89,  102, 115, 128,
                           140, 153, 166, 178, 191, 204, 217, 230, 242, 255};
    struct Case {
        int32_t index;
        int level;
    };
    std::vector<Case> cases;
    for (int i = 0; i <= 20; ++i) cases.push_back({i, table[i]});
    cases.push_back({-1, 0});  // no item selected: -13, taken as 0
    cases.push_back({21, 256});
    cases.push_back({INT32_MAX, 256});
    cases.push_back({INT32_MIN, 0});
    for (const Case& c : cases) {
        TDibImage result, logo;
        result.Allocate(5, 2, 24);
        logo.Allocate(5, 2, 24);
        FillPicture(logo, [](int32_t, int32_t) { return MakePixel24(255, 255, 255); });
        StampLogo(result, logo, 0, false, 0, 0, 0, c.index);
        const uint8_t want = c.level == 256 ? 0 : uint8_t(255 - c.level);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 5; ++x)
                ASSERT_EQ(PictureAt(result, x, y), MakePixel24(want, want, want))
                    << "index " << c.index;
    }
}

// Any percentage: Percent x 255 / 100, ties to even. The window's values (the
// multiples of 5) give exactly the levels of their indexes.
TEST(LogoStamp, TranslucencyLevelOfAnyPercentage)
{
    for (int32_t index = 0; index <= 20; ++index)
        EXPECT_EQ(LevelOfAlphaPercent(5 * index), LogoStyleOf(0, false, 0, 0, 0, index).Level)
            << index;
    const struct {
        int32_t percent, level;
    } cases[] = {
        {1, 3},     // 2.55
        {2, 5},     // 5.1
        {14, 36},   // 35.7
        {37, 94},   // 94.35
        {50, 128},  // 127.5: a tie, to even
        {70, 178},  // 178.5: a tie, to even
        {98, 250},  // 249.9
        {99, 252},  // 252.45
        {100, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(LevelOfAlphaPercent(c.percent), c.level) << c.percent;
    // Every percentage lies between its neighbours of the window's list.
    for (int32_t p = 0; p < 100; ++p)
        EXPECT_TRUE(LevelOfAlphaPercent(p) >= LevelOfAlphaPercent(p / 5 * 5) &&
                    LevelOfAlphaPercent(p) <= LevelOfAlphaPercent(p / 5 * 5 + 5))
            << p;
}

TEST(LogoStamp, StampKeyedByPicturePosition)
{
    TDibImage logo, patch;
    MakeLogo(logo, 6, -4);  // top-down
    patch.Allocate(6, 4, 24);
    FillPicture(patch, PicturePixel);
    StampKeyed(logo, patch, MakePixel24(0, 0, 0));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const TPixel24 l = LogoPixel(x, y);
            ASSERT_EQ(PictureAt(patch, x, y), l == MakePixel24(0, 0, 0) ? PicturePixel(x, y) : l);
        }

    TDibImage smaller;
    smaller.Allocate(5, 4, 24);
    EXPECT_THROW(StampKeyed(logo, smaller, MakePixel24(0, 0, 0)), std::invalid_argument);
}

TEST(LogoStamp, RefusesImagesNotOf24Bits)
{
    TDibImage result, logo, logo8;
    result.Allocate(10, 10, 32);
    logo.Allocate(2, 2, 24);
    EXPECT_THROW(StampLogo(result, logo, 0, false, 0, 0, 0, 0), std::invalid_argument);
    result.Allocate(10, 10, 24);
    logo8.Allocate(2, 2, 8);
    EXPECT_THROW(StampLogo(result, logo8, 0, false, 0, 0, 0, 0), std::invalid_argument);
}

// Stamping line by line gives every line the bytes StampLogo gives the whole
// picture, and the same outcome, for every corner, key, level and fit.
TEST(LogoStamp, LineStampMatchesStampLogo)
{
    struct Fit {
        int32_t w, h, lw, lh;
    } fits[] = {{64, 48, 10, 5}, {10, 5, 10, 5}, {64, 48, 65, 5}, {64, 4, 10, 5}, {7, 9, 1, 1}};
    for (const Fit& f : fits)
        for (int logoSign : {1, -1})
            for (int32_t corner : {-1, 0, 1, 2, 3, 4})
                for (bool useKey : {false, true})
                    for (int alphaIndex : {-1, 0, 3, 10, 20, 25}) {
                        const std::string what =
                            std::to_string(f.w) + "x" + std::to_string(f.h) + " logo " +
                            std::to_string(f.lw) + "x" + std::to_string(f.lh * logoSign) +
                            " corner " + std::to_string(corner) + " key " + std::to_string(useKey) +
                            " index " + std::to_string(alphaIndex);
                        TDibImage whole, logo;
                        whole.Allocate(f.w, f.h, 24);
                        FillPicture(whole, PicturePixel);
                        MakeLogo(logo, f.lw, f.lh * logoSign);
                        const LogoOutcome outcome =
                            StampLogo(whole, logo, corner, useKey, 0, 0, 256, alphaIndex);
                        TLineStamp stamp(logo, f.w, f.h,
                                         LogoStyleOf(corner, useKey, 0, 0, 256, alphaIndex));
                        ASSERT_EQ(stamp.Outcome(), outcome) << what;
                        std::vector<TPixel24> line(size_t(f.w));
                        for (int32_t y = 0; y < f.h; ++y) {
                            for (int32_t x = 0; x < f.w; ++x) line[size_t(x)] = PicturePixel(x, y);
                            stamp.StampLine(y, line.data());
                            for (int32_t x = 0; x < f.w; ++x)
                                ASSERT_EQ(line[size_t(x)], PictureAt(whole, x, y))
                                    << what << " at " << x << "," << y;
                        }
                    }
}
