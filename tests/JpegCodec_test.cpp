// JPEG codec: decoding against djpeg, encoding byte for byte against cjpeg, the
// stream layout, errors and refused sizes, loading and saving files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "JpegMaker.h"
#include "TestUtil.h"
#include "io/FileSystem.h"

namespace {

// Builds a stream that holds tables but no frame or scan, so that a reader finds no picture in it.
// libjpeg's jpeg_write_tables writes the start marker, the quantization and Huffman tables and the
// end marker, with no image size needed. jpeg_mem_dest has the library grow a malloc'd buffer,
// which is copied out and then released with free.
std::vector<uint8_t> MakeTablesOnly()
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    // The colour space has to be set before jpeg_set_defaults, because libjpeg picks its default
    // component setup from in_color_space.
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_write_tables(&c);
    // The bytes are copied out before the compressor is destroyed and the buffer freed, since the
    // vector must not point into memory that is released two lines later.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// Offset of the first marker FF <code>, or npos.
size_t FindMarker(const std::vector<uint8_t>& jpeg, uint8_t code)
{
    // The whole vector is scanned one byte pair at a time, segment payloads included, and the
    // first FF code pair found is returned. The i + 1 < size bound keeps the second read in range,
    // so an empty or one-byte stream gives npos.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return std::string::npos;
}

// Rewrites the frame header's size, leaving the rest of the stream as it is.
void PatchFrameSize(std::vector<uint8_t>& jpeg, uint8_t sofCode, uint16_t w, uint16_t h)
{
    // In a frame header, FF code is followed by a two-byte length and one precision byte. Height
    // is at offsets 5 and 6 and width at 7 and 8, both big-endian. For example 65500 = 0xFFDC is
    // stored as FF DC. If the marker is missing, ASSERT_NE ends this void helper before any byte
    // is written.
    const size_t sof = FindMarker(jpeg, sofCode);
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = uint8_t(h >> 8);
    jpeg[sof + 6] = uint8_t(h);
    jpeg[sof + 7] = uint8_t(w >> 8);
    jpeg[sof + 8] = uint8_t(w);
}

// ---- portable anymaps for the reference tools ----

struct TAnymap {
    // Channels is 3 for a P6 file and 1 for a P5 file. An all-zero map stands for input that could
    // not be parsed, and ExpectSamePixels then fails on its width check.
    int Width = 0, Height = 0, Channels = 0;
    std::vector<uint8_t> Samples;
};

// Parses a binary greymap or pixmap whose maximum sample is 255. number() skips whitespace and
// then gathers decimal digits. pos starts at 2, just past the two-byte magic. A wrong magic or any
// maximum other than 255 gives an empty map.
TAnymap ReadAnymap(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TAnymap map;
    size_t pos = 2;
    auto number = [&]() {
        while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
        int v = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return map;
    map.Channels = bytes[1] == '6' ? 3 : 1;
    map.Width = number();
    map.Height = number();
    if (number() != 255) return TAnymap{};
    // Exactly one whitespace byte follows the maximum in a binary anymap. Skipping more with
    // number() could swallow leading samples whose values happen to be whitespace codes.
    ++pos;  // the one blank after the maximum
    // All remaining bytes are taken as samples. Their count is not checked here; ExpectSamePixels
    // asserts it against width, height and channels.
    map.Samples.assign(bytes.begin() + std::ptrdiff_t(pos), bytes.end());
    return map;
}

// Writes a P6 file in the order y = 0 upward as PictureAt gives it. AbsHeight is used because a
// top-down image, as Canvas makes with a negative height, does not keep a positive Height.
void WritePpm(const std::string& path, const TDibImage& image)
{
    std::string header =
        "P6\n" + std::to_string(image.Width()) + " " + std::to_string(image.AbsHeight) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int32_t y = 0; y < image.AbsHeight; ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const TPixel24 p = PictureAt(image, x, y);
            bytes.insert(bytes.end(), {p.Red, p.Green, p.Blue});
        }
    WriteBytes(path, bytes);
}

// Compares a decoded image with the tool's anymap, picture line by line.
void ExpectSamePixels(const TDibImage& image, const TAnymap& ref, const std::string& what)
{
    // These are ASSERTs rather than EXPECTs so that a size mismatch returns before the sample
    // indexing below could run past the anymap's data.
    ASSERT_EQ(ref.Width, image.Width()) << what;
    ASSERT_EQ(ref.Height, image.AbsHeight) << what;
    ASSERT_EQ(ref.Samples.size(), size_t(ref.Width) * ref.Height * ref.Channels) << what;
    int wrong = 0;
    for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x) {
            const uint8_t* s = &ref.Samples[(size_t(y) * ref.Width + x) * ref.Channels];
            // A one-channel anymap is compared by repeating its grey sample in all three colours.
            const TPixel24 want =
                ref.Channels == 3 ? MakePixel24(s[0], s[1], s[2]) : MakePixel24(s[0], s[0], s[0]);
            const TPixel24 got = PictureAt(image, x, y);
            // Every differing pixel is counted, but only the first three are reported. When got
            // equals want the && stops early, so wrong is not incremented for matching pixels.
            if (got != want && ++wrong <= 3)
                ADD_FAILURE() << what << " at " << x << "," << y << ": got " << int(got.Red) << ","
                              << int(got.Green) << "," << int(got.Blue) << " want " << int(want.Red)
                              << "," << int(want.Green) << "," << int(want.Blue);
        }
    EXPECT_EQ(wrong, 0) << what;
}

