// Files made to cost: a progressive file of thousands of scans, a small file
// that declares a huge picture, a file cut in half, a logo that declares a huge
// bitmap; and the causes behind failures. Each is bounded: refused at its stage
// with its cause, never taking what it declares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "BatchFixture.h"
#include "BmpWriter.h"
#include "JpegMaker.h"
#include "PngWriter.h"
#include "codec/BmpReader.h"
#include "codec/JpegReader.h"
#include "image/DibConvert.h"
#include "io/FileSystem.h"
#include "pipeline/PictureRun.h"
#include "steps/LogoStep.h"
#include "steps/ScaledLogos.h"
#include "steps/StepList.h"

namespace {

// Everything a picture reports, each line with its kind.
class TLines : public TReportLines {
public:
    std::vector<std::string> All;
    void print1(const std::string& line) override { All.push_back("1:" + line); }
    void print2(const std::string& line) override { All.push_back("2:" + line); }
    void printCause(const std::string& line) override { All.push_back("3:" + line); }
};

class TDropLines : public TJpegLineSink {
public:
    int32_t Lines = 0;
    void Begin(int32_t Width, int32_t) override { line_.resize(size_t(Width)); }
    TPixel24* LineBuffer(int32_t) override { return line_.data(); }
    void LineDone(int32_t) override { ++Lines; }

private:
    std::vector<TPixel24> line_;
};

TStepList ShrinkTo64()
{
    TPictureOptions options;
    options.Target = TTargetRule{0, 64, 0};
    return MakeStepList(options);
}

struct TRestoreFileCalls {
    ~TRestoreFileCalls() { FileCalls() = SystemFileCalls(); }
};

}  // namespace

// Up to the limit every scan is decoded; past it the file is refused as it is
// read, at the load stage, with the reason as its cause.
TEST(ScanLimit, FilesOfManyScansAreRefusedPastTheLimit)
{
    TTempDir tmp;
    const struct {
        int Scans;
        bool Refused;
    } cases[] = {{10, false}, {JpegScanLimit, false}, {JpegScanLimit + 1, true}, {3000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Scans);
        const std::vector<uint8_t> jpeg = MakeManyScanJpeg(64, 64, c.Scans);
        TDropLines lines;
        if (c.Refused) {
            EXPECT_THROW(DecodeJpegLines(JpegFromMemory(jpeg), 8, lines), EJpegRefused);
        } else {
            EXPECT_NO_THROW(DecodeJpegLines(JpegFromMemory(jpeg), 8, lines));
            EXPECT_EQ(lines.Lines, 64);
        }

        WriteBytes(tmp / "many.jpg", jpeg);
        TLines report;
        const TPictureResult result =
            RunPicture(tmp / "many.jpg", "many.jpg", ShrinkTo64(), report);
        EXPECT_EQ(result.Encoded, !c.Refused);
        if (c.Refused) {
            EXPECT_EQ(report.All, (std::vector<std::string>{"2:Problem loading image (many.jpg).",
                                                            "3:The file has more than 500 scans",
                                                            "1:Skipped.", "1:"}));
        }
    }
}

// The decode asks whether to stop between rows: once the answer is yes it ends
// at that row, and the picture in hand is dropped, reporting nothing more.
TEST(DecodeStop, EndsAtTheNextRowAndDropsThePicture)
{
    TTempDir tmp;
    // A progressive file, whose scans are all read before the first row comes
    // out, and a plain one.
    const std::vector<std::vector<uint8_t>> files = {MakeManyScanJpeg(256, 256, 400),
                                                     MakeJpeg(256, 256, TSource::Ycc420, false)};
    for (const std::vector<uint8_t>& jpeg : files) {
        for (const int stopAt : {1, 5, 40}) {
            SCOPED_TRACE(stopAt);
            int asked = 0;
            TJpegWatch watch;
            watch.StopRequested = [&] { return ++asked >= stopAt; };
            TDropLines lines;
            EXPECT_THROW(DecodeJpegLines(JpegFromMemory(jpeg), 8, lines, watch), EJpegStopped);
            EXPECT_EQ(asked, stopAt);  // not asked again after the first yes
            EXPECT_LT(lines.Lines, 256);
        }
        WriteBytes(tmp / "p.jpg", jpeg);
        TPictureRules rules;
        rules.Watch.StopRequested = [] { return true; };
        TLines report;
        const TPictureResult result =
            RunPicture(tmp / "p.jpg", "p.jpg", ShrinkTo64(), report, std::string(), rules);
        EXPECT_TRUE(result.Stopped);
        EXPECT_FALSE(result.Encoded);
        EXPECT_TRUE(result.Output.empty());
        EXPECT_TRUE(report.All.empty());
    }
}

