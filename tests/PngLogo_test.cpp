// PNG logos, from the file to the stamped picture: the PNG reader (every colour
// type, depth and interlacing against Pillow and against the samples the file was
// made from; broken, huge and hostile files), telling PNG from BMP, scaling with
// alpha, the alpha stamp against a float composite, and the logo's size and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BmpWriter.h"
#include "JpegMaker.h"
#include "PngCases.h"
#include "PngWriter.h"
#include "TestUtil.h"
#include "codec/ImageFileKind.h"
#include "codec/PngReader.h"
#include "image/AlphaResize.h"
#include "image/AlphaStamp.h"
#include "image/LogoStamp.h"
#include "io/FileSystem.h"
#include "steps/LogoPlace.h"
#include "steps/ScaledLogos.h"

namespace {

// A Python that has Pillow, or empty.
std::string PythonWithPillow()
{
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (RunCommand(std::string(python) + " -c 'import PIL' >/dev/null 2>&1") == 0)
            return python;
    return std::string();
}

// Pillow's decode of a file, as pil_png_check.py writes it.
struct TPillowImage {
    uint32_t Width = 0, Height = 0, Bits = 8;
    std::vector<uint16_t> Samples;  // RGBA, rows from the top
};

TPillowImage ReadPillow(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TPillowImage image;
    std::memcpy(&image.Width, &bytes[0], 4);
    std::memcpy(&image.Height, &bytes[4], 4);
    std::memcpy(&image.Bits, &bytes[8], 4);
    image.Samples.resize((bytes.size() - 12) / 2);
    std::memcpy(image.Samples.data(), &bytes[12], image.Samples.size() * 2);
    return image;
}

// A 13 x 11 RGBA picture with soft alpha, encoded.
std::vector<uint8_t> SmallPng()
{
    return EncodePng(MakePicture(TPngCase{"", 6, 8, TTrns::None, 13, 11, false}));
}

std::vector<uint8_t> AsBytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The chunks of a small picture with Extra put in before its image data.
std::vector<uint8_t> WithChunksBeforeIdat(const std::vector<TPngChunk>& extra)
{
    std::vector<TPngChunk> chunks = SplitPngChunks(SmallPng());
    chunks.insert(chunks.begin() + 1, extra.begin(), extra.end());
    return JoinPngChunks(chunks);
}

// The error LoadPngFile raises for these bytes, checking on the way that the image
// it was given is left as it was; empty when it loads.
std::string LoadError(const std::vector<uint8_t>& bytes)
{
    TTempDir dir;
    WriteBytes(dir / "logo.png", bytes);
    TDibImage image;
    image.Allocate(3, 2, 24);
    image.Rows8(0)[0] = 77;
    std::string fileError, dataError;
    try {
        LoadPngFile(dir / "logo.png", image);
    } catch (const EPngError& e) {
        fileError = e.what();
    }
    try {
        LoadPngData(bytes.data(), bytes.size(), image);
    } catch (const EPngError& e) {
        dataError = e.what();
    }
    EXPECT_EQ(fileError, dataError) << "from the file and from memory";
    if (!fileError.empty()) {
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Bpp(), 24);
        EXPECT_EQ(image.Rows8(0)[0], 77);
    }
    return fileError;
}

}  // namespace

// ---- the reader ----

// Every colour type and depth, interlaced or not, decodes to what the PNG rules
// give for the samples the file was made from, and to what Pillow decodes: exactly
// up to 8 bits and for 16-bit grey (Pillow keeps its 16 bits), within one level
// for the other 16-bit kinds, of which Pillow keeps only the high byte.
TEST(PngReader, EveryColourTypeDepthAndInterlacingAgreesWithPillow)
{
    const std::string python = PythonWithPillow();
    if (python.empty()) GTEST_SKIP() << "python3 with Pillow not found";
    const std::vector<TPngCase> cases = EveryKind();
    TTempDir dir;
    std::vector<TPngPicture> pictures;
    std::string command = python + " " + QUORVIA_SOURCE_DIR + "/tests/pil_png_check.py";
    for (size_t i = 0; i < cases.size(); ++i) {
        pictures.push_back(MakePicture(cases[i]));
        const std::string path = dir / ("case" + std::to_string(i) + ".png");
        WriteBytes(path, EncodePng(pictures.back()));
        command += " " + path;
    }
    ASSERT_EQ(RunCommand(command), 0) << command;

    for (size_t i = 0; i < cases.size(); ++i) {
        const TPngCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        const std::string path = dir / ("case" + std::to_string(i) + ".png");
        TDibImage image;
        ASSERT_NO_THROW(LoadPngFile(path, image));
        ASSERT_EQ(image.Bpp(), 32);
        ASSERT_EQ(image.Width(), int32_t(c.Width));
        ASSERT_EQ(image.Height(), int32_t(c.Height));  // bottom-up
        const TPillowImage pillow = ReadPillow(path + ".rgba");
        ASSERT_EQ(pillow.Width, c.Width);
        ASSERT_EQ(pillow.Height, c.Height);
        const int tolerance = c.BitDepth == 16 && pillow.Bits == 8 ? 1 : 0;
        // Pillow compares 16-bit RGB with its tRNS colour after cutting the samples
        // to their high bytes, so it never finds the colour: leave its alpha out.
        const int channels = c.ColorType == 2 && c.BitDepth == 16 && c.Trns == TTrns::Key ? 3 : 4;
        for (uint32_t y = 0; y < c.Height; ++y)
            for (uint32_t x = 0; x < c.Width; ++x) {
                const TRgba got = PixelAt(image, int32_t(x), int32_t(y));
                ASSERT_EQ(got, Expected(pictures[i], x, y)) << "at " << x << "," << y;
                for (int k = 0; k < channels; ++k) {
                    const uint16_t v = pillow.Samples[(size_t(y) * c.Width + x) * 4 + size_t(k)];
                    const int reference = pillow.Bits == 16 ? To8(v, 16) : v;
                    ASSERT_LE(std::abs(got[size_t(k)] - reference), tolerance)
                        << "Pillow, channel " << k << " at " << x << "," << y;
                }
            }
    }
}

