// The logo step in a run, on real files: PNG logos of every kind stamped with
// their alpha into decoded JPEG pictures, against a floating-point composite of
// the picture's and the logo's pixels before the picture is encoded; scaled logos
// without a fringe; size and margin at every corner and the centre, as saved;
// --jobs; and PNG files that are broken, huge or bombs, stopped at the logo check.
//
// The picture the encoder would get is taken from the run's own steps (the
// settings checked as the batch checks them, the logo loaded and made ready as it
// loads it) with the save step's place taken by a step that keeps the lines; the
// batch's saved file is then the encoding of exactly those lines.
#include "steps/LogoStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BatchFixture.h"
#include "BmpWriter.h"
#include "PngCases.h"
#include "PngWriter.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/LogoStamp.h"
#include "io/FileSystem.h"
#include "job/RunPlan.h"
#include "pipeline/PictureRun.h"

namespace {

// A picture's lines as they leave the steps, top line first.
struct TKept {
    int32_t Width = 0, Height = 0;
    std::vector<TPixel24> Pixels;
    std::vector<std::string> Lines;  // what the picture reported, errors marked "E:"

    TPixel24 At(int32_t x, int32_t y) const
    {
        return Pixels[size_t(y) * size_t(Width) + size_t(x)];
    }
    // The lines as the 24-bit bottom-up image the encoder takes.
    void ToImage(TDibImage& image) const
    {
        image.Allocate(Width, Height, 24);
        for (int32_t y = 0; y < Height; ++y)
            std::copy_n(&Pixels[size_t(y) * size_t(Width)], Width, image.Rows24(Height - 1 - y));
    }
};

// Takes the save step's place: keeps every line it is handed.
class TKeepStep : public TStep {
public:
    explicit TKeepStep(TKept& kept) : kept_(kept) {}
    TStage Stage() const override { return TStage::Save; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan&) const override
    {
        return std::make_unique<TWork>(kept_);
    }

private:
    class TKeepStage : public TLineStage {
    public:
        explicit TKeepStage(TKept& kept) : kept_(kept) {}
        void Begin(int32_t Width, int32_t Height) override
        {
            kept_.Width = Width;
            kept_.Height = Height;
            kept_.Pixels.assign(size_t(Width) * size_t(Height), TPixel24{});
            Next().Begin(Width, Height);
        }
        void Line(int32_t y, TPixel24* Pixels) override
        {
            std::copy_n(Pixels, kept_.Width, &kept_.Pixels[size_t(y) * size_t(kept_.Width)]);
            Next().Line(y, Pixels);
        }
        void End() override { Next().End(); }

    private:
        TKept& kept_;
    };
    class TWork : public TStepWork {
    public:
        explicit TWork(TKept& kept) : kept_(kept) {}
        std::unique_ptr<TLineStage> MakeStage() override
        {
            return std::make_unique<TKeepStage>(kept_);
        }
        void Report(TStepTurn&) override {}

    private:
        TKept& kept_;
    };
    TKept& kept_;
};

class TLines : public TReportLines {
public:
    explicit TLines(std::vector<std::string>& lines) : lines_(lines) {}
    void print1(const std::string& line) override { lines_.push_back(line); }
    void print2(const std::string& line) override { lines_.push_back("E:" + line); }

private:
    std::vector<std::string>& lines_;
};

// The lines the run's steps hand the encoder for the picture at Path.
TKept KeptLines(const TJobSettings& settings, const std::string& path)
{
    TRecorder checks;
    TRunPlan plan;
    EXPECT_TRUE(CheckSettings(settings, checks, plan));
    TDibImage logo;
    if (!plan.LogoPath.empty()) {
        LoadLogo(plan.LogoPath, logo);
        ReadyLogo(logo, plan.Picture.LogoStyle, plan.Picture.LogoLayout);
        plan.Picture.Logo = &logo;
    }
    TKept kept;
    TStepList steps = MakeStepList(plan.Picture);
    steps.back() = std::make_unique<TKeepStep>(kept);
    TLines lines(kept.Lines);
    EXPECT_TRUE(RunPicture(path, "p.jpg", steps, lines).Encoded);
    return kept;
}

// The picture's share against the logo, as a fraction, for a translucency index.
double Translucency(int32_t index)
{
    return LevelOfAlphaIndex(index) / 256.0;
}

// The exact mix of one byte: the logo's byte over the picture's at the logo's
// alpha times the run's opacity.
double Composite(uint8_t picture, uint8_t logo, uint8_t alpha, int32_t index)
{
    return picture + (double(logo) - picture) * (alpha / 255.0) * (1 - Translucency(index));
}

struct LogoStep : TBatchFixture {
    static constexpr int32_t PicW = 40, PicH = 30;
    std::unique_ptr<TDibImage> picture;