// A file cut in half: by default saved, its grey lower part made up by the
// library, whose warnings are kept, the first being the one djpeg shows; strict,
// refused at the load stage with that first warning as the cause. A whole file
// passes either way.
TEST(Strict, ACutFileIsSavedByDefaultAndRefusedWhenStrict)
{
    TTempDir tmp;
    const std::vector<uint8_t> whole = MakeJpeg(256, 192, TSource::Ycc420, false);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    WriteBytes(tmp / "whole.jpg", whole);
    WriteBytes(tmp / "cut.jpg", cut);
    const std::vector<std::string> warnings = {"Premature end of JPEG file",
                                               "Corrupt JPEG data: premature end of data segment"};
    // djpeg's status 2: it went on past warnings, showing the first.
    ASSERT_EQ(RunCommand("djpeg " + tmp / "cut.jpg" + " >/dev/null 2>" + tmp / "djpeg.txt"), 2);
    const std::vector<uint8_t> said = ReadBytes(tmp / "djpeg.txt");
    EXPECT_EQ(std::string(said.begin(), said.end()), warnings[0] + "\n");
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        TPictureRules rules;
        rules.Watch.Strict = strict;
        TLines report;
        TPictureResult result =
            RunPicture(tmp / "whole.jpg", "whole.jpg", ShrinkTo64(), report, std::string(), rules);
        EXPECT_TRUE(result.Encoded);
        EXPECT_TRUE(result.Warnings.empty());

        report.All.clear();
        result = RunPicture(tmp / "cut.jpg", "cut.jpg", ShrinkTo64(), report, std::string(), rules);
        EXPECT_EQ(result.Encoded, !strict);
        // Strict, the first warning ends the decode.
        EXPECT_EQ(result.Warnings, strict ? std::vector<std::string>{warnings[0]} : warnings);
        if (strict) {
            EXPECT_EQ(report.All,
                      (std::vector<std::string>{"2:Problem loading image (cut.jpg).",
                                                "3:" + warnings[0], "1:Skipped.", "1:"}));
        } else {
            EXPECT_EQ(report.All.back(), "1:...Saving JPEG.");
        }
    }
}

// What a picture needs is worked out from its header before its file is read:
// a few kilobytes that declare 26000 x 26000 need 2 GB of coefficient buffers,
// more than a limit of 256 MB, and fail at the memory stage, as does a plain
// picture under a limit smaller than its own need; one that fits is saved.
TEST(MemoryBudget, APictureThatAloneNeedsMoreFailsInItsMemoryStage)
{
    TTempDir tmp;
    WriteBytes(tmp / "bomb.jpg", MakeDeclaredSizeJpeg(26000, 26000));
    WritePhotoJpeg(tmp / "photo.jpg", 640, 480);
    const TStepList steps = ShrinkTo64();
    // 4:2:0 at 26000 x 26000: 3250 x 3250 luma blocks and twice 1625 x 1625
    // chroma blocks of 128 bytes, 2.03 GB; the rest of the need is a few megabytes.
    const uint64_t coefficients = (uint64_t(3250) * 3250 + 2 * uint64_t(1625) * 1625) * 128;
    const uint64_t bombNeed = PictureMemoryNeed(tmp / "bomb.jpg", steps);
    EXPECT_GT(bombNeed, coefficients);
    EXPECT_LT(bombNeed, coefficients + (uint64_t(16) << 20));
    const uint64_t photoNeed = PictureMemoryNeed(tmp / "photo.jpg", steps);
    EXPECT_LT(photoNeed, uint64_t(8) << 20);

    const struct {
        const char* Name;
        uint64_t Limit;
        bool Saved;
    } cases[] = {{"bomb.jpg", uint64_t(256) << 20, false},
                 {"photo.jpg", photoNeed - 1, false},
                 {"photo.jpg", photoNeed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Limit));
        TPictureRules rules;
        rules.MemoryLimit = c.Limit;
        TLines report;
        const TPictureResult result =
            RunPicture(tmp / c.Name, c.Name, steps, report, std::string(), rules);
        EXPECT_EQ(result.Encoded, c.Saved);
        if (c.Saved) continue;
        ASSERT_EQ(report.All.size(), 4u);
        EXPECT_EQ(report.All[0],
                  "2:Problem working with memory for (" + std::string(c.Name) + ").");
        EXPECT_EQ(report.All[1].rfind("3:The picture needs ", 0), 0u) << report.All[1];
        EXPECT_NE(report.All[1].find("more than the memory limit of "), std::string::npos);
    }
}

