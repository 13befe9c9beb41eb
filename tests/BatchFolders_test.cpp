// The batch over folder trees and with the sizes and names people ask for, on
// real folders: sub-folders into the same relative folders (hidden folders,
// links that would loop and a destination inside the source passed over), fit
// inside, no enlarging, a name suffix, pictures that are up to date, a dry run,
// and progressive, optimized and any-quality output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BatchFixture.h"
#include "BmpWriter.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "io/FileSystem.h"

namespace {

namespace fs = std::filesystem;

// Every file and folder under Top with what would show a write: kind, size,
// modification time in nanoseconds and inode.
std::map<std::string, std::string> Snapshot(const std::string& Top)
{
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(Top); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st;
        lstat(it->path().c_str(), &st);
        files[fs::relative(it->path(), Top).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
            std::to_string(st.st_ino);
    }
    return files;
}

// The files under Top, as paths from it, sorted.
std::vector<std::string> FilesUnder(const std::string& Top)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Top))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), Top).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The size a JPEG file's header gives.
std::pair<int32_t, int32_t> JpegSize(const std::string& Path)
{
    const TJpegPicture p = LoadJpegFile(Path);
    return {p.Width, p.Height};
}

// Sets a file's modification time Seconds from now.
void SetModified(const std::string& Path, int64_t Seconds)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += Seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), times, 0), 0) << Path;
}

// The "Loading k of n (name)..." lines of a run, as (k, name).
std::vector<std::pair<int, std::string>> Loaded(const std::vector<std::string>& Progress)
{
    std::vector<std::pair<int, std::string>> loaded;
    for (const std::string& line : Progress) {
        int k = 0, n = 0;
        char name[512] = {};
        if (std::sscanf(line.c_str(), "Loading %d of %d (%511[^)])...", &k, &n, name) == 3)
            loaded.emplace_back(k, name);
    }
    return loaded;
}

// The first line that ends with Tail.
std::vector<std::string>::const_iterator Ending(const std::vector<std::string>& Lines,
                                                const std::string& Tail)
{
    return std::find_if(Lines.begin(), Lines.end(), [&](const std::string& line) {
        return line.size() >= Tail.size() &&
               line.compare(line.size() - Tail.size(), Tail.size(), Tail) == 0;
    });
}

bool SamePixels(const TDibImage& a, const TDibImage& b)
{
    if (a.Width() != b.Width() || a.AbsHeight != b.AbsHeight) return false;
    for (int32_t y = 0; y < a.AbsHeight; ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (PictureAt(a, x, y) != PictureAt(b, x, y)) return false;
    return true;
}

struct BatchFolders : TBatchFixture {};

}  // namespace

// A tree of three levels: every picture is taken, numbered across the tree,
// named by its path from the source folder, and saved into the same folder under
// the destination, which is made. Hidden folders, links to folders (one of them a
// loop) and the destination inside the source are passed over; the whole tree is
// listed before the first write, so a second run finds the same pictures.
TEST_F(BatchFolders, TreeIntoTheSameRelativeFolders)
{
    for (const char* f : {"2026/05", "2026/06", "2025", ".thumbs", "elsewhere"})
        CreateFolderPath(src + "/" + f);
    CreateFolderPath(tmp / "outside");
    Photo("a.jpg", 80, 60, 1);
    Photo("2026/05/IMG_001.JPG", 80, 60, 2);
    Photo("2026/05/img_002.jpeg", 60, 80, 3);
    Photo("2026/b.jpg", 70, 70, 4);
    Photo("2025/c.jpg", 90, 50, 5);
    Photo(".thumbs/t.jpg", 20, 20, 6);
    WritePhotoJpeg(tmp / "outside/o.jpg", 20, 20, 7);
    ASSERT_EQ(symlink("../..", (src + "/2026/05/up").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (src + "/linked").c_str()), 0);
    s.DestDir = src + "/web";
    CreateFolderPath(s.DestDir + "/2026");
    Photo("web/old.jpg", 20, 20, 8);  // in the destination: never a source
    s.Recursive = true;

    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{});
    EXPECT_EQ(rec.Progress[3], "Starting batch job (5 images found).");
    const auto loaded = Loaded(rec.Progress);
    ASSERT_EQ(loaded.size(), 5u);
    std::set<std::string> names;
    for (size_t k = 0; k < loaded.size(); ++k) {
        EXPECT_EQ(loaded[k].first, int(k + 1));
        names.insert(loaded[k].second);
    }
    EXPECT_EQ(loaded[0].second, "a.jpg");  // the top folder's own pictures come first
    // Folders as they are spelt, the file name lower-cased as every progress line shows it.
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "2026/05/img_001.jpg", "2026/05/img_002.jpeg",
                                            "2026/b.jpg", "2025/c.jpg"}));
    EXPECT_EQ(FilesUnder(s.DestDir),
              (std::vector<std::string>{"2025/c.jpg", "2026/05/img_001.jpg", "2026/05/img_002.jpeg",
                                        "2026/b.jpg", "a.jpg", "old.jpg"}));
    EXPECT_EQ(JpegSize(s.DestDir + "/2026/05/img_002.jpeg"), (std::pair<int32_t, int32_t>{64, 85}));
    EXPECT_EQ(rec.Progress.back(), "");
    EXPECT_NE(
        std::find(rec.Progress.begin(), rec.Progress.end(), "Finished without premature failure."),
        rec.Progress.end());

    rec = TRecorder();
    Run();
    EXPECT_EQ(rec.Progress[3], "Starting batch job (5 images found).");

    // Without --recursive only the top folder's pictures, as before.
    rec = TRecorder();
    s.Recursive = false;
    Run();
    EXPECT_EQ(rec.Progress[3], "Starting batch job (1 images found).");
}

