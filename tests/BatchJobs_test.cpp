// Pictures worked on side by side: the same files, and the same observer calls in
// the same order on the caller's thread, as one picture at a time, failures and a
// shared output name included; a stop lets the pictures in hand finish. The saved
// files against the whole-picture kernels done one after another, and the
// opt-in reduced-scale decode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "BatchFixture.h"
#include "BmpWriter.h"
#include "JpegMaker.h"
#include "ReportReader.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/LogoStamp.h"
#include "image/Resample.h"
#include "io/FileSystem.h"
#include "steps/LogoStep.h"
#include "steps/ResizeStep.h"

namespace {

// Puts the system's file calls back whatever a test did to them.
struct TRestoreFileCalls {
    ~TRestoreFileCalls() { FileCalls() = SystemFileCalls(); }
};

std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::string& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : ListFolder(dir)) files[name] = ReadBytes(dir + "/" + name);
    return files;
}

// A 10 x 8 logo: a key-coloured frame around coloured pixels.
void WriteLogo(const std::string& path)
{
    TBmpFile f;
    f.Width = 10;
    f.Height = 8;
    f.Pixels = BmpRows(10, 8, 24, [](int32_t x, int32_t y) {
        if (x == 0 || y == 0 || x == 9 || y == 7) return uint32_t(0xCEE7FF);  // 206,231,255
        return uint32_t(x * 20) | uint32_t(y * 30) << 8 | 0x400000u;
    });
    WriteBytes(path, f.Bytes());
}

struct BatchJobs : TBatchFixture {
    void SetUp() override
    {
        TBatchFixture::SetUp();
        WriteLogo(tmp / "logo.bmp");
        s.LogoPath = tmp / "logo.bmp";
        s.ColorKeyText = "206,231,255";
        s.LogoCorner = 3;
        s.LogoAlphaIndex = 6;
    }

    // A folder of every kind of picture and failure, in no particular order.
    void WriteMixedFolder()
    {
        Photo("A.JPG", 96, 72, 1);  // shrink; its output name ...
        Photo("a.jpg", 64, 48, 2);  // ... is also this copy's: one is refused
        Photo("wide.jpeg", 300, 100, 3);
        Photo("small.jpg", 40, 30, 4);                    // enlarge
        Photo("thin.jpg", 256, 12, 5);                    // too small for the logo
        Photo("tall.jpg", 70, 700, 6);                    // rows of ten lines
        WriteText(src + "/broken.jpg", "not a picture");  // load stage
        WriteBytes(src + "/empty.jpg", {});               // memory stage
        WriteBytes(src + "/grey.jpg", MakeJpeg(130, 97, TSource::Grey, false));
        WriteBytes(src + "/progressive.jpg", MakeJpeg(211, 150, TSource::Ycc420, true));
        WriteBytes(src + "/cmyk.jpg", MakeJpeg(128, 90, TSource::Cmyk, false));
        std::vector<uint8_t> cut = MakeJpeg(160, 120, TSource::Ycc420, false);
        cut.resize(cut.size() / 2);
        WriteBytes(src + "/cut.jpg", cut);
        for (int k = 0; k < 6; ++k)
            Photo("p" + std::to_string(k) + ".jpg", 120 + 17 * k, 90 + 5 * k, unsigned(10 + k));
        // An output that cannot be replaced fails at the very end of its picture.
        Photo("locked.jpg", 80, 60, 7);
        mkdir(dst.c_str(), 0777);
        WriteText(dst + "/locked.jpg", "keep me");
        chmod((dst + "/locked.jpg").c_str(), 0444);
    }

    void ClearDestination()
    {
        for (const std::string& name : ListFolder(dst))
            if (name != "locked.jpg") std::remove((dst + "/" + name).c_str());
    }
};

}  // namespace