TEST(PngReader, SixteenBitSamplesGoToTheNearestEightBitValue)
{
    for (uint32_t v = 0; v <= 65535; ++v)
        ASSERT_EQ(PngSample16To8(v), uint8_t(std::lround(v / 257.0))) << v;
}

// A damaged file fails with a reason a person can act on, the same from a file and
// from memory, and leaves the image it was given as it was.
TEST(PngReader, BrokenFilesFailWithAReason)
{
    const std::vector<uint8_t> good = SmallPng();
    auto edited = [&good](const std::function<void(std::vector<TPngChunk>&)>& edit) {
        std::vector<TPngChunk> chunks = SplitPngChunks(good);
        edit(chunks);
        return JoinPngChunks(chunks);
    };
    auto header = [](uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
        return [=](std::vector<TPngChunk>& c) { c[0].Data = PngHeaderData(w, h, depth, type); };
    };
    TDibImage photo;
    MakePhoto(photo, 16, 8);
    TBmpFile bmp;
    bmp.Width = 2;
    bmp.Height = 2;
    bmp.Pixels.assign(16, 0);

    struct TCase {
        std::string Name;
        std::vector<uint8_t> Bytes;
        std::string Reason;
    } cases[] = {
        {"empty", {}, "cut short"},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), "cut short"},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20),
         "cut short"},
        {"cut inside the image data", std::vector<uint8_t>(good.begin(), good.end() - 30),
         "cut short"},
        {"image data of too few rows",
         edited([](std::vector<TPngChunk>& c) { c[1].Data = ZlibWithZeros({}, 5 * (1 + 13 * 4)); }),
         "cut short"},
        {"no image data", edited([](std::vector<TPngChunk>& c) { c.erase(c.begin() + 1); }),
         "damaged (invalid chunk position)"},
        {"header checksum", edited([](std::vector<TPngChunk>& c) { c[0].SpoilCrc = true; }),
         "checksum does not match"},
        {"image data checksum", edited([](std::vector<TPngChunk>& c) { c[1].SpoilCrc = true; }),
         "checksum does not match"},
        {"image data not zlib", edited([](std::vector<TPngChunk>& c) {
             for (uint8_t& b : c[1].Data) b = uint8_t(b * 31 + 7);
         }),
         "damaged ("},
        {"width 0", edited(header(0, 11, 8, 6)), "damaged (invalid image width)"},
        {"RGB at 4 bits", edited(header(13, 11, 4, 2)), "damaged (invalid bit depth)"},
        {"palette without PLTE", edited(header(13, 11, 8, 3)), "damaged (missing PLTE"},
        {"unknown critical chunk", edited([](std::vector<TPngChunk>& c) {
             c.insert(c.begin() + 1, TPngChunk{"ABCD", {1, 2}});
         }),
         "damaged (unknown critical chunk)"},
        {"a JPEG", MakeJpeg(16, 8, TSource::Ycc420, false, 75, {}), "not a PNG file"},
        {"a bitmap", bmp.Bytes(), "not a PNG file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string error = LoadError(c.Bytes);
        EXPECT_NE(error.find(c.Reason), std::string::npos) << "[" << error << "]";
    }

    TDibImage image;
    EXPECT_THROW(LoadPngFile("/nonexistent/logo.png", image), EFileError);
}