// Runs fn and expects it to throw EJPEG with the given library code and the message "JPEG error #"
// plus that code. An exception of any other type is not caught here and escapes to the test
// framework.
template <typename Fn>
void ExpectJpegError(int code, Fn fn, const std::string& what)
{
    try {
        fn();
        ADD_FAILURE() << what << ": no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Code, code) << what;
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(code)) << what;
    }
}

// Allocates a 24-bit image of w by h, where a negative h gives the top-down layout the encoding
// tests use. Each channel is filled from Sample so that neighbouring pixels differ.
std::unique_ptr<TDibImage> Canvas(int32_t w, int32_t h)
{
    auto image = std::make_unique<TDibImage>();
    image->Allocate(w, h, 24);
    FillPicture(*image, [](int32_t x, int32_t y) {
        return MakePixel24(Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2));
    });
    return image;
}

}  // namespace

// ---- decoding ----

TEST(JpegDecode, MatchesDjpeg)
{
    if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg not installed";
    // Whole leaves the stream intact. CutShort keeps its first three fifths. Corrupted zeroes
    // eight bytes in the middle.
    enum TDamage { Whole, CutShort, Corrupted };
    struct Case {
        const char* name;
        int w, h;
        TSource source;
        bool progressive;
        TDamage damage;
    } cases[] = {
        {"4:2:0", 17, 9, TSource::Ycc420, false, Whole},
        {"4:2:0 1x1", 1, 1, TSource::Ycc420, false, Whole},
        {"4:2:0 odd", 45, 31, TSource::Ycc420, false, Whole},
        {"4:2:2", 33, 17, TSource::Ycc422, false, Whole},
        {"4:4:4", 31, 13, TSource::Ycc444, false, Whole},
        {"stored RGB", 20, 21, TSource::PlainRgb, false, Whole},
        {"progressive 4:2:0", 45, 31, TSource::Ycc420, true, Whole},
        {"progressive 4:4:4", 16, 16, TSource::Ycc444, true, Whole},
        {"progressive 1x1", 1, 1, TSource::Ycc420, true, Whole},
        // Coefficient buffers of 4 MiB a component: the library's large blocks.
        {"progressive 4:4:4, 2 MP", 1600, 1312, TSource::Ycc444, true, Whole},
        {"grey", 17, 9, TSource::Grey, false, Whole},
        {"grey 1x1", 1, 1, TSource::Grey, false, Whole},
        {"grey progressive", 40, 23, TSource::Grey, true, Whole},
        {"CMYK", 19, 11, TSource::Cmyk, false, Whole},
        {"YCCK", 19, 11, TSource::Ycck, false, Whole},
        {"CMYK progressive", 23, 8, TSource::Cmyk, true, Whole},
        {"cut short", 64, 64, TSource::Ycc420, false, CutShort},
        {"progressive cut short", 64, 64, TSource::Ycc420, true, CutShort},
        {"grey cut short", 48, 40, TSource::Grey, false, CutShort},
        {"corrupt entropy data", 64, 64, TSource::Ycc420, false, Corrupted},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = MakeJpeg(c.w, c.h, c.source, c.progressive);
        // A 1000-byte stream, for example, keeps 600 bytes, so the end marker and the tail of the
        // scan are lost.
        if (c.damage == CutShort) jpeg.resize(jpeg.size() * 3 / 5);
        if (c.damage == Corrupted)
            for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 8; ++i) jpeg[i] = 0x00;
        const std::string in = dir / "in.jpg", out = dir / "out.pnm";
        WriteBytes(in, jpeg);
        // The old output is removed so that a djpeg run that writes nothing cannot leave the
        // previous case's anymap to be compared.
        std::remove(out.c_str());
        // The library's one-pass quantizer is the only one for one component.
        const std::string options = c.source == TSource::Grey
                                        ? "-dct int -colors 236 -onepass -dither fs -pnm"
                                        : "-dct int -pnm";
        // Exit status 2 only reports warnings (damaged data).
        const int status =
            RunCommand("djpeg " + options + " -outfile " + out + " " + in + " 2>/dev/null");
        // Any other status means djpeg itself failed, and the comparison below would then be
        // meaningless.
        ASSERT_TRUE(status == 0 || status == 2) << c.name;

        // JpegFromMemory reads only as far as the header to report the size. DecodeJpeg then
        // produces the pixels from that same picture.
        const TJpegPicture picture = JpegFromMemory(jpeg);
        EXPECT_EQ(picture.Width, c.w) << c.name;
        EXPECT_EQ(picture.Height, c.h) << c.name;
        const std::unique_ptr<TDibImage> image = DecodeJpeg(picture);
        EXPECT_EQ(image->Bpp(), 24) << c.name;
        // A positive Height here means the rows are stored bottom-up.
        EXPECT_EQ(image->Height(), c.h) << c.name;  // bottom-up
        ExpectSamePixels(*image, ReadAnymap(out), c.name);
    }
}