// The need worked out from the header covers what the library really takes: the
// library may give its coefficient buffers no more than the limit less what it
// already holds, or the decode fails. At the decode's own estimate, progressive
// pictures of every layout decode; a byte below their coefficient buffers, none
// does; and a picture run at exactly its need is saved.
TEST(MemoryBudget, TheNeedCoversWhatTheLibraryTakes)
{
    TTempDir tmp;
    const TStepList steps = ShrinkTo64();
    for (const TSource kind : {TSource::Ycc420, TSource::Ycc422, TSource::Ycc444, TSource::Grey,
                               TSource::Cmyk, TSource::Ycck}) {
        SCOPED_TRACE(int(kind));
        const std::vector<uint8_t> jpeg = MakeJpeg(1601, 1199, kind, true);
        const TJpegPicture picture = JpegFromMemory(jpeg);
        ASSERT_GT(picture.CoefficientBytes, uint64_t(1601) * 1199 * 2);
        for (const int32_t eighths : {8, 1}) {
            TDropLines lines;
            EXPECT_NO_THROW(DecodeJpegLines(picture, eighths, lines, TJpegWatch(),
                                            JpegDecodeBytes(picture, eighths)))
                << eighths;
            EXPECT_THROW(DecodeJpegLines(picture, eighths, lines, TJpegWatch(),
                                         picture.CoefficientBytes - 1),
                         EJPEG)
                << eighths;
        }

        WriteBytes(tmp / "p.jpg", jpeg);
        TPictureRules rules;
        rules.MemoryLimit = PictureMemoryNeed(tmp / "p.jpg", steps);
        TLines report;
        EXPECT_TRUE(
            RunPicture(tmp / "p.jpg", "p.jpg", steps, report, std::string(), rules).Encoded);
    }
}

// Side by side under a budget: bombs fail at their memory stage without
// waiting for one another, photos among them are saved, and the run says
// exactly what it says one picture at a time.
TEST_F(TBatchFixture, BombsAmongPhotosSideBySide)
{
    for (int k = 0; k < 4; ++k) {
        WriteBytes(src + "/bomb" + std::to_string(k) + ".jpg", MakeDeclaredSizeJpeg(26000, 26000));
        Photo("photo" + std::to_string(k) + ".jpg", 320, 240, unsigned(k));
    }
    s.LogoPath = "";
    s.MemoryLimit = uint64_t(256) << 20;
    std::vector<std::string> firstEvents;
    for (const int32_t jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        TRecorder log;
        s.Jobs = jobs;
        RunBatch(s, log);
        EXPECT_EQ(std::count(log.Errors.begin(), log.Errors.end(), std::string()), 0);
        EXPECT_EQ(log.Errors.size(), 4u);
        for (const std::string& e : log.Errors)
            EXPECT_EQ(e.rfind("Problem working with memory for (bomb", 0), 0u) << e;
        EXPECT_EQ(log.Causes.size(), 4u);
        EXPECT_EQ(std::count(log.Progress.begin(), log.Progress.end(), "...JPEG Saved."), 4);
        if (jobs == 1) firstEvents = log.Events;
        if (jobs > 1) {
            EXPECT_EQ(log.Events, firstEvents);
        }
    }
}

