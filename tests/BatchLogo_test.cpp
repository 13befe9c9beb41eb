// The logo in a whole run: the saved file of every corner, key and translucency is
// exactly the encoding of a canvas whose pixels are stated here, from the decoded
// picture and the logo's own pixels; plus the too-big note and a broken logo.
#include <gtest/gtest.h>

#include "BatchFixture.h"
#include "BmpWriter.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"

namespace {

constexpr int32_t LogoW = 4, LogoH = 3, PicW = 16, PicH = 12;
const TPixel24 Key = MakePixel24(206, 231, 255);

// The logo's pixel at picture position (x, y) from its top: a key-coloured hole in
// the middle of a coloured block.
TPixel24 LogoPixel(int32_t x, int32_t y)
{
    if (x == 1 && y == 1) return Key;
    return MakePixel24(uint8_t(40 * x), uint8_t(200 - 60 * y), 17);
}

void WriteLogo(const std::string& path, bool topDown, int32_t width = LogoW)
{
    TBmpFile f;
    f.Width = width;
    f.Height = topDown ? -LogoH : LogoH;
    f.Bpp = 24;
    f.Pixels = BmpRows(width, LogoH, 24, [topDown](int32_t x, int32_t fileRow) {
        const int32_t y = topDown ? fileRow : LogoH - 1 - fileRow;
        const TPixel24 p = LogoPixel(x % LogoW, y);
        return uint32_t(p.Blue) | uint32_t(p.Green) << 8 | uint32_t(p.Red) << 16;
    });
    WriteBytes(path, f.Bytes());
}

struct BatchLogo : TBatchFixture {
    std::unique_ptr<TDibImage> picture;

    void SetUp() override
    {
        TBatchFixture::SetUp();
        Photo("p.jpg", PicW, PicH);
        picture = DecodeJpeg(LoadJpegFile(src + "/p.jpg"));
        s.WidthText = std::to_string(PicW);  // kept at its own size: a copy
        s.QualityIndex = 0;
    }
};

}  // namespace

TEST_F(BatchLogo, SavedPicturesMatchStatedPixels)
{
    for (const bool topDown : {false, true}) {
        WriteLogo(tmp / "logo.bmp", topDown);
        for (const int32_t corner : {0, 1, 2, 3, -1}) {
            for (const bool keyed : {false, true}) {
                for (const int32_t alpha : {0, 10, 20}) {
                    s.LogoPath = tmp / "logo.bmp";
                    s.LogoCorner = corner;
                    s.ColorKeyText = keyed ? "206, 231, 255" : "";
                    s.LogoAlphaIndex = alpha;
                    TRecorder rec;
                    RunBatch(s, rec);
                    ASSERT_TRUE(rec.Errors.empty()) << rec.Errors.front();
                    ASSERT_NE(std::find(rec.Progress.begin(), rec.Progress.end(), "...added logo."),
                              rec.Progress.end());

                    // Top-left of the logo in the picture, y from the top line.
                    const int32_t x0 = (corner == 1 || corner == 3) ? PicW - LogoW : 0;
                    const int32_t y0 = (corner == 2 || corner == 3) ? PicH - LogoH : 0;
                    const int level = alpha == 0 ? 0 : alpha == 10 ? 128 : 255;
                    TDibImage expected;
                    expected.CopyImage(*picture, true);
                    for (int32_t y = 0; y < LogoH; ++y) {
                        for (int32_t x = 0; x < LogoW; ++x) {
                            const TPixel24 logo = LogoPixel(x, y);
                            if (keyed && logo == Key) continue;
                            const TPixel24 under = PictureAt(*picture, x0 + x, y0 + y);
                            // The picture's share is level/256, rounded toward minus infinity.
                            auto mix = [level](int f, int s) {
                                return uint8_t(s + ((f - s) * level >> 8));
                            };
                            const TPixel24 out{mix(under.Blue, logo.Blue),
                                               mix(under.Green, logo.Green),
                                               mix(under.Red, logo.Red)};
                            expected.Rows24(PicH - 1 - (y0 + y))[x0 + x] = out;
                        }
                    }
                    EXPECT_EQ(ReadBytes(dst + "/p.jpg"), Plain(EncodeJpeg(expected, 100)))
                        << "topDown " << topDown << " corner " << corner << " keyed " << keyed
                        << " alpha " << alpha;
                }
            }
        }
    }
}