// Grey pictures must come out with equal red, green and blue. Each value seen must be one of the
// 236 levels the one-pass quantizer can give.
TEST(JpegDecode, GreyIsDitheredTo236EvenLevels)
{
    const std::unique_ptr<TDibImage> image =
        DecodeJpeg(JpegFromMemory(MakeJpeg(80, 60, TSource::Grey, false)));
    std::vector<bool> seen(256, false);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const TPixel24 p = PictureAt(*image, x, y);
            ASSERT_EQ(p.Red, p.Blue);
            ASSERT_EQ(p.Green, p.Blue);
            seen[p.Blue] = true;
        }
    // Level j of 236 is (255 j + 117) / 235: 20 values of 0..255 never occur.
    std::vector<bool> level(256, false);
    // Level 0 maps to 117 / 235 = 0, level 1 to 372 / 235 = 1, and level 235 to 60042 / 235 = 255.
    // Only membership is checked, so levels that never appear in the picture do not fail the test.
    for (int j = 0; j < 236; ++j) level[(255 * j + 117) / 235] = true;
    for (int v = 0; v < 256; ++v) {
        if (seen[v]) {
            EXPECT_TRUE(level[v]) << v;
        }
    }
}

// Orientation, channel order and the CMYK formula, with no outside tool.
TEST(JpegDecode, TopLineAndColoursLandWhereTheyBelong)
{
    // Four flat 16 by 16 quadrants of red, green, blue and white tell a flipped or mirrored image
    // and swapped channels apart.
    TDibImage source;
    source.Allocate(32, 32, 24);
    FillPicture(source, [](int32_t x, int32_t y) {
        if (y < 16) return x < 16 ? MakePixel24(255, 0, 0) : MakePixel24(0, 255, 0);
        return x < 16 ? MakePixel24(0, 0, 255) : MakePixel24(255, 255, 255);
    });
    const std::unique_ptr<TDibImage> back = DecodeJpeg(JpegFromMemory(EncodeJpeg(source, 100)));
    ASSERT_EQ(back->Height(), 32);
    // A tolerance of 4 per channel allows for the rounding in the colour conversion at quality
    // 100.
    auto near = [](TPixel24 a, TPixel24 b) {
        return std::abs(a.Red - b.Red) <= 4 && std::abs(a.Green - b.Green) <= 4 &&
               std::abs(a.Blue - b.Blue) <= 4;
    };
    // The sample points lie inside each quadrant, 4 to 11 pixels from the edges where colours meet
    // and mix.
    for (auto [x, y] : {std::pair{4, 4}, {27, 4}, {4, 27}, {27, 27}})
        EXPECT_TRUE(near(PictureAt(*back, x, y), PictureAt(source, x, y))) << x << "," << y;

    // Flat CMYK (200, 100, 50, K 128) at quality 100 survives exactly; in
    // inverted CMYK red = C K / 255 rounded, and so on.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    // An 8 by 8 picture is a single block, so the one flat colour is all there is to code.
    c.image_width = c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    // Passing TRUE to jpeg_set_quality keeps the table entries within baseline's 8-bit range.
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // One row is 8 pixels of 4 samples. The same row is handed in for each of the 8 scanlines
    // until next_scanline reaches the height.
    JSAMPLE row[32];
    for (int x = 0; x < 8; ++x) std::memcpy(row + 4 * x, "\xC8\x64\x32\x80", 4);
    JSAMPROW p = row;
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &p, 1);
    jpeg_finish_compress(&c);
    std::vector<uint8_t> cmyk(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    const std::unique_ptr<TDibImage> flat = DecodeJpeg(JpegFromMemory(cmyk));
    // With C 200, M 100, Y 50 and K 128: 200 × 128 / 255 = 100.4 gives red 100, 100 × 128 / 255 =
    // 50.2 gives green 50, and 50 × 128 / 255 = 25.1 gives blue 25.
    EXPECT_EQ(PictureAt(*flat, 3, 5), MakePixel24(100, 50, 25));
}