// A header promising more than pixel memory holds is refused before anything is
// allocated, whatever follows it; metadata that inflates past its limits stops at
// the limit. Both with a reason that says so.
TEST(PngReader, HugeHeadersAndBombsFailInBoundedMemory)
{
    auto withHeader = [](uint32_t w, uint32_t h, std::vector<uint8_t> idat) {
        return JoinPngChunks({TPngChunk{"IHDR", PngHeaderData(w, h, 8, 6)},
                              TPngChunk{"IDAT", std::move(idat)}, TPngChunk{"IEND", {}}});
    };
    // zlib streams that inflate to 32 MiB, twice the most a chunk may take, in
    // about 32 KiB.
    const std::vector<uint8_t> bomb = ZlibWithZeros({}, uint64_t(32) << 20);
    const std::vector<uint8_t> fifteen = ZlibWithZeros({}, uint64_t(15) << 20);
    auto text = [](const std::string& type, const std::vector<uint8_t>& head,
                   const std::vector<uint8_t>& body) {
        return TPngChunk{type, Concat({head, body})};
    };
    const std::vector<uint8_t> iccp = Concat({AsBytes("icc"), {0, 0}});
    const std::vector<uint8_t> ztxt = Concat({AsBytes("Comment"), {0, 0}});
    const std::vector<uint8_t> itxt = Concat({AsBytes("XML:com.adobe.xmp"), {0, 1, 0, 0, 0}});

    struct TCase {
        std::string Name;
        std::vector<uint8_t> Bytes;
        std::string Reason;
    } cases[] = {
        {"100000 x 100000", withHeader(100000, 100000, ZlibWithZeros({}, 1000)),
         "PNG picture of 100000 x 100000 pixels is too large for pixel memory (2 GiB)"},
        {"30000 x 30000 of zeros", withHeader(30000, 30000, ZlibWithZeros({}, uint64_t(64) << 20)),
         "30000 x 30000 pixels is too large"},
        // The picture alone would fit; with the decoder's rows it would not.
        {"one row of 60 million", withHeader(60000000, 1, ZlibWithZeros({}, 1000)),
         "60000000 x 1 pixels is too large"},
        {"wider than PNG allows", withHeader(0x80000000u, 1, {}), "damaged (invalid image width)"},
        {"colour profile bomb", WithChunksBeforeIdat({text("iCCP", iccp, bomb)}), "metadata"},
        {"compressed text bomb", WithChunksBeforeIdat({text("zTXt", ztxt, bomb)}), "metadata"},
        {"international text bomb", WithChunksBeforeIdat({text("iTXt", itxt, bomb)}), "metadata"},
        {"text whose length says 2 GiB",
         WithChunksBeforeIdat({TPngChunk{"tEXt", AsBytes("Comment"), false, 0x7FFFFFFF}}),
         "metadata"},
        // Each under the limit of one chunk, together over the limit of all.
        {"five texts of 15 MiB",
         WithChunksBeforeIdat({text("zTXt", ztxt, fifteen), text("zTXt", ztxt, fifteen),
                               text("zTXt", ztxt, fifteen), text("zTXt", ztxt, fifteen),
                               text("zTXt", ztxt, fifteen)}),
         "metadata"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string error = LoadError(c.Bytes);
        EXPECT_NE(error.find(c.Reason), std::string::npos) << "[" << error << "]";
    }
}

// Image data that goes on far past the picture is not inflated past it: the
// picture loads as it is. Metadata within the limits is read and passed over.
TEST(PngReader, DataPastThePictureAndMetadataWithinLimitsAreIgnored)
{
    const TPngPicture picture = MakePicture(TPngCase{"", 6, 8, TTrns::None, 13, 11, false});
    const std::vector<uint8_t> rows = PackPngRows(picture);
    std::vector<uint8_t> filtered;  // filter type 0 before every row
    for (uint32_t y = 0; y < 11; ++y) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + y * 52, rows.begin() + (y + 1) * 52);
    }
    const std::vector<uint8_t> long_data = JoinPngChunks(
        {TPngChunk{"IHDR", PngHeaderData(13, 11, 8, 6)},
         TPngChunk{"IDAT", ZlibWithZeros(filtered, uint64_t(64) << 20)}, TPngChunk{"IEND", {}}});
    const std::vector<uint8_t> metadata = WithChunksBeforeIdat(
        {TPngChunk{"iCCP", Concat({AsBytes("icc"), {0, 0}, ZlibWithZeros({}, 1 << 20)})},
         TPngChunk{"tEXt", Concat({AsBytes("Title"), {0}, AsBytes("A logo")})},
         TPngChunk{"quRv", {1, 2, 3}}});
    for (const auto& bytes : {long_data, metadata}) {
        EXPECT_EQ(LoadError(bytes), "");
        TDibImage image;
        LoadPngData(bytes.data(), bytes.size(), image);
        for (uint32_t y = 0; y < 11; ++y)
            for (uint32_t x = 0; x < 13; ++x)
                ASSERT_EQ(PixelAt(image, int32_t(x), int32_t(y)), Expected(picture, x, y));
    }
}

