// Depth conversion: the converters to 24 bits in detail, every other pair by its
// rule and by round trips, row order, gaps and empty images.
#include "image/DibConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

// The six depths the pair loops walk, giving 36 ordered pairs.
const int Depths[] = {1, 4, 8, 16, 24, 32};

// Every row's gap bytes are zero.
void ExpectZeroGaps(const TDibImage& image)
{
    // Walks only the last Gap bytes of each of the AbsHeight rows, from BytesPerRow - Gap up; an
    // ASSERT here stops the helper at the first nonzero byte, not the whole test.
    for (int32_t i = 0; i < image.AbsHeight; ++i)
        for (int32_t k = image.BytesPerRow - image.Gap; k < image.BytesPerRow; ++k)
            ASSERT_EQ(image.Rows8(i)[k], 0) << "row " << i << " byte " << k;
}

TRgbQuad Entry(uint8_t r, uint8_t g, uint8_t b)
{
    // Takes red, green, blue but fills TRgbQuad blue first, so callers write colours in reading
    // order; the reserved byte is zero.
    return TRgbQuad{b, g, r, 0};
}

}  // namespace

// Converting to the depth the image already has must neither reallocate nor touch pixels: the same
// Bits pointer and pixel come back.
TEST(DibConvert, SameDepthKeepsTheStorage)
{
    TDibImage img;
    img.Allocate(3, 2, 24);
    img.Rows24(1)[2] = MakePixel24(1, 2, 3);
    uint8_t* bits = img.Bits;
    ConvertToDepth(img, 24);
    EXPECT_EQ(img.Bits, bits);
    EXPECT_EQ(img.Rows24(1)[2], MakePixel24(1, 2, 3));
}

TEST(DibConvert, OneBitTo24)
{
    TDibImage img;
    img.Allocate(10, 2, 1);
    img.Colors[0] = Entry(0, 0, 0);
    img.Colors[1] = Entry(255, 255, 255);
    img.Rows8(0)[0] = 0xB0;  // 1011 0000
    img.Rows8(0)[1] = 0x40;  // 01.. ....: the bits past the width are not pixels
    img.Rows8(0)[1] |= 0x3F;
    img.Rows8(1)[0] = 0x80;  // the second row starts BytesPerRow (4) bytes on
    ASSERT_EQ(img.BytesPerRow, 4);
    ConvertToDepth(img, 24);
    ASSERT_EQ(img.Bpp(), 24);
    // The first eight pixels come from 1011 0000, the last two from the top bits 01 of 0x7F.
    const TPixel24 w = MakePixel24(255, 255, 255), k = MakePixel24(0, 0, 0);
    const std::vector<TPixel24> row0 = {w, k, w, w, k, k, k, k, k, w};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.Rows24(0)[x], row0[size_t(x)]) << x;
    EXPECT_EQ(img.Rows24(1)[0], w);
    EXPECT_EQ(img.Rows24(1)[1], k);
    ExpectZeroGaps(img);
}

TEST(DibConvert, FourBitTo24)
{
    TDibImage img;
    // Width 3 at 4 bits puts the high nibble first, so 0x12 gives indices 1 and 2 and 0x30 gives
    // 3, its low nibble lying past the width; entry i holds (i, 2i, 3i).
    img.Allocate(3, 1, 4);
    for (int i = 0; i < 16; ++i) img.Colors[i] = Entry(uint8_t(i), uint8_t(2 * i), uint8_t(3 * i));
    img.Rows8(0)[0] = 0x12;
    img.Rows8(0)[1] = 0x30;
    ConvertToDepth(img, 24);
    EXPECT_EQ(img.Rows24(0)[0], MakePixel24(1, 2, 3));
    EXPECT_EQ(img.Rows24(0)[1], MakePixel24(2, 4, 6));
    EXPECT_EQ(img.Rows24(0)[2], MakePixel24(3, 6, 9));
    ExpectZeroGaps(img);
}

TEST(DibConvert, EightBitTo24UsesThePalette)
{
    TDibImage img;
    img.Allocate(2, 1, 8);
    img.Colors[200] = Entry(9, 8, 7);
    img.Colors[200].rgbReserved = 0xEE;  // carries no colour
    img.Rows8(0)[1] = 200;
    ConvertToDepth(img, 24);
    // Pixel 0 keeps index 0, an entry this test leaves unset, and comes out black.
    EXPECT_EQ(img.Rows24(0)[0], MakePixel24(0, 0, 0));
    EXPECT_EQ(img.Rows24(0)[1], MakePixel24(9, 8, 7));
}

