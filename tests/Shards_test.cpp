// Splitting a run's pictures between runs: the shard rule (XXH32 of the lowered
// relative path, checked against the shell's recipe with xxhsum), the names a list
// file gives, and whole runs whose shards together do exactly what one run does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "BatchFixture.h"
#include "ReportReader.h"
#include "TestUtil.h"
#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "io/ListFile.h"
#include "job/PictureNames.h"
#include "job/ReportMerge.h"

namespace {

std::vector<std::string> Strings(const TNameList& names)
{
    std::vector<std::string> kept;
    for (size_t i = 0; i < names.size(); ++i) kept.push_back(names[i]);
    return kept;
}

// The names of shard k of n.
std::vector<std::string> Shard(const std::vector<std::string>& names, uint32_t k, uint32_t n)
{
    return Strings(InShard(TNameList(names), k, n));
}

// The hash the README's shell recipe gives for a relative path.
uint32_t ShellShardHash(const TTempDir& tmp, const std::string& path)
{
    const std::string in = tmp / "path", out = tmp / "hash";
    WriteBytes(in, {path.begin(), path.end()});
    if (RunCommand("tr A-Z a-z <" + in + " | xxhsum -H0 | cut -c1-8 >" + out) != 0) return 0;
    const std::vector<uint8_t> text = ReadBytes(out);
    return uint32_t(std::stoul(std::string(text.begin(), text.end()), nullptr, 16));
}

// Every file under Folder (relative path → bytes), hidden ones too.
std::map<std::string, std::vector<uint8_t>> TreeOf(const std::string& folder)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : ListFolder(folder)) files[name] = ReadBytes(folder + "/" + name);
    return files;
}

// Every regular file under Folder at any depth (path from Folder on → bytes).
std::map<std::string, std::vector<uint8_t>> FilesUnder(const std::string& folder)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), folder)] = ReadBytes(e.path());
    return files;
}

// A report's lines without the summary, timings aside.
std::vector<TJsonLine> PictureLines(const std::string& path)
{
    std::vector<TJsonLine> lines = ReportWithoutTimes(path);
    if (!lines.empty() && lines.back().contains("summary")) lines.pop_back();
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

TEST(Shards, HashIsWhatXxhsumPrints)
{
    TTempDir tmp;
    ASSERT_TRUE(HaveTool("xxhsum"));
    const std::string cases[] = {
        "",
        "a",
        "img_0001.jpg",
        "2026/05/IMG_0001.JPG",
        "name with spaces.jpeg",
        "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.jpg",  // é, 日本: bytes, not letters
        std::string("nul\0inside.jpg", 15),
        std::string(15, 'x'),    // shorter than one of XXH32's 16-byte stripes
        std::string(16, 'y'),    // one
        std::string(70000, 'Z')  // many, and lowered
    };
    // Paths that fill the lowering buffer of a long path, or go past it by a
    // little or by pieces, each byte different from its neighbours.
    std::vector<std::string> paths;
    for (const size_t length : {511u, 512u, 513u, 1500u}) {
        std::string path;
        for (size_t i = 0; path.size() < length; ++i) path += "Dir_" + std::to_string(i) + "/";
        paths.push_back(path.substr(0, length - 4) + ".JPG");
    }
    for (const std::string& c : paths)
        EXPECT_EQ(ShardHash(c), ShellShardHash(tmp, c)) << "length " << c.size();
    for (const std::string& c : cases)
        EXPECT_EQ(ShardHash(c), ShellShardHash(tmp, c))
            << "length " << c.size() << ": " << c.substr(0, 40);
    EXPECT_EQ(ShardHash(""), 0x02CC5D05u);  // the published value for no bytes
}

TEST(Shards, ShardsSplitEveryNameOnceAndEvenly)
{
    std::vector<std::string> names;
    for (int folder = 0; folder < 10; ++folder)
        for (int k = 0; k < 1000; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "2026/%02d/IMG_%04d.JPG", folder + 1, k);
            names.push_back(name);
        }
    for (const uint32_t n : {1u, 2u, 3u, 4u, 7u, 8u, 16u}) {
        std::multiset<std::string> all;
        for (uint32_t k = 0; k < n; ++k) {
            const std::vector<std::string> mine = Shard(names, k, n);
            // Evenly: within four standard deviations of an even split, as a
            // random choice would be. Numbered names differ in a few bits, and a
            // linear hash (a CRC) bunches them up well beyond that.
            const double share = double(names.size()) / n;
            const double deviation = std::sqrt(share * (1 - 1.0 / n));
            EXPECT_NEAR(double(mine.size()), share, 4 * deviation) << "shard " << k << " of " << n;
            EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "order kept";
            all.insert(mine.begin(), mine.end());
        }
        EXPECT_EQ(all, std::multiset<std::string>(names.begin(), names.end())) << n << " shards";
    }
    // A picture's shard follows its saved name, which is lowered.
    for (const uint32_t n : {2u, 3u, 5u, 64u})
        EXPECT_EQ(ShardOf("Photos/IMG_1.JPG", n), ShardOf("photos/img_1.jpg", n));
    EXPECT_EQ(ShardOf("anything.jpg", 1), 0u);
}