// The same logo as 32-bit bit fields in other arrangements (8 bits a channel, so
// nothing is lost): the same saved picture as the 24-bit logo, key included.
TEST_F(BatchLogo, BitFieldLogosStampTheirOwnColours)
{
    s.LogoCorner = 3;
    s.ColorKeyText = "206,231,255";
    s.LogoAlphaIndex = 4;
    WriteLogo(tmp / "logo24.bmp", false);
    s.LogoPath = tmp / "logo24.bmp";
    TRecorder plain;
    RunBatch(s, plain);
    ASSERT_TRUE(plain.Errors.empty());
    const std::vector<uint8_t> expected = ReadBytes(dst + "/p.jpg");

    const std::vector<uint32_t> arrangements[] = {
        {0xFF, 0xFF00, 0xFF0000},              // red lowest
        {0xFF000000, 0x00000FF0, 0x00FF0000},  // red highest, blue and green apart
        {0xFF000000, 0xFF0000, 0xFF00, 0xFF},  // red highest, alpha lowest
    };
    for (const std::vector<uint32_t>& masks : arrangements) {
        SCOPED_TRACE(masks[0]);
        TBmpFile f;
        f.HeaderSize = masks.size() == 4 ? 124 : 40;
        f.Width = LogoW;
        f.Height = LogoH;
        f.Bpp = 32;
        f.Compression = BI_BITFIELDS;
        f.Masks = masks;
        f.Pixels = BmpRows(LogoW, LogoH, 32, [&masks](int32_t x, int32_t fileRow) {
            const TPixel24 p = LogoPixel(x, LogoH - 1 - fileRow);
            auto place = [](uint32_t channel, uint32_t mask) {
                return channel << __builtin_ctz(mask);
            };
            return place(p.Red, masks[0]) | place(p.Green, masks[1]) | place(p.Blue, masks[2]);
        });
        WriteBytes(tmp / "logo32.bmp", f.Bytes());
        s.LogoPath = tmp / "logo32.bmp";
        TRecorder rec;
        RunBatch(s, rec);
        ASSERT_TRUE(rec.Errors.empty()) << rec.Errors.front();
        EXPECT_EQ(ReadBytes(dst + "/p.jpg"), expected);
    }
}

TEST_F(BatchLogo, TooBigNoLogoAndBrokenLogo)
{
    WriteLogo(tmp / "wide.bmp", false, PicW + 1);
    s.LogoPath = tmp / "wide.bmp";
    TRecorder rec;
    RunBatch(s, rec);
    EXPECT_EQ(rec.Errors,
              (std::vector<std::string>{"Note: logo to big for image (p.jpg).  Not added."}));
    EXPECT_EQ(ReadBytes(dst + "/p.jpg"), Plain(EncodeJpeg(*picture, 100)));  // saved without it

    s.LogoPath = "  ";  // blank: no logo, no note
    TRecorder none;
    RunBatch(s, none);
    EXPECT_TRUE(none.Errors.empty());
    EXPECT_EQ(std::find(none.Progress.begin(), none.Progress.end(), "...added logo."),
              none.Progress.end());

    WriteText(tmp / "text.bmp", "not a bitmap");
    s.LogoPath = tmp / "text.bmp";
    TRecorder broken;
    RunBatch(s, broken);
    EXPECT_EQ(broken.Errors, (std::vector<std::string>{
                                 "ERROR - Problem loading Logo.",
                                 "...make sure that the logo is a valid .BMP or .PNG file."}));
    EXPECT_EQ(std::find(broken.Progress.begin(), broken.Progress.end(), "Checking files."),
              broken.Progress.end());
}