// A stream cut at three fifths still decodes to the full 64 by 64 size. Its top 8 picture lines,
// which arrived before the cut, must match the whole stream's decode.
TEST(JpegDecode, CutShortKeepsWhatArrived)
{
    const std::vector<uint8_t> whole = MakeJpeg(64, 64, TSource::Ycc420, false);
    const std::vector<uint8_t> cut(whole.begin(),
                                   whole.begin() + std::ptrdiff_t(whole.size() * 3 / 5));
    const std::unique_ptr<TDibImage> full = DecodeJpeg(JpegFromMemory(whole));
    const std::unique_ptr<TDibImage> part = DecodeJpeg(JpegFromMemory(cut));
    ASSERT_EQ(part->Width(), 64);
    ASSERT_EQ(part->Height(), 64);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(PictureAt(*part, x, y), PictureAt(*full, x, y));
}

TEST(JpegDecode, RefusedStreams)
{
    const std::vector<uint8_t> bitmap = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    // Neither input begins with the start-of-image marker, so the header read is refused at once.
    ExpectJpegError(
        JERR_NO_SOI, [&] { JpegFromMemory(bitmap); }, "bitmap");
    ExpectJpegError(
        JERR_NO_SOI, [&] { JpegFromMemory(text); }, "text");
    // Tables and a start marker alone hold no frame, so the reader reports that no image is
    // present.
    ExpectJpegError(
        JERR_NO_IMAGE, [&] { JpegFromMemory(MakeTablesOnly()); }, "tables only");
    ExpectJpegError(
        JERR_NO_IMAGE,
        [&] {
            JpegFromMemory(std::vector<uint8_t>{0xFF, 0xD8});
        },
        "start marker only");

    // An empty buffer is not refused when its header is read; it yields a 0 by 0 picture. The
    // error comes only when decoding is asked for.
    const TJpegPicture empty = JpegFromMemory(std::vector<uint8_t>());
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.Height, 0);
    ExpectJpegError(
        JERR_INPUT_EMPTY, [&] { DecodeJpeg(empty); }, "empty");

    // Two or five samples per pixel fit no 24-bit row: the header reads, the
    // decoding is refused.
    for (TSource s : {TSource::Two, TSource::Five})
        for (bool progressive : {false, true}) {
            // The header of a two- or five-component stream reads normally. Only the conversion to
            // 24-bit rows is refused.
            const TJpegPicture picture = JpegFromMemory(MakeJpeg(9, 7, s, progressive));
            EXPECT_EQ(picture.Width, 9);
            ExpectJpegError(
                JERR_CONVERSION_NOTIMPL, [&] { DecodeJpeg(picture); },
                std::to_string(ComponentsOf(s)) + " components");
        }
}

// A small file may declare a huge picture: it is refused before the memory is
// touched, by the image's limit or by the bound on the library's own buffers.
TEST(JpegDecode, OversizedPicturesAreRefused)
{
    std::vector<uint8_t> baseline = MakeJpeg(16, 16, TSource::Ycc420, false);
    // 65500 × 65500 × 3 is about 12.9 GB of pixels, far past the image's limit. The decoder throws
    // EDibAllocError before any row is touched.
    PatchFrameSize(baseline, 0xC0, 65500, 65500);
    const TJpegPicture huge = JpegFromMemory(baseline);
    EXPECT_EQ(huge.Width, 65500);
    EXPECT_THROW(DecodeJpeg(huge), EDibAllocError);

    // 20000 x 20000 x 3 bytes fits the pixel limit; its 4:4:4 coefficients
    // (2 bytes per sample for the whole picture) do not fit the library's.
    std::vector<uint8_t> progressive = MakeJpeg(16, 16, TSource::Ycc444, true);
    // The picture needs 20000 × 20000 × 3 = 1.2 GB of pixels. Its three 4:4:4 components need
    // 20000 × 20000 × 3 × 2 = 2.4 GB of coefficients, which is over the library's bound.
    PatchFrameSize(progressive, 0xC2, 20000, 20000);
    ExpectJpegError(
        JERR_NO_BACKING_STORE, [&] { DecodeJpeg(JpegFromMemory(progressive)); },
        "progressive 20000 x 20000");
}