TEST(Shards, ShardTextIsKOfN)
{
    const struct {
        const char* text;
        bool ok;
        uint32_t k, n;
    } cases[] = {
        {"0/1", true, 0, 1},           {"3/4", true, 3, 4},   {"07/10", true, 7, 10},
        {"4/4", false, 0, 0},          {"1/0", false, 0, 0},  {"-1/4", false, 0, 0},
        {"1/-4", false, 0, 0},         {"1", false, 0, 0},    {"1/", false, 0, 0},
        {"/4", false, 0, 0},           {" 1/4", false, 0, 0}, {"1/4 ", false, 0, 0},
        {"1/4/8", false, 0, 0},        {"a/b", false, 0, 0},  {"0x1/4", false, 0, 0},
        {"1/9999999999", false, 0, 0}, {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t k = 99, n = 99;
        EXPECT_EQ(ParseShard(c.text, k, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(k, c.k) << c.text;
            EXPECT_EQ(n, c.n) << c.text;
        }
    }
}

TEST(Shards, ListedNamesStayInsideTheSourceFolder)
{
    const struct {
        const char* given;
        const char* listed;
        bool leaves;
    } cases[] = {
        {"a.jpg", "a.jpg", false},
        {"./a.jpg", "a.jpg", false},
        {"sub//deeper/./a.jpg", "sub/deeper/a.jpg", false},
        {".hidden.jpg", ".hidden.jpg", false},
        {"..a.jpg", "..a.jpg", false},
        {"a..jpg", "a..jpg", false},
        {"../a.jpg", "../a.jpg", true},
        {"sub/../a.jpg", "sub/../a.jpg", true},
        {"sub/..", "sub/..", true},
        {"/etc/a.jpg", "/etc/a.jpg", true},
        {"//a.jpg", "/a.jpg", true},
    };
    for (const auto& c : cases) {
        const std::string listed = ListedName(c.given);
        EXPECT_EQ(listed, c.listed) << c.given;
        EXPECT_EQ(LeavesSourceFolder(listed), c.leaves) << c.given;
    }
}

TEST(Shards, NameListsSplitOnTheirSeparator)
{
    TTempDir tmp;
    const std::string file = tmp / "list";
    const struct {
        std::string bytes;
        char separator;
        std::vector<std::string> names;
    } cases[] = {
        {"a.jpg\nb c.jpg\n", '\n', {"a.jpg", "b c.jpg"}},
        {"a.jpg\n\n\nb.jpg", '\n', {"a.jpg", "b.jpg"}},  // blank lines; no last line break
        {"a.jpg\r\n", '\n', {"a.jpg\r"}},                // every byte of a line is the name
        {std::string("new\nline.jpg\0b.jpg\0", 20), '\0', {"new\nline.jpg", "b.jpg"}},
        {"", '\n', {}},
    };
    for (const auto& c : cases) {
        WriteBytes(file, {c.bytes.begin(), c.bytes.end()});
        EXPECT_EQ(ReadListFile(file, c.separator), c.names) << c.bytes;
    }
    std::string big;
    for (int k = 0; k < 20000; ++k) big += "folder/picture_" + std::to_string(k) + ".jpg\n";
    WriteBytes(file, {big.begin(), big.end()});  // many reads' worth
    const std::vector<std::string> names = ReadListFile(file, '\n');
    ASSERT_EQ(names.size(), 20000u);
    EXPECT_EQ(names[12345], "folder/picture_12345.jpg");
    EXPECT_THROW(ReadListFile(tmp / "missing", '\n'), EFileError);
    EXPECT_THROW(ReadListFile(tmp.Path(), '\n'), EFileError);  // a folder cannot be read
}

using ShardRuns = TBatchFixture;

// Shards of one folder, each run on its own, write together exactly the files one
// run writes, each picture once, numbered within its shard.
TEST_F(ShardRuns, ShardsTogetherAreOneRun)
{
    unsigned seed = 1;
    for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.jpg", "e.jpg", "f.jpg", "g.jpg",
                             "h.jpg", "i.jpg", "j.jpg", "k.jpg", "l.jpg"})
        Photo(name, 80 + int32_t(seed) * 4, 60, seed), ++seed;
    WriteText(src + "/broken.jpg", "not a picture");
    // Two pictures saved under one name: one run saves the first listed and
    // refuses the other; the shards must agree.
    Photo("Same.jpg", 70, 50, 40);
    Photo("same.JPG", 72, 50, 41);
    Run();
    const auto whole = TreeOf(dst);
    const TRecorder one = rec;
    ASSERT_FALSE(whole.empty());

    for (const uint32_t n : {2u, 3u, 5u}) {
        s.DestDir = tmp / ("shards-" + std::to_string(n));
        size_t saved = 0, loaded = 0, errors = 0;
        for (uint32_t k = 0; k < n; ++k) {
            s.ShardIndex = k;
            s.ShardCount = n;
            rec = TRecorder();
            Run();
            const size_t here = size_t(rec.ProgressMax);
            EXPECT_EQ(Count(rec.Progress,
                            "Starting batch job (" + std::to_string(here) + " images found)."),
                      1u);
            for (size_t i = 1; i <= here; ++i) {
                const std::string prefix =
                    "Loading " + std::to_string(i) + " of " + std::to_string(here) + " (";
                EXPECT_EQ(
                    std::count_if(rec.Progress.begin(), rec.Progress.end(),
                                  [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
                    1)
                    << prefix;
            }
            EXPECT_EQ(Count(rec.Progress, "Finished without premature failure."), 1u);
            saved += Count(rec.Progress, "...JPEG Saved.");
            loaded += here;
            errors += rec.Errors.size();
        }
        EXPECT_EQ(TreeOf(s.DestDir), whole) << n << " shards";
        EXPECT_EQ(saved, Count(one.Progress, "...JPEG Saved.")) << n << " shards";
        EXPECT_EQ(loaded, size_t(one.ProgressMax)) << n << " shards";
        EXPECT_EQ(errors, one.Errors.size()) << n << " shards";
    }
}

// Shards of a folder tree, as a scheduler's tasks run them (--recursive,
// --skip-existing, a report each): together the files and, merged, the report of
// one run; a task run again passes over what it saved. A list of paths in the
// tree saves each picture where the tree's run saves it.
TEST_F(ShardRuns, ShardsOfATreeAreOneRun)
{
    unsigned seed = 1;
    for (const char* name : {"a.jpg", "2026/05/IMG_1.JPG", "2026/05/img_2.jpeg", "2026/05/Same.jpg",
                             "2026/05/same.JPG", "2026/06/x.jpg", "2026/06/deep/y.jpg",
                             "misc/z.jpg", "misc/w.jpg", ".hidden/h.jpg"}) {
        CreateFolderPath(FolderOfPath(src + "/" + name));
        Photo(name, 70 + int32_t(seed) * 3, 50, seed), ++seed;
    }
    WriteText(src + "/misc/Broken.jpg", "not a picture");
    s.Recursive = true;
    s.ReportPath = tmp / "single.jsonl";
    Run();
    const auto whole = FilesUnder(dst);
    const std::vector<TJsonLine> single = PictureLines(s.ReportPath);
    ASSERT_EQ(single.size(), 10u);  // the hidden folder is not taken
    ASSERT_EQ(whole.size(), 8u);    // a broken picture, a refused one

    s.DestDir = tmp / "shards";
    s.SkipExisting = true;
    s.ShardCount = 3;
    std::vector<std::string> reports;
    for (uint32_t k = 0; k < 3; ++k) {
        s.ShardIndex = k;
        s.ReportPath = tmp / ("shard-" + std::to_string(k) + ".jsonl");
        reports.push_back(s.ReportPath);
        rec = TRecorder();
        Run();
        EXPECT_EQ(Count(rec.Progress, "Finished without premature failure."), 1u) << k;
    }
    EXPECT_TRUE(FilesUnder(s.DestDir) == whole);
    const std::string merged = tmp / "merged.jsonl";
    TMergeResult r = MergeShardReports(s, merged, reports);
    EXPECT_EQ(r.Problems, std::vector<std::string>{});
    EXPECT_EQ(PictureLines(merged), single);
    const TJsonLine summary = ReadReport(merged).back()["summary"];
    EXPECT_EQ(summary["pictures"], 10);
    EXPECT_EQ(summary["saved"], 8);

    // Task 1 again: what it saved is up to date; its failures fail again.
    s.ShardIndex = 1;
    s.ReportPath = reports[1];
    rec = TRecorder();
    Run();
    EXPECT_TRUE(FilesUnder(s.DestDir) == whole);
    for (const TJsonLine& line : PictureLines(reports[1]))
        EXPECT_NE(line["status"], "saved") << line["source"];
    r = MergeShardReports(s, merged, reports);
    EXPECT_EQ(r.Problems, std::vector<std::string>{});
    ASSERT_EQ(PictureLines(merged).size(), single.size());
    for (size_t k = 0; k < single.size(); ++k)
        EXPECT_EQ(PictureLines(merged)[k]["source"], single[k]["source"]);

    // Paths in the tree from a list, without --recursive.
    s.Recursive = false;
    s.SkipExisting = false;
    s.ShardCount = 1;
    s.ShardIndex = 0;
    s.ReportPath.clear();
    s.DestDir = tmp / "listed";
    WriteText(tmp / "list", "2026/06/deep/y.jpg\n./misc//z.jpg\n");
    s.FilesFrom = tmp / "list";
    rec = TRecorder();
    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{});
    const auto listed = FilesUnder(s.DestDir);
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& [name, bytes] : listed) EXPECT_TRUE(whole.at(name) == bytes) << name;
}