// Worked numbers: in 5-5-5, 0 gives 0<<3|7 = 7 per channel, red 1 gives 1<<3|7 = 15 and green 16
// gives 135; a 6-bit green gains only two ones, so 0 gives 3; in 4-4-4, 0x0F00 is red 15, giving
// 15<<4|15 = 255, and 15 for the empty channels.
TEST(DibConvert, SixteenBitTo24FillsFreedBitsWithOnes)
{
    struct Case {
        uint8_t red, green, blue;  // 0: the plain 5-5-5 layout
        uint16_t value;
        TPixel24 expected;
    } cases[] = {
        {0, 0, 0, 0x0000, MakePixel24(7, 7, 7)},
        {0, 0, 0, 0x7FFF, MakePixel24(255, 255, 255)},
        {0, 0, 0, 0x8000, MakePixel24(7, 7, 7)},  // the bit above red is ignored
        {0, 0, 0, (1 << 10) | (16 << 5) | 31, MakePixel24(15, 135, 255)},
        {5, 6, 5, 0x0000, MakePixel24(7, 3, 7)},
        {5, 6, 5, 0xFFFF, MakePixel24(255, 255, 255)},
        {5, 6, 5, 63 << 5, MakePixel24(7, 255, 7)},
        {4, 4, 4, 0x0F00, MakePixel24(255, 15, 15)},
    };
    for (const Case& c : cases) {
        TDibImage img;
        img.AllocateEx(3, 1, 16, c.red, c.green, c.blue);
        img.Rows16(0)[2] = c.value;
        ConvertToDepth(img, 24);
        EXPECT_EQ(img.Rows24(0)[2], c.expected) << std::hex << c.value << " " << int(c.green);
        ExpectZeroGaps(img);
    }
    // ReadPixel widens by repeating bits instead: 0 stays 0.
    TDibImage img;
    img.Allocate(1, 1, 16);
    EXPECT_EQ(img.ReadPixel(0, 0), MakePixel24(0, 0, 0));
}

