// One picture through the pipeline with the steps of a run, on real files: the
// exact report of every way to the target (copy, shrink fed from the decoder,
// shrink of the whole picture, enlarge, fast decode) and of every failure (stage by stage, a
// size that cannot be made, the first failing step blamed), and the encoded
// file against the whole-picture kernels done one after another.
#include "pipeline/PictureRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/LogoStamp.h"
#include "image/Resample.h"
#include "pipeline/WholePicture.h"
#include "steps/StepList.h"

namespace {

// The lines a picture reports, errors marked.
class TLines : public TReportLines {
public:
    std::vector<std::string> All;
    void print1(const std::string& line) override { All.push_back(line); }
    void print2(const std::string& line) override { All.push_back("E:" + line); }
};

// A 10 x 8 logo with a key-coloured frame.
void MakeLogo(TDibImage& logo)
{
    logo.Allocate(10, 8, 24);
    FillPicture(logo, [](int32_t x, int32_t y) {
        if (x == 0 || y == 0 || x == 9 || y == 7) return MakePixel24(206, 231, 255);
        return MakePixel24(uint8_t(x * 20), uint8_t(y * 30), 64);
    });
}

// The whole-picture kernels, one after another: decode, resize, stamp, encode.
TFileBytes WholeRoad(const std::string& path, const TPictureOptions& o)
{
    const std::unique_ptr<TDibImage> source = DecodeJpeg(LoadJpegFile(path));
    const TTargetSize t = ComputeTargetSize(o.Target, source->Width(), source->AbsHeight);
    TDibImage result;
    ResizeToTarget(*source, result, t.TW, t.TH);
    if (o.Logo) {
        const TLogoStyle& st = o.LogoStyle;
        StampLogo(result, *o.Logo, st.Corner, st.UseKey, st.Key.Red, st.Key.Green, st.Key.Blue,
                  int32_t(st.Level * 4 / 51));  // the index of these levels
    }
    return EncodeJpeg(result, o.Quality);
}

struct PictureRun : ::testing::Test {
    TTempDir tmp;
    TDibImage logo;
    TPictureOptions options;

    void SetUp() override
    {
        MakeLogo(logo);
        WritePhotoJpeg(tmp / "p.jpg", 400, 300, 3);
        options.Target = TTargetRule{0, 64, 0};
        options.Logo = &logo;
        options.LogoStyle = LogoStyleOf(3, true, 206, 231, 255, 4);  // level 51
        options.Quality = 85;
    }