// The destination may be the source itself, in place: then the whole tree is
// its own, each picture replaced where it is.
TEST_F(BatchFolders, TreeInPlace)
{
    CreateFolderPath(src + "/sub");
    Photo("a.jpg", 80, 60, 1);
    Photo("sub/b.jpg", 80, 60, 2);
    s.DestDir = src;
    s.Recursive = true;
    s.InPlace = true;
    Run();
    EXPECT_TRUE(rec.Errors.empty());
    EXPECT_EQ(FilesUnder(src), (std::vector<std::string>{"a.jpg", "sub/b.jpg"}));
    EXPECT_EQ(JpegSize(src + "/sub/b.jpg"), (std::pair<int32_t, int32_t>{64, 48}));

    // Not in place, the run stops at the checks, naming the first picture.
    Photo("sub/c.jpg", 80, 60, 3);
    rec = TRecorder();
    s.InPlace = false;
    Run();
    ASSERT_FALSE(rec.Errors.empty());
    EXPECT_EQ(rec.Errors[0], "ERROR - Saving would replace a source picture (a.jpg).");
}

// Fit inside a box keeps each picture's aspect ratio with neither side above the
// box: landscape, portrait and square. No enlarging keeps a smaller picture's own
// size, still stamped with the logo and saved as a copy.
TEST_F(BatchFolders, FitInsideAndNoEnlarge)
{
    Photo("landscape.jpg", 200, 150, 1);
    Photo("portrait.jpg", 150, 200, 2);
    Photo("square.jpg", 120, 120, 3);
    Photo("small.jpg", 40, 30, 4);
    TBmpFile logo;
    logo.Width = 4;
    logo.Height = 4;
    logo.Bpp = 24;
    logo.Pixels = BmpRows(4, 4, 24, [](int32_t, int32_t) { return uint32_t(0x102030); });
    WriteBytes(tmp / "logo.bmp", logo.Bytes());
    s.LogoPath = tmp / "logo.bmp";
    s.AspectMode = 3;
    s.WidthText = "64";
    s.HeightText = "64";
    s.NoEnlarge = true;
    Run();
    EXPECT_TRUE(rec.Errors.empty());
    const std::map<std::string, std::pair<int32_t, int32_t>> sizes = {{"landscape.jpg", {64, 48}},
                                                                      {"portrait.jpg", {48, 64}},
                                                                      {"square.jpg", {64, 64}},
                                                                      {"small.jpg", {40, 30}}};
    for (const auto& [name, size] : sizes) EXPECT_EQ(JpegSize(dst + "/" + name), size) << name;
    const auto small =
        std::find(rec.Progress.begin(), rec.Progress.end(), "Loading 4 of 4 (small.jpg)...");
    ASSERT_NE(small, rec.Progress.end());
    EXPECT_EQ(std::vector<std::string>(small + 1, small + 6),
              (std::vector<std::string>{"...image aquired.", "...copy complete.", "...added logo.",
                                        "...Saving JPEG.", "...JPEG Saved."}));

    // Enlarging fits the small one to the box, as the rule alone gives it.
    rec = TRecorder();
    s.NoEnlarge = false;
    Run();
    EXPECT_EQ(JpegSize(dst + "/small.jpg"), (std::pair<int32_t, int32_t>{64, 48}));
    // Fit needs both sides.
    rec = TRecorder();
    s.HeightText = "";
    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{"ERROR - Bad Height."});
}