// The kind comes from the first bytes, whatever the name says.
TEST(ImageFileKind, PngAndBmpByTheirFirstBytesNotTheirNames)
{
    TTempDir dir;
    TBmpFile bmp;
    bmp.Width = 2;
    bmp.Height = 2;
    bmp.Pixels.assign(16, 0);
    WriteBytes(dir / "logo.bmp", SmallPng());
    WriteBytes(dir / "logo.png", bmp.Bytes());
    WriteBytes(dir / "short", {137, 80, 78, 71});
    WriteBytes(dir / "empty", {});
    WriteBytes(dir / "text.png", AsBytes("not a picture"));
    EXPECT_EQ(ImageFileKindAt(dir / "logo.bmp"), TImageFileKind::Png);
    EXPECT_EQ(ImageFileKindAt(dir / "logo.png"), TImageFileKind::Bmp);
    EXPECT_EQ(ImageFileKindAt(dir / "short"), TImageFileKind::Other);
    EXPECT_EQ(ImageFileKindAt(dir / "empty"), TImageFileKind::Other);
    EXPECT_EQ(ImageFileKindAt(dir / "text.png"), TImageFileKind::Other);
    EXPECT_THROW(ImageFileKindAt(dir / "missing"), EFileError);
    // The PNG under a bitmap's name loads as a PNG.
    TDibImage image;
    LoadPngFile(dir / "logo.bmp", image);
    EXPECT_EQ(image.Width(), 13);
}

// ---- scaling with alpha ----

namespace {

// A disc of one colour with an anti-aliased edge on transparent black: the logo
// whose edge turns dark when colour is averaged without its alpha.
void MakeDisc(TDibImage& logo, int32_t side, TPixel24 colour)
{
    logo.Allocate(side, side, 32);
    const double centre = side / 2.0, radius = side * 0.4;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
            uint8_t* p = logo.Rows8(side - 1 - y) + size_t(x) * 4;
            const bool ink = cover > 0;
            p[0] = ink ? colour.Blue : 0;
            p[1] = ink ? colour.Green : 0;
            p[2] = ink ? colour.Red : 0;
            p[3] = uint8_t(std::lround(cover * 255));
        }
}

// Weights of one side as the two kernels mean them, in floating point: the overlap
// of result pixel k's span with each source pixel, or the two nearest centres.
std::vector<double> ReferenceWeights(int32_t s, int32_t d, int32_t k)
{
    std::vector<double> w(size_t(s), 0.0);
    if (s == d) {
        w[size_t(k)] = 1;
    } else if (s > d) {
        const double from = double(k) * s / d, to = double(k + 1) * s / d;
        for (int32_t i = 0; i < s; ++i)
            w[size_t(i)] = std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i)));
    } else {
        const double p = std::clamp((k + 0.5) * s / d - 0.5, 0.0, double(s - 1));
        const int32_t i = int32_t(std::floor(p));
        w[size_t(i)] += 1 - (p - i);
        w[size_t(std::min(i + 1, s - 1))] += p - i;
    }
    return w;
}

}  // namespace

// A white or coloured disc on transparent black keeps its colour exactly wherever
// it shows, at every size, so a stamped edge never goes below the mix of the
// picture with the logo's colour: no dark fringe.
TEST(AlphaResize, SoftEdgesGetNoDarkFringeAtAnySize)
{
    for (const TPixel24 colour : {MakePixel24(255, 255, 255), MakePixel24(200, 40, 90)}) {
        TDibImage disc;
        MakeDisc(disc, 60, colour);
        for (int32_t side : {7, 13, 29, 30, 59, 60, 61, 97, 150}) {
            SCOPED_TRACE(side);
            TDibImage scaled;
            ResizeAlpha(disc, side, side, scaled);
            int shown = 0;
            for (int32_t y = 0; y < side; ++y)
                for (int32_t x = 0; x < side; ++x) {
                    const TRgba p = PixelAt(scaled, x, y);
                    if (p[3] == 0) continue;
                    ++shown;
                    ASSERT_EQ(p, (TRgba{colour.Red, colour.Green, colour.Blue, p[3]}))
                        << x << "," << y;
                }
            EXPECT_GT(shown, side * side / 3);

            // Stamped on grey, every byte lies between the grey and the logo's colour.
            const TPixel24 grey = MakePixel24(90, 120, 60);
            for (int32_t index : {0, 10}) {
                TDibImage picture;
                picture.Allocate(side, side, 24);
                FillPicture(picture, [grey](int32_t, int32_t) { return grey; });
                StampAlphaImage(picture, TAlphaStamp(scaled, LevelOfAlphaIndex(index)), 0, 0);
                for (int32_t y = 0; y < side; ++y)
                    for (int32_t x = 0; x < side; ++x) {
                        const TPixel24 p = PictureAt(picture, x, y);
                        ASSERT_GE(p.Red, std::min(grey.Red, colour.Red));
                        ASSERT_LE(p.Red, std::max(grey.Red, colour.Red));
                        ASSERT_GE(p.Green, std::min(grey.Green, colour.Green));
                        ASSERT_LE(p.Green, std::max(grey.Green, colour.Green));
                        ASSERT_GE(p.Blue, std::min(grey.Blue, colour.Blue));
                        ASSERT_LE(p.Blue, std::max(grey.Blue, colour.Blue));
                    }
            }
        }
    }
}

