// LoadBmpFile: headers of every kind, palettes and bit fields, plain and run-length
// pixel data, refused and hostile files, and a cross-check against Pillow.
#include "codec/BmpReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BmpWriter.h"
#include "TestUtil.h"
#include "image/DibConvert.h"
#include "image/DibImage.h"
#include "io/FileSystem.h"

namespace {

std::unique_ptr<TDibImage> LoadFromFile(const std::vector<uint8_t>& bytes)
{
    TTempDir dir;
    WriteBytes(dir / "logo.bmp", bytes);
    auto image = std::make_unique<TDibImage>();
    LoadBmpFile(*image, dir / "logo.bmp");
    return image;
}

std::unique_ptr<TDibImage> Load(const TBmpFile& file)
{
    return LoadFromFile(file.Bytes());
}

// The indices of one memory row of a 1-, 4- or 8-bit image.
std::vector<int> IndexRow(const TDibImage& image, int32_t row)
{
    std::vector<int> out;
    for (int32_t x = 0; x < image.Width(); ++x) out.push_back(image.ReadIndex(row, x));
    return out;
}

TBmpFile RleFile(uint32_t compression, int32_t width, int32_t height, std::vector<uint8_t> codes)
{
    TBmpFile f;
    f.Width = width;
    f.Height = height;
    f.Bpp = compression == BI_RLE8 ? 8 : 4;
    f.Compression = compression;
    f.Palette = BmpTestPalette(f.Bpp == 8 ? 256 : 16);
    f.Pixels = std::move(codes);
    return f;
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(BmpReader, PlainRowsGoInUnchangedWithTheFileRowOrder)
{
    for (int32_t height : {2, -2}) {
        TBmpFile f;
        f.Width = 3;
        f.Height = height;
        f.Pixels =
            BmpRows(3, 2, 24, [](int x, int y) { return 0x010203 * (x + 1) + 0x404040 * y; });
        auto img = Load(f);
        EXPECT_EQ(img->Width(), 3);
        EXPECT_EQ(img->Height(), height);
        EXPECT_EQ(img->Bpp(), 24);
        EXPECT_EQ(img->BytesPerRow, 12);
        EXPECT_EQ(img->Gap, 3);
        // The file's first row is memory row 0: the bottom line when bottom-up,
        // the top line when top-down.
        EXPECT_EQ(std::memcmp(img->Bits, f.Pixels.data(), f.Pixels.size()), 0);
        EXPECT_EQ(img->Rows24(0)[1], MakePixel24(0x02, 0x04, 0x06));
        EXPECT_EQ(img->Rows24(1)[0], MakePixel24(0x41, 0x42, 0x43));
    }
}

TEST(BmpReader, PaletteIsTakenWhole)
{
    // Colours-used 16: the 256 entries still come from the 1024 bytes after the
    // header, here the 16 real entries followed by the pixel bytes.
    TBmpFile f;
    f.Width = 4;
    f.Height = 300;
    f.Bpp = 8;
    f.ColorsUsed = 16;
    f.Palette = BmpTestPalette(16);
    f.Pixels = BmpRows(4, 300, 8, [](int x, int y) { return (x + 5 * y) & 0xFF; });
    auto img = Load(f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(&img->Colors[i], &f.Palette[size_t(i)], 3), 0) << i;
    EXPECT_EQ(std::memcmp(&img->Colors[16], f.Pixels.data(), 1024 - 64), 0);
    EXPECT_EQ(std::memcmp(img->Bits, f.Pixels.data(), f.Pixels.size()), 0);

    // 1 bit: entries 0 and 1, pixel bytes unchanged.
    TBmpFile one;
    one.Width = 10;
    one.Height = 2;
    one.Bpp = 1;
    one.Palette = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    one.Pixels = {0xB0, 0x40, 0, 0, 0x12, 0x34, 0, 0};
    auto bits = Load(one);
    EXPECT_EQ(bits->Bpp(), 1);
    EXPECT_EQ(bits->ReadPixel(0, 0), MakePixel24(60, 50, 40));
    EXPECT_EQ(bits->ReadPixel(0, 1), MakePixel24(30, 20, 10));
    EXPECT_EQ(std::memcmp(bits->Bits, one.Pixels.data(), 8), 0);
}

TEST(BmpReader, BitFieldsGiveChannelWidths)
{
    // Masks already in the image's own layout (blue lowest, at most 8 bits a
    // channel) keep the file's pixel bytes exactly, bits outside the masks too;
    // any other arrangement is moved into that layout, blue lowest.
    struct Case {
        uint32_t headerSize;
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint8_t red, green, blue;
        bool keepsBytes;
    } cases[] = {
        {40, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 5, 6, 5, true},
        {40, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 5, 5, 5, true},
        {40, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, 4, 4, 4, true},
        {40, 16, BI_RGB, {}, 5, 5, 5, true},
        {40, 32, BI_RGB, {}, 8, 8, 8, true},
        {40, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 8, 8, 8, true},
        // No masks at all: the plain layout, bytes as they are.
        {40, 32, BI_BITFIELDS, {0, 0, 0}, 8, 8, 8, true},
        // Red lowest: the widths are taken, the pixels moved.
        {40, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, 8, 8, 8, false},
        // The longer headers keep their masks inside the header.
        {108, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 5, 6, 5, true},
        {124, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 5, 5, 5, true},
        {124, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 8, 8, 8, true},
        // Ten bits a channel: capped at 8, so the pixels move.
        {124, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}, 8, 8, 8, false},
    };
    for (const Case& c : cases) {
        const bool masked = c.compression == BI_BITFIELDS && c.masks[0] != 0;
        SCOPED_TRACE(std::to_string(c.headerSize) + "/" + std::to_string(c.bpp) + "/" +
                     std::to_string(masked ? c.masks[0] : 0));
        TBmpFile f;
        f.HeaderSize = c.headerSize;
        f.Width = 3;
        f.Height = 2;
        f.Bpp = c.bpp;
        f.Compression = c.compression;
        f.Masks = c.masks;
        f.Pixels =
            BmpRows(3, 2, c.bpp, [](int x, int y) { return 0x1234567u * uint32_t(x + 3 * y + 1); });
        auto img = Load(f);
        EXPECT_EQ(img->RedBits, c.red);
        EXPECT_EQ(img->GreenBits, c.green);
        EXPECT_EQ(img->BlueBits, c.blue);
        EXPECT_EQ(img->Compression(), masked ? BI_BITFIELDS : BI_RGB);
        EXPECT_EQ(img->BlueMask(), (1u << c.blue) - 1);
        EXPECT_EQ(std::memcmp(img->Bits, f.Pixels.data(), f.Pixels.size()) == 0, c.keepsBytes);
    }
}

TEST(BmpReader, BitFieldChannelsAreTakenWhereTheirMasksPutThem)
{
    // One pixel each; the colour (0xRRGGBB) is what the logo gets after the
    // conversion to 24 bits, which fills the freed low bits of a channel under 8
    // bits with ones.
    struct Case {
        const char* what;
        uint32_t headerSize;
        uint16_t bpp;
        std::vector<uint32_t> masks;
        uint32_t pixel, rgb;
    } cases[] = {
        {"8-8-8 red lowest", 40, 32, {0xFF, 0xFF00, 0xFF0000}, 0xEE332211, 0x112233},
        {"8-8-8 with a gap", 40, 32, {0xFF000000, 0x00000FF0, 0x00FF0000}, 0x12345678, 0x126734},
        {"8-8-8-8 alpha lowest",
         124,
         32,
         {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
         0x112233EE,
         0x112233},
        // Channels wider than 8 bits keep their top 8: 0x5A7 of 11 bits gives 0xB4.
        {"11-11-10", 40, 32, {0xFFE00000, 0x001FFC00, 0x3FF}, 0xB4E3CEC9, 0xB41EB2},
        {"10-10-10", 124, 32, {0x3FF00000, 0xFFC00, 0x3FF}, 0x3FF80003, 0xFF8000},
        {"16-16-0", 40, 32, {0xFFFF0000, 0xFFFF, 0}, 0xABCD1234, 0xAB12FF},
        // Bits outside the masks count for nothing. 1 of 2 bits gives 0x7F.
        {"2-3-1", 40, 16, {0x30, 0x0E, 0x01}, 0xFFDC, 0x7FDF7F},
        {"2-3-1 top aligned", 40, 16, {0xC000, 0x3800, 0x0400}, 0x9BFF, 0xBF7F7F},
        {"5-6-5 red lowest", 40, 16, {0x001F, 0x07E0, 0xF800}, 0xED03, 0x1FA3EF},
        {"all three from the low byte", 40, 32, {0xFF, 0xFF, 0xFF}, 0x00AABB5A, 0x5A5A5A},
        // Three 8-bit channels in 16 bits: red would go above bit 15, and is lost.
        {"16-bit overlapping", 40, 16, {0x00FF, 0x00FF, 0xFF00}, 0x8040, 0x004080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBmpFile f;
        f.HeaderSize = c.headerSize;
        f.Width = 2;
        f.Height = -1;
        f.Bpp = c.bpp;
        f.Compression = BI_BITFIELDS;
        f.Masks = c.masks;
        f.Pixels = BmpRows(2, 1, c.bpp, [&c](int x, int) { return x == 0 ? c.pixel : 0u; });
        auto img = Load(f);
        ConvertToDepth(*img, 24);
        const TPixel24 p = img->Rows24(0)[0];
        EXPECT_EQ(uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue, c.rgb);
    }
}

TEST(BmpReader, LongerHeadersKeepThePaletteAfterTheHeader)
{
    for (uint32_t headerSize : {108u, 124u}) {
        TBmpFile f;
        f.HeaderSize = headerSize;
        f.Width = 5;
        f.Height = -3;
        f.Bpp = 4;
        f.Palette = BmpTestPalette(16);
        f.Pixels = BmpRows(5, 3, 4, [](int x, int y) { return x + y; });
        auto img = Load(f);
        EXPECT_EQ(img->Height(), -3);
        EXPECT_EQ(img->Bpp(), 4);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(std::memcmp(&img->Colors[i], &f.Palette[size_t(i)], 3), 0)
                << headerSize << " " << i;
        EXPECT_EQ(IndexRow(*img, 2), (std::vector<int>{2, 3, 4, 5, 6}));
    }
}

TEST(BmpReader, CoreHeader)
{
    TBmpFile f;
    f.HeaderSize = 12;
    f.Width = 3;
    f.Height = 2;
    f.Bpp = 4;
    f.Palette = BmpTestPalette(16);
    f.Pixels = BmpRows(3, 2, 4, [](int x, int y) { return 15 - x - y; });
    auto img = Load(f);
    EXPECT_EQ(img->Width(), 3);
    EXPECT_EQ(img->Height(), 2);
    EXPECT_EQ(img->Compression(), BI_RGB);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(&img->Colors[i], &f.Palette[size_t(i)], 3), 0) << i;
    // Three-byte entries: the reserved byte is 0 and entries past 2^bits are 0.
    EXPECT_EQ(img->Colors[3].rgbReserved, 0);
    EXPECT_EQ(img->Colors[16].rgbRed, 0);
    EXPECT_EQ(IndexRow(*img, 1), (std::vector<int>{14, 13, 12}));

    // The 16-bit height is unsigned: never top-down.
    TBmpFile tall;
    tall.HeaderSize = 12;
    tall.Width = 1;
    tall.Height = 0x8001;
    tall.Bpp = 24;
    auto up = Load(tall);
    EXPECT_EQ(up->Height(), 0x8001);
}

TEST(BmpReader, Rle8)
{
    // Run, absolute run of 3 with its pad byte, end of line, end of bitmap.
    auto img = Load(RleFile(BI_RLE8, 8, 2, {3, 5, 0, 3, 1, 2, 3, 9, 0, 0, 0, 1}));
    EXPECT_EQ(IndexRow(*img, 0), (std::vector<int>{5, 5, 5, 1, 2, 3, 0, 0}));
    EXPECT_EQ(IndexRow(*img, 1), (std::vector<int>(8, 0)));

    struct Case {
        const char* what;
        std::vector<uint8_t> codes;
        std::vector<int> row0, row1;
    } cases[] = {
        {"run cut at the width", {2, 1, 9, 7, 0, 0, 1, 4}, {1, 1, 7, 7}, {4, 0, 0, 0}},
        {"absolute run cut at the width",
         {0, 3, 1, 2, 3, 0, 0, 5, 5, 6, 7, 8, 9, 0},
         {1, 2, 3, 5},
         {0, 0, 0, 0}},
        {"delta inside", {0, 2, 1, 1, 2, 6}, {0, 0, 0, 0}, {0, 6, 6, 0}},
        {"delta beyond the last row ends", {1, 1, 0, 2, 0, 2, 1, 7}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {"delta beyond the width sets nothing",
         {0, 2, 200, 0, 3, 9, 0, 0, 1, 2},
         {0, 0, 0, 0},
         {2, 0, 0, 0}},
        {"end of data ends", {1, 3, 0}, {3, 0, 0, 0}, {0, 0, 0, 0}},
        {"absolute run cut by the end of data sets nothing",
         {1, 3, 0, 4, 1, 2, 3},
         {3, 0, 0, 0},
         {0, 0, 0, 0}},
        {"odd absolute run without its pad byte", {0, 3, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"delta cut by the end of data", {1, 3, 0, 2, 1}, {3, 0, 0, 0}, {0, 0, 0, 0}},
        {"long rows of end-of-line codes", {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto small = Load(RleFile(BI_RLE8, 4, 2, c.codes));
        EXPECT_EQ(IndexRow(*small, 0), c.row0);
        EXPECT_EQ(IndexRow(*small, 1), c.row1);
    }
}

TEST(BmpReader, Rle4)
{
    struct Case {
        const char* what;
        int32_t width;
        std::vector<uint8_t> codes;
        std::vector<int> row0;
    } cases[] = {
        {"run from column 0", 8, {5, 0x12}, {1, 2, 1, 2, 1, 0, 0, 0}},
        {"run from column 1", 8, {0, 2, 1, 0, 5, 0x12}, {0, 1, 2, 1, 2, 1, 0, 0}},
        {"run cut at the width", 3, {7, 0x9A, 2, 0x33}, {9, 10, 9}},
        // Five pixels in two 16-bit words: all eight nibbles are stored, and the
        // next code goes on at column 5, over the padding.
        {"absolute run stores its padding",
         10,
         {0, 5, 0x12, 0x34, 0x50, 0x00, 1, 0x70},
         {1, 2, 3, 4, 5, 7, 0, 0, 0, 0}},
        {"absolute run padding cut at the width",
         6,
         {0, 5, 0x12, 0x34, 0x56, 0x78},
         {1, 2, 3, 4, 5, 6}},
        {"absolute run from an odd column",
         8,
         {1, 0xF0, 0, 3, 0xAB, 0xC0},
         {15, 10, 11, 12, 0, 0, 0, 0}},
        {"absolute run cut by the end of data",
         8,
         {2, 0x11, 0, 5, 0x12, 0x34, 0x50},
         {1, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = Load(RleFile(BI_RLE4, c.width, 2, c.codes));
        EXPECT_EQ(IndexRow(*img, 0), c.row0);
        EXPECT_EQ(IndexRow(*img, 1), std::vector<int>(size_t(c.width), 0));
    }
}

TEST(BmpReader, RunLengthDataEndsAtTheFileSizeField)
{
    // The field before the last code: that code is not read.
    TBmpFile f = RleFile(BI_RLE8, 4, 1, {1, 1, 1, 2});
    std::vector<uint8_t> bytes = f.Bytes();
    Put32(bytes, 2, uint32_t(bytes.size() - 2));
    EXPECT_EQ(IndexRow(*LoadFromFile(bytes), 0), (std::vector<int>{1, 0, 0, 0}));

    // A field beyond the end of the file: read up to the end.
    Put32(bytes, 2, 0xFFFFFFF0u);
    EXPECT_EQ(IndexRow(*LoadFromFile(bytes), 0), (std::vector<int>{1, 2, 0, 0}));

    // A field equal to the offset: no data, no pixel, no error.
    Put32(bytes, 2, uint32_t(bytes.size() - 4));
    EXPECT_EQ(IndexRow(*LoadFromFile(bytes), 0), (std::vector<int>{0, 0, 0, 0}));

    // A pixel offset beyond the end of the file: nothing to decode.
    Put32(bytes, 2, 0xFFFFFFFFu);
    Put32(bytes, 10, 0xFFFFFFF0u);
    EXPECT_EQ(IndexRow(*LoadFromFile(bytes), 0), (std::vector<int>{0, 0, 0, 0}));
}

TEST(BmpReader, RefusedFiles)
{
    auto withHeader = [](auto change) {
        TBmpFile f;
        f.Width = 4;
        f.Height = 2;
        f.Bpp = 8;
        f.Palette = BmpTestPalette(256);
        f.Pixels = BmpRows(4, 2, 8, [](int x, int) { return x; });
        change(f);
        return f.Bytes();
    };
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const std::vector<uint8_t> plain = withHeader([](TBmpFile&) {});
    const std::vector<uint8_t> core = withHeader([](TBmpFile& f) { f.HeaderSize = 12; });
    const std::vector<uint8_t> v5 = withHeader([](TBmpFile& f) { f.HeaderSize = 124; });

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"empty file", {}, "BMP file too short for its headers (0 of 18 bytes)"},
        {"file header only", cut(plain, 14), "BMP file too short for its headers (14 of 18 bytes)"},
        {"40 bytes", cut(plain, 40), "BMP file too short for its headers (40 of 54 bytes)"},
        {"cut V5 header", cut(v5, 100), "BMP file too short for its headers (100 of 138 bytes)"},
        {"cut core header", cut(core, 25), "BMP file too short for its headers (25 of 26 bytes)"},
        {"cut core colour table", cut(core, 26 + 3 * 255),
         "BMP file too short for its headers (791 of 794 bytes)"},
        {"header size 56", withHeader([](TBmpFile& f) { f.HeaderSize = 56; }),
         "Unsupported BMP header size 56"},
        {"header size 64", withHeader([](TBmpFile& f) { f.HeaderSize = 64; }),
         "Unsupported BMP header size 64"},
        {"header size 0", withHeader([](TBmpFile& f) { f.HeaderSize = 0; }),
         "Unsupported BMP header size 0"},
        {"bit count 2", withHeader([](TBmpFile& f) { f.Bpp = 2; }), "Unsupported BMP bit count 2"},
        {"bit count 0", withHeader([](TBmpFile& f) { f.Bpp = 0; }), "Unsupported BMP bit count 0"},
        {"bit count 280", withHeader([](TBmpFile& f) { f.Bpp = 280; }),
         "Unsupported BMP bit count 280"},
        {"core bit count 9", withHeader([](TBmpFile& f) { f.HeaderSize = 12, f.Bpp = 9; }),
         "Unsupported BMP bit count 9"},
        {"compression 4", withHeader([](TBmpFile& f) { f.Compression = 4; }),
         "Unsupported BMP compression 4"},
        {"compression 6", withHeader([](TBmpFile& f) { f.Compression = 6; }),
         "Unsupported BMP compression 6"},
        {"8-bit run-length on 4 bits",
         withHeader([](TBmpFile& f) { f.Bpp = 4, f.Compression = BI_RLE8; }),
         "BMP run-length compression 1 needs 8 bits per pixel, not 4"},
        {"4-bit run-length on 8 bits", withHeader([](TBmpFile& f) { f.Compression = BI_RLE4; }),
         "BMP run-length compression 2 needs 4 bits per pixel, not 8"},
        {"run-length on 24 bits",
         withHeader([](TBmpFile& f) { f.Bpp = 24, f.Compression = BI_RLE8; }),
         "BMP run-length compression 1 needs 8 bits per pixel, not 24"},
        {"run-length top-down",
         withHeader([](TBmpFile& f) { f.Height = -2, f.Compression = BI_RLE8; }),
         "BMP run-length data in a top-down file"},
        {"run-length size field below the offset",
         withHeader([](TBmpFile& f) { f.Compression = BI_RLE8, f.FileSizeField = 100; }),
         "BMP run-length data ends (100) before the pixel offset (1078)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            LoadFromFile(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EBmpError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(BmpReader, HostileSizesFailCleanlyOrLoadWhatIsThere)
{
    auto file = [](int32_t width, int32_t height, uint16_t bpp) {
        TBmpFile f;
        f.Width = width;
        f.Height = height;
        f.Bpp = bpp;
        f.Pixels.assign(64, 0xAB);
        return f;
    };
    // Sizes the image refuses: negative width, |INT32_MIN| rows, more memory than allowed.
    EXPECT_THROW(Load(file(-1, 4, 24)), EDibAllocError);
    EXPECT_THROW(Load(file(4, INT32_MIN, 24)), EDibAllocError);
    EXPECT_THROW(Load(file(0, INT32_MIN, 8)), EDibAllocError);
    EXPECT_THROW(Load(file(INT32_MAX, INT32_MAX, 32)), EDibAllocError);
    EXPECT_THROW(Load(file(200000, -200000, 1)), EDibAllocError);

    // Pixel data shorter than the image: the rest stays zero.
    auto shortData = Load(file(8, 4, 24));
    EXPECT_EQ(shortData->Bits[63], 0xAB);
    EXPECT_EQ(shortData->Bits[64], 0);
    EXPECT_EQ(shortData->Bits[shortData->SizeImage() - 1], 0);

    // Empty images.
    EXPECT_EQ(Load(file(0, 5, 24))->Bits, nullptr);
    EXPECT_EQ(Load(file(5, 0, 24))->Bits, nullptr);
    EXPECT_EQ(Load(RleFile(BI_RLE8, 0, 3, {5, 1, 0, 3, 1, 2, 3, 0}))->Width(), 0);

    // A pixel offset at or beyond the end of the file reads nothing.
    for (uint32_t offset : {118u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes = file(4, 4, 8).Bytes();
        Put32(bytes, 10, offset);
        auto img = LoadFromFile(bytes);
        for (uint32_t i = 0; i < img->SizeImage(); ++i) ASSERT_EQ(img->Bits[i], 0) << offset;
    }
    // A pixel offset of 0 takes the file's own headers as pixels.
    std::vector<uint8_t> bytes = file(4, 1, 24).Bytes();
    Put32(bytes, 10, 0);
    EXPECT_EQ(LoadFromFile(bytes)->Bits[0], 'B');
}

TEST(BmpReader, AnyTypeBytesAndMissingFiles)
{
    TBmpFile f;
    f.Width = 2;
    f.Height = 1;
    f.Pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    std::vector<uint8_t> bytes = f.Bytes();
    bytes[0] = 'X';
    bytes[1] = 'Y';
    EXPECT_EQ(LoadFromFile(bytes)->Rows24(0)[1], MakePixel24(6, 5, 4));

    TDibImage img;
    try {
        LoadBmpFile(img, "/nonexistent/logo.bmp");
        ADD_FAILURE() << "loaded";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file /nonexistent/logo.bmp");
    }
}

// ---- cross-check against Pillow ----

namespace {

// A Python that has Pillow, or empty.
std::string PythonWithPillow()
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (RunCommand(std::string(python) + " -c 'import PIL' >/dev/null 2>&1") == 0)
            return python;
    }
    return std::string();
}

// Fixtures of every depth, header and compression that Pillow reads the same way,
// with the largest channel difference allowed: 0 where both widen alike; for
// 16 bits this reader fills the freed bits with ones (0 -> 7) where Pillow scales
// (0 -> 0), so they may differ by up to 7 in a 5-bit channel.
struct TPillowCase {
    std::string name;
    TBmpFile file;
    int tolerance;
};

std::vector<TPillowCase> PillowCases()
{
    std::vector<TPillowCase> cases;
    auto add = [&cases](std::string name, uint32_t headerSize, int32_t width, int32_t height,
                        uint16_t bpp, uint32_t compression, std::vector<uint32_t> masks,
                        int tolerance) {
        TBmpFile f;
        f.HeaderSize = headerSize;
        f.Width = width;
        f.Height = height;
        f.Bpp = bpp;
        f.Compression = compression;
        f.Masks = std::move(masks);
        if (bpp <= 8) f.Palette = BmpTestPalette(1 << bpp);
        const int32_t rows = height < 0 ? -height : height;
        f.Pixels = BmpRows(width, rows, bpp, [](int x, int y) {
            uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
            return v ^ (v >> 13);
        });
        cases.push_back(TPillowCase{std::move(name), std::move(f), tolerance});
    };
    add("1-bit", 40, 13, 5, 1, BI_RGB, {}, 0);
    add("4-bit", 40, 11, 4, 4, BI_RGB, {}, 0);
    add("8-bit", 40, 9, 3, 8, BI_RGB, {}, 0);
    add("8-bit top-down", 40, 9, -3, 8, BI_RGB, {}, 0);
    add("24-bit", 40, 7, 3, 24, BI_RGB, {}, 0);
    add("24-bit top-down", 40, 5, -4, 24, BI_RGB, {}, 0);
    add("32-bit", 40, 6, 3, 32, BI_RGB, {}, 0);
    add("32-bit bit fields", 40, 6, 3, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0);
    add("16-bit 5-5-5", 40, 7, 3, 16, BI_RGB, {}, 7);
    add("16-bit 5-6-5", 40, 7, -3, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 7);
    add("core 1-bit", 12, 17, 2, 1, BI_RGB, {}, 0);
    add("core 8-bit", 12, 5, 3, 8, BI_RGB, {}, 0);
    add("core 24-bit", 12, 5, 3, 24, BI_RGB, {}, 0);
    add("V4 8-bit", 108, 6, 4, 8, BI_RGB, {}, 0);
    add("V5 4-bit", 124, 6, -4, 4, BI_RGB, {}, 0);
    add("V5 16-bit 5-6-5", 124, 6, 4, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 7);
    add("V5 32-bit bit fields", 124, 6, 4, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0);
    // The other arrangements Pillow knows: red lowest, and red highest, with an
    // alpha mask or an unused byte.
    add("V5 32-bit red lowest, alpha", 124, 6, -4, 32, BI_BITFIELDS,
        {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0);
    add("V5 32-bit red highest, alpha", 124, 5, 3, 32, BI_BITFIELDS,
        {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0);
    add("32-bit red highest", 40, 5, 3, 32, BI_BITFIELDS, {0xFF000000, 0xFF0000, 0xFF00}, 0);

    // Run-length files whose codes both readers frame alike: runs, even absolute
    // runs (multiples of four pixels for 4 bits), end of line, end of bitmap.
    TBmpFile rle8 = RleFile(BI_RLE8, 10, 3, {4,  7,   0, 6, 1, 2, 3, 4,   5, 6, 0, 0,    // row 0
                                             10, 200, 0, 0,                              // row 1
                                             0,  4,   9, 8, 7, 6, 3, 250, 0, 0, 0, 1});  // row 2
    cases.push_back(TPillowCase{"RLE8", rle8, 0});
    TBmpFile rle4 =
        RleFile(BI_RLE4, 11, 3, {3,  0x12, 0,    8,    0x34, 0x56, 0x78, 0x9A, 0, 0,    // row 0
                                 11, 0xF0, 0,    0,                                     // row 1
                                 0,  4,    0xAB, 0xCD, 5,    0x3C, 0,    0,    0, 1});  // row 2
    cases.push_back(TPillowCase{"RLE4", rle4, 0});
    return cases;
}

}  // namespace

TEST(BmpReader, MatchesPillowAfterConversionTo24Bits)
{
    const std::string python = PythonWithPillow();
    if (python.empty()) {
        GTEST_SKIP() << "python3 with Pillow not found";
    }
    const std::string helper = std::string(QUORVIA_SOURCE_DIR) + "/tests/pil_bmp_check.py";

    TTempDir dir;
    const std::vector<TPillowCase> cases = PillowCases();
    std::string command = python + " " + helper;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir / ("case" + std::to_string(i) + ".bmp");
        WriteBytes(path, cases[i].file.Bytes());
        command += " " + path;
    }
    ASSERT_EQ(RunCommand(command), 0) << command;

    for (size_t i = 0; i < cases.size(); ++i) {
        const TPillowCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("case" + std::to_string(i) + ".bmp");
        TDibImage img;
        LoadBmpFile(img, path);
        ConvertToDepth(img, 24);

        // The same bytes through the in-memory entry give the same image.
        const std::vector<uint8_t> bytes = c.file.Bytes();
        TDibImage fromMemory;
        LoadBmpData(fromMemory, bytes.data(), bytes.size());
        ConvertToDepth(fromMemory, 24);
        ASSERT_EQ(fromMemory.SizeImage(), img.SizeImage());
        EXPECT_EQ(std::memcmp(fromMemory.Bits, img.Bits, img.SizeImage()), 0);

        // Pillow's picture: width, height (32-bit little-endian), then RGB rows
        // from the top.
        const std::vector<uint8_t> rgb = ReadBytes(path + ".rgb");
        ASSERT_GE(rgb.size(), 8u);
        uint32_t w, h;
        std::memcpy(&w, rgb.data(), 4);
        std::memcpy(&h, rgb.data() + 4, 4);
        ASSERT_EQ(int32_t(w), img.Width());
        ASSERT_EQ(int32_t(h), img.AbsHeight);
        ASSERT_EQ(rgb.size(), 8 + size_t(w) * h * 3);
        int worst = 0;
        for (int32_t y = 0; y < img.AbsHeight; ++y) {
            for (int32_t x = 0; x < img.Width(); ++x) {
                const TPixel24 ours = PictureAt(img, x, y);
                const uint8_t* theirs = rgb.data() + 8 + (size_t(y) * w + size_t(x)) * 3;
                const int d[3] = {std::abs(ours.Red - theirs[0]), std::abs(ours.Green - theirs[1]),
                                  std::abs(ours.Blue - theirs[2])};
                for (int k = 0; k < 3; ++k) worst = std::max(worst, d[k]);
                if (std::max({d[0], d[1], d[2]}) > c.tolerance) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(ours.Red) << ","
                                  << int(ours.Green) << "," << int(ours.Blue) << " Pillow "
                                  << int(theirs[0]) << "," << int(theirs[1]) << ","
                                  << int(theirs[2]);
                    return;
                }
            }
        }
        if (c.tolerance > 0) {
            EXPECT_GT(worst, 0) << "the widening rules were expected to differ";
        }
    }
}

// ---- bit-field arrangements against ImageMagick ----

// Every channel taken from where its mask puts it, compared with ImageMagick,
// which reads any arrangement. Both widen a channel in their own way (this
// reader fills the freed low bits with ones, ImageMagick scales to 16 bits), and
// both keep the channel's own bits on top, so the comparison is on those: the
// top min(width, 8) bits of each channel, which must be equal.
TEST(BmpReader, BitFieldArrangementsMatchImageMagick)
{
    if (!HaveTool("convert")) {
        GTEST_SKIP() << "ImageMagick's convert not found";
    }
    struct Case {
        const char* what;
        uint32_t headerSize;
        uint16_t bpp;
        std::vector<uint32_t> masks;
    } cases[] = {
        // Arrangements like those of the BMP Suite's rgb32bf-xbgr, rgb32bf, rgba32,
        // rgb32-111110 and rgb16-231, then others and the usual ones.
        {"8-8-8 red lowest", 40, 32, {0xFF, 0xFF00, 0xFF0000}},
        {"8-8-8 with a gap", 40, 32, {0xFF000000, 0x00000FF0, 0x00FF0000}},
        {"8-8-8-8 red highest, alpha", 124, 32, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
        {"11-11-10", 40, 32, {0xFFE00000, 0x001FFC00, 0x3FF}},
        {"2-3-1", 40, 16, {0x30, 0x0E, 0x01}},
        {"2-3-1 top aligned", 40, 16, {0xC000, 0x3800, 0x0400}},
        {"5-6-5 red lowest", 40, 16, {0x001F, 0x07E0, 0xF800}},
        {"10-10-10", 124, 32, {0x3FF00000, 0xFFC00, 0x3FF}},
        {"4-4-4 green lowest", 108, 16, {0x0F00, 0x000F, 0x00F0}},
        {"5-5-5", 40, 16, {0x7C00, 0x03E0, 0x001F}},
        {"5-6-5", 124, 16, {0xF800, 0x07E0, 0x001F}},
        {"8-8-8", 40, 32, {0xFF0000, 0xFF00, 0xFF}},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        for (int32_t height : {5, -4}) {
            SCOPED_TRACE(std::string(c.what) + (height < 0 ? " top-down" : ""));
            TBmpFile f;
            f.HeaderSize = c.headerSize;
            f.Width = 9;
            f.Height = height;
            f.Bpp = c.bpp;
            f.Compression = BI_BITFIELDS;
            f.Masks = c.masks;
            const int32_t rows = height < 0 ? -height : height;
            f.Pixels = BmpRows(9, rows, c.bpp, [](int x, int y) {
                uint32_t v = uint32_t(x + 1) * 2654435761u ^ uint32_t(y + 7) * 40503u;
                return v ^ (v >> 15);
            });
            const std::string path = dir / "arrangement.bmp", rgb = dir / "arrangement.rgb";
            WriteBytes(path, f.Bytes());
            ASSERT_EQ(RunCommand("convert " + path + " -depth 16 -endian LSB rgb:" + rgb +
                                 " 2>/dev/null"),
                      0);
            const std::vector<uint8_t> theirs = ReadBytes(rgb);
            ASSERT_EQ(theirs.size(), size_t(9) * size_t(rows) * 6);

            TDibImage img;
            LoadBmpFile(img, path);
            ConvertToDepth(img, 24);
            // Bits compared per channel, red, green, blue.
            unsigned bits[3];
            for (int k = 0; k < 3; ++k)
                bits[k] = std::min<unsigned>(TDibImage::MaskWidth(c.masks[size_t(k)]), 8);
            for (int32_t y = 0; y < rows; ++y) {
                for (int32_t x = 0; x < 9; ++x) {
                    const TPixel24 p = PictureAt(img, x, y);
                    const unsigned ours[3] = {p.Red, p.Green, p.Blue};
                    for (int k = 0; k < 3; ++k) {
                        const size_t at = (size_t(y) * 9 + size_t(x)) * 6 + size_t(k) * 2;
                        const unsigned their = theirs[at] | (unsigned(theirs[at + 1]) << 8);
                        ASSERT_EQ(ours[k] >> (8 - bits[k]), their >> (16 - bits[k]))
                            << "pixel " << x << "," << y << " channel " << k << ": ours " << ours[k]
                            << ", ImageMagick " << their;
                    }
                }
            }
        }
    }
}