// A shard that none of the folder's pictures falls into has nothing to do: that
// is a finished run, not a folder without pictures.
TEST_F(ShardRuns, AnEmptyShardFinishes)
{
    Photo("only.jpg", 80, 60);
    const uint32_t mine = ShardOf("only.jpg", 4);
    s.ShardCount = 4;
    s.ShardIndex = (mine + 1) % 4;
    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{});
    EXPECT_EQ(Count(rec.Progress, "Starting batch job (0 images found)."), 1u);
    EXPECT_EQ(Count(rec.Progress, "Finished without premature failure."), 1u);
    EXPECT_TRUE(ListFolder(dst).empty());

    // A folder without pictures still stops the run, whatever the shard.
    rec = TRecorder();
    s.SourceDir = tmp / "empty";
    mkdir(s.SourceDir.c_str(), 0777);
    Run();
    EXPECT_EQ(rec.Errors,
              std::vector<std::string>{"ERROR - No JPG or JPEG images found in Source Folder."});
}

// The names of a list file are the run's pictures, in the list's order; one that
// is missing or leaves the source folder fails alone, and one outside is never read.
TEST_F(ShardRuns, ListedPicturesAndTheirFailures)
{
    Photo("a.jpg", 80, 60, 1);
    Photo("B.JPG", 90, 60, 2);
    Photo(".hidden.jpg", 90, 60, 3);
    Photo("not-listed.jpg", 90, 60, 4);
    WritePhotoJpeg(tmp / "outside.jpg", 90, 60, 5);
    const std::vector<uint8_t> outside = ReadBytes(tmp / "outside.jpg");
    WriteText(tmp / "list", "B.JPG\n./a.jpg\nnotes.txt\nmissing.jpg\n../outside.jpg\n" +
                                tmp.Path() + "/outside.jpg\n\n.hidden.jpg\n");
    s.FilesFrom = tmp / "list";
    Run();
    const std::string outsidePath = tmp.Path() + "/outside.jpg";  // folders shown as spelt
    const std::vector<std::string> loading = [&] {
        std::vector<std::string> l;
        for (const std::string& line : rec.Progress)
            if (line.rfind("Loading ", 0) == 0) l.push_back(line);
        return l;
    }();
    EXPECT_EQ(loading,
              (std::vector<std::string>{
                  "Loading 1 of 6 (b.jpg)...", "Loading 2 of 6 (a.jpg)...",
                  "Loading 3 of 6 (missing.jpg)...", "Loading 4 of 6 (../outside.jpg)...",
                  "Loading 5 of 6 (" + outsidePath + ")...", "Loading 6 of 6 (.hidden.jpg)..."}));
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{
                              "Problem loading image (missing.jpg).",
                              "Problem loading image (../outside.jpg).",
                              "Problem loading image (" + outsidePath + ").",
                          }));
    EXPECT_EQ(Count(rec.Progress, "Finished without premature failure."), 1u);
    std::vector<std::string> written = ListFolder(dst);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.jpg", "b.jpg"}));  // hidden outputs not listed
    EXPECT_TRUE(FileExistsAt(dst + "/.hidden.jpg"));
    EXPECT_EQ(ReadBytes(tmp / "outside.jpg"), outside);  // where "../outside.jpg" would go

    // The shards of a list split it as they split the folder's listing.
    const std::vector<std::string> listed = {
        "B.JPG",      "a.jpg", "missing.jpg", "../outside.jpg", tmp.Path() + "/outside.jpg",
        ".hidden.jpg"};
    for (uint32_t k = 0; k < 3; ++k) {
        rec = TRecorder();
        s.ShardIndex = k;
        s.ShardCount = 3;
        Run();
        EXPECT_EQ(size_t(rec.ProgressMax), Shard(listed, k, 3).size()) << k;
    }
}