// Every size of a sweep comes out exactly as asked, a uniform logo stays exactly
// uniform whether it shrinks, grows or keeps a side, and a 24-bit logo comes out
// opaque.
TEST(AlphaResize, ExactSizesUniformStaysUniformBitmapsComeOutOpaque)
{
    TDibImage uniform, bitmap;
    uniform.Allocate(17, 9, 32);
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t x = 0; x < 17; ++x)
            std::memcpy(uniform.Rows8(r) + x * 4, "\x25\xC8\x79\x4D", 4);
    MakePhoto(bitmap, 17, 9);
    for (int32_t w : {1, 2, 3, 8, 16, 17, 18, 33, 50})
        for (int32_t h : {1, 2, 5, 8, 9, 10, 27}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            TDibImage a, b;
            ResizeAlpha(uniform, w, h, a);
            ResizeAlpha(bitmap, w, h, b);
            ASSERT_EQ(a.Width(), w);
            ASSERT_EQ(a.Height(), h);
            ASSERT_EQ(a.Bpp(), 32);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    ASSERT_EQ(PixelAt(a, x, y), (TRgba{0x79, 0xC8, 0x25, 0x4D}));
                    ASSERT_EQ(PixelAt(b, x, y)[3], 255);
                }
        }
    TDibImage result;
    EXPECT_THROW(ResizeAlpha(uniform, 0, 3, result), std::invalid_argument);
    EXPECT_THROW(ResizeAlpha(uniform, 100000, 100000, result), EDibAllocError);
    EXPECT_THROW(ResizeAlpha(uniform, uniform.Width(), 3, uniform), std::invalid_argument);
}

// On a random logo, shrinking, growing and both at once agree with the area and
// bilinear weights worked out in floating point, within the one level that their
// rounding allows, and a logo stored top-down scales exactly like one stored
// bottom-up.
TEST(AlphaResize, AgreesWithAreaAndBilinearWeightsInFloatingPoint)
{
    const int32_t sw = 23, sh = 17;
    TDibImage logo, topDown;
    logo.Allocate(sw, sh, 32);
    topDown.Allocate(sw, -sh, 32);
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x)
            for (int k = 0; k < 4; ++k) {
                // Some pixels clear, so that colours weigh by alpha.
                const uint8_t v = k == 3 && Hash(uint32_t(x), uint32_t(y), 9) % 4 == 0
                                      ? 0
                                      : uint8_t(Hash(uint32_t(x), uint32_t(y), uint32_t(k)));
                logo.Rows8(sh - 1 - y)[x * 4 + k] = v;
                topDown.Rows8(y)[x * 4 + k] = v;
            }
    const std::pair<int32_t, int32_t> sizes[] = {{9, 7},   {5, 3},  {1, 1},   {46, 34},
                                                 {50, 40}, {23, 8}, {31, 12}, {7, 30}};
    for (const auto& [dw, dh] : sizes) {
        SCOPED_TRACE(std::to_string(dw) + " x " + std::to_string(dh));
        TDibImage scaled, scaledTopDown;
        ResizeAlpha(logo, dw, dh, scaled);
        ResizeAlpha(topDown, dw, dh, scaledTopDown);
        ASSERT_EQ(std::memcmp(scaled.Bits, scaledTopDown.Bits, scaled.SizeImage()), 0);
        for (int32_t y = 0; y < dh; ++y) {
            const std::vector<double> wy = ReferenceWeights(sh, dh, y);
            for (int32_t x = 0; x < dw; ++x) {
                const std::vector<double> wx = ReferenceWeights(sw, dw, x);
                double weight = 0, alpha = 0, colour[3] = {0, 0, 0};
                for (int32_t j = 0; j < sh; ++j)
                    for (int32_t i = 0; i < sw; ++i) {
                        const double w = wx[size_t(i)] * wy[size_t(j)];
                        const TRgba p = PixelAt(logo, i, j);
                        weight += w;
                        alpha += w * p[3];
                        for (int k = 0; k < 3; ++k) colour[k] += w * p[3] * p[size_t(k)];
                    }
                const TRgba got = PixelAt(scaled, x, y);
                ASSERT_NEAR(got[3], alpha / weight, 0.5 + 1e-9) << x << "," << y;
                if (alpha == 0) continue;
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(got[size_t(k)], colour[k] / alpha, 0.5 + 1e-9) << x << "," << y;
            }
        }
    }
}

// ---- the alpha stamp ----

namespace {

// The picture's weight in 256ths for a translucency index: index x 12.75, ties to
// even.
double LevelOf(int32_t index)
{
    return std::nearbyint(index * 12.75);
}

// The picture with the logo at (x0, y0) as a straightforward float composite: each
// byte P + (L - P) * a / 255 * (1 - Level / 256).
double Composite(uint8_t picture, uint8_t logo, uint8_t alpha, int32_t index)
{
    return picture + (logo - picture) * (alpha / 255.0) * (1 - LevelOf(index) / 256.0);
}

}  // namespace

