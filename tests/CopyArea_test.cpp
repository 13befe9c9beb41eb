// TDibImage::CopyArea: picture coordinates, clipping to both images, the byte path
// and the per-pixel path, both row orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "TestUtil.h"
#include "image/DibImage.h"

namespace {

TPixel24 Pattern(int32_t x, int32_t y)
{
    return MakePixel24(uint8_t(x), uint8_t(y), uint8_t(x * 7 + y * 13));
}

void FillRandom(TDibImage& image, std::mt19937& rng)
{
    // Every byte is randomised, row padding included, so the byte comparison in the model test
    // also catches stray writes into padding.
    for (uint32_t i = 0; i < image.SizeImage(); ++i) image.Bits[i] = uint8_t(rng());
    // The palette is randomised only for depths of 8 bits or less, so the per-pixel path is tested
    // with colours other than black.
    for (int i = 0; i < 256 && image.Bpp() <= 8; ++i)
        image.Colors[i] = TRgbQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
}

std::vector<uint8_t> Bytes(const TDibImage& image)
{
    return std::vector<uint8_t>(image.Bits, image.Bits + image.SizeImage());
}

// The copy stated without any clipping steps: block row k goes from source storage
// row SourceRow + k to destination storage row DestRow + k, and each of its pixels
// is copied when it lies inside both images.
void ModelCopy(TDibImage& dest, const TDibImage& source, int64_t dx, int64_t dy, int64_t bw,
               int64_t bh, int64_t sx, int64_t sy)
{
    // For a bottom-up image (positive height), picture row dy is storage row AbsHeight - bh - dy,
    // counted from the block's first storage row. For example, a 480-row image with bh 50 and sy
    // 430 gives storage row 0.
    const int64_t destRow = dest.Height() > 0 ? dest.AbsHeight - bh - dy : dy;
    const int64_t sourceRow = source.Height() > 0 ? source.AbsHeight - bh - sy : sy;
    // Block rows are clipped to those whose destination and source storage rows both lie in
    // 0..AbsHeight. The arithmetic is 64-bit, so INT32_MIN and INT32_MAX arguments cannot
    // overflow.
    const int64_t kFrom = std::max<int64_t>({0, -destRow, -sourceRow});
    const int64_t kTo =
        std::min<int64_t>({bh, dest.AbsHeight - destRow, source.AbsHeight - sourceRow});
    // Columns are clipped the same way against both widths.
    const int64_t iFrom = std::max<int64_t>({0, -dx, -sx});
    const int64_t iTo = std::min<int64_t>({bw, dest.Width() - dx, source.Width() - sx});
    // Bytes are copied directly only when both images share a depth of at least 8 bits. Below 8
    // bits, or across depths, each pixel goes through ReadPixel and WritePixel.
    const bool sameBytes = dest.Bpp() >= 8 && dest.Bpp() == source.Bpp();
    const int b = dest.Bpp() / 8;
    for (int64_t k = kFrom; k < kTo; ++k)
        for (int64_t i = iFrom; i < iTo; ++i) {
            // After clipping, these values lie inside the images, so the narrowing to int32_t is
            // exact.
            const int32_t dr = int32_t(destRow + k), sr = int32_t(sourceRow + k);
            const int32_t dc = int32_t(dx + i), sc = int32_t(sx + i);
            if (sameBytes)
                std::memcpy(dest.Rows[dr] + dc * b, source.Rows[sr] + sc * b, size_t(b));
            else
                dest.WritePixel(dr, dc, source.ReadPixel(sr, sc));
        }
}

}  // namespace

TEST(CopyArea, TakesPictureCornersOfBottomUpImage)
{
    TDibImage picture;
    picture.Allocate(640, 480, 24);
    FillPicture(picture, Pattern);

    struct Case {
        int32_t sourceY, firstStorageRow;
    } cases[] = {{430, 0}, {0, 430}};  // bottom-right, top-right
    for (const Case& c : cases) {
        TDibImage patch;
        patch.Allocate(100, 50, 24);
        patch.CopyArea(picture, 0, 0, 100, 50, 540, c.sourceY);
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                ASSERT_EQ(PictureAt(patch, x, y), PictureAt(picture, 540 + x, c.sourceY + y));
                // Both images are bottom-up, so the patch's storage row y lines up with the source
                // storage row firstStorageRow + y.
                ASSERT_EQ(patch.Rows24(y)[x], picture.Rows24(c.firstStorageRow + y)[540 + x]);
            }
    }
}