    void SetUp() override
    {
        TBatchFixture::SetUp();
        Photo("p.jpg", PicW, PicH, 7);
        picture = DecodeJpeg(LoadJpegFile(src + "/p.jpg"));
        s.WidthText = std::to_string(PicW);  // kept at its own size: a copy
        s.QualityIndex = 0;                  // 100
        s.ColorKeyText = "";
    }

    // The batch saves exactly the encoding of the lines kept.
    void ExpectSavedAs(const TKept& kept)
    {
        TRecorder run;
        RunBatch(s, run);
        ASSERT_TRUE(run.Errors.empty()) << run.Errors.front();
        TDibImage image;
        kept.ToImage(image);
        EXPECT_EQ(ReadBytes(dst + "/p.jpg"), Plain(EncodeJpeg(image, 100)));
    }
};

// A PNG logo of one colour, every pixel opaque.
std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, TRgba colour)
{
    TPngPicture p;
    p.Width = width;
    p.Height = height;
    for (uint32_t i = 0; i < width * height; ++i)
        p.Samples.insert(p.Samples.end(), {colour[0], colour[1], colour[2], colour[3]});
    return EncodePng(p);
}

// A disc of one colour with a soft, anti-aliased edge on a clear ground whose
// colour is black, as image editors leave it: scaling that mixed colours without
// their alpha would pull the edge toward black.
std::vector<uint8_t> SoftDiscPng(uint32_t side, TRgba colour)
{
    TPngPicture p;
    p.Width = side;
    p.Height = side;
    const double centre = side / 2.0, radius = side * 0.4;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double a = std::clamp(radius - d + 0.5, 0.0, 1.0) * colour[3];
            const bool clear = a == 0;
            p.Samples.insert(p.Samples.end(),
                             {uint16_t(clear ? 0 : colour[0]), uint16_t(clear ? 0 : colour[1]),
                              uint16_t(clear ? 0 : colour[2]), uint16_t(std::lround(a))});
        }
    return EncodePng(p);
}

}  // namespace