// A logo of every PNG kind, read from its file, stamped at every translucency:
// each byte within one level of the float composite; transparent pixels leave the
// picture exactly, opaque ones at 0 % give exactly the logo; nothing outside the
// logo changes.
TEST(AlphaStamp, EveryPngKindAgreesWithAFloatComposite)
{
    TTempDir dir;
    for (const TPngCase& c : EveryKind()) {
        if (c.Interlaced) continue;  // the same pixels as their plain twins
        SCOPED_TRACE(c.Name);
        const TPngPicture png = MakePicture(c);
        WriteBytes(dir / "logo.png", EncodePng(png));
        TDibImage loaded, logo;
        LoadPngFile(dir / "logo.png", loaded);
        MakeAlphaLogo(loaded, false, TPixel24{}, logo);
        TDibImage photo;
        MakePhoto(photo, 40, 30, 3);
        const TLogoPlace place = PlaceLogo(3, false, 2, 40, 30, logo.Width(), logo.AbsHeight);
        ASSERT_TRUE(place.Fits);
        for (int32_t index = 0; index <= 20; ++index) {
            SCOPED_TRACE(index);
            TDibImage picture;
            picture.CopyImage(photo, true);
            StampAlphaImage(picture, TAlphaStamp(logo, LevelOfAlphaIndex(index)), place.X, place.Y);
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x) {
                    const TPixel24 was = PictureAt(photo, x, y), got = PictureAt(picture, x, y);
                    const int32_t lx = x - place.X, ly = y - place.Y;
                    if (lx < 0 || ly < 0 || lx >= logo.Width() || ly >= logo.AbsHeight) {
                        ASSERT_EQ(got, was) << x << "," << y;
                        continue;
                    }
                    const TRgba l = Expected(png, uint32_t(lx), uint32_t(ly));
                    if (l[3] == 0) {
                        ASSERT_EQ(got, was) << x << "," << y;
                    }
                    if (l[3] == 255 && index == 0) {
                        ASSERT_EQ(got, MakePixel24(l[0], l[1], l[2])) << x << "," << y;
                    }
                    const uint8_t gotBytes[3] = {got.Red, got.Green, got.Blue};
                    const uint8_t wasBytes[3] = {was.Red, was.Green, was.Blue};
                    for (int k = 0; k < 3; ++k)
                        ASSERT_LT(std::abs(gotBytes[k] -
                                           Composite(wasBytes[k], l[size_t(k)], l[3], index)),
                                  1.0)
                            << x << "," << y << " channel " << k;
                }
        }
    }
}

// A bitmap logo with a colour key, given alpha and stamped, leaves the keyed pixels
// exactly as the picture has them and differs from today's bitmap stamp by at most
// the one level between its rounding down and this stamp's rounding to nearest;
// at 0 % both give the logo exactly.
TEST(AlphaStamp, BitmapLogoWithKeyAgreesWithTheBitmapStamp)
{
    TDibImage bitmap, logo, photo;
    bitmap.Allocate(21, 9, 24);
    FillPicture(bitmap, [](int32_t x, int32_t y) {
        if ((x + 3 * y) % 7 == 0) return MakePixel24(0, 0, 0);
        return MakePixel24(uint8_t(200 + x), uint8_t(100 + y * 9), uint8_t(17 * x + y));
    });
    const TPixel24 key = MakePixel24(0, 0, 0);
    MakeAlphaLogo(bitmap, true, key, logo);
    MakePhoto(photo, 50, 20, 5);
    for (int32_t corner = 0; corner < 4; ++corner)
        for (int32_t index = 0; index <= 20; ++index) {
            SCOPED_TRACE(std::to_string(corner) + " at " + std::to_string(index));
            TDibImage before, after;
            before.CopyImage(photo, true);
            after.CopyImage(photo, true);
            ASSERT_EQ(StampLogo(before, bitmap, corner, true, 0, 0, 0, index), LogoOutcome::Added);
            const TLogoPlace place = PlaceLogo(corner, false, 0, 50, 20, 21, 9);
            StampAlphaImage(after, TAlphaStamp(logo, LevelOfAlphaIndex(index)), place.X, place.Y);
            for (int32_t y = 0; y < 20; ++y)
                for (int32_t x = 0; x < 50; ++x) {
                    const TPixel24 a = PictureAt(before, x, y), b = PictureAt(after, x, y);
                    const int32_t lx = x - place.X, ly = y - place.Y;
                    const bool keyed =
                        lx >= 0 && ly >= 0 && lx < 21 && ly < 9 && PictureAt(bitmap, lx, ly) == key;
                    if (keyed || index == 0) {
                        ASSERT_EQ(a, b) << x << "," << y;
                        continue;
                    }
                    ASSERT_LE(std::abs(a.Red - b.Red), 1);
                    ASSERT_LE(std::abs(a.Green - b.Green), 1);
                    ASSERT_LE(std::abs(a.Blue - b.Blue), 1);
                }
        }
}