TEST_F(ShardRuns, AListWithoutPicturesOrUnreadableStopsTheRun)
{
    Photo("a.jpg", 80, 60);
    WriteText(tmp / "list", "notes.txt\nREADME\n");
    s.FilesFrom = tmp / "list";
    Run();
    EXPECT_EQ(rec.Errors,
              std::vector<std::string>{"ERROR - No JPG or JPEG images found in Source Folder."});

    rec = TRecorder();
    s.FilesFrom = tmp / "gone";
    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{"ERROR - The list of pictures could not be "
                                                   "read (" +
                                                   tmp.Path() + "/gone)."});
    EXPECT_EQ(Count(rec.Progress, "Finished without premature failure."), 0u);
}

// quorvia-batch as a scheduler runs it: the list on standard input, names that
// hold line breaks with --null, and bad values refused before anything runs.
TEST(ShardCli, OptionsOnTheCommandLine)
{
    TTempDir tmp;
    const std::string src = tmp / "src", dst = tmp / "dst";
    mkdir(src.c_str(), 0777);
    WritePhotoJpeg(src + "/line\nbreak.jpg", 80, 60, 1);
    WritePhotoJpeg(src + "/plain.jpg", 80, 60, 2);
    WriteText(tmp / "empty.ini", "");
    const std::string batch = std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch --settings '" +
                              tmp.Path() + "/empty.ini' --source '" + src + "' --dest '" + dst +
                              "' --logo '' --width 32 --quiet";
    EXPECT_EQ(RunCommand("printf 'plain.jpg\\0line\\nbreak.jpg\\0' | " + batch +
                         " --files-from - --null >/dev/null"),
              0);
    EXPECT_TRUE(FileExistsAt(dst + "/line\nbreak.jpg"));
    EXPECT_TRUE(FileExistsAt(dst + "/plain.jpg"));

    const std::string err = tmp / "err";
    const struct {
        const char* args;
        const char* message;
    } bad[] = {
        {"--shard 2/2", "--shard takes K/N, whole numbers with 0 <= K < N, got '2/2'"},
        {"--shard 1", "--shard takes K/N, whole numbers with 0 <= K < N, got '1'"},
        {"--files-from /nonexistent/list",
         "--files-from takes a readable file of picture names, or - for standard input, got "
         "'/nonexistent/list'"},
    };
    for (const auto& b : bad) {
        const int status = RunCommand(batch + " " + b.args + " 2>" + err + " >/dev/null");
        EXPECT_EQ(status, 64) << b.args;
        const std::vector<uint8_t> text = ReadBytes(err);
        EXPECT_EQ(std::string(text.begin(), text.end())
                      .rfind(std::string("quorvia-batch: ") + b.message + "\n", 0),
                  0u)
            << b.args;
    }
    // A folder is no list either.
    EXPECT_EQ(RunCommand(batch + " --files-from '" + src + "' 2>/dev/null"), 64);
}