// Every colour type, depth, kind of transparency and interlacing, at four
// translucencies: every byte under the logo within one level of the exact mix of
// the logo's pixel (as the PNG rules give it) over the picture's; an opaque logo
// pixel at 0 % exactly the logo's colour; every byte outside the logo untouched.
// The saved file is the encoding of those lines.
TEST_F(LogoStep, EveryPngKindAgainstAFloatComposite)
{
    s.LogoCorner = 3;
    for (const TPngCase& c : EveryKind()) {
        SCOPED_TRACE(c.Name);
        const TPngPicture png = MakePicture(c);
        WriteBytes(tmp / "logo.png", EncodePng(png));
        s.LogoPath = tmp / "logo.png";
        const int32_t x0 = PicW - int32_t(c.Width), y0 = PicH - int32_t(c.Height);
        for (const int32_t index : {0, 7, 10, 20}) {
            SCOPED_TRACE(index);
            s.LogoAlphaIndex = index;
            const TKept kept = KeptLines(s, src + "/p.jpg");
            ASSERT_EQ(kept.Lines[2], "...added logo.");
            for (int32_t y = 0; y < PicH; ++y)
                for (int32_t x = 0; x < PicW; ++x) {
                    const TPixel24 under = PictureAt(*picture, x, y), got = kept.At(x, y);
                    if (x < x0 || y < y0) {
                        ASSERT_EQ(got, under) << x << "," << y;
                        continue;
                    }
                    const TRgba logo = Expected(png, uint32_t(x - x0), uint32_t(y - y0));
                    if (index == 0 && logo[3] == 255) {
                        ASSERT_EQ(got, MakePixel24(logo[0], logo[1], logo[2])) << x << "," << y;
                        continue;
                    }
                    const uint8_t pic[3] = {under.Red, under.Green, under.Blue};
                    const uint8_t out[3] = {got.Red, got.Green, got.Blue};
                    for (int k = 0; k < 3; ++k)
                        ASSERT_LE(
                            std::abs(out[k] - Composite(pic[k], logo[size_t(k)], logo[3], index)),
                            1.0)
                            << x << "," << y << " channel " << k;
                }
            if (index == 7) ExpectSavedAs(kept);
        }
    }
}

// A soft-edged logo scaled to every share of the picture's width, shrunk and
// enlarged, never darkens the picture: each byte lies between the picture's and
// the logo's colour (within the one level of rounding), so the clear pixels'
// black never shows as a fringe. The logo's own colour reaches the picture where
// it is opaque.
TEST_F(LogoStep, ScaledSoftEdgesHaveNoFringe)
{
    const TRgba colour = {250, 205, 40, 255};
    WriteBytes(tmp / "disc.png", SoftDiscPng(40, colour));
    s.LogoPath = tmp / "disc.png";
    s.LogoCorner = 0;
    for (const int32_t percent : {3, 7, 13, 30, 50, 70}) {  // 1 .. 28 wide: shrinking
        for (const int32_t index : {0, 10}) {
            SCOPED_TRACE(std::to_string(percent) + " % at index " + std::to_string(index));
            s.LogoSizePercent = percent;
            s.LogoAlphaIndex = index;
            const TKept kept = KeptLines(s, src + "/p.jpg");
            for (int32_t y = 0; y < PicH; ++y)
                for (int32_t x = 0; x < PicW; ++x) {
                    const TPixel24 under = PictureAt(*picture, x, y), got = kept.At(x, y);
                    const int pic[3] = {under.Red, under.Green, under.Blue};
                    const int out[3] = {got.Red, got.Green, got.Blue};
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_GE(out[k], std::min<int>(pic[k], colour[size_t(k)]) - 1)
                            << x << "," << y;
                        ASSERT_LE(out[k], std::max<int>(pic[k], colour[size_t(k)]) + 1)
                            << x << "," << y;
                    }
                }
            if (index == 0 && percent >= 50) {  // the disc's middle is opaque
                const int32_t middle = (PicW * percent / 100) / 2;
                EXPECT_EQ(kept.At(middle, middle), MakePixel24(250, 205, 40));
            }
        }
    }
    // Enlarged four times: half of a picture 320 wide.
    Photo("p.jpg", 320, 200, 8);
    picture = DecodeJpeg(LoadJpegFile(src + "/p.jpg"));
    s.WidthText = "320";
    s.LogoSizePercent = 50;
    s.LogoAlphaIndex = 4;
    const TKept big = KeptLines(s, src + "/p.jpg");
    ASSERT_EQ(big.Lines[2], "...added logo.");
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) {
            const TPixel24 under = PictureAt(*picture, x, y), got = big.At(x, y);
            const int pic[3] = {under.Red, under.Green, under.Blue};
            const int out[3] = {got.Red, got.Green, got.Blue};
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(out[k], std::min<int>(pic[k], colour[size_t(k)]) - 1) << x << "," << y;
                ASSERT_LE(out[k], std::max<int>(pic[k], colour[size_t(k)]) + 1) << x << "," << y;
            }
        }
    ExpectSavedAs(big);
}