// The key applies to a PNG logo too: its pixels of the key's colour become clear,
// whatever their alpha, and the others keep theirs.
TEST(AlphaStamp, ColourKeyMakesPngPixelsClear)
{
    const TPngPicture png = MakePicture(TPngCase{"", 6, 8, TTrns::None, 13, 11, false});
    const std::vector<uint8_t> bytes = EncodePng(png);
    TDibImage loaded, logo;
    LoadPngData(bytes.data(), bytes.size(), loaded);
    const TRgba k = Expected(png, 4, 5);
    MakeAlphaLogo(loaded, true, MakePixel24(k[0], k[1], k[2]), logo);
    for (uint32_t y = 0; y < 11; ++y)
        for (uint32_t x = 0; x < 13; ++x) {
            TRgba e = Expected(png, x, y);
            if (e[0] == k[0] && e[1] == k[1] && e[2] == k[2]) e[3] = 0;
            ASSERT_EQ(PixelAt(logo, int32_t(x), int32_t(y)), e);
        }
    EXPECT_EQ(PixelAt(logo, 4, 5)[3], 0);
}

// ---- size and place ----

TEST(LogoPlace, SizeIsAShareOfThePictureWidthKeepingTheAspectRatio)
{
    struct TCase {
        int32_t percent, pictureWidth, logoWidth, logoHeight, width, height;
    } cases[] = {
        {10, 640, 200, 100, 64, 32},
        {25, 1000, 300, 100, 250, 83},
        {50, 5, 10, 10, 3, 3},   // 2.5 goes up to 3
        {10, 25, 20, 10, 3, 2},  // 2.5 -> 3; 1.5 -> 2
        {1, 49, 100, 50, 1, 1},  // 0.49 and 0.5: at least 1 (and halves up)
        {1, 10, 100, 1, 1, 1},   // a side of 0 becomes 1
        {100, 640, 640, 480, 640, 480},
        {100, 4000, 120, 48, 4000, 1600},
        {10, 100, 1, 100000, 10, 1000000},
    };
    for (const TCase& c : cases) {
        const TLogoSize s = LogoSizeFor(c.percent, c.pictureWidth, c.logoWidth, c.logoHeight);
        EXPECT_EQ(s.Width, c.width) << c.percent << "% of " << c.pictureWidth;
        EXPECT_EQ(s.Height, c.height) << c.percent << "% of " << c.pictureWidth;
    }
    const TLogoSize extreme = LogoSizeFor(100, INT32_MAX, 1, INT32_MAX);
    EXPECT_EQ(extreme.Width, INT32_MAX);
    EXPECT_EQ(extreme.Height, INT32_MAX);  // kept an int32; too big for any picture
    EXPECT_THROW(LogoSizeFor(0, 640, 10, 10), std::invalid_argument);
    EXPECT_THROW(LogoSizeFor(101, 640, 10, 10), std::invalid_argument);
    EXPECT_THROW(LogoSizeFor(10, 640, 0, 10), std::invalid_argument);
}

// Corners with and without a margin, the centre, a margin larger than the room the
// picture leaves, exact fits and logos one pixel too large.
TEST(LogoPlace, CornersMarginsAndCentre)
{
    struct TCase {
        int32_t corner;
        bool center;
        int32_t margin, pw, ph, lw, lh;
        TLogoPlace place;
    } cases[] = {
        {0, false, 0, 640, 480, 100, 50, {true, 0, 0}},
        {1, false, 0, 640, 480, 100, 50, {true, 540, 0}},
        {2, false, 0, 640, 480, 100, 50, {true, 0, 430}},
        {3, false, 0, 640, 480, 100, 50, {true, 540, 430}},
        {-1, false, 0, 640, 480, 100, 50, {true, 0, 0}},
        {4, false, 7, 640, 480, 100, 50, {true, 7, 7}},
        {0, false, 10, 640, 480, 100, 50, {true, 10, 10}},
        {1, false, 10, 640, 480, 100, 50, {true, 530, 10}},
        {2, false, 10, 640, 480, 100, 50, {true, 10, 420}},
        {3, false, 10, 640, 480, 100, 50, {true, 530, 420}},
        {3, true, 10, 640, 480, 100, 50, {true, 270, 215}},
        {0, true, 0, 641, 481, 100, 50, {true, 270, 215}},  // the odd pixel goes right/below
        {3, false, 30, 120, 60, 100, 50, {true, 0, 0}},     // margin gives way, up to the edge
        {0, false, 30, 120, 60, 100, 50, {true, 20, 10}},
        {3, false, 0, 100, 50, 100, 50, {true, 0, 0}},  // exactly the picture's size
        {3, false, 0, 99, 50, 100, 50, {false, 0, 0}},
        {3, true, 0, 100, 49, 100, 50, {false, 0, 0}},
    };
    for (const TCase& c : cases) {
        const TLogoPlace p = PlaceLogo(c.corner, c.center, c.margin, c.pw, c.ph, c.lw, c.lh);
        SCOPED_TRACE(std::to_string(c.corner) + (c.center ? " centre" : "") + " margin " +
                     std::to_string(c.margin) + " in " + std::to_string(c.pw) + " x " +
                     std::to_string(c.ph));
        EXPECT_EQ(p.Fits, c.place.Fits);
        EXPECT_EQ(p.X, c.place.X);
        EXPECT_EQ(p.Y, c.place.Y);
    }
}