// Lines of a reduced-scale decode, collected into a bottom-up image while their
// order and size are checked.
class TCollectLines : public TJpegLineSink {
public:
    // Begin allocates with a positive height, so the image is bottom-up. LineBuffer therefore
    // sends picture line y to storage row AbsHeight - 1 - y.
    TDibImage Image;
    int32_t NextLine = 0;
    bool Ordered = true;
    void Begin(int32_t Width, int32_t Height) override { Image.Allocate(Width, Height, 24); }
    TPixel24* LineBuffer(int32_t y) override { return Image.Rows24(Image.AbsHeight - 1 - y); }
    // NextLine must match y on each call. Once a line arrives out of order, Ordered stays false
    // and the && skips NextLine++, so NextLine stops counting.
    void LineDone(int32_t y) override { Ordered = Ordered && y == NextLine++; }
};

// Every scale from 1/8 to 8/8 against djpeg -scale, which drives the same library
// with the same settings; at 8/8 the lines are DecodeJpeg's image.
TEST(JpegDecode, ScaledLinesMatchDjpegScale)
{
    if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg not installed";
    struct Case {
        const char* name;
        int w, h;
        TSource source;
        bool progressive;
    } cases[] = {
        {"4:2:0 odd", 83, 61, TSource::Ycc420, false},
        {"4:2:2", 40, 33, TSource::Ycc422, false},
        {"4:4:4 progressive", 37, 29, TSource::Ycc444, true},
        {"grey", 45, 31, TSource::Grey, false},
        {"CMYK", 27, 19, TSource::Cmyk, false},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = MakeJpeg(c.w, c.h, c.source, c.progressive);
        const TJpegPicture picture = JpegFromMemory(jpeg);
        const std::string in = dir / "in.jpg", out = dir / "out.pnm";
        WriteBytes(in, jpeg);
        // m is the numerator of the m/8 scale, so every reduction from one eighth up to full size
        // is decoded and compared.
        for (int32_t m = 1; m <= 8; ++m) {
            const std::string what = std::string(c.name) + " at " + std::to_string(m) + "/8";
            TCollectLines lines;
            DecodeJpegLines(picture, m, lines);
            EXPECT_TRUE(lines.Ordered) << what;
            EXPECT_EQ(lines.NextLine, lines.Image.AbsHeight) << what;
            EXPECT_EQ(lines.Image.Width(), JpegScaledSide(c.w, m)) << what;
            EXPECT_EQ(lines.Image.AbsHeight, JpegScaledSide(c.h, m)) << what;
            // For grey the same 236-colour one-pass dithering is asked of djpeg, so that its
            // output matches what the decoder produces.
            const std::string options =
                c.source == TSource::Grey ? " -colors 236 -onepass -dither fs" : "";
            std::remove(out.c_str());
            ASSERT_EQ(RunCommand("djpeg -dct int -pnm -scale " + std::to_string(m) + "/8" +
                                 options + " -outfile " + out + " " + in),
                      0)
                << what;
            ExpectSamePixels(lines.Image, ReadAnymap(out), what);
            // At full scale the line sink's bytes must equal DecodeJpeg's image exactly, row
            // padding included, since the whole buffer is compared.
            if (m == 8) {
                const std::unique_ptr<TDibImage> whole = DecodeJpeg(picture);
                ASSERT_EQ(whole->SizeImage(), lines.Image.SizeImage()) << what;
                EXPECT_EQ(std::memcmp(whole->Bits, lines.Image.Bits, whole->SizeImage()), 0)
                    << what;
            }
        }
    }
    // A scaled decode refuses what the full one refuses.
    std::vector<uint8_t> baseline = MakeJpeg(16, 16, TSource::Ycc420, false);
    PatchFrameSize(baseline, 0xC0, 65500, 65500);
    TCollectLines lines;
    EXPECT_THROW(DecodeJpegLines(JpegFromMemory(baseline), 1, lines), EDibAllocError);
    // A scale numerator of 0 is outside 1 to 8 and is refused before decoding.
    EXPECT_THROW(DecodeJpegLines(JpegFromMemory(MakeJpeg(8, 8, TSource::Grey, false)), 0, lines),
                 std::invalid_argument);
}

// ---- encoding ----