// An opaque one-coloured logo at 0 % covers exactly the rectangle its size and
// place give, in the logo's colour, and nothing else: at its own size and at a
// share of the picture's width, with and without a margin, at every corner and in
// the centre (which takes no margin), and with a margin the picture has no room
// for. The saved file is the encoding of the picture so painted.
TEST_F(LogoStep, SizeAndMarginAtEveryCornerAndTheCentre)
{
    constexpr int32_t W = 90, H = 60;
    Photo("p.jpg", W, H, 3);
    picture = DecodeJpeg(LoadJpegFile(src + "/p.jpg"));
    s.WidthText = std::to_string(W);
    WriteBytes(tmp / "logo.png", SolidPng(30, 12, {255, 0, 255, 255}));
    s.LogoPath = tmp / "logo.png";
    s.LogoAlphaIndex = 0;
    const struct {
        int32_t Corner;
        bool Center;
        int32_t Margin, Percent;
        int32_t X, Y, Width, Height;  // the rectangle the logo must cover
    } cases[] = {
        {0, false, 0, 0, 0, 0, 30, 12},     {1, false, 0, 0, 60, 0, 30, 12},
        {2, false, 0, 0, 0, 48, 30, 12},    {3, false, 0, 0, 60, 48, 30, 12},
        {-1, false, 0, 0, 0, 0, 30, 12},    {0, false, 5, 20, 5, 5, 18, 7},
        {1, false, 5, 20, 67, 5, 18, 7},    {2, false, 5, 20, 5, 48, 18, 7},
        {3, false, 5, 20, 67, 48, 18, 7},   {3, true, 5, 50, 22, 21, 45, 18},
        {0, true, 0, 0, 30, 24, 30, 12},    {3, false, 30, 0, 30, 18, 30, 12},
        {3, false, 100, 100, 0, 0, 90, 36},  // the margin gives way up to the far edge
        {1, false, 7, 1, 82, 7, 1, 1},       // 1 % of 90 is 0.9: 1 pixel, at least 1 high
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Corner) + (c.Center ? " centre" : "") + " margin " +
                     std::to_string(c.Margin) + " at " + std::to_string(c.Percent) + " %");
        s.LogoCorner = c.Corner;
        s.LogoCenter = c.Center;
        s.LogoMargin = c.Margin;
        s.LogoSizePercent = c.Percent;
        TDibImage expected;
        expected.CopyImage(*picture, true);
        for (int32_t y = c.Y; y < c.Y + c.Height; ++y)
            for (int32_t x = c.X; x < c.X + c.Width; ++x)
                expected.Rows24(H - 1 - y)[x] = MakePixel24(255, 0, 255);
        TRecorder run;
        RunBatch(s, run);
        ASSERT_TRUE(run.Errors.empty()) << run.Errors.front();
        EXPECT_EQ(ReadBytes(dst + "/p.jpg"), Plain(EncodeJpeg(expected, 100)));
    }

    // A tall logo at the picture's width is taller than the picture: the note, and
    // the picture saved without it.
    WriteBytes(tmp / "tall.png", SolidPng(10, 12, {0, 0, 0, 255}));
    s.LogoPath = tmp / "tall.png";
    s.LogoSizePercent = 100;
    TRecorder tall;
    RunBatch(s, tall);
    EXPECT_EQ(tall.Errors,
              (std::vector<std::string>{"Note: logo to big for image (p.jpg).  Not added."}));
    EXPECT_EQ(ReadBytes(dst + "/p.jpg"), Plain(EncodeJpeg(*picture, 100)));
}

