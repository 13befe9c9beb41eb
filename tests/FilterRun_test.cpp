// A picture through the run with the Lanczos filter and the unsharp mask: the
// file is the units applied one after another to the decoded picture (at the
// scale the run decodes), the report is the box filter's, and a flat picture
// leaves flat whatever the way to its size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/Lanczos.h"
#include "image/LogoStamp.h"
#include "image/Resample.h"
#include "image/Sharpen.h"
#include "pipeline/PictureRun.h"
#include "steps/StepList.h"

namespace {

class TLines : public TReportLines {
public:
    std::vector<std::string> All;
    void print1(const std::string& line) override { All.push_back(line); }
    void print2(const std::string& line) override { All.push_back("E:" + line); }
};

// The picture decoded whole at eighths / 8 of its size.
class TWholeDecode : public TJpegLineSink {
public:
    TDibImage Image;
    void Begin(int32_t w, int32_t h) override { Image.Allocate(w, h, 24); }
    TPixel24* LineBuffer(int32_t y) override { return Image.Rows24(Image.AbsHeight - 1 - y); }
    void LineDone(int32_t) override {}
};

// The units one after another: decode, Lanczos filter (none for a copy), unsharp
// mask after a shrink, logo, encode.
TFileBytes UnitsRoad(const std::string& path, const TPictureOptions& o, int32_t eighths)
{
    const TJpegPicture picture = LoadJpegFile(path);
    TWholeDecode decoded;
    DecodeJpegLines(picture, eighths, decoded);
    const TTargetSize t = ComputeTargetSize(o.Target, picture.Width, picture.Height);
    const ResizeKind kind = ResizeKindFor(picture.Width, picture.Height, t.TW, t.TH);
    TDibImage result;
    if (kind == ResizeKind::Copy) {
        ResizeToTarget(decoded.Image, result, t.TW, t.TH);
    } else {
        result.Allocate(t.TW, t.TH, 24);
        ResizeLanczos(decoded.Image, result);
    }
    if (o.Sharpen && kind == ResizeKind::Shrink) SharpenImage(result);
    if (o.Logo) {
        const TLogoStyle& st = o.LogoStyle;
        StampLogo(result, *o.Logo, st.Corner, st.UseKey, st.Key.Red, st.Key.Green, st.Key.Blue,
                  int32_t(st.Level * 4 / 51));
    }
    return EncodeJpeg(result, o.Quality);
}

struct FilterRun : ::testing::Test {
    TTempDir tmp;
    TDibImage logo;
    TPictureOptions options;

    void SetUp() override
    {
        logo.Allocate(10, 8, 24);
        FillPicture(logo, [](int32_t x, int32_t y) {
            if (x == 0 || y == 0 || x == 9 || y == 7) return MakePixel24(206, 231, 255);
            return MakePixel24(uint8_t(x * 20), uint8_t(y * 30), 64);
        });
        // A photograph with hard-edged bars across it, which the mask steepens.
        TDibImage photo;
        MakePhoto(photo, 401, 297, 5);
        FillPicture(photo, [&](int32_t x, int32_t y) {
            const TPixel24 p = PictureAt(photo, x, y);
            if ((x / 23 + y / 31) % 3 != 0) return p;
            return MakePixel24(uint8_t(255 - p.Red), uint8_t(p.Green / 4), 30);
        });
        WriteBytes(tmp / "p.jpg", Plain(EncodeJpeg(photo, 90)));
        options.Filter = TResizeFilter::Lanczos3;
        options.Logo = &logo;
        options.LogoStyle = LogoStyleOf(3, true, 206, 231, 255, 4);
        options.Quality = 85;
    }

    TPictureResult Run(const std::string& file, TLines& lines)
    {
        return RunPicture(tmp / file, "p.jpg", MakeStepList(options), lines);
    }
};

}  // namespace

// Every way to the target, with and without the mask and --fast: the report of
// the box filter, and the file of the units on the decoded picture.
TEST_F(FilterRun, LanczosRunIsTheUnitsOnTheDecodedPicture)
{
    const std::vector<std::string> saved = {"...added logo.", "...Saving JPEG."};
    const struct Case {
        const char* what;
        TTargetRule target;
        bool fast;
        int32_t eighths;  // the decode the run takes
        const char* kind;
    } cases[] = {
        {"copy", {0, 401, 0}, false, 8, "copy"},
        {"shrink", {0, 64, 0}, false, 8, "shrink"},
        {"shrink to an odd size", {0, 97, 0}, false, 8, "shrink"},
        {"shrink, its height growing", {2, 100, 500}, false, 8, "shrink"},
        {"shrink, width kept", {2, 401, 296}, false, 8, "shrink"},
        {"shrink to a few lines", {2, 37, 9}, false, 8, "shrink"},
        {"enlarge", {0, 641, 0}, false, 8, "enlarge"},
        {"enlarge, height shrinking", {2, 800, 20}, false, 8, "enlarge"},
        {"fast at 1/2", {0, 60, 0}, true, 4, "shrink"},
        {"fast at 1/8", {0, 20, 0}, true, 1, "shrink"},
        {"fast, too little to shrink from a reduced decode", {0, 101, 0}, true, 8, "shrink"},
        {"fast, enlarging", {0, 500, 0}, true, 8, "enlarge"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> unsharpened;
        for (const bool sharpen : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (sharpen ? ", sharpened" : ""));
            options.Target = c.target;
            options.FastDecode = c.fast;
            options.Sharpen = sharpen;
            TLines lines;
            const TPictureResult r = Run("p.jpg", lines);
            std::vector<std::string> report = {"...image aquired."};
            if (c.eighths < 8)
                report.push_back(std::string("...fast decode at ") +
                                 (c.eighths == 4 ? "1/2" : "1/8") + " scale.");
            report.push_back(std::string("...") + c.kind + " complete.");
            report.insert(report.end(), saved.begin(), saved.end());
            EXPECT_EQ(lines.All, report);
            ASSERT_TRUE(r.Encoded);
            EXPECT_EQ(Plain(r.Output), Plain(UnitsRoad(tmp / "p.jpg", options, c.eighths)));
            // The mask changes a shrunk picture, and only that.
            if (sharpen)
                EXPECT_EQ(Plain(r.Output) == unsharpened, c.kind != std::string("shrink"));
            else
                unsharpened = Plain(r.Output);
        }
    }
}