TEST_F(BatchJobs, SideBySideGivesTheSameCallsAndFilesAsOneAtATime)
{
    WriteMixedFolder();
    TRecorder one;
    s.Jobs = 1;
    RunBatch(s, one);
    const auto expectedFiles = FolderBytes(dst);
    // The run did meet what it is meant to: failures of several stages, a note,
    // a write that fails, and a picture refused because an earlier one is saved
    // under its name.
    for (const char* call :
         {"2:Problem loading image (broken.jpg).", "2:Problem working with memory for (empty.jpg).",
          "2:Note: logo to big for image (thin.jpg).  Not added.", "2:Problem Saving (locked.jpg).",
          "1:Loading 19 of 19 ("})
        EXPECT_NE(std::find_if(one.Events.begin(), one.Events.end(),
                               [&](const std::string& c) { return c.rfind(call, 0) == 0; }),
                  one.Events.end())
            << call;
    const std::vector<std::string> listed = ListFolder(src);
    const bool upperFirst = std::find(listed.begin(), listed.end(), "A.JPG") <
                            std::find(listed.begin(), listed.end(), "a.jpg");
    const std::string first = upperFirst ? "A.JPG" : "a.jpg";
    const std::string later = upperFirst ? "a.jpg" : "A.JPG";
    const std::string refused = "2:Problem Saving (" + later +
                                "): would replace a.jpg, saved from " + first + " in this run.";
    EXPECT_EQ(std::count(one.Events.begin(), one.Events.end(), refused), 1);
    EXPECT_EQ(expectedFiles.size(), 16u);  // 19 pictures, two failed, two share a.jpg
    EXPECT_EQ(ReadBytes(dst + "/locked.jpg"),
              (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

    // Biggest files start first; with no room for files finished ahead of their
    // turn, only the picture whose turn it is may start once one waits.
    for (const auto& [jobs, heldLimit] : std::vector<std::pair<int32_t, int64_t>>{
             {2, 32 << 20}, {4, 32 << 20}, {4, 1}, {3, 0}, {64, 32 << 20}}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", held " + std::to_string(heldLimit));
        ClearDestination();
        TRecorder side;
        s.Jobs = jobs;
        s.HeldBytesLimit = heldLimit;
        RunBatch(s, side);
        EXPECT_EQ(side.Events, one.Events);
        EXPECT_FALSE(side.OtherThread);
        EXPECT_TRUE(FolderBytes(dst) == expectedFiles);
    }
}

// Every option of folder trees, sizes, names, coding and reports, side by side:
// the same observer calls, files and report (but for the times) as one picture
// at a time, for a full run, a re-run that passes over what is up to date, and a
// dry run.
TEST_F(BatchJobs, EveryOptionSideBySideAsOneAtATime)
{
    WriteMixedFolder();
    CreateFolderPath(src + "/sub/deeper");
    CreateFolderPath(src + "/.hidden");
    Photo("sub/B.JPG", 150, 90, 20);
    Photo("sub/b.jpg", 90, 150, 21);  // the same output as sub/B.JPG
    Photo("sub/deeper/c.jpg", 64, 64, 22);
    Photo("sub/deeper/tiny.jpg", 30, 20, 23);
    Photo(".hidden/h.jpg", 64, 64, 24);
    s.Recursive = true;
    s.AspectMode = AspectFitInside;
    s.HeightText = "56";
    s.NoEnlarge = true;
    s.NameSuffix = "_w";
    s.Progressive = true;
    s.OptimizeCoding = true;
    s.QualityPercent = 82;
    s.LogoAlphaPercent = 37;
    const std::string dst3 = tmp / "dst3";
    for (const std::string& d : {dst, dst3}) {
        CreateFolderPath(d);
        for (const char* name : {"/locked.jpg", "/locked_w.jpg"}) {  // locked_w.jpg: a save fails
            WriteText(d + name, "keep me");
            chmod((d + name).c_str(), 0444);
        }
    }
    const auto filesUnder = [](const std::string& top) {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(top))
            if (e.is_regular_file())
                files[std::filesystem::relative(e.path(), top)] = ReadBytes(e.path());
        return files;
    };
    const auto compare = [&](const char* what, bool sameDestination) {
        SCOPED_TRACE(what);
        std::vector<std::string> events[2];
        std::vector<TJsonLine> reports[2];
        for (const int32_t jobs : {1, 3}) {
            const int i = jobs == 1 ? 0 : 1;
            TRecorder log;
            s.Jobs = jobs;
            s.DestDir = jobs == 1 || sameDestination ? dst : dst3;
            s.ReportPath = tmp / ("report" + std::to_string(jobs) + ".jsonl");
            RunBatch(s, log);
            events[i] = log.Events;
            for (std::string& e : events[i])  // the destination's name aside
                if (e.rfind("folders ", 0) == 0) e.clear();
            reports[i] = ReportWithoutTimes(s.ReportPath);
        }
        EXPECT_EQ(events[1], events[0]);
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_TRUE(filesUnder(dst3) == filesUnder(dst));
        return reports[0];
    };

    std::vector<TJsonLine> report = compare("every picture", false);
    ASSERT_EQ(report.size(), 24u);
    // 23 pictures: 3 fail, 2 are refused; the two locked files stay.
    EXPECT_EQ(report.back()["summary"]["saved"], 18);
    EXPECT_EQ(filesUnder(dst).size(), 20u);

    // A source changed since, and an output gone: only those two are done again
    // (and those that failed; the locked output is newer than its source).
    struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
    clock_gettime(CLOCK_REALTIME, &later[1]);
    later[1].tv_sec += 100;
    ASSERT_EQ(utimensat(AT_FDCWD, (src + "/wide.jpeg").c_str(), later, 0), 0);
    for (const std::string& d : {dst, dst3}) std::remove((d + "/sub/deeper/c_w.jpg").c_str());
    s.SkipExisting = true;
    report = compare("up to date", false);
    EXPECT_EQ(report.back()["summary"]["saved"], 2);
    EXPECT_EQ(report.back()["summary"]["up_to_date"], 17);

    std::remove((dst + "/p0_w.jpg").c_str());
    std::remove((dst3 + "/p0_w.jpg").c_str());
    s.DryRun = true;
    report = compare("dry run", true);
    // wide.jpeg too: its time lies ahead of its new output's.
    EXPECT_EQ(report.back()["summary"]["planned"], 2);
    EXPECT_FALSE(PathTaken(dst + "/p0_w.jpg"));
}