// A bitmap logo at its own size keeps the bitmap stamp's mix wherever it goes:
// the colour key, then the picture's share of level / 256 rounded down, as a
// bitmap logo in a corner always had. A margin or the centre moves it only.
TEST_F(LogoStep, BitmapLogoMovedByMarginOrCentreKeepsItsMix)
{
    const TPixel24 key = MakePixel24(206, 231, 255);
    auto logoPixel = [&key](int32_t x, int32_t y) {
        return x == 2 && y == 1 ? key : MakePixel24(uint8_t(30 * x), uint8_t(250 - 70 * y), 99);
    };
    TBmpFile f;
    f.Width = 6;
    f.Height = 3;
    f.Pixels = BmpRows(6, 3, 24, [&](int32_t x, int32_t fileRow) {
        const TPixel24 p = logoPixel(x, 2 - fileRow);
        return uint32_t(p.Blue) | uint32_t(p.Green) << 8 | uint32_t(p.Red) << 16;
    });
    WriteBytes(tmp / "logo.bmp", f.Bytes());
    s.LogoPath = tmp / "logo.bmp";
    s.ColorKeyText = "206,231,255";
    s.LogoAlphaIndex = 10;  // level 128
    const struct {
        int32_t Corner;
        bool Center;
        int32_t Margin, X, Y;
    } cases[] = {{3, false, 4, 30, 23}, {0, false, 4, 4, 4}, {1, true, 9, 17, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.X);
        s.LogoCorner = c.Corner;
        s.LogoCenter = c.Center;
        s.LogoMargin = c.Margin;
        TDibImage expected;
        expected.CopyImage(*picture, true);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const TPixel24 logo = logoPixel(x, y);
                if (logo == key) continue;
                const TPixel24 under = PictureAt(*picture, c.X + x, c.Y + y);
                auto mix = [](int p, int l) { return uint8_t(l + ((p - l) * 128 >> 8)); };
                expected.Rows24(PicH - 1 - (c.Y + y))[c.X + x] =
                    TPixel24{mix(under.Blue, logo.Blue), mix(under.Green, logo.Green),
                             mix(under.Red, logo.Red)};
            }
        TRecorder run;
        RunBatch(s, run);
        ASSERT_TRUE(run.Errors.empty());
        EXPECT_EQ(ReadBytes(dst + "/p.jpg"), Plain(EncodeJpeg(expected, 100)));
    }
}

// Pictures of ten widths (more than the scaled logos kept at once), a soft PNG
// logo scaled, with the key and a margin, one picture at a time and four at once:
// the same lines and the same files.
TEST_F(LogoStep, JobsGiveTheSameLinesAndFiles)
{
    for (int k = 0; k < 10; ++k)
        Photo("q" + std::to_string(k) + ".jpg", 60 + 17 * k, 45 + (k % 3) * 20, unsigned(k + 2));
    const TPngPicture png = MakePicture(TPngCase{"", 6, 8, TTrns::None, 31, 17, false});
    WriteBytes(tmp / "logo.png", EncodePng(png));
    s.LogoPath = tmp / "logo.png";
    s.AspectMode = 1;  // from the height: the widths differ
    s.HeightText = "40";
    s.ColorKeyText = "206,231,255";
    s.LogoSizePercent = 15;
    s.LogoMargin = 3;
    s.LogoCorner = 1;
    s.LogoAlphaIndex = 5;
    std::vector<std::vector<uint8_t>> files[2];
    TRecorder runs[2];
    const int32_t jobs[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        s.Jobs = jobs[i];
        s.DestDir = tmp / ("dst" + std::to_string(jobs[i]));
        RunBatch(s, runs[i]);
        std::vector<std::string> names = ListFolder(s.DestDir);
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 11u);  // p.jpg and the ten
        for (const std::string& name : names) files[i].push_back(ReadBytes(s.DestDir + "/" + name));
    }
    EXPECT_EQ(runs[1].Errors, runs[0].Errors);
    EXPECT_EQ(runs[1].Progress, runs[0].Progress);
    EXPECT_TRUE(files[1] == files[0]);
    EXPECT_EQ(std::count(runs[0].Progress.begin(), runs[0].Progress.end(), "...added logo."), 11);
}