// The mask follows the box filter's shrink as it follows Lanczos', and leaves
// its copies and enlargements alone.
TEST_F(FilterRun, SharpenFollowsTheBoxShrinkToo)
{
    options.Filter = TResizeFilter::Box;
    options.Logo = nullptr;
    for (const int32_t width : {64, 401, 700}) {
        SCOPED_TRACE(width);
        options.Target = TTargetRule{0, width, 0};
        options.Sharpen = false;
        TLines plainLines, sharpLines;
        const TPictureResult plain = Run("p.jpg", plainLines);
        options.Sharpen = true;
        const TPictureResult sharp = Run("p.jpg", sharpLines);
        EXPECT_EQ(sharpLines.All, plainLines.All);
        const std::unique_ptr<TDibImage> source = DecodeJpeg(LoadJpegFile(tmp / "p.jpg"));
        const TTargetSize t = ComputeTargetSize(options.Target, 401, 297);
        TDibImage result;
        if (ResizeToTarget(*source, result, t.TW, t.TH) == ResizeKind::Shrink) SharpenImage(result);
        EXPECT_EQ(Plain(sharp.Output), Plain(EncodeJpeg(result, 85)));
        EXPECT_EQ(Plain(sharp.Output) == Plain(plain.Output), width != 64);
    }
}

// A flat picture leaves exactly flat: the file is that of a flat picture of the
// decoded colour at the target size, shrunk or enlarged, with --fast or the mask.
TEST_F(FilterRun, FlatPictureStaysFlat)
{
    options.Logo = nullptr;
    for (const TPixel24 colour : {MakePixel24(128, 128, 128), MakePixel24(250, 20, 90),
                                  MakePixel24(0, 0, 0), MakePixel24(255, 255, 255)}) {
        TDibImage flat;
        flat.Allocate(333, 257, 24);
        FillPicture(flat, [&](int32_t, int32_t) { return colour; });
        const TFileBytes file = EncodeJpeg(flat, 95);
        WriteBytes(tmp / "flat.jpg", Plain(file));
        const std::unique_ptr<TDibImage> decoded = DecodeJpeg(LoadJpegFile(tmp / "flat.jpg"));
        const TPixel24 value = PictureAt(*decoded, 0, 0);
        for (int32_t y = 0; y < 257; ++y)
            for (int32_t x = 0; x < 333; ++x) ASSERT_EQ(PictureAt(*decoded, x, y), value);
        const struct {
            TTargetRule target;
            bool fast, sharpen;
        } cases[] = {{{0, 97, 0}, false, true},
                     {{0, 40, 0}, true, true},
                     {{2, 1, 1}, false, true},
                     {{0, 1001, 0}, false, false},
                     {{2, 50, 600}, false, true}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.target.Width) + (c.fast ? " fast" : ""));
            options.Target = c.target;
            options.FastDecode = c.fast;
            options.Sharpen = c.sharpen;
            TLines lines;
            const TPictureResult r = Run("flat.jpg", lines);
            ASSERT_TRUE(r.Encoded);
            const TTargetSize t = ComputeTargetSize(c.target, 333, 257);
            TDibImage expected;
            expected.Allocate(t.TW, t.TH, 24);
            FillPicture(expected, [&](int32_t, int32_t) { return value; });
            EXPECT_EQ(Plain(r.Output), Plain(EncodeJpeg(expected, 85)));
        }
    }
}

// A size the filter refuses (a side beyond its range) fails the resize stage;
// the decode goes on through the pipeline's own room for each line.
TEST_F(FilterRun, SizeTheFilterRefusesIsAResizeProblem)
{
    options.Logo = nullptr;
    options.Target = TTargetRule{2, TLineLanczos::MaxSide + 1, 1};
    TLines lines;
    const TPictureResult r = Run("p.jpg", lines);
    EXPECT_FALSE(r.Encoded);
    EXPECT_EQ(lines.All, (std::vector<std::string>{"...image aquired.",
                                                   "E:Problem resizing (p.jpg).", "Skipped.", ""}));
}