TEST(DibConvert, ThirtyTwoBitTo24)
{
    TDibImage plain;
    plain.Allocate(2, 1, 32);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(plain.Bits, bytes, 8);
    ConvertToDepth(plain, 24);
    // Width 2 at 32 bits holds 8 bytes; dropping every fourth byte leaves 1 2 3 5 6 7.
    EXPECT_EQ(std::vector<uint8_t>(plain.Bits, plain.Bits + 6),
              (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    ExpectZeroGaps(plain);

    // Channels wider than 8 bits give their lowest 8 bits; narrower ones are filled
    // with ones.
    TDibImage wide;
    wide.AllocateEx(2, 1, 32, 10, 10, 10);
    // Red 0x3FF, green 0x155 and blue 0x0AA keep their low bytes 0xFF, 0x55 and 0xAA.
    wide.Rows32(0)[0] = (0x3FFu << 20) | (0x155u << 10) | 0x0AAu;
    ConvertToDepth(wide, 24);
    EXPECT_EQ(wide.Rows24(0)[0], MakePixel24(0xFF, 0x55, 0xAA));
    TDibImage narrow;
    narrow.AllocateEx(1, 1, 32, 5, 6, 5);
    narrow.Rows32(0)[0] = 0xFFFF0000u;  // nothing in the channels
    ConvertToDepth(narrow, 24);
    // With 5-6-5 masks in the low 16 bits, 0xFFFF0000 leaves each channel 0, so the ones fill
    // gives 7, 3 and 7.
    EXPECT_EQ(narrow.Rows24(0)[0], MakePixel24(7, 3, 7));
}

TEST(DibConvert, KeepsRowOrderAndHandlesEmptyImages)
{
    TDibImage img;
    // A negative height makes a top-down image; the conversion keeps the sign, so row 0 is still
    // the picture's top line.
    img.Allocate(2, -3, 8);
    img.Colors[1] = Entry(50, 60, 70);
    img.Rows8(0)[0] = 1;
    ConvertToDepth(img, 24);
    EXPECT_EQ(img.Height(), -3);
    EXPECT_EQ(img.Rows24(0)[0], MakePixel24(50, 60, 70));
    EXPECT_EQ(PictureAt(img, 0, 0), MakePixel24(50, 60, 70));

    for (int from : Depths) {
        for (int to : Depths) {
            // With a zero width or height every pair still switches the depth and keeps the width,
            // but allocates no pixels.
            for (auto size : {std::pair<int, int>{0, 4}, {4, 0}, {0, 0}}) {
                TDibImage empty;
                empty.Allocate(size.first, size.second, uint8_t(from));
                ConvertToDepth(empty, to);
                EXPECT_EQ(empty.Bpp(), to);
                EXPECT_EQ(empty.Bits, nullptr);
                EXPECT_EQ(empty.Width(), size.first);
            }
        }
    }
}

TEST(DibConvert, EveryPairKeepsTwoColourPictures)
{
    // Channels that survive every route: 5 bits filled with ones, 5 bits repeated
    // and 8 bits all give them back exactly.
    const TPixel24 a = MakePixel24(231, 247, 255), b = MakePixel24(255, 239, 231);
    for (int32_t width : {1, 2, 7, 8, 9, 15, 25, 31}) {
        for (int32_t height : {3, -2}) {
            TDibImage original;
            original.Allocate(width, height, 24);
            // Two colours fit a 1-bit palette, so even the palette routes keep both.
            FillPicture(original, [&](int x, int y) { return ((x * 7 + y * 3) % 5 < 2) ? b : a; });
            for (int from : Depths) {
                for (int to : Depths) {
                    // Same-depth pairs convert nothing, and 16 to 1 makes no pixels, so neither
                    // can give the picture back.
                    if (from == to || (from == 16 && to == 1)) continue;
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " +
                                 std::to_string(from) + "->" + std::to_string(to));
                    TDibImage img;
                    img.CopyImage(original, true);
                    ConvertToDepth(img, from);
                    ASSERT_EQ(img.Bpp(), from);
                    ExpectZeroGaps(img);
                    ConvertToDepth(img, to);
                    ASSERT_EQ(img.Bpp(), to);
                    ASSERT_EQ(img.Height(), height);
                    ExpectZeroGaps(img);
                    ConvertToDepth(img, 24);
                    // The memcmp runs over SizeImage, so the row gaps must come back zero as well
                    // as the pixels.
                    ASSERT_EQ(std::memcmp(img.Bits, original.Bits, original.SizeImage()), 0);
                }
            }
        }
    }
}

TEST(DibConvert, PaletteRulesOfTheOtherPairs)
{
    const TPixel24 a = MakePixel24(10, 20, 30), b = MakePixel24(40, 50, 60),
                   c = MakePixel24(70, 80, 90);

    // To 1 bit: the first pixel is entry 0, the first other colour entry 1, and a
    // third colour becomes 0.
    for (int from : {24, 32}) {
        TDibImage img;
        img.Allocate(5, -1, 24);
        const TPixel24 row[5] = {a, b, c, a, b};
        std::memcpy(img.Rows24(0), row, sizeof(row));
        // To 24 this changes nothing; to 32 it checks that the rule holds from packed pixels too.
        ConvertToDepth(img, from);
        ConvertToDepth(img, 1);
        // a b c a b become 0 1 0 0 1, which packed from the high bit is 0100 1000.
        EXPECT_EQ(img.Rows8(0)[0], 0x48) << from;  // 0 1 0 0 1
        EXPECT_EQ(img.ReadPixel(0, 0), a);
        EXPECT_EQ(img.ReadPixel(0, 1), b);
    }
    TDibImage plainColour;
    plainColour.Allocate(9, 2, 24);
    FillPicture(plainColour, [&](int, int) { return c; });
    // A single colour fills entry 0, leaves every bit 0 across both bytes of the 9-wide rows, and
    // leaves entry 1's red at 0.
    ConvertToDepth(plainColour, 1);
    EXPECT_EQ(plainColour.ReadPixel(1, 8), c);
    EXPECT_EQ(plainColour.Rows8(0)[0] | plainColour.Rows8(0)[1], 0);
    EXPECT_EQ(plainColour.Colors[1].rgbRed, 0);

    // To 8 bits: the first 256 colours in scan order; later ones index 0, or 255
    // for 16-bit values.
    TDibImage many;
    many.Allocate(300, 1, 24);
    // The three channels make 300 different colours; pixel 255 takes the last index and pixel 256
    // finds the palette full.
    for (int x = 0; x < 300; ++x) many.Rows24(0)[x] = MakePixel24(uint8_t(x), uint8_t(x >> 8), 1);
    ConvertToDepth(many, 8);
    EXPECT_EQ(many.Rows8(0)[255], 255);
    EXPECT_EQ(many.Rows8(0)[256], 0);
    EXPECT_EQ(many.ReadPixel(0, 200), MakePixel24(200, 0, 1));
    TDibImage manyValues;
    manyValues.Allocate(300, 1, 16);
    // 0x1000 is 4<<10, red 4 and nothing else in 5-5-5, and becomes entry 0; the 0 at x 299 comes
    // after the palette is full.
    for (int x = 0; x < 300; ++x) manyValues.Rows16(0)[x] = uint16_t(x == 299 ? 0 : 0x1000 + x);
    ConvertToDepth(manyValues, 8);
    EXPECT_EQ(manyValues.Rows8(0)[1], 1);
    EXPECT_EQ(manyValues.Rows8(0)[256], 255);
    EXPECT_EQ(manyValues.Colors[0].rgbRed, (4 << 3) | 7);  // widened with ones

    // To 4 bits: the first 16 colours; later ones take the nearest entry. 16-bit
    // channels are widened by repeating their bits.
    TDibImage grey;
    grey.Allocate(20, 1, 24);
    // Greys 0, 10, ..., 190: the first 16, up to 150, take indices 0 to 15, and 190 then lands
    // nearest 150, entry 15.
    for (int x = 0; x < 20; ++x)
        grey.Rows24(0)[x] = MakePixel24(uint8_t(10 * x), uint8_t(10 * x), uint8_t(10 * x));
    ConvertToDepth(grey, 4);
    EXPECT_EQ(grey.ReadIndex(0, 15), 15);
    EXPECT_EQ(grey.ReadIndex(0, 19), 15);
    EXPECT_EQ(grey.ReadPixel(0, 3), MakePixel24(30, 30, 30));
    TDibImage sixteen;
    sixteen.Allocate(2, 1, 16);
    // Red 16 in 5-5-5 widens by repetition to 16<<3 | 16>>2 = 132.
    sixteen.Rows16(0)[1] = 16 << 10;
    ConvertToDepth(sixteen, 4);
    EXPECT_EQ(sixteen.ReadPixel(0, 0), MakePixel24(0, 0, 0));
    EXPECT_EQ(sixteen.ReadPixel(0, 1), MakePixel24(132, 0, 0));

    // Indices above what the smaller depth holds keep their low bits.
    TDibImage eight;
    eight.Allocate(3, 1, 8);
    eight.Rows8(0)[0] = 0x1F;
    eight.Rows8(0)[1] = 2;
    eight.Rows8(0)[2] = 3;
    // Entry i has red i, so a red value names the index it came from.
    for (int i = 0; i < 256; ++i) eight.Colors[i] = Entry(uint8_t(i), 0, 0);
    ConvertToDepth(eight, 4);
    // 0x1F keeps its low nibble F and pairs with 2 as 0xF2; 3 and the empty nibble give 0x30. Only
    // the first 16 entries survive.
    EXPECT_EQ(eight.Rows8(0)[0], 0xF2);
    EXPECT_EQ(eight.Rows8(0)[1], 0x30);
    EXPECT_EQ(eight.Colors[15].rgbRed, 15);
    EXPECT_EQ(eight.Colors[16].rgbRed, 0);
    // To 1 bit the nibbles F, 2 and 3 keep their low bits 1, 0 and 1.
    ConvertToDepth(eight, 1);
    EXPECT_EQ(eight.Rows8(0)[0], 0xA0);  // 1 0 1
    EXPECT_EQ(eight.Colors[1].rgbRed, 1);
    EXPECT_EQ(eight.Colors[2].rgbRed, 0);
}

TEST(DibConvert, PackedRulesOfTheOtherPairs)
{
    // 16 -> 32: 0 stays 0, any other value widened with ones.
    TDibImage sixteen;
    sixteen.Allocate(2, 1, 16);
    // 0x8000 has all three 5-5-5 channels zero but is not zero, so it is widened with ones to 7 in
    // each byte, while the true zero beside it stays 0.
    sixteen.Rows16(0)[1] = 0x8000;
    ConvertToDepth(sixteen, 32);
    EXPECT_EQ(sixteen.Rows32(0)[0], 0u);
    EXPECT_EQ(sixteen.Rows32(0)[1], 0x070707u);

    // 16 -> 1 makes no pixels.
    TDibImage noRule;
    noRule.Allocate(9, 1, 16);
    noRule.Rows16(0)[0] = 0x7FFF;
    // The white 0x7FFF at column 0 still leaves byte 0 empty.
    ConvertToDepth(noRule, 1);
    EXPECT_EQ(noRule.Rows8(0)[0], 0);

    // 32 -> 16 and 24 -> 16: channels cut to the destination's widths.
    TDibImage thirtyTwo;
    thirtyTwo.Allocate(1, 1, 32);
    // This is red 0xFF, green 0x00 and blue 0x08, with 0xAA above them ignored; cut to five bits
    // they are 31, 0 and 1.
    thirtyTwo.Rows32(0)[0] = 0xAAFF0008u;
    ConvertToDepth(thirtyTwo, 16);
    EXPECT_EQ(thirtyTwo.Rows16(0)[0], uint16_t((31 << 10) | 1));

    TDibImage source;
    source.Allocate(2, 1, 24);
    source.Rows24(0)[0] = MakePixel24(255, 130, 9);
    TDibImage rgb565;
    rgb565.AllocateEx(2, 1, 16, 5, 6, 5);
    ConvertPixels(source, rgb565);
    // 130 cut to six bits is 32, and 9 cut to five bits is 1.
    EXPECT_EQ(rgb565.Rows16(0)[0], uint16_t((31 << 11) | (32 << 5) | 1));

    // 24 -> 32: 8-8-8 copies the bytes and leaves the fourth zero; another layout
    // is packed.
    TDibImage plain;
    plain.Allocate(2, 1, 32);
    ConvertPixels(source, plain);
    EXPECT_EQ(plain.Rows32(0)[0], 0x00FF8209u);
    TDibImage tenBits;
    tenBits.AllocateEx(2, 1, 32, 10, 10, 10);
    ConvertPixels(source, tenBits);
    // Channels already 8 bits wide go into the wider fields unscaled.
    EXPECT_EQ(tenBits.Rows32(0)[0], (255u << 20) | (130u << 10) | 9u);

    // 1 and 4 -> 16 through whole-byte tables, with a partial last byte.
    TDibImage bits;
    bits.Allocate(11, 1, 1);
    bits.Colors[1] = Entry(255, 255, 255);
    bits.Rows8(0)[0] = 0x01;
    // 0x01 sets only column 7; 0xA0 is 1010 0000, and its first three bits give columns 8 to 10,
    // the rest lying past the width; white then maps to 0x7FFF.
    bits.Rows8(0)[1] = 0xA0;
    ConvertToDepth(bits, 16);
    const uint16_t w = 0x7FFF;
    const std::vector<uint16_t> row(bits.Rows16(0), bits.Rows16(0) + 11);
    EXPECT_EQ(row, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, w, w, 0, w}));
}