TEST(JpegEncode, MatchesCjpegByteForByte)
{
    if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg not installed";
    struct Size {
        int32_t w, h;
    } sizes[] = {{1, 1}, {17, 9}, {3, 7}, {33, 2}, {1, 31}, {64, 48}, {127, 65}};
    TTempDir dir;
    for (const Size& s : sizes)
        for (int quality : {5, 50, 90, 100})
            for (bool bottomUp : {true, false}) {
                // The top-down layout is tried only at quality 90, which is enough to show that
                // row order is read from the image and not assumed.
                if (!bottomUp && quality != 90) continue;
                // A negative height makes Canvas build a top-down image, so both row layouts meet
                // the same reference stream.
                const std::unique_ptr<TDibImage> image = Canvas(s.w, bottomUp ? s.h : -s.h);
                const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " q" +
                                         std::to_string(quality) + (bottomUp ? "" : " top-down");
                WritePpm(dir / "in.ppm", *image);
                ASSERT_EQ(
                    RunCommand("cjpeg -quality " + std::to_string(quality) +
                               " -baseline -outfile " + (dir / "out.jpg") + " " + (dir / "in.ppm")),
                    0)
                    << what;
                const std::vector<uint8_t> ours = Plain(EncodeJpeg(*image, quality));
                // With -baseline, cjpeg keeps table entries to 8 bits, so the same settings must
                // give identical bytes.
                EXPECT_TRUE(ours == ReadBytes(dir / "out.jpg")) << what;
            }
}

// Progressive and optimized coding: the stream cjpeg writes with -progressive or
// -optimize, byte for byte; progressive is SOF2; and djpeg decodes each to the
// pixels of the baseline stream at that quality, optimized in fewer bytes.
TEST(JpegEncode, ProgressiveAndOptimizedMatchCjpegAndKeepThePixels)
{
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "libjpeg-turbo tools missing";
    TTempDir dir;
    const struct {
        const char* flag;
        TJpegWriteCoding coding;
    } codings[] = {
        {"-progressive", TJpegWriteCoding{true, false}},
        {"-optimize", TJpegWriteCoding{false, true}},
        {"-progressive -optimize", TJpegWriteCoding{true, true}},
    };
    for (const auto& size : {std::pair<int32_t, int32_t>{127, 65}, {320, 240}, {1, 1}})
        for (const int quality : {50, 82, 100}) {
            const std::unique_ptr<TDibImage> image = Canvas(size.first, size.second);
            const std::string what = std::to_string(size.first) + "x" +
                                     std::to_string(size.second) + " q" + std::to_string(quality);
            WritePpm(dir / "in.ppm", *image);
            // The plain baseline stream at the same quality is decoded by djpeg, and its pixels
            // serve as the reference for the coded variants.
            const std::vector<uint8_t> baseline = Plain(EncodeJpeg(*image, quality));
            WriteBytes(dir / "baseline.jpg", baseline);
            ASSERT_EQ(RunCommand("djpeg -dct int -outfile " + (dir / "baseline.ppm") + " " +
                                 (dir / "baseline.jpg")),
                      0);
            for (const auto& c : codings) {
                TJpegLineEncoder encoder(image->Width(), image->AbsHeight, quality, c.coding);
                for (int32_t y = 0; y < image->AbsHeight; ++y)
                    encoder.WriteLine(image->Rows24(image->AbsHeight - 1 - y));
                const std::vector<uint8_t> ours = Plain(encoder.Finish());
                ASSERT_EQ(
                    RunCommand("cjpeg -quality " + std::to_string(quality) + " -baseline " +
                               c.flag + " -outfile " + (dir / "ref.jpg") + " " + (dir / "in.ppm")),
                    0);
                EXPECT_TRUE(ours == ReadBytes(dir / "ref.jpg")) << what << " " << c.flag;
                // A progressive stream must carry a progressive frame marker. A sequential one
                // must carry the baseline frame marker, and the two are never present together.
                EXPECT_EQ(FindMarker(ours, 0xC2) != std::string::npos, c.coding.Progressive)
                    << what << " " << c.flag;
                EXPECT_EQ(FindMarker(ours, 0xC0) == std::string::npos, c.coding.Progressive)
                    << what << " " << c.flag;
                if (size.first > 1) {
                    EXPECT_LT(ours.size(), baseline.size()) << what << " " << c.flag;
                }
                WriteBytes(dir / "ours.jpg", ours);
                ASSERT_EQ(RunCommand("djpeg -dct int -outfile " + (dir / "ours.ppm") + " " +
                                     (dir / "ours.jpg")),
                          0);
                // Progressive ordering and optimized Huffman tables change only how the same
                // quantized coefficients are coded, so decoding must give the baseline pixels
                // exactly.
                EXPECT_TRUE(ReadBytes(dir / "ours.ppm") == ReadBytes(dir / "baseline.ppm"))
                    << what << " " << c.flag;
            }
        }
}