// The saved files of the pipeline equal those of the whole-picture kernels:
// decode, size rule, resize, logo, encode, one after another on whole images.
TEST_F(BatchJobs, SavedFilesMatchTheWholePictureRoad)
{
    WriteMixedFolder();
    s.Jobs = 3;
    TRecorder log;
    RunBatch(s, log);
    TDibImage logo;
    LoadLogo(s.LogoPath, logo);
    int compared = 0;
    for (const std::string& name : ListFolder(src)) {
        if (name == "a.jpg" || name == "A.JPG" || name == "broken.jpg" || name == "empty.jpg" ||
            name == "locked.jpg")
            continue;
        SCOPED_TRACE(name);
        const std::unique_ptr<TDibImage> source = DecodeJpeg(LoadJpegFile(src + "/" + name));
        const TTargetSize t =
            ComputeTargetSize(TargetRuleFromTexts(s.AspectMode, s.WidthText, s.HeightText),
                              source->Width(), source->AbsHeight);
        TDibImage result;
        ResizeToTarget(*source, result, t.TW, t.TH);
        StampLogo(result, logo, s.LogoCorner, true, 206, 231, 255, s.LogoAlphaIndex);
        EXPECT_EQ(ReadBytes(dst + "/" + name), Plain(EncodeJpeg(result, 85)));
        ++compared;
    }
    EXPECT_EQ(compared, 14);
}

// A stop lets the pictures already started finish and be reported; none starts
// after it, the files written are those of the pictures reported, and the run
// closes without its "finished" line. The stop comes as the third picture is
// opened; the pictures are equal, so they start in listing order.
TEST_F(BatchJobs, StopLetsPicturesInHandFinish)
{
    TRestoreFileCalls restore;
    for (int k = 0; k < 12; ++k) Photo("p" + std::to_string(k + 10) + ".jpg", 200, 150, 1);
    static std::string sourceDir;
    static std::atomic<int> opened;
    sourceDir = src + "/";
    FileCalls().Open = [](const char* path, int flags, mode_t mode) {
        if (std::strncmp(path, sourceDir.c_str(), sourceDir.size()) == 0 && ++opened == 3)
            RequestBatchStop();
        return open(path, flags, mode);
    };
    for (const int32_t jobs : {1, 2, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        ClearDestination();
        ClearBatchStop();
        opened = 0;
        TRecorder log;
        s.Jobs = jobs;
        RunBatch(s, log);
        ClearBatchStop();

        std::vector<std::string> loaded;
        std::vector<int32_t> positions;
        for (const std::string& c : log.Events) {
            if (c.rfind("1:Loading ", 0) == 0)
                loaded.push_back(c.substr(c.find('(') + 1, c.size() - c.find('(') - 5));
            if (c.rfind("position ", 0) == 0) positions.push_back(std::atoi(c.c_str() + 9));
        }
        // The pictures reported are the first ones of the listing: the one whose
        // opening asked to stop and those before it, and, side by side, those the
        // other workers had already taken.
        EXPECT_EQ(int(loaded.size()), opened.load());
        const std::vector<std::string> listed = ListFolder(src);
        ASSERT_LE(loaded.size(), listed.size());
        EXPECT_EQ(loaded, std::vector<std::string>(listed.begin(),
                                                   listed.begin() + std::ptrdiff_t(loaded.size())));
        if (jobs == 1) {
            EXPECT_EQ(loaded.size(), 3u);
        } else {
            EXPECT_GE(loaded.size(), 3u);
            EXPECT_LE(loaded.size(), size_t(2 + jobs));
        }
        std::vector<int32_t> expectedPositions;
        for (size_t k = 1; k <= loaded.size(); ++k) expectedPositions.push_back(int32_t(k));
        expectedPositions.push_back(0);
        EXPECT_EQ(positions, expectedPositions);
        EXPECT_EQ(std::count(log.Events.begin(), log.Events.end(),
                             "1:Finished without premature failure."),
                  0);
        ASSERT_GE(log.Events.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(log.Events.end() - 5, log.Events.end()),
                  (std::vector<std::string>{"1:", "1:BATCH ATTEMPT COMPLETE.", "1:", "idle",
                                            "position 0"}));
        std::sort(loaded.begin(), loaded.end());
        std::vector<std::string> written = ListFolder(dst);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, loaded);
        for (const std::string& name : written)
            EXPECT_NO_THROW(DecodeJpeg(LoadJpegFile(dst + "/" + name)));
    }
}