// A PNG logo that cannot be read stops the run at the logo check, before any
// picture, with the reason under the error and the tip naming both formats. The
// kind is told by the first bytes, not the name.
TEST_F(LogoStep, BrokenHugeAndBombPngLogosStopAtTheLogoCheck)
{
    const std::vector<uint8_t> good = SolidPng(8, 4, {10, 20, 30, 128});
    const std::vector<uint8_t> bomb = ZlibWithZeros({}, uint64_t(32) << 20);
    std::vector<TPngChunk> withProfile = SplitPngChunks(good);
    std::vector<uint8_t> profile = {'i', 'c', 'c', 0, 0};
    profile.insert(profile.end(), bomb.begin(), bomb.end());
    withProfile.insert(withProfile.begin() + 1, TPngChunk{"iCCP", profile});
    const struct {
        std::string Name;
        std::vector<uint8_t> Bytes;
        std::string Reason;  // empty: not a PNG, the bitmap reader's failure
    } cases[] = {
        {"cut.png", std::vector<uint8_t>(good.begin(), good.end() - 20),
         "the PNG file is cut short: it ends before its picture does"},
        {"huge.png",
         JoinPngChunks({TPngChunk{"IHDR", PngHeaderData(100000, 100000, 8, 6)},
                        TPngChunk{"IDAT", ZlibWithZeros({}, 1000)}, TPngChunk{"IEND", {}}}),
         "the PNG picture of 100000 x 100000 pixels is too large for pixel memory (2 GiB)"},
        {"bomb.png", JoinPngChunks(withProfile),
         "the PNG file holds more metadata (text, a colour profile, Exif) than a logo may: over "
         "16 MiB inflated from one chunk, or over 64 MiB all together"},
        {"checksum.bmp",
         [&good] {
             std::vector<TPngChunk> chunks = SplitPngChunks(good);
             chunks[1].SpoilCrc = true;
             return JoinPngChunks(chunks);
         }(),
         "the PNG file is damaged: a chunk's checksum does not match"},
        {"text.png", {'n', 'o', 't', ' ', 'a', ' ', 'l', 'o', 'g', 'o'}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(tmp / c.Name, c.Bytes);
        s.LogoPath = tmp / c.Name;
        TRecorder run;
        RunBatch(s, run);
        std::vector<std::string> errors = {"ERROR - Problem loading Logo."};
        if (!c.Reason.empty())
            errors.push_back("...PNG logo " + s.LogoPath + ": " + c.Reason + ".");
        errors.push_back("...make sure that the logo is a valid .BMP or .PNG file.");
        EXPECT_EQ(run.Errors, errors);
        EXPECT_EQ(std::find(run.Progress.begin(), run.Progress.end(), "Checking files."),
                  run.Progress.end());
    }

    // Good files under each other's names load as what they are.
    WriteBytes(tmp / "png.bmp", good);
    TBmpFile bmp;
    bmp.Width = 2;
    bmp.Height = 2;
    bmp.Pixels.assign(16, 0);
    WriteBytes(tmp / "bmp.png", bmp.Bytes());
    for (const char* name : {"png.bmp", "bmp.png"}) {
        SCOPED_TRACE(name);
        s.LogoPath = tmp / name;
        TRecorder run;
        RunBatch(s, run);
        EXPECT_TRUE(run.Errors.empty());
        EXPECT_NE(std::find(run.Progress.begin(), run.Progress.end(), "...added logo."),
                  run.Progress.end());
    }
    TDibImage logo;
    LoadLogo(tmp / "png.bmp", logo);
    EXPECT_EQ(logo.Bpp(), 32);
    LoadLogo(tmp / "bmp.png", logo);
    EXPECT_EQ(logo.Bpp(), 24);
}
