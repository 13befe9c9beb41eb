// The batch run end to end on real folders: the message catalogue in order, every
// check, the per-picture failures, and what is written where.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "BatchFixture.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "io/FileSystem.h"

namespace {

// The three progress lines that end every run, whether it finishes or a check stops it; several
// tests compare them with the last three entries of the progress list.
const std::vector<std::string> Closing = {"", "BATCH ATTEMPT COMPLETE.", ""};

// Takes its first list by value, so the caller's list is untouched, and returns it with the second
// appended.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using BatchRun = TBatchFixture;

}  // namespace

TEST_F(BatchRun, OnePictureGivesTheWholeCatalogueInOrder)
{
    Photo("Photo.JPG", 64, 48);
    Run();
    const std::vector<std::string> expected =
        Concat({"Checking for user errors.", "Checking logo.", "Checking files.",
                "Starting batch job (1 images found).", "", "Loading 1 of 1 (photo.jpg)...",
                "...image aquired.", "...copy complete.", "...Saving JPEG.", "...JPEG Saved.", "",
                "", "Finished without premature failure."},
               Closing);
    EXPECT_EQ(rec.Progress, expected);
    EXPECT_TRUE(rec.Errors.empty());
    // Events open with "running" then "clear" and end with "idle" then "position 0". Positions {1,
    // 0} is one step after the only picture, then the reset at the end.
    EXPECT_EQ(rec.Events.front(), "running");
    EXPECT_EQ(rec.Events[1], "clear");
    EXPECT_EQ(std::vector<std::string>(rec.Events.end() - 2, rec.Events.end()),
              (std::vector<std::string>{"idle", "position 0"}));
    EXPECT_FALSE(rec.OtherThread);
    EXPECT_EQ(rec.ProgressMax, 1);
    EXPECT_EQ(rec.Positions, (std::vector<int32_t>{1, 0}));
    // The folder is read by its real case; only the output name is lower-cased.
    EXPECT_TRUE(FileExistsAt(dst + "/photo.jpg"));
    EXPECT_FALSE(FileExistsAt(dst + "/Photo.JPG"));
}

TEST_F(BatchRun, SavedFileIsTheCanvasAtTheChosenQuality)
{
    Photo("a.jpg", 64, 48);
    // Index to quality: 0 gives 100, 3 gives 85 and 19 gives 5, which is 100 minus 5 per step.
    // Indices outside 0..19, such as -1 and 20, give 90.
    const struct {
        int32_t index, quality;
    } cases[] = {{0, 100}, {3, 85}, {19, 5}, {-1, 90}, {20, 90}};
    for (const auto& c : cases) {
        s.QualityIndex = c.index;
        Run();
        const std::unique_ptr<TDibImage> decoded = DecodeJpeg(LoadJpegFile(src + "/a.jpg"));
        // The decoded source re-encoded at that quality must equal the saved file byte for byte.
        EXPECT_EQ(ReadBytes(dst + "/a.jpg"), Plain(EncodeJpeg(*decoded, c.quality))) << c.index;
    }
}

TEST_F(BatchRun, SelectsJpegFilesByExtensionOnly)
{
    // Only A.JPG and b.jpeg are taken. .jpe is not an accepted extension, .bak hides the .JPG, and
    // the leading dot of .e.jpg excludes it. The directory named x.jpg is not taken either.
    for (const char* name : {"A.JPG", "b.jpeg", "c.jpe", "d.JPG.bak", ".e.jpg"})
        Photo(name, 64, 48);
    mkdir((src + "/x.jpg").c_str(), 0777);
    Run();
    EXPECT_EQ(rec.ProgressMax, 2);
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(dst))
        written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.jpg", "b.jpeg"}));
}

TEST_F(BatchRun, ChecksStopTheRunWithTheirMessages)
{
    struct Case {
        const char* what;
        std::function<void(TJobSettings&)> change;
        std::vector<std::string> errors;
    };
    // The "no pictures" case changes nothing and relies on the fixture's source folder having no
    // photo in it.
    const std::vector<Case> cases = {
        {"bad width", [](TJobSettings& t) { t.WidthText = "640px"; }, {"ERROR - Bad Width."}},
        {"zero width", [](TJobSettings& t) { t.WidthText = " 0 "; }, {"ERROR - Bad Width."}},
        {"bad height, none",
         [](TJobSettings& t) { t.AspectMode = 2, t.HeightText = ""; },
         {"ERROR - Bad Height."}},
        {"key of two",
         [](TJobSettings& t) { t.ColorKeyText = "1,2"; },
         {"ERROR - RGB Transparency Color Key could not be read.",
          "...Note: RGB values should be represented by 3 values separated by a comma, in the "
          "range 0..255."}},
        {"key of spaces",
         [](TJobSettings& t) { t.ColorKeyText = "   "; },
         {"ERROR - RGB Transparency Color Key could not be read.",
          "...Note: RGB values should be represented by 3 values separated by a comma, in the "
          "range 0..255."}},
        {"no source",
         [](TJobSettings& t) { t.SourceDir += "/missing"; },
         {"ERROR - Source Folder Not Found"}},
        {"no logo",
         [](TJobSettings& t) { t.LogoPath = "/nonexistent/logo.bmp"; },
         {"ERROR - Logo Not Found",
          "...Tip: If you do not want to display a logo, leave the field blank."}},
        {"no pictures",
         [](TJobSettings&) {},
         {"ERROR - No JPG or JPEG images found in Source Folder."}},
    };
    // Each case works on its own copy of the settings. Even a stopped run must end with the
    // closing lines, go idle and reset the position to 0.
    for (const Case& c : cases) {
        TJobSettings t = s;
        c.change(t);
        TRecorder r;
        RunBatch(t, r);
        EXPECT_EQ(r.Errors, c.errors) << c.what;
        ASSERT_GE(r.Progress.size(), 3u) << c.what;
        EXPECT_TRUE(std::equal(Closing.begin(), Closing.end(), r.Progress.end() - 3)) << c.what;
        EXPECT_EQ(r.Events[r.Events.size() - 2], "idle") << c.what;
        EXPECT_EQ(r.ProgressPosition, 0) << c.what;
    }
}