// --fast decodes at the smallest of 1/8, 1/4 and 1/2 that leaves twice the
// target on both sides, so only when the picture shrinks to a quarter or less,
// says so, and shrinks from there; everything else stays exact.
TEST_F(BatchJobs, FastDecodeOnlyWhenShrinkingBelowHalf)
{
    Photo("p.jpg", 400, 300, 3);
    s.LogoPath = "";
    struct Case {
        const char* width;
        int32_t eighths;  // 8: the full-size decode
        const char* line;
    } cases[] = {
        {"20", 1, "...fast decode at 1/8 scale."},
        {"40", 2, "...fast decode at 1/4 scale."},
        {"50", 4, "...fast decode at 1/2 scale."},
        {"100", 4, "...fast decode at 1/2 scale."},
        {"101", 8, nullptr},
        {"150", 8, nullptr},
        {"199", 8, nullptr},
        {"200", 8, nullptr},
        {"400", 8, nullptr},
        {"640", 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        s.WidthText = c.width;
        s.FastDecode = false;
        TRecorder exact;
        RunBatch(s, exact);
        const std::vector<uint8_t> exactBytes = ReadBytes(dst + "/p.jpg");
        s.FastDecode = true;
        TRecorder fast;
        RunBatch(s, fast);
        const std::vector<uint8_t> fastBytes = ReadBytes(dst + "/p.jpg");

        std::vector<std::string> expected = exact.Events;
        if (c.line) {
            const auto acquired =
                std::find(expected.begin(), expected.end(), "1:...image aquired.");
            ASSERT_NE(acquired, expected.end());
            expected.insert(acquired + 1, std::string("1:") + c.line);
        }
        EXPECT_EQ(fast.Events, expected);
        if (c.eighths == 8) {
            EXPECT_EQ(fastBytes, exactBytes);
            continue;
        }
        // The reduced decode, box-averaged to the target.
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
        DecodeJpegLines(LoadJpegFile(src + "/p.jpg"), c.eighths, reduced);
        const TTargetSize t = ComputeTargetSize(
            TargetRuleFromTexts(s.AspectMode, s.WidthText, s.HeightText), 400, 300);
        TDibImage result;
        result.Allocate(t.TW, t.TH, 24);
        ShrinkAverage(reduced.Image, result);
        EXPECT_EQ(fastBytes, Plain(EncodeJpeg(result, 85)));
        // Slightly different from the exact output, not another picture.
        const std::unique_ptr<TDibImage> a = DecodeJpeg(JpegFromMemory(exactBytes));
        const std::unique_ptr<TDibImage> b = DecodeJpeg(JpegFromMemory(fastBytes));
        ASSERT_EQ(a->SizeImage(), b->SizeImage());
        double total = 0;
        for (uint32_t i = 0; i < a->SizeImage(); ++i)
            total += std::abs(int(a->Bits[i]) - int(b->Bits[i]));
        EXPECT_LT(total / a->SizeImage(), 3.0);
    }
}
