// TDibImage: layout of every depth, allocation rules, copying, pixel access, drawing.
#include "image/DibImage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TestUtil.h"

TEST(DibImage, RowLayoutPerDepth)
{
    struct Case {
        int32_t w;
        uint8_t bpp;
        int32_t bytesPerRow, gap;
    } cases[] = {
        {5, 24, 16, 1}, {641, 24, 1924, 1}, {9, 1, 4, 2}, {3, 4, 4, 2},
        {7, 16, 16, 2}, {10, 32, 40, 0},    {1, 8, 4, 3}, {8, 1, 4, 3},
    };
    for (const Case& c : cases) {
        TDibImage img;
        img.Allocate(c.w, 3, c.bpp);
        EXPECT_EQ(img.BytesPerRow, c.bytesPerRow) << c.w << "x" << int(c.bpp);
        EXPECT_EQ(img.Gap, c.gap) << c.w << "x" << int(c.bpp);
        EXPECT_EQ(img.SizeImage(), uint32_t(3 * c.bytesPerRow));
        EXPECT_EQ(img.Rows[1], img.Bits + c.bytesPerRow);
    }
}

TEST(DibImage, AllocateZeroFilledAndKeptWhenUnchanged)
{
    TDibImage img;
    img.Allocate(5, 3, 24);
    for (uint32_t i = 0; i < img.SizeImage(); ++i) ASSERT_EQ(img.Bits[i], 0);
    img.Rows24(0)[0] = MakePixel24(1, 2, 3);
    uint8_t* before = img.Bits;
    img.Allocate(5, 3, 24);
    EXPECT_EQ(img.Bits, before);
    EXPECT_EQ(img.Rows24(0)[0], MakePixel24(1, 2, 3));
    img.Allocate(5, -3, 24);  // the sign of the height is a change too
    EXPECT_EQ(img.Rows24(0)[0], MakePixel24(0, 0, 0));
}

TEST(DibImage, ChannelLayouts)
{
    TDibImage a;
    a.Allocate(4, 4, 16);
    EXPECT_EQ(a.Compression(), BI_RGB);
    EXPECT_EQ(a.RedMask(), 0x7C00u);
    EXPECT_EQ(a.GreenMask(), 0x03E0u);
    EXPECT_EQ(a.BlueMask(), 0x001Fu);

    TDibImage b;
    b.AllocateEx(4, 4, 16, 5, 6, 5);
    EXPECT_EQ(b.Compression(), BI_BITFIELDS);
    EXPECT_EQ(b.RedMask(), 0xF800u);
    EXPECT_EQ(b.GreenMask(), 0x07E0u);
    EXPECT_EQ(b.BlueMask(), 0x001Fu);
    EXPECT_EQ(b.GreenShl, 5);
    EXPECT_EQ(b.RedShl, 11);
    EXPECT_EQ(b.GreenShr, 2);
    EXPECT_EQ(b.RedShr, 3);

    TDibImage c;
    c.Allocate(10, 10, 32);
    EXPECT_EQ(c.Compression(), BI_RGB);
    EXPECT_EQ(c.RedMask(), 0xFF0000u);
    EXPECT_EQ(c.GreenMask(), 0xFF00u);
    EXPECT_EQ(c.BlueMask(), 0xFFu);
    EXPECT_EQ(c.RedBits, 8);
}

TEST(DibImage, RowOrderFollowsHeightSign)
{
    TDibImage up, down;
    up.Allocate(4, 3, 24);
    down.Allocate(4, -3, 24);
    EXPECT_EQ(down.Height(), -3);
    EXPECT_EQ(down.AbsHeight, 3);
    // DrawToDevice puts the top line at the top either way: row 0 of the top-down
    // image is the top line, row 0 of the bottom-up image the bottom line.
    down.Rows24(0)[0] = MakePixel24(9, 9, 9);
    TDibImage target;
    target.Allocate(4, 3, 24);
    down.DrawToDevice(target.DC.get(), 0, 0);
    EXPECT_EQ(target.Rows24(2)[0], MakePixel24(9, 9, 9));
}