// A suffix goes before the extension and the name is lower-cased as before; names
// that meet after it keep the first, and a suffixed name that is another source
// picture stops the run at the checks.
TEST_F(BatchFolders, SuffixBeforeTheExtension)
{
    Photo("IMG_1.JPG", 80, 60, 1);
    Photo("A.jpg", 80, 60, 2);
    Photo("a.JPG", 80, 60, 3);
    s.NameSuffix = "_Web";
    Run();
    EXPECT_EQ(FilesUnder(dst), (std::vector<std::string>{"a_web.jpg", "img_1_web.jpg"}));
    std::vector<std::string> refused;
    for (const std::string& e : rec.Errors)
        if (e.find("would replace") != std::string::npos) refused.push_back(e);
    ASSERT_EQ(refused.size(), 1u);
    const bool upperFirst = refused[0].find("(a.JPG)") != std::string::npos;
    EXPECT_EQ(refused[0], std::string("Problem Saving (") + (upperFirst ? "a.JPG" : "A.jpg") +
                              "): would replace a_web.jpg, saved from " +
                              (upperFirst ? "A.jpg" : "a.JPG") + " in this run.");

    // Into the source folder itself, the outputs go beside their sources...
    TTempDir other;
    WritePhotoJpeg(other / "x.jpg", 80, 60, 1);
    s.SourceDir = s.DestDir = other.Path();
    rec = TRecorder();
    Run();
    EXPECT_TRUE(rec.Errors.empty());
    EXPECT_EQ(FilesUnder(other.Path()), (std::vector<std::string>{"x.jpg", "x_web.jpg"}));
    // ...until a suffixed name is a source picture too.
    rec = TRecorder();
    Run();
    ASSERT_FALSE(rec.Errors.empty());
    EXPECT_EQ(rec.Errors[0], "ERROR - Saving would replace a source picture (x_web.jpg).");
}

// A second run writes nothing and says every picture is up to date; a source
// changed since, an output older than its source or a missing output is done again.
TEST_F(BatchFolders, SkipExistingDoesOnlyWhatIsNew)
{
    CreateFolderPath(src + "/sub");
    for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg", "sub/d.jpg"}) Photo(name, 80, 60, 1);
    s.Recursive = true;
    s.SkipExisting = true;
    Run();
    EXPECT_EQ(Loaded(rec.Progress).size(), 4u);
    const std::map<std::string, std::string> before = Snapshot(dst);

    rec = TRecorder();
    Run();
    EXPECT_TRUE(Loaded(rec.Progress).empty());
    std::vector<std::string> upToDate;
    for (const std::string& line : rec.Progress)
        if (line.rfind("Up to date ", 0) == 0) upToDate.push_back(line);
    ASSERT_EQ(upToDate.size(), 4u);
    EXPECT_EQ(Ending(upToDate, " of 4 (sub/c.jpg).")->rfind("Up to date ", 0), 0u);
    EXPECT_EQ(Snapshot(dst), before);
    EXPECT_EQ(rec.Positions.back(), 0);
    EXPECT_TRUE(rec.Errors.empty());

    SetModified(src + "/sub/c.jpg", 100);  // touched after its output was made
    SetModified(dst + "/b.jpg", -100);     // an output older than its source
    ASSERT_EQ(unlink((dst + "/sub/d.jpg").c_str()), 0);
    rec = TRecorder();
    Run();
    std::set<std::string> redone;
    for (const auto& l : Loaded(rec.Progress)) redone.insert(l.second);
    EXPECT_EQ(redone, (std::set<std::string>{"b.jpg", "sub/c.jpg", "sub/d.jpg"}));
    EXPECT_EQ(Snapshot(dst).at("a.jpg"), before.at("a.jpg"));

    // A picture whose save is refused is never up to date: it is refused again.
    Photo("A.JPG", 80, 60, 2);
    rec = TRecorder();
    Run();
    EXPECT_NE(
        std::find(rec.Errors.begin(), rec.Errors.end(),
                  "Problem Saving (A.JPG): would replace a.jpg, saved from a.jpg in this run."),
        rec.Errors.end());
}