// The logo read a band at a time straight to 24 bits gives exactly what the
// whole image at its own depth converted to 24 bits gives, for every depth and
// coding, bottom-up and top-down, over several bands, and of width 0.
TEST(LogoBands, EqualTheWholeConversion)
{
    struct TCase {
        const char* What;
        TBmpFile File;
    };
    std::vector<TCase> cases;
    const int32_t w = 301, h = 1000;  // 1000 rows of 24 bits: several bands
    const auto value = [](int x, int y) { return uint32_t(x * 7 + y * 13 + (x * y) % 11); };
    for (const int bpp : {1, 4, 8, 16, 24, 32}) {
        for (const int32_t sign : {1, -1}) {
            TBmpFile f;
            f.Width = w;
            f.Height = sign * h;
            f.Bpp = uint16_t(bpp);
            if (bpp <= 8) f.Palette = BmpTestPalette(1 << bpp);
            f.Pixels = BmpRows(w, h, bpp, value);
            cases.push_back({bpp == 16 ? "16" : "plain", f});
        }
        TBmpFile empty;  // no columns: rows without memory
        empty.Width = 0;
        empty.Height = 5;
        empty.Bpp = uint16_t(bpp);
        if (bpp <= 8) empty.Palette = BmpTestPalette(1 << bpp);
        cases.push_back({"width 0", empty});
    }
    {
        TBmpFile f;  // red lowest, 10 bits each
        f.Width = w;
        f.Height = h;
        f.Bpp = 32;
        f.Compression = BI_BITFIELDS;
        f.Masks = {0x3FF, 0x3FF << 10, 0x3FFu << 20};
        f.Pixels = BmpRows(w, h, 32, [](int x, int y) { return uint32_t(x * 2654435761u ^ y); });
        cases.push_back({"bit fields", f});
    }
    for (const uint32_t compression : {BI_RLE8, BI_RLE4}) {
        // Runs, a line end, a delta over a few rows, and an early end.
        std::vector<uint8_t> codes;
        for (int y = 0; y < 300; ++y) {
            codes.insert(codes.end(), {40, uint8_t(y * 3 + 1), 0, 3, 1, 2, 3});
            codes.push_back(0);  // padding of the absolute run
            codes.insert(codes.end(), {0, 0});
        }
        codes.insert(codes.end(), {0, 2, 5, 200, 10, 9, 0, 0, 20, 4, 0, 1});
        TBmpFile f;
        f.Width = w;
        f.Height = h;
        f.Bpp = compression == BI_RLE8 ? 8 : 4;
        f.Compression = compression;
        f.Palette = BmpTestPalette(f.Bpp == 8 ? 256 : 16);
        f.Pixels = codes;
        cases.push_back({"run-length", f});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.What) + " " + std::to_string(c.File.Bpp) + " bits, height " +
                     std::to_string(c.File.Height));
        const std::vector<uint8_t> bytes = c.File.Bytes();
        TDibImage whole, banded;
        LoadBmpData(whole, bytes.data(), bytes.size());
        ConvertToDepth(whole, 24);
        LoadBmpDataAs24(banded, bytes.data(), bytes.size());
        ASSERT_EQ(banded.Bpp(), 24);
        ASSERT_EQ(banded.Width(), whole.Width());
        ASSERT_EQ(banded.Height(), whole.Height());
        ASSERT_EQ(banded.SizeImage(), whole.SizeImage());
        if (whole.SizeImage() > 0) {
            EXPECT_EQ(std::memcmp(banded.Bits, whole.Bits, whole.SizeImage()), 0);
        }
    }
}

// A run-length logo of a kilobyte that declares 26000 x 26000 needs 2 GB at 24
// bits: under a smaller limit it is refused before any of it is made, and the
// run stops at the logo with the reason as the cause.
TEST_F(TBatchFixture, ALogoOverTheLimitStopsTheRunWithItsCause)
{
    Photo("p.jpg", 64, 48);
    TBmpFile f;
    f.Width = 26000;
    f.Height = 26000;
    f.Bpp = 8;
    f.Compression = BI_RLE8;
    f.Palette = BmpTestPalette(256);
    for (int k = 0; k < 20; ++k) f.Pixels.insert(f.Pixels.end(), {255, uint8_t(k), 0, 0});
    f.Pixels.insert(f.Pixels.end(), {0, 1});
    const std::vector<uint8_t> bytes = f.Bytes();
    ASSERT_LT(bytes.size(), 1200u);
    WriteBytes(tmp / "logo.bmp", bytes);
    s.LogoPath = tmp / "logo.bmp";
    s.MemoryLimit = uint64_t(512) << 20;
    Run();
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"ERROR - Problem loading Logo.",
                                                    "...make sure that the logo is a valid .BMP "
                                                    "or .PNG file."}));
    ASSERT_EQ(rec.Causes.size(), 1u);
    EXPECT_EQ(rec.Causes[0], "The logo needs 1935 MB, more than the memory limit of 512 MB");
}