TEST(DibImage, EmptyAndRefusedSizes)
{
    TDibImage img;
    EXPECT_NO_THROW(img.Allocate(7, 0, 24));
    EXPECT_EQ(img.Bits, nullptr);
    EXPECT_NO_THROW(img.Allocate(0, 7, 24));
    EXPECT_EQ(img.Bits, nullptr);

    // Sizes that overflow 32 bits or exceed the pixel-memory limit are refused
    // without allocating, and leave an empty image behind.
    img.Allocate(4, 4, 24);
    EXPECT_THROW(img.Allocate(70000, 70000, 32), EDibAllocError);
    EXPECT_EQ(img.Bits, nullptr);
    EXPECT_TRUE(img.Rows.empty());
    EXPECT_THROW(img.Allocate(0x7FFFFFFF, 0x7FFFFFFF, 24), EDibAllocError);
    EXPECT_THROW(img.Allocate(-1, 4, 24), EDibAllocError);
    EXPECT_THROW(img.Allocate(4, 4, 12), EDibAllocError);
    EXPECT_THROW(img.Allocate(0, 0x7FFFFFFF, 24), EDibAllocError);  // row table alone
}

TEST(DibImage, ExpandChannelAndMaskWidth)
{
    EXPECT_EQ(TDibImage::ExpandChannel(31, 5), 255);
    EXPECT_EQ(TDibImage::ExpandChannel(16, 5), 132);
    EXPECT_EQ(TDibImage::ExpandChannel(32, 6), 130);
    EXPECT_EQ(TDibImage::ExpandChannel(1, 1), 255);
    EXPECT_EQ(TDibImage::ExpandChannel(2, 2), 0xAA);
    EXPECT_EQ(TDibImage::ExpandChannel(5, 3), 0xB6);
    for (uint8_t w = 0; w <= 9; ++w) EXPECT_EQ(TDibImage::ExpandChannel(0, w), 0);
    EXPECT_EQ(TDibImage::MaskWidth(0), 0);
    EXPECT_EQ(TDibImage::MaskWidth(0xF800), 5);
    EXPECT_EQ(TDibImage::MaskWidth(0x07E0), 6);
    EXPECT_EQ(TDibImage::MaskWidth(0xFFFFFFFF), 32);
    EXPECT_EQ(TDibImage::MaskWidth(0x0900), 4);  // lowest to highest set bit
}

TEST(DibImage, NearestColorPrefersLowerIndex)
{
    TRgbQuad colors[4] = {{0, 0, 10, 0}, {0, 0, 30, 0}, {0, 0, 20, 0}, {255, 255, 255, 0}};
    EXPECT_EQ(TDibImage::NearestColor(colors, 3, MakePixel24(20, 0, 0)), 2);
    EXPECT_EQ(TDibImage::NearestColor(colors, 1, MakePixel24(20, 0, 0)), 0);  // tie: lower
    TRgbQuad white[2] = {{255, 255, 255, 0}, {255, 255, 255, 0}};
    EXPECT_EQ(TDibImage::NearestColor(white, 1, MakePixel24(0, 0, 0)), 0);  // 765 everywhere
}

TEST(DibImage, PixelAccessEveryDepth)
{
    // 1 bit: column 0 is the most significant bit of the first byte.
    TDibImage one;
    one.Allocate(10, 1, 1);
    one.Colors[1] = TRgbQuad{255, 255, 255, 0};
    one.WriteIndex(0, 0, 1);
    one.WriteIndex(0, 9, 3);  // masked to one bit
    EXPECT_EQ(one.Bits[0], 0x80);
    EXPECT_EQ(one.Bits[1], 0x40);
    EXPECT_EQ(one.ReadPixel(0, 9), MakePixel24(255, 255, 255));
    one.WritePixel(0, 0, MakePixel24(10, 10, 10));  // nearest is black
    EXPECT_EQ(one.ReadIndex(0, 0), 0);

    // 4 bits: column 0 is the high nibble, the other nibble is kept.
    TDibImage four;
    four.Allocate(3, 1, 4);
    four.WriteIndex(0, 0, 0x1F);
    four.WriteIndex(0, 1, 2);
    EXPECT_EQ(four.Bits[0], 0xF2);
    EXPECT_EQ(four.ReadIndex(0, 0), 0xF);

    // 16 bits 5-6-5 by bit replication on read, truncation on write.
    TDibImage sixteen;
    sixteen.AllocateEx(2, 1, 16, 5, 6, 5);
    sixteen.WritePixel(0, 1, MakePixel24(255, 128, 8));
    EXPECT_EQ(sixteen.Rows16(0)[1], uint16_t((31 << 11) | (32 << 5) | 1));
    EXPECT_EQ(sixteen.ReadPixel(0, 1), MakePixel24(255, 130, 8));

    // 32 bits without bit fields: the fourth byte keeps its value.
    TDibImage thirtyTwo;
    thirtyTwo.Allocate(1, 1, 32);
    thirtyTwo.Bits[3] = 0x5A;
    thirtyTwo.WritePixel(0, 0, MakePixel24(1, 2, 3));
    EXPECT_EQ(thirtyTwo.Bits[0], 3);
    EXPECT_EQ(thirtyTwo.Bits[2], 1);
    EXPECT_EQ(thirtyTwo.Bits[3], 0x5A);

    // Hostile channel widths (32 bits each) read and write without wild shifts.
    TDibImage wide;
    wide.AllocateEx(1, 1, 32, 32, 32, 32);
    wide.WritePixel(0, 0, MakePixel24(1, 2, 3));
    (void)wide.ReadPixel(0, 0);
}