TEST(DibConvert, RefusedDepthsAndMismatchedImages)
{
    TDibImage img;
    img.Allocate(2, 2, 8);
    img.Rows8(1)[1] = 7;
    uint8_t* bits = img.Bits;
    // Depths outside the six supported ones throw and leave the storage and depth as they were.
    for (int bad : {0, 2, 12, 280, -24}) {
        EXPECT_THROW(ConvertToDepth(img, bad), EDibAllocError) << bad;
        EXPECT_EQ(img.Bits, bits);
        EXPECT_EQ(img.Bpp(), 8);
    }

    TDibImage other;
    other.Allocate(3, 2, 24);
    // Different widths are refused, while images of the same size and depth get the pixels copied
    // as they are.
    EXPECT_THROW(ConvertPixels(img, other), std::invalid_argument);
    TDibImage same;
    same.Allocate(2, 2, 8);
    ConvertPixels(img, same);
    EXPECT_EQ(same.Rows8(1)[1], 7);
    TDibImage wrongDepth;
    wrongDepth.Allocate(2, 2, 32);
    // Convert16To24 needs a 16-bit source and a 24-bit destination; an 8-bit source into a 32-bit
    // image is refused.
    EXPECT_THROW(Convert16To24(img, wrongDepth), std::invalid_argument);
}