TEST_F(BatchRun, WidthAndHeightRulesFollowTheAspectMode)
{
    Photo("a.jpg", 64, 48);
    // Width text unused from height; negative passes the check.
    s.AspectMode = 1;
    s.WidthText = "640px";
    s.HeightText = "48";
    Run();
    EXPECT_TRUE(rec.Errors.empty());
    // With aspect mode 0 only the width is read, so spaces around it pass and the junk height is
    // never parsed.
    s.AspectMode = 0;
    s.WidthText = " 64 ";
    s.HeightText = "junk";
    Run();
    EXPECT_TRUE(rec.Errors.empty());
}

TEST_F(BatchRun, DestinationIsCreatedBeforeTheSourceIsChecked)
{
    s.SourceDir = tmp / "missing";
    // The doubled and trailing slashes are trimmed, and the missing parent folders are created.
    // This happens before the source check fails.
    s.DestDir = tmp / "new/deeper/dest//";
    Run();
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"ERROR - Source Folder Not Found"}));
    EXPECT_TRUE(FolderExists(tmp / "new/deeper/dest"));
    // Each folder the recorder is given is followed by "|": the source first, then the trimmed
    // destination.
    EXPECT_EQ(rec.Folders, tmp / "missing" + "|" + tmp / "new/deeper/dest" + "|");
}

TEST_F(BatchRun, EmptyDestinationRaisesAfterTheClosingSteps)
{
    // This path trims to nothing. The run still closes normally and goes idle, and only then
    // throws, with no error line recorded.
    s.DestDir = " /// ";
    try {
        Run();
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
    EXPECT_TRUE(rec.Errors.empty());
    EXPECT_TRUE(std::equal(Closing.begin(), Closing.end(), rec.Progress.end() - 3));
    EXPECT_EQ(rec.Events[rec.Events.size() - 2], "idle");
}

TEST_F(BatchRun, AFailingPictureCostsOnlyThatPicture)
{
    WriteText(src + "/broken.jpg", "not a picture");
    WriteText(src + "/empty.jpg", "");
    Photo("wide.jpg", 300, 100);
    s.WidthText = "1";  // wide.jpg's height works out as RoundEven(0.33) = 0
    Run();
    EXPECT_EQ(rec.ProgressMax, 3);
    // The errors are sorted because the order of these three lines follows the folder listing.
    std::vector<std::string> errors = rec.Errors;
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"Problem loading image (broken.jpg).",
                                                "Problem working with memory for (empty.jpg).",
                                                "Problem working with memory for (wide.jpg)."}));
    EXPECT_EQ(std::count(rec.Progress.begin(), rec.Progress.end(), "Skipped."), 3);
    EXPECT_EQ(rec.Progress[rec.Progress.size() - 4], "Finished without premature failure.");
    // Each picture advances the position by one, even a failed one, and the position returns to 0
    // at the end.
    EXPECT_EQ(rec.Positions, (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_TRUE(ListFolder(dst).empty());  // nothing empty is left behind
}

TEST_F(BatchRun, ReadOnlyOutputIsNotReplaced)
{
    Photo("a.jpg", 64, 48);
    mkdir(dst.c_str(), 0777);
    WriteText(dst + "/a.jpg", "keep me");
    // The mode 0444 makes the existing output unwritable. The run must report the save as failed,
    // keep its bytes and leave no other file behind.
    chmod((dst + "/a.jpg").c_str(), 0444);
    Run();
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Problem Saving (a.jpg)."}));
    EXPECT_EQ(ReadBytes(dst + "/a.jpg"), (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(ListFolder(dst), (std::vector<std::string>{"a.jpg"}));  // no temporary left
}

TEST_F(BatchRun, WritingIntoTheSourceFolderPicksUpNothingNew)
{
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) Photo(name, 64, 48);
    s.DestDir = src;
    Run();
    // Only the three originals are loaded, even though three outputs appear beside them during the
    // run. Six files are left: A.JPG, B.JPG and C.JPG, plus a.jpg, b.jpg and c.jpg.
    EXPECT_EQ(std::count_if(rec.Progress.begin(), rec.Progress.end(),
                            [](const std::string& l) { return l.rfind("Loading ", 0) == 0; }),
              3);
    EXPECT_EQ(ListFolder(src).size(), 6u);
}

TEST_F(BatchRun, NamesWithLineBreaksStayOnOneLine)
{
    WriteText(src + "/bad\nname.jpg", "not a picture");
    Run();
    // The line break in the name appears in the error as the two characters backslash and n. No
    // progress line may contain a real newline.
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Problem loading image (bad\\nname.jpg)."}));
    for (const std::string& line : rec.Progress) EXPECT_EQ(line.find('\n'), std::string::npos);
}