TEST(DibImage, CopyImageAndTakeOver)
{
    TDibImage src;
    src.Allocate(3, -2, 8);
    src.Colors[5] = TRgbQuad{1, 2, 3, 0};
    src.Rows8(1)[2] = 5;
    TDibImage copy;
    copy.CopyImage(src, true);
    EXPECT_EQ(copy.Height(), -2);
    EXPECT_EQ(copy.Bpp(), 8);
    EXPECT_EQ(std::memcmp(copy.Bits, src.Bits, src.SizeImage()), 0);
    EXPECT_EQ(copy.ReadPixel(1, 2), MakePixel24(3, 2, 1));

    auto donor = std::make_unique<TDibImage>();
    donor->Allocate(2, 2, 24);
    donor->Rows24(1)[1] = MakePixel24(7, 8, 9);
    uint8_t* donorBits = donor->Bits;
    TDibImage taker;
    taker.Allocate(9, 9, 8);
    taker.TakeOver(std::move(donor));
    EXPECT_EQ(taker.Bits, donorBits);
    EXPECT_EQ(taker.Width(), 2);
    EXPECT_EQ(taker.Colors, taker.Info.bmiColors);
    EXPECT_EQ(taker.Rows24(1)[1], MakePixel24(7, 8, 9));
    ASSERT_TRUE(taker.DC);
    EXPECT_EQ(taker.DC->Image, &taker);
}

TEST(DibImage, DrawToDeviceClipsAndKeepsTheRest)
{
    TDibImage canvas;
    canvas.Allocate(4, 3, 24);
    FillPicture(canvas, [](int, int) { return MakePixel24(255, 255, 255); });
    TDibImage pic;
    pic.Allocate(3, 2, 24);
    FillPicture(pic, [](int x, int y) { return MakePixel24(uint8_t(x), uint8_t(y), 0); });

    pic.DrawToDevice(canvas.DC.get(), 2, 2);  // only pic's top-left 2x1 lands
    EXPECT_EQ(PictureAt(canvas, 2, 2), MakePixel24(0, 0, 0));
    EXPECT_EQ(PictureAt(canvas, 3, 2), MakePixel24(1, 0, 0));
    EXPECT_EQ(PictureAt(canvas, 1, 2), MakePixel24(255, 255, 255));
    EXPECT_EQ(PictureAt(canvas, 2, 1), MakePixel24(255, 255, 255));

    pic.DrawToDevice(canvas.DC.get(), -1, -1);
    EXPECT_EQ(PictureAt(canvas, 0, 0), MakePixel24(1, 1, 0));
    EXPECT_EQ(PictureAt(canvas, 1, 0), MakePixel24(2, 1, 0));
    EXPECT_EQ(PictureAt(canvas, 2, 0), MakePixel24(255, 255, 255));

    // A different depth goes through the pixel path with its own palette.
    TDibImage pal;
    pal.Allocate(1, 1, 8);
    pal.Colors[0] = TRgbQuad{30, 20, 10, 0};
    pal.DrawToDevice(canvas.DC.get(), 3, 0);
    EXPECT_EQ(PictureAt(canvas, 3, 0), MakePixel24(10, 20, 30));
}