// The logo's other copies keep to the limit too: a bitmap logo to be scaled is
// whole at 24 and at 32 bits while it is made ready, so one that fits the limit
// alone but not twice over stops the run at the logo; a PNG logo is refused from
// its header, before any of it is made; and the scaled stamps kept between
// pictures stay within their share (none kept when it is 0).
TEST_F(TBatchFixture, TheLogosCopiesKeepToTheLimit)
{
    Photo("p.jpg", 64, 48);
    // 2500 x 2500 in a run-length file of a few bytes: 18 MB at 24 bits, 42 MB
    // with its 32-bit copy.
    TBmpFile f;
    f.Width = 2500;
    f.Height = 2500;
    f.Bpp = 8;
    f.Compression = BI_RLE8;
    f.Palette = BmpTestPalette(256);
    f.Pixels.insert(f.Pixels.end(), {255, 1, 0, 1});
    WriteBytes(tmp / "logo.bmp", f.Bytes());
    WriteBytes(tmp / "logo.png",
               JoinPngChunks({{"IHDR", PngHeaderData(5000, 5000, 8, 6)}, {"IEND", {}}}));
    const struct {
        const char* Logo;
        int32_t SizePercent;
        std::vector<std::string> Errors;
        std::string Cause;
    } cases[] = {
        {"logo.bmp", 0, {"Note: logo to big for image (p.jpg).  Not added."}, ""},
        {"logo.bmp",
         10,
         {"ERROR - Problem loading Logo.",
          "...make sure that the logo is a valid .BMP or .PNG file."},
         "The logo needs 42 MB, more than the memory limit of 32 MB"},
        {"logo.png",
         0,
         {"ERROR - Problem loading Logo.",
          "...PNG logo " + tmp / "logo.png" +
              ": the PNG picture of 5000 x 5000 pixels needs 96 MB, more than the memory limit of "
              "32 MB.",
          "...make sure that the logo is a valid .BMP or .PNG file."},
         "the PNG picture of 5000 x 5000 pixels needs 96 MB, more than the memory limit of 32 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Logo) + " " + std::to_string(c.SizePercent));
        rec = TRecorder();
        s.LogoPath = tmp / c.Logo;
        s.LogoSizePercent = c.SizePercent;
        s.MemoryLimit = uint64_t(32) << 20;
        Run();
        EXPECT_EQ(rec.Errors, c.Errors);
        EXPECT_EQ(rec.Causes,
                  c.Cause.empty() ? std::vector<std::string>() : std::vector<std::string>{c.Cause});
    }

    TDibImage logo;
    logo.Allocate(40, 20, 32);
    for (const uint64_t kept : {uint64_t(0), UINT64_MAX}) {
        TScaledLogos scaled(logo, 50, 256, kept);
        const auto first = scaled.For(64);
        EXPECT_EQ(scaled.For(64) == first, kept != 0);
    }
}

// Each failure's cause, as --verbose shows it: the system's words for a full
// disk, the JPEG library's for a file that is not a JPEG, the reader's own for
// an empty file; the error lines themselves are those of a run without causes.
TEST_F(TBatchFixture, CausesFollowTheirErrorLines)
{
    TRestoreFileCalls restore;
    Photo("a.jpg", 64, 48);
    WriteText(src + "/broken.jpg", "text");
    WriteText(src + "/empty.jpg", "");
    s.LogoPath = "";
    s.Jobs = 1;
    FileCalls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    Run();
    std::vector<std::string> errorsAndCauses;
    for (const std::string& e : rec.Events)
        if (e.rfind("2:", 0) == 0 || e.rfind("3:", 0) == 0) errorsAndCauses.push_back(e);
    const std::vector<std::string> listed = ListFolder(src);
    std::vector<std::string> expected;
    for (const std::string& name : listed) {
        if (name == "a.jpg")
            expected.insert(expected.end(),
                            {"2:Problem Saving (a.jpg).", "3:No space left on device"});
        if (name == "broken.jpg")
            expected.insert(expected.end(), {"2:Problem loading image (broken.jpg).",
                                             "3:Not a JPEG file: starts with 0x74 0x65"});
        if (name == "empty.jpg")
            expected.insert(expected.end(), {"2:Problem working with memory for (empty.jpg).",
                                             "3:The file is empty"});
    }
    EXPECT_EQ(errorsAndCauses, expected);
}