// A dry run reads every header and plans every picture, reporting its size, what
// would be done and the file it would be saved as; it writes nothing and makes no
// folder. Pictures that would fail are reported as a run would.
TEST_F(BatchFolders, DryRunWritesNothing)
{
    CreateFolderPath(src + "/sub");
    Photo("a.jpg", 80, 60, 1);
    Photo("sub/B.JPG", 40, 30, 2);
    WriteText(src + "/broken.jpg", "text");
    Photo("sub/b.jpg", 40, 30, 3);  // the same output as sub/B.JPG
    s.Recursive = true;
    s.DryRun = true;
    const std::map<std::string, std::string> before = Snapshot(tmp.Path());
    Run();
    EXPECT_EQ(Snapshot(tmp.Path()), before);
    EXPECT_FALSE(PathTaken(dst));

    EXPECT_EQ(rec.Progress[4], "Dry run: nothing is written.");
    const auto at = Ending(rec.Progress, " of 4 (a.jpg)...");
    ASSERT_NE(at, rec.Progress.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 5),
              (std::vector<std::string>{"...header: 80 x 60.", "...would shrink to 64 x 48.",
                                        "...would save as " + dst + "/a.jpg.", ""}));
    const auto b = std::find(rec.Progress.begin(), rec.Progress.end(), "...header: 40 x 30.");
    ASSERT_NE(b, rec.Progress.end());
    EXPECT_EQ(*(b + 1), "...would enlarge to 64 x 48.");
    EXPECT_EQ(*(b + 2), "...would save as " + dst + "/sub/b.jpg.");
    EXPECT_NE(
        std::find(rec.Errors.begin(), rec.Errors.end(), "Problem loading image (broken.jpg)."),
        rec.Errors.end());
    EXPECT_EQ(rec.Errors.size(), 2u);  // the broken one, and one of the two sub/b.jpg
    EXPECT_NE(
        std::find(rec.Progress.begin(), rec.Progress.end(), "Finished without premature failure."),
        rec.Progress.end());

    // A destination that exists is looked at, not changed; one that is a file is refused.
    CreateFolderPath(dst);
    WritePhotoJpeg(dst + "/a.jpg", 10, 10);
    const std::map<std::string, std::string> existing = Snapshot(tmp.Path());
    rec = TRecorder();
    s.SkipExisting = true;
    Run();
    EXPECT_EQ(Snapshot(tmp.Path()), existing);
    ASSERT_NE(Ending(rec.Progress, " of 4 (a.jpg)."), rec.Progress.end());
    EXPECT_EQ(Ending(rec.Progress, " of 4 (a.jpg).")->rfind("Up to date ", 0), 0u);
    WriteText(tmp / "file", "x");
    s.DestDir = tmp / "file";
    rec = TRecorder();
    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{"ERROR - Destination Folder Not Found"});
    s.DestDir = "";
    EXPECT_THROW(Run(), EFileError);
}

// Progressive output is SOF2 and optimized output is smaller, both decoding to the
// pixels of the baseline output; any quality 1..100 is the encoder's own quality,
// and a quality of the window's list gives what its index gives.
TEST_F(BatchFolders, ProgressiveOptimizedAndAnyQuality)
{
    Photo("p.jpg", 64, 48, 1);  // kept at its own size: a copy
    const std::string out = dst + "/p.jpg";
    const auto run = [&](bool progressive, bool optimize, int32_t percent, int32_t index) {
        s.Progressive = progressive;
        s.OptimizeCoding = optimize;
        s.QualityPercent = percent;
        s.QualityIndex = index;
        rec = TRecorder();
        Run();
        EXPECT_TRUE(rec.Errors.empty());
        return ReadBytes(out);
    };
    const std::vector<uint8_t> baseline = run(false, false, 0, 3);
    const std::unique_ptr<TDibImage> pixels = DecodeJpeg(JpegFromMemory(baseline));
    const auto sof2 = [](const std::vector<uint8_t>& jpeg) {
        for (size_t i = 0; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) return true;
        return false;
    };
    EXPECT_FALSE(sof2(baseline));
    for (const auto& [progressive, optimize] :
         {std::pair<bool, bool>{true, false}, {false, true}, {true, true}}) {
        const std::vector<uint8_t> coded = run(progressive, optimize, 0, 3);
        EXPECT_EQ(sof2(coded), progressive);
        EXPECT_LT(coded.size(), baseline.size());
        const std::unique_ptr<TDibImage> decoded = DecodeJpeg(JpegFromMemory(coded));
        EXPECT_TRUE(SamePixels(*decoded, *pixels));
    }

    const std::unique_ptr<TDibImage> source = DecodeJpeg(LoadJpegFile(src + "/p.jpg"));
    for (const int32_t quality : {1, 82, 92, 99})
        EXPECT_TRUE(run(false, false, quality, 3) == Plain(EncodeJpeg(*source, quality)))
            << quality;
    EXPECT_TRUE(run(false, false, 0, 3) == Plain(EncodeJpeg(*source, 85)));
}