// What the stream holds, read from its markers: JFIF 1.01 at density 0, 1 by 1,
// baseline with three components sampled 2x2, 1x1, 1x1, nothing else.
TEST(JpegEncode, StreamLayout)
{
    // Equal red, green and blue must still be written as a three-component YCbCr frame, not as a
    // single grey component.
    TDibImage grey;  // a grey picture still leaves as three components
    grey.Allocate(17, 9, 24);
    FillPicture(grey, [](int32_t x, int32_t) {
        return MakePixel24(uint8_t(x * 15), uint8_t(x * 15), uint8_t(x * 15));
    });

    for (int quality : {100, 5}) {
        const std::vector<uint8_t> jpeg = Plain(EncodeJpeg(grey, quality));
        const std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                                           0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
        ASSERT_GE(jpeg.size(), jfif.size());
        EXPECT_TRUE(std::equal(jfif.begin(), jfif.end(), jpeg.begin())) << quality;

        std::vector<uint8_t> markers;
        std::vector<uint8_t> tables;
        // Segments are walked from just after the two-byte start marker until the start-of-scan
        // marker or the end of the data.
        size_t pos = 2;
        while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
            const uint8_t code = jpeg[pos + 1];
            // The big-endian length counts its own two bytes but not the marker, so the next
            // segment starts at pos + 2 + length.
            const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
            markers.push_back(code);
            if (code == 0xC0) {
                // Frame fields: f[0] is the precision, f[1..2] the height, f[3..4] the width, f[5]
                // the component count, then three bytes per component (id, sampling, table). That
                // puts the sampling bytes at f[7], f[10] and f[13].
                const uint8_t* f = &jpeg[pos + 4];
                EXPECT_EQ(f[0], 8);  // precision
                EXPECT_EQ((f[1] << 8 | f[2]), 9);
                EXPECT_EQ((f[3] << 8 | f[4]), 17);
                ASSERT_EQ(f[5], 3);
                EXPECT_EQ(f[7], 0x22);
                EXPECT_EQ(f[10], 0x11);
                EXPECT_EQ(f[13], 0x11);
            }
            if (code == 0xDB)
                for (size_t t = pos + 4; t < pos + 2 + length; t += 65) {
                    EXPECT_EQ(jpeg[t] >> 4, 0) << "8-bit table entries";
                    tables.insert(tables.end(), &jpeg[t + 1], &jpeg[t + 65]);
                }
            pos += 2 + length;
        }
        // Two quantization tables, the frame, four Huffman tables, each a segment.
        EXPECT_EQ(markers, (std::vector<uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4}))
            << quality;
        // Two tables of 64 entries give 128 collected entries.
        ASSERT_EQ(tables.size(), 128u);
        // Quality 100 gives tables of ones; quality 5 clamps entries into one byte.
        const uint8_t most = *std::max_element(tables.begin(), tables.end());
        // Quality 5 scales the standard tables by 5000 / 5 = 1000 percent. A base entry of 10
        // becomes 100, and any entry of 26 or more would pass 255 and is clamped to 255.
        EXPECT_EQ(most, quality == 100 ? 1 : 255) << quality;
        EXPECT_EQ(*std::min_element(tables.begin(), tables.end()), quality == 100 ? 1 : 100)
            << quality;
        EXPECT_EQ(FindMarker(jpeg, 0xFE), std::string::npos) << "no comment";
        EXPECT_EQ(FindMarker(jpeg, 0xEE), std::string::npos) << "no Adobe segment";
        EXPECT_EQ(FindMarker(jpeg, 0xDD), std::string::npos) << "no restart interval";
        // The stream has to end on the end-of-image marker, with nothing written after it.
        EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
        EXPECT_EQ(jpeg.back(), 0xD9);
    }
}

// Line by line gives EncodeJpeg's stream; lines too many or too few are refused.
TEST(JpegEncode, LineEncoderGivesTheSameStream)
{
    const std::unique_ptr<TDibImage> image = Canvas(37, 21);
    TJpegLineEncoder encoder(37, 21, 77);
    for (int32_t y = 0; y < 21; ++y) encoder.WriteLine(image->Rows24(20 - y));
    // A 22nd line for a 21-line picture is refused rather than written.
    EXPECT_THROW(encoder.WriteLine(image->Rows24(0)), std::logic_error);
    // Feeding the lines one at a time must give exactly the bytes the whole-image encoder gives at
    // the same quality.
    EXPECT_EQ(encoder.Finish(), EncodeJpeg(*image, 77));

    TJpegLineEncoder shortOne(37, 21, 77);
    shortOne.WriteLine(image->Rows24(20));
    // Finishing after 1 of 21 lines is refused, so a short stream is never handed back.
    EXPECT_THROW(shortOne.Finish(), std::logic_error);
    // A zero width is refused when the encoder is built, before any line is given.
    EXPECT_THROW(TJpegLineEncoder(0, 5, 90), std::invalid_argument);
}