// Stamped line by line at its place, an opaque logo covers exactly its rectangle at
// every corner with a margin and at the centre, and the lines above and below it
// and the columns beside it are untouched.
TEST(LogoPlace, StampedLogoCoversExactlyItsRectangle)
{
    TDibImage logo, photo;
    logo.Allocate(10, 6, 32);
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t x = 0; x < 10; ++x) std::memcpy(logo.Rows8(r) + x * 4, "\x01\x02\x03\xFF", 4);
    const TAlphaStamp stamp(logo, 0);
    MakePhoto(photo, 64, 48, 8);
    for (int32_t corner = 0; corner < 4; ++corner)
        for (bool center : {false, true}) {
            SCOPED_TRACE(std::to_string(corner) + (center ? " centre" : ""));
            const TLogoPlace place = PlaceLogo(corner, center, 5, 64, 48, 10, 6);
            ASSERT_TRUE(place.Fits);
            TDibImage picture;
            picture.CopyImage(photo, true);
            for (int32_t y = 0; y < 48; ++y) {
                TPixel24* row = picture.Rows24(47 - y);
                stamp.StampLine(place.X, place.Y, y, row);
            }
            for (int32_t y = 0; y < 48; ++y)
                for (int32_t x = 0; x < 64; ++x) {
                    const bool inside =
                        x >= place.X && x < place.X + 10 && y >= place.Y && y < place.Y + 6;
                    ASSERT_EQ(PictureAt(picture, x, y),
                              inside ? MakePixel24(3, 2, 1) : PictureAt(photo, x, y))
                        << x << "," << y;
                }
            if (!center) {
                const bool right = corner == 1 || corner == 3, bottom = corner == 2 || corner == 3;
                EXPECT_EQ(place.X, right ? 64 - 10 - 5 : 5);
                EXPECT_EQ(place.Y, bottom ? 48 - 6 - 5 : 5);
            }
        }
}

// ---- the logo made ready per picture width ----

// A width is scaled once and shared after; widths past the few that are kept make
// room by dropping the one used longest ago; at its own size one stamp serves all.
TEST(ScaledLogos, OneStampPerWidthKeptForTheRun)
{
    TDibImage logo;
    MakeDisc(logo, 60, MakePixel24(255, 255, 255));
    TScaledLogos logos(logo, 10, LevelOfAlphaIndex(10));
    const auto first = logos.For(640);
    EXPECT_EQ(logos.For(640), first);
    EXPECT_EQ(first->Width(), 64);
    EXPECT_EQ(first->Height(), 64);
    EXPECT_EQ(logos.SizeFor(1000).Width, 100);
    const auto other = logos.For(1000);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->Width(), 100);

    for (int32_t w = 100; w < 100 + int32_t(TScaledLogos::KeptWidths) - 2; ++w) logos.For(w);
    EXPECT_EQ(logos.For(640), first);  // used again: 1000 is now the oldest
    logos.For(50);                     // one too many
    EXPECT_EQ(logos.For(640), first);
    EXPECT_NE(logos.For(1000), other);  // dropped and made again
    EXPECT_EQ(other->Width(), 100);     // the dropped copy still works for its holder

    TScaledLogos own(logo, 0, LevelOfAlphaIndex(10));
    EXPECT_EQ(own.For(640), own.For(4000));
    EXPECT_EQ(own.For(640)->Width(), 60);
    EXPECT_EQ(own.SizeFor(4000).Height, 60);
    EXPECT_THROW(TScaledLogos(logo, 101, 10), std::invalid_argument);
}

// Pictures of several widths stamped from two threads at once, sharing the logos,
// come out exactly as stamped one after another.
TEST(ScaledLogos, SharedByPicturesWorkedOnAtOnce)
{
    TDibImage logo;
    MakeDisc(logo, 60, MakePixel24(200, 40, 90));
    const int32_t widths[] = {97, 160, 213, 97, 320, 160, 213, 320};
    auto stampAll = [&widths](TScaledLogos& logos, std::vector<std::vector<uint8_t>>& out,
                              size_t from, size_t step) {
        for (size_t i = from; i < std::size(widths); i += step) {
            TDibImage picture;
            MakePhoto(picture, widths[i], 90, unsigned(i));
            const auto stamp = logos.For(widths[i]);
            const TLogoPlace place =
                PlaceLogo(3, false, 4, widths[i], 90, stamp->Width(), stamp->Height());
            if (place.Fits) StampAlphaImage(picture, *stamp, place.X, place.Y);
            out[i].assign(picture.Bits, picture.Bits + picture.SizeImage());
        }
    };
    std::vector<std::vector<uint8_t>> alone(std::size(widths)), together(std::size(widths));
    TScaledLogos one(logo, 30, LevelOfAlphaIndex(6)), shared(logo, 30, LevelOfAlphaIndex(6));
    stampAll(one, alone, 0, 1);
    std::thread a([&] { stampAll(shared, together, 0, 2); });
    std::thread b([&] { stampAll(shared, together, 1, 2); });
    a.join();
    b.join();
    for (size_t i = 0; i < std::size(widths); ++i) EXPECT_EQ(alone[i], together[i]) << widths[i];
}