TEST(CopyArea, NegativeDestinationClipsBothSides)
{
    TDibImage source, dest;
    source.Allocate(50, 50, 24);
    FillPicture(source, Pattern);
    dest.Allocate(40, 40, 24);
    // The 10 columns and 10 rows that fall before the destination are cut from the block.
    // Destination (0,0) therefore receives source (5+10, 7+10), a 20x20 area. Everything else is
    // expected to stay black.
    dest.CopyArea(source, -10, -10, 30, 30, 5, 7);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const TPixel24 expected =
                x < 20 && y < 20 ? Pattern(x + 15, y + 17) : MakePixel24(0, 0, 0);
            ASSERT_EQ(PictureAt(dest, x, y), expected) << x << "," << y;
        }
}

// Rows go over in storage order: images of one row order keep the block upright,
// a bottom-up and a top-down image turn it over.
TEST(CopyArea, RowOrders)
{
    for (int sourceSign : {1, -1})
        for (int destSign : {1, -1}) {
            TDibImage source, dest;
            source.Allocate(8, 6 * sourceSign, 24);
            FillPicture(source, Pattern);
            dest.Allocate(7, 5 * destSign, 24);
            dest.CopyArea(source, 1, 1, 4, 3, 2, 2);
            const bool flipped = sourceSign != destSign;
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 7; ++x) {
                    TPixel24 expected = MakePixel24(0, 0, 0);
                    if (x >= 1 && x < 5 && y >= 1 && y < 4) {
                        const int32_t line = flipped ? 3 - y : y - 1;
                        expected = Pattern(x + 1, line + 2);
                    }
                    ASSERT_EQ(PictureAt(dest, x, y), expected)
                        << sourceSign << " " << destSign << " at " << x << "," << y;
                }
        }
}

TEST(CopyArea, SameDepthCopiesBytesOtherDepthsConvert)
{
    TDibImage source;
    source.Allocate(4, 2, 8);
    source.Colors[7] = TRgbQuad{10, 20, 30, 0};
    // Every source pixel is palette index 7.
    std::memset(source.Bits, 7, source.SizeImage());

    TDibImage indexed;  // all-zero palette: indices must still go over unchanged
    indexed.Allocate(4, 2, 8);
    indexed.CopyArea(source, 0, 0, 4, 2, 0, 0);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(indexed.Rows8(r)[x], 7);

    TDibImage colour;
    colour.Allocate(4, 2, 24);
    // Converting to 24 bits looks up palette entry 7. The expected pixel lists the quad's three
    // bytes in reverse order.
    colour.CopyArea(source, 0, 0, 4, 2, 0, 0);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(colour.Rows24(r)[x], MakePixel24(30, 20, 10));
}

// Every depth pair, row order, size (empty ones too) and position, small and
// hostile, against the model above: the same bytes, and nothing outside either
// image touched (the sanitizer build checks the reads).
TEST(CopyArea, MatchesModelForAnyArguments)
{
    std::mt19937 rng(12345);
    const uint8_t depths[][2] = {{24, 24}, {8, 8},  {32, 32}, {16, 16}, {1, 1},   {4, 4},
                                 {8, 24},  {24, 8}, {4, 24},  {24, 1},  {16, 24}, {24, 32}};
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1000000,
                                1000000,   INT32_MAX - 1, INT32_MAX};
    auto argument = [&](int32_t span) {
        // About one argument in 16 is an extreme value. The rest are spread evenly over
        // -span..span.
        return rng() % 16 == 0 ? extremes[rng() % 6] : int32_t(rng() % (2 * span + 1)) - span;
    };
    for (int iteration = 0; iteration < 6000; ++iteration) {
        // Each of the 12 depth pairs comes up every 12th iteration, 500 times in all.
        const auto& depth = depths[iteration % 12];
        TDibImage source, dest;
        // Sizes run from 0 to 8 with a random height sign, so empty images and both row orders
        // occur.
        source.Allocate(int32_t(rng() % 9), int32_t(rng() % 9) * (rng() % 2 ? 1 : -1), depth[0]);
        dest.Allocate(int32_t(rng() % 9), int32_t(rng() % 9) * (rng() % 2 ? 1 : -1), depth[1]);
        FillRandom(source, rng);
        FillRandom(dest, rng);
        TDibImage expected;
        // The expected image starts as a copy of the destination's bytes, and the model then
        // writes into it. Bytes the copy must not touch therefore stay equal in both.
        expected.CopyImage(dest, true);

        const int32_t dx = argument(10), dy = argument(10), bw = argument(12), bh = argument(12),
                      sx = argument(10), sy = argument(10);
        dest.CopyArea(source, dx, dy, bw, bh, sx, sy);
        ModelCopy(expected, source, dx, dy, bw, bh, sx, sy);
        ASSERT_EQ(Bytes(dest), Bytes(expected))
            << int(depth[0]) << "->" << int(depth[1]) << " source " << source.Width() << "x"
            << source.Height() << " dest " << dest.Width() << "x" << dest.Height() << " args " << dx
            << " " << dy << " " << bw << " " << bh << " " << sx << " " << sy;
    }
}