TEST(JpegEncode, RefusedImages)
{
    // An image with either side zero has nothing to encode and is refused with invalid_argument
    // rather than a library error.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
        TDibImage empty;
        empty.Allocate(w, h, 24);
        EXPECT_THROW(EncodeJpeg(empty, 90), std::invalid_argument) << w << "x" << h;
    }
    TDibImage never;  // never allocated
    EXPECT_THROW(EncodeJpeg(never, 90), std::invalid_argument);
    TDibImage indexed;  // rows of one byte per pixel are no TPixel24 rows
    indexed.Allocate(8, 8, 8);
    EXPECT_THROW(EncodeJpeg(indexed, 90), std::invalid_argument);

    TDibImage wide;  // wider than a JPEG frame can say
    // libjpeg caps each side of a frame at 65500, so one column more is refused by the library
    // itself with JERR_IMAGE_TOO_BIG.
    wide.Allocate(65501, 1, 24);
    ExpectJpegError(
        JERR_IMAGE_TOO_BIG, [&] { EncodeJpeg(wide, 90); }, "65501 wide");
}

// ---- files ----

TEST(JpegFile, LoadReadsBytesAndHeader)
{
    TTempDir dir;
    const std::vector<uint8_t> jpeg = MakeJpeg(21, 13, TSource::Ycc420, true);
    WriteBytes(dir / "a.jpg", jpeg);
    const TJpegPicture picture = LoadJpegFile(dir / "a.jpg");
    // Data must hold the file's bytes exactly, and the size must come from reading the header.
    EXPECT_TRUE(std::equal(picture.Data.begin(), picture.Data.end(), jpeg.begin(), jpeg.end()));
    EXPECT_EQ(picture.Width, 21);
    EXPECT_EQ(picture.Height, 13);

    // An empty file loads like an empty buffer: width 0 and no error until decoding is asked for.
    WriteBytes(dir / "empty.jpg", {});
    const TJpegPicture empty = LoadJpegFile(dir / "empty.jpg");
    EXPECT_EQ(empty.Width, 0);
    EXPECT_THROW(DecodeJpeg(empty), EJPEG);

    WriteText(dir / "text.jpg", "not a picture");
    // Text has no start marker, so loading already fails while the header is read.
    EXPECT_THROW(LoadJpegFile(dir / "text.jpg"), EJPEG);

    try {
        LoadJpegFile(dir / "missing.jpg");
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "missing.jpg"));
    }
}

TEST(JpegFile, SaveReplacesWholeOrNotAtAll)
{
    TTempDir dir;
    const std::unique_ptr<TDibImage> image = Canvas(17, 9);
    const std::string path = dir / "out.jpg";

    WriteText(path, "an older file, longer than nothing");
    // The older file is longer than nothing, and the saved bytes must equal the encoded stream
    // exactly, which shows no old tail is left behind.
    SaveJpegFile(*image, 75, path);
    EXPECT_TRUE(ReadBytes(path) == Plain(EncodeJpeg(*image, 75)));
    // Only out.jpg may be in the folder afterwards, so no temporary file from the save is left.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.jpg"}) << "no temporary left";

    // Nothing to encode: an error, and the existing file stays as it was.
    const std::vector<uint8_t> before = ReadBytes(path);
    TDibImage empty;
    empty.Allocate(0, 9, 24);
    // Encoding fails before the file is touched, so the existing bytes stay as they were and no
    // new file is created.
    EXPECT_THROW(SaveJpegFile(empty, 75, path), std::invalid_argument);
    EXPECT_TRUE(ReadBytes(path) == before);
    EXPECT_THROW(SaveJpegFile(empty, 75, dir / "new.jpg"), std::invalid_argument);
    EXPECT_FALSE(FileExistsAt(dir / "new.jpg"));

    // A read-only file is not replaced.
    chmod(path.c_str(), 0444);
    try {
        SaveJpegFile(*image, 90, path);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    EXPECT_TRUE(ReadBytes(path) == before);

    // A path whose folder does not exist is refused with the same "Cannot create file" message.
    const std::string nowhere = dir / "missing/out.jpg";
    try {
        SaveJpegFile(*image, 90, nowhere);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + nowhere);
    }
    // After both failed saves the folder still holds only the original file, so no partial output
    // was left.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"out.jpg"});
}