    TPictureResult Run(const std::string& file, TLines& lines, const TStepList& steps)
    {
        return RunPicture(tmp / file, "p.jpg", steps, lines);
    }
};

const std::vector<std::string> Saved = {"...added logo.", "...Saving JPEG."};

std::vector<std::string> Lines(std::vector<std::string> a, const std::vector<std::string>& b = {})
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Every way to the target gives the report of its kind and the file of the
// whole-picture kernels.
TEST_F(PictureRun, EveryRoadReportsItsKindAndEncodesTheWholeRoadsFile)
{
    struct Case {
        const char* what;
        TTargetRule target;
        bool fast;
        std::vector<std::string> report;
    } cases[] = {
        {"copy", {0, 400, 0}, false, Lines({"...image aquired.", "...copy complete."}, Saved)},
        {"shrink from the decoder",
         {0, 64, 0},
         false,
         Lines({"...image aquired.", "...shrink complete."}, Saved)},
        {"shrink of the whole picture, its height growing",
         {2, 100, 500},
         false,
         Lines({"...image aquired.", "...shrink complete."}, Saved)},
        {"shrink, width kept",
         {2, 400, 299},
         false,
         Lines({"...image aquired.", "...shrink complete."}, Saved)},
        {"enlarge",
         {0, 641, 0},
         false,
         Lines({"...image aquired.", "...enlarge complete."}, Saved)},
        {"enlarge, height shrinking",
         {2, 800, 20},
         false,
         Lines({"...image aquired.", "...enlarge complete."}, Saved)},
        {"fast, too little to shrink from a reduced decode",
         {0, 101, 0},
         true,
         Lines({"...image aquired.", "...shrink complete."}, Saved)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.Target = c.target;
        options.FastDecode = c.fast;
        TLines lines;
        const TPictureResult r = Run("p.jpg", lines, MakeStepList(options));
        EXPECT_EQ(lines.All, c.report);
        ASSERT_TRUE(r.Encoded);
        EXPECT_EQ(Plain(r.Output), Plain(WholeRoad(tmp / "p.jpg", options)));
    }
}

// --fast decodes at the smallest of 1/8, 1/4 and 1/2 that leaves twice the
// target on both sides, says so after the decode, and box-averages from there.
TEST_F(PictureRun, FastDecodeShrinksFromTheReducedDecode)
{
    options.FastDecode = true;
    options.Logo = nullptr;
    const struct {
        int32_t width, eighths;
        const char* scale;
    } cases[] = {{20, 1, "1/8"}, {40, 2, "1/4"}, {50, 4, "1/2"}, {100, 4, "1/2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        options.Target = TTargetRule{0, c.width, 0};
        const TTargetSize t = ComputeTargetSize(options.Target, 400, 300);
        EXPECT_EQ(FastDecodeEighths(400, 300, t.TW, t.TH), c.eighths);
        TLines lines;
        const TPictureResult r = Run("p.jpg", lines, MakeStepList(options));
        EXPECT_EQ(lines.All,
                  (std::vector<std::string>{"...image aquired.",
                                            std::string("...fast decode at ") + c.scale + " scale.",
                                            "...shrink complete.", "...Saving JPEG."}));
        class TWhole : public TJpegLineSink {
        public:
            TDibImage Image;
            void Begin(int32_t w, int32_t h) override { Image.Allocate(w, h, 24); }
            TPixel24* LineBuffer(int32_t y) override
            {
                return Image.Rows24(Image.AbsHeight - 1 - y);
            }
            void LineDone(int32_t) override {}
        } reduced;
        DecodeJpegLines(LoadJpegFile(tmp / "p.jpg"), c.eighths, reduced);
        TDibImage result;
        result.Allocate(t.TW, t.TH, 24);
        ShrinkAverage(reduced.Image, result);
        EXPECT_EQ(Plain(r.Output), Plain(EncodeJpeg(result, 85)));
    }
}

// Each failure is reported by its stage, in the place of the report where that
// stage comes, and the picture ends with "Skipped." and an empty line.
TEST_F(PictureRun, FailuresAreReportedByTheirStage)
{
    WriteText(tmp / "broken.jpg", "not a picture");
    WriteBytes(tmp / "empty.jpg", {});
    // A header that promises 40000 x 40000 pixels.
    std::vector<uint8_t> bomb = ReadBytes(tmp / "p.jpg");
    for (size_t i = 0; i + 8 < bomb.size(); ++i) {
        if (bomb[i] == 0xFF && bomb[i + 1] == 0xC0) {
            bomb[i + 5] = 40000 >> 8, bomb[i + 6] = 40000 & 255, bomb[i + 7] = 40000 >> 8,
                     bomb[i + 8] = 40000 & 255;
            break;
        }
    }
    WriteBytes(tmp / "bomb.jpg", bomb);
    const std::vector<std::string> skipped = {"Skipped.", ""};
    struct Case {
        const char* what;
        const char* file;
        TTargetRule target;
        std::vector<std::string> report;
    } cases[] = {
        {"not a JPEG",
         "broken.jpg",
         {0, 64, 0},
         Lines({"E:Problem loading image (p.jpg)."}, skipped)},
        {"empty file",
         "empty.jpg",
         {0, 64, 0},
         Lines({"E:Problem working with memory for (p.jpg)."}, skipped)},
        {"larger than pixel memory",
         "bomb.jpg",
         {0, 64, 0},
         Lines({"E:Problem working with memory for (p.jpg)."}, skipped)},
        {"a target side of 0",
         "p.jpg",
         {2, 10, 0},
         Lines({"...image aquired.", "E:Problem working with memory for (p.jpg)."}, skipped)},
        {"a negative target",
         "p.jpg",
         {0, -5, 0},
         Lines({"...image aquired.", "E:Problem working with memory for (p.jpg)."}, skipped)},
        {"a target beyond pixel memory",
         "p.jpg",
         {0, 2000000000, 0},
         Lines({"...image aquired.", "E:Problem working with memory for (p.jpg)."}, skipped)},
        {"too wide for a JPEG file",
         "p.jpg",
         {2, 70000, 10},
         Lines({"...image aquired.", "...enlarge complete.", "...added logo.", "...Saving JPEG.",
                "E:Problem Saving (p.jpg)."},
               skipped)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.Target = c.target;
        TLines lines;
        const TPictureResult r = Run(c.file, lines, MakeStepList(options));
        EXPECT_EQ(lines.All, c.report);
        EXPECT_FALSE(r.Encoded);
        EXPECT_TRUE(r.Output.empty());
    }

    // A logo larger than the picture is a note, not a failure.
    options.Target = TTargetRule{0, 8, 0};
    TLines lines;
    EXPECT_TRUE(Run("p.jpg", lines, MakeStepList(options)).Encoded);
    EXPECT_EQ(lines.All,
              (std::vector<std::string>{"...image aquired.", "...shrink complete.",
                                        "E:Note: logo to big for image (p.jpg).  Not added.",
                                        "...Saving JPEG."}));
}

namespace {

// A step for the failure rules: its stage passes lines on and fails at the line
// given (or never), and it reports one line of its own.
class TTrialStep : public TStep {
public:
    TTrialStep(TStage stage, int32_t failAt, std::string line)
        : stage_(stage), failAt_(failAt), line_(line)
    {
    }
    TStage Stage() const override { return stage_; }
    std::unique_ptr<TStepWork> Plan(TPicturePlan&) const override
    {
        return std::make_unique<TWork>(*this);
    }

private:
    class TStageOf : public TLineStage {
    public:
        explicit TStageOf(int32_t failAt) : failAt_(failAt) {}
        void Begin(int32_t w, int32_t h) override { Next().Begin(w, h); }
        void Line(int32_t y, TPixel24* p) override
        {
            if (y == failAt_) throw std::runtime_error("trial");
            Next().Line(y, p);
        }
        void End() override { Next().End(); }

    private:
        int32_t failAt_;
    };
    class TWork : public TStepWork {
    public:
        explicit TWork(const TTrialStep& step) : step_(step) {}
        std::unique_ptr<TLineStage> MakeStage() override
        {
            return std::make_unique<TStageOf>(step_.failAt_);
        }
        void Report(TStepTurn& turn) override { turn.Lines.print1(step_.line_); }

    private:
        const TTrialStep& step_;
    };
    TStage stage_;
    int32_t failAt_;
    std::string line_;
};

}  // namespace

// The first step in list order whose stage failed is blamed, whenever it failed:
// the steps before it report as usual and nothing after it reports; a failure of
// the decode wins over every step.
TEST_F(PictureRun, TheFirstFailingStepIsBlamed)
{
    const auto list = [](std::vector<TTrialStep*> trial) {
        TStepList steps;
        for (TTrialStep* s : trial) steps.emplace_back(s);
        return steps;
    };
    struct Case {
        const char* what;
        int32_t firstFailsAt, secondFailsAt;
        std::vector<std::string> report;
    } cases[] = {
        {"none fails", -1, -1, {"...image aquired.", "first", "second"}},
        {"the second fails",
         -1,
         5,
         {"...image aquired.", "first", "E:Problem applying logo (p.jpg).", "Skipped.", ""}},
        {"the first fails early",
         0,
         -1,
         {"...image aquired.", "E:Problem resizing (p.jpg).", "Skipped.", ""}},
        // The second step fails first in time, at line 3; the first, at line
        // 200, is still blamed, as it comes first.
        {"both fail", 200, 3, {"...image aquired.", "E:Problem resizing (p.jpg).", "Skipped.", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLines lines;
        const TPictureResult r =
            Run("p.jpg", lines,
                list({new TTrialStep(TStage::Resize, c.firstFailsAt, "first"),
                      new TTrialStep(TStage::Logo, c.secondFailsAt, "second")}));
        EXPECT_EQ(lines.All, c.report);
        EXPECT_EQ(r.Encoded, c.firstFailsAt < 0 && c.secondFailsAt < 0);
    }
    // A picture that cannot be decoded is the memory stage's, whatever the steps did.
    WriteBytes(tmp / "empty.jpg", {});
    TLines lines;
    Run("empty.jpg", lines, list({new TTrialStep(TStage::Resize, 0, "first")}));
    EXPECT_EQ(lines.All, (std::vector<std::string>{"E:Problem working with memory for (p.jpg).",
                                                   "Skipped.", ""}));
}

// The whole-picture stage collects the lines, hands the work the picture and
// passes on what the work gives, top line first, at its size.
TEST(WholePictureStage, HandsOnTheWorksResult)
{
    TDibImage flipped;
    TWholePictureStage stage([&](TDibImage& picture) -> const TDibImage& {
        flipped.Allocate(picture.Width(), -picture.AbsHeight,
                         24);  // top-down: the same bytes upside down
        for (int32_t r = 0; r < picture.AbsHeight; ++r)
            std::memcpy(flipped.Rows24(r), picture.Rows24(r), size_t(picture.Width()) * 3);
        return flipped;
    });
    struct TCollect : TLineSink {
        int32_t w = 0, h = 0, ended = 0;
        std::vector<int> firstRed;
        void Begin(int32_t W, int32_t H) override { w = W, h = H; }
        void Line(int32_t, TPixel24* p) override { firstRed.push_back(p[0].Red); }
        void End() override { ++ended; }
    } out;
    stage.Connect(out);
    stage.Begin(3, 4);
    for (int32_t y = 0; y < 4; ++y) {
        TPixel24 line[3] = {MakePixel24(uint8_t(10 * y), 0, 0), {}, {}};
        stage.Line(y, line);
    }
    EXPECT_TRUE(out.firstRed.empty());  // nothing before the end
    stage.End();
    EXPECT_EQ(out.w, 3);
    EXPECT_EQ(out.h, 4);
    EXPECT_EQ(out.firstRed, (std::vector<int>{30, 20, 10, 0}));
    EXPECT_EQ(out.ended, 1);
}
