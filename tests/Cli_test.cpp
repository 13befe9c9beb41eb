// quorvia-batch as a user runs it: options over the settings file, output split
// between standard output (the progress pane) and standard error, exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>

#include "BmpWriter.h"
#include "TestRecorder.h"
#include "TestUtil.h"
#include "cli/CliOptions.h"
#include "io/FileSystem.h"
#include "job/BatchRun.h"
#include "job/MoreOptions.h"
#include "steps/ResizeStep.h"

namespace {

struct TResult {
    int status;
    std::string out, err;
};

TResult RunCli(const TTempDir& tmp, const std::string& args)
{
    const std::string out = tmp / "stdout.txt", err = tmp / "stderr.txt";
    TResult r;
    r.status = RunCommand(std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch " + args + " >" + out +
                          " 2>" + err);
    const auto o = ReadBytes(out), e = ReadBytes(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

struct TRestoreFileCalls {
    ~TRestoreFileCalls() { FileCalls() = SystemFileCalls(); }
};

}  // namespace

TEST(Cli, ExitStatusTellsHowTheRunEnded)
{
    TTempDir tmp;
    const std::string src = tmp / "src", dst = tmp / "dst";
    mkdir(src.c_str(), 0777);
    WriteText(tmp / "empty.ini", "");
    const std::string base = "--settings " + Quote(tmp / "empty.ini") + " --source " + Quote(src) +
                             " --dest " + Quote(dst) + " --logo '' --width 32";

    TResult r = RunCli(tmp, base);  // an empty folder stops the run
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ERROR - No JPG or JPEG images found in Source Folder.\n");

    WritePhotoJpeg(src + "/a.jpg", 64, 48);
    r = RunCli(tmp, base);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Checking for user errors.\nChecking logo.\nChecking files.\n"
              "Starting batch job (1 images found).\n\nLoading 1 of 1 (a.jpg)...\n"
              "...image aquired.\n...shrink complete.\n...Saving JPEG.\n...JPEG Saved.\n\n\n"
              "Finished without premature failure.\n\nBATCH ATTEMPT COMPLETE.\n\n");
    EXPECT_EQ(r.err, "");

    WriteText(src + "/broken.jpg", "text");
    r = RunCli(tmp, base);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Problem loading image (broken.jpg).\n");
    EXPECT_NE(r.out.find("Error - See bottom.\n\nSkipped.\n"), std::string::npos);

    // A dry run ends as the run would (1: a picture would be skipped), and
    // makes no folder; up to date is no failure.
    const std::string dry = " --dry-run --dest " + Quote(tmp / "dry");
    r = RunCli(tmp, base + dry);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(PathTaken(tmp / "dry"));
    std::remove((src + "/broken.jpg").c_str());
    EXPECT_EQ(RunCli(tmp, base + dry).status, 0);
    r = RunCli(tmp, base + " --skip-existing");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Up to date 1 of 1 (a.jpg).\n"), std::string::npos);

    r = RunCli(tmp, "--settings " + Quote(tmp / "empty.ini") + " --dest ''");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Unable to create directory\n");
}

TEST(Cli, BadOptionsAreNamed)
{
    TTempDir tmp;
    const struct {
        const char* args;
        const char* mention;
    } cases[] = {
        {"--frobnicate", "--frobnicate"},
        {"--aspect sideways", "--aspect"},
        {"--alpha 101", "--alpha"},
        {"--quality 0", "--quality"},
        {"--quality 105", "--quality"},
        {"--corner middle", "--corner"},
        {"--corner-index x", "--corner-index"},
        {"--width", "--width"},
        {"--help=yes", "--help"},
    };
    for (const auto& c : cases) {
        const TResult r = RunCli(tmp, c.args);
        EXPECT_EQ(r.status, 64) << c.args;
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("usage: quorvia-batch"), std::string::npos) << c.args;
    }
    EXPECT_EQ(RunCli(tmp, "--version").out, "Quorvia v1.00b\n");
    EXPECT_EQ(RunCli(tmp, "--help").status, 0);
}

TEST(Cli, OptionsOverrideTheSettingsFile)
{
    TTempDir tmp;
    WriteText(tmp / "s.ini",
              "[Quorvia v1.00b]\r\n\r\nSource = /from/file\r\nWidth = 100\r\n"
              "Aspect Ratio Option = 7\r\nLogo Alpha = 30\r\nJPEG Image Quality = 2\r\n");
    auto parse = [&](std::vector<const char*> args) {
        args.insert(args.begin(), {"quorvia-batch", "--settings"});
        const std::string file = tmp / "s.ini";
        args.insert(args.begin() + 2, file.c_str());
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    TJobSettings s = parse({});
    EXPECT_EQ(s.SourceDir, "/from/file");
    EXPECT_EQ(s.DestDir, "/app/example/dest");
    EXPECT_EQ(s.ColorKeyText, "206,231,255");
    EXPECT_EQ(s.WidthText, "100");
    EXPECT_EQ(s.AspectMode, 2);
    EXPECT_EQ(s.LogoCorner, 0);
    EXPECT_EQ(s.LogoAlphaIndex, -1);
    EXPECT_EQ(s.QualityIndex, 2);

    s = parse({"--source", "/Photos", "--width=640", "--aspect", "height", "--alpha", "50",
               "--quality", "85", "--corner", "bottom-right", "--key", ""});
    EXPECT_EQ(s.SourceDir, "/Photos");
    EXPECT_EQ(s.WidthText, "640");
    EXPECT_EQ(s.AspectMode, 1);
    EXPECT_EQ(s.LogoAlphaIndex, 10);
    EXPECT_EQ(s.QualityIndex, 3);
    EXPECT_EQ(s.LogoCorner, 3);
    EXPECT_EQ(s.ColorKeyText, "");

    s = parse({"--aspect-index", "5", "--corner-index", "4", "--alpha-index", "$A",
               "--quality-index", "-1"});
    EXPECT_EQ(s.AspectMode, 2);
    EXPECT_EQ(s.LogoCorner, -1);
    EXPECT_EQ(s.LogoAlphaIndex, 10);
    EXPECT_EQ(s.QualityIndex, -1);
}

// A settings file named with --settings must be a readable file; only the
// default one beside the executable may be missing, and then gives the defaults.
TEST(Cli, SettingsFileGivenMustBeThere)
{
    TTempDir tmp;
    ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    const struct {
        std::string path, why;
    } refused[] = {
        {tmp / "missing.ini", "no such file"},
        {tmp / "folder", "a folder"},
        {tmp / "fifo", "it cannot be read"},
        {"", "no such file"},
    };
    for (const auto& c : refused) {
        const TResult r = RunCli(tmp, "--settings " + Quote(c.path) + " --logo ''");
        EXPECT_EQ(r.status, 64) << c.path;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                  "quorvia-batch: --settings takes a readable settings file, got '" + c.path +
                      "': " + c.why);
        EXPECT_EQ(r.out, "");
    }

    // A file that exists but cannot be opened for reading.
    WriteText(tmp / "locked.ini", "Width = 100\n");
    {
        TRestoreFileCalls restore;
        FileCalls().Open = [](const char*, int, mode_t) {
            errno = EACCES;
            return -1;
        };
        const std::string file = tmp / "locked.ini";
        const char* args[] = {"quorvia-batch", "--settings", file.c_str()};
        try {
            ParseCommandLine(3, args, "/app");
            ADD_FAILURE() << "read";
        } catch (const EBadOption& e) {
            EXPECT_EQ(std::string(e.what()), "--settings takes a readable settings file, got '" +
                                                 file + "': it cannot be read");
        }
    }

    // The default file: missing or a folder gives the defaults; one that exists
    // but cannot be read stops as before.
    auto parseDefault = [](const std::string& appDir) {
        const char* args[] = {"quorvia-batch"};
        return ParseCommandLine(1, args, appDir).Settings;
    };
    EXPECT_EQ(parseDefault(tmp / "folder").WidthText, "640");
    ASSERT_EQ(mkdir((tmp / "folder/settings.ini").c_str(), 0755), 0);
    EXPECT_EQ(parseDefault(tmp / "folder").WidthText, "640");
    ASSERT_EQ(mkdir((tmp / "app").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((tmp / "app/settings.ini").c_str(), 0644), 0);
    EXPECT_THROW(parseDefault(tmp / "app"), EFileError);
    // A named file that is empty gives the defaults too.
    WriteText(tmp / "empty.ini", "");
    const char* args[] = {"quorvia-batch", "--settings", nullptr};
    const std::string empty = tmp / "empty.ini";
    args[2] = empty.c_str();
    EXPECT_EQ(ParseCommandLine(3, args, "/app").Settings.WidthText, "640");
}

TEST(Cli, JobsAndFastOptions)
{
    TTempDir tmp;
    auto parse = [&](std::vector<const char*> args) {
        args.insert(args.begin(), {"quorvia-batch", "--settings"});
        const std::string file = tmp / "empty.ini";
        WriteText(file, "");
        args.insert(args.begin() + 2, file.c_str());
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    const unsigned cores = std::thread::hardware_concurrency();
    EXPECT_EQ(parse({}).Jobs, cores == 0 ? 1 : int32_t(std::min(cores, 64u)));
    EXPECT_FALSE(parse({}).FastDecode);
    EXPECT_EQ(parse({"--jobs", "1"}).Jobs, 1);
    EXPECT_EQ(parse({"--jobs=64"}).Jobs, 64);
    EXPECT_TRUE(parse({"--fast"}).FastDecode);
    for (const char* bad : {"--jobs 0", "--jobs -2", "--jobs 65", "--jobs two", "--fast=yes"}) {
        const TResult r = RunCli(tmp, bad);
        EXPECT_EQ(r.status, 64) << bad;
        EXPECT_NE(r.err.find(std::string(bad).substr(0, 6)), std::string::npos)
            << bad << ": " << r.err;
    }
}

// The options beyond the ten values come from their own keys of the settings file,
// which the command line's options override; a key of the window's that the file
// holds counts for the command line too, and a value an option does not take is
// its default.
TEST(Cli, MoreOptionKeysOfTheSettingsFile)
{
    TTempDir tmp;
    auto parse = [&](const std::string& text, std::vector<const char*> args) {
        const std::string file = tmp / "more.ini";
        WriteText(file, "[Quorvia v1.00b]\r\n\r\n" + text);
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    EXPECT_TRUE(parse("Fast Decode = 1\r\n", {}).FastDecode);
    EXPECT_EQ(parse("Pictures At Once = 3\r\n", {}).Jobs, 3);
    EXPECT_EQ(parse("pictures at once = 3\r\nWidth = 7\r\n", {"--jobs", "2"}).Jobs, 2);
    EXPECT_EQ(parse("Pictures At Once = 0\r\n", {}).Jobs, PicturesAtOnceForCores());
    for (const char* odd : {"Fast Decode = yes\r\n", "Fast Decode = 2\r\n", "Fast Decode =\r\n"})
        EXPECT_FALSE(parse(odd, {}).FastDecode) << odd;
    EXPECT_EQ(parse("Pictures At Once = 65\r\n", {}).Jobs, PicturesAtOnceForCores());
    EXPECT_EQ(parse("Pictures At Once = -1\r\n", {}).Jobs, PicturesAtOnceForCores());

    // Written back only where a value differs from its default.
    TSettingsLines lines;
    TMoreValues values = DefaultMoreValues();
    WriteMoreValues(lines, values);
    EXPECT_TRUE(lines.empty());
    values[0] = "1";
    WriteMoreValues(lines, values);
    EXPECT_EQ(lines, (TSettingsLines{"Fast Decode = 1"}));
    EXPECT_EQ(ReadMoreValues(lines), values);
}

// The logo's size, margin and centre: their keys in the settings file, the
// command line over them, --corner center beside the corner, and the values each
// option refuses before the run.
TEST(Cli, LogoSizeMarginAndCentre)
{
    TTempDir tmp;
    auto parse = [&](const std::string& text, std::vector<const char*> args) {
        const std::string file = tmp / "logo.ini";
        WriteText(file, "[Quorvia v1.00b]\r\n\r\n" + text);
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    const TJobSettings plain = parse("", {});
    EXPECT_EQ(plain.LogoSizePercent, 0);
    EXPECT_EQ(plain.LogoMargin, 0);
    EXPECT_FALSE(plain.LogoCenter);
    EXPECT_EQ(parse("", {"--logo-size", "25"}).LogoSizePercent, 25);
    EXPECT_EQ(parse("Logo Size = 40\r\n", {}).LogoSizePercent, 40);
    EXPECT_EQ(parse("Logo Size = 40\r\n", {"--logo-size=0"}).LogoSizePercent, 0);
    EXPECT_EQ(parse("Logo Size = 101\r\n", {}).LogoSizePercent, 0);
    EXPECT_EQ(parse("Logo Margin = 12\r\n", {}).LogoMargin, 12);
    EXPECT_EQ(parse("Logo Margin = 12\r\n", {"--logo-margin", "3"}).LogoMargin, 3);
    EXPECT_EQ(parse("Logo Margin = -4\r\n", {}).LogoMargin, 0);

    // The centre is a place of its own: it keeps the corner for a run without it,
    // and a corner given after it takes it back.
    const TJobSettings centred = parse("Logo Relative To = 2\r\n", {"--corner", "center"});
    EXPECT_TRUE(centred.LogoCenter);
    EXPECT_EQ(centred.LogoCorner, 2);
    EXPECT_TRUE(parse("Logo Centered = 1\r\n", {}).LogoCenter);
    const TJobSettings cornered = parse("Logo Centered = 1\r\n", {"--corner", "top-right"});
    EXPECT_FALSE(cornered.LogoCenter);
    EXPECT_EQ(cornered.LogoCorner, 1);
    EXPECT_FALSE(parse("Logo Centered = 1\r\n", {"--corner-index", "3"}).LogoCenter);
    EXPECT_TRUE(parse("", {"--corner", "top-right", "--corner", "center"}).LogoCenter);

    const struct {
        std::string args, message;
    } refused[] = {
        {"--logo-size 101", "--logo-size takes a whole number from 0 to 100, got '101'"},
        {"--logo-size 20%", "--logo-size takes a whole number from 0 to 100, got '20%'"},
        {"--logo-size=-5", "--logo-size takes a whole number from 0 to 100, got '-5'"},
        {"--logo-margin 65501", "--logo-margin takes a whole number from 0 to 65500, got '65501'"},
        {"--logo-margin 1.5", "--logo-margin takes a whole number from 0 to 65500, got '1.5'"},
        {"--corner centre",
         "--corner takes top-left, top-right, bottom-left, bottom-right or center, got 'centre'"},
    };
    for (const auto& c : refused) {
        const TResult r = RunCli(tmp, c.args);
        EXPECT_EQ(r.status, 64) << c.args;
        EXPECT_EQ(r.err, "quorvia-batch: " + c.message + "\n" + UsageLine() + "\n") << c.args;
    }
    const std::string help = RunCli(tmp, "--help").out;
    EXPECT_NE(help.find("\n  --logo-size PERCENT  "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --logo-margin PIXELS  "), std::string::npos) << help;

    // Written back only where they differ from their defaults.
    TMoreValues values = DefaultMoreValues();
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string key = rows[i].Key ? rows[i].Key : "";  // none: the command line's alone
        if (key == "Logo Size") values[i] = "30";
        if (key == "Logo Centered") values[i] = "1";
    }
    TSettingsLines lines;
    WriteMoreValues(lines, values);
    EXPECT_EQ(lines, (TSettingsLines{"Logo Size = 30", "Logo Centered = 1"}));
}

// The logo's options from the command line reach the run: the same file as a run
// given the same values directly.
TEST(Cli, LogoOptionsReachTheRun)
{
    TTempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0777);
    WritePhotoJpeg(src + "/p.jpg", 120, 80, 5);
    TBmpFile logo;
    logo.Width = 12;
    logo.Height = 6;
    logo.Pixels = BmpRows(12, 6, 24, [](int32_t x, int32_t y) { return uint32_t(x * 20 + y); });
    WriteBytes(tmp / "logo.bmp", logo.Bytes());
    WriteText(tmp / "empty.ini", "");
    const TResult r =
        RunCli(tmp, "--settings " + Quote(tmp / "empty.ini") + " --source " + Quote(src) +
                        " --dest " + Quote(tmp / "cli") + " --logo " + Quote(tmp / "logo.bmp") +
                        " --key '' --width 120 --alpha 30 --logo-size 25 --logo-margin 4 "
                        "--corner bottom-left");
    EXPECT_EQ(r.status, 0) << r.err;

    TJobSettings s;
    s.SourceDir = src;
    s.DestDir = tmp / "direct";
    s.LogoPath = tmp / "logo.bmp";
    s.WidthText = "120";
    s.HeightText = "480";
    s.LogoCorner = 2;
    s.LogoAlphaIndex = 6;
    s.QualityIndex = 3;  // the settings file's default, 85
    s.LogoSizePercent = 25;
    s.LogoMargin = 4;
    TRecorder rec;
    RunBatch(s, rec);
    EXPECT_EQ(ReadBytes(tmp / "cli/p.jpg"), ReadBytes(tmp / "direct/p.jpg"));
}

// The photo options: flags and a choice of words, from the command line or
// their settings keys; a word they do not take is a bad option.
TEST(Cli, PhotoOptions)
{
    TTempDir tmp;
    auto parse = [&](const std::string& text, std::vector<const char*> args) {
        const std::string file = tmp / "photo.ini";
        WriteText(file, "[Quorvia v1.00b]\r\n\r\n" + text);
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    const TJobSettings none = parse("", {});
    EXPECT_FALSE(none.AutoOrient);
    EXPECT_EQ(none.Metadata, 0);
    EXPECT_FALSE(none.StripGps);
    EXPECT_FALSE(none.ToSrgb);
    const TJobSettings all =
        parse("", {"--auto-orient", "--metadata", "all", "--strip-gps", "--to-srgb"});
    EXPECT_TRUE(all.AutoOrient);
    EXPECT_EQ(all.Metadata, 2);
    EXPECT_TRUE(all.StripGps);
    EXPECT_TRUE(all.ToSrgb);
    EXPECT_EQ(parse("", {"--metadata", "icc"}).Metadata, 1);
    EXPECT_EQ(parse("Keep Metadata = all\r\n", {"--metadata", "none"}).Metadata, 0);
    const TJobSettings keys = parse(
        "Auto Orient = 1\r\nKeep Metadata = icc\r\nStrip GPS = 1\r\nConvert To sRGB = 1\r\n", {});
    EXPECT_TRUE(keys.AutoOrient);
    EXPECT_EQ(keys.Metadata, 1);
    EXPECT_TRUE(keys.StripGps);
    EXPECT_TRUE(keys.ToSrgb);
    EXPECT_EQ(parse("Keep Metadata = exif\r\n", {}).Metadata, 0);

    const TResult bad = RunCli(tmp, "--metadata exif");
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.err.find("--metadata takes none, icc or all, got 'exif'"), std::string::npos)
        << bad.err;
    EXPECT_EQ(RunCli(tmp, "--auto-orient=yes").status, 64);
}

TEST(Cli, InPlaceIsAFlag)
{
    TTempDir tmp;
    const std::string file = tmp / "empty.ini";
    WriteText(file, "");
    auto parse = [&](std::vector<const char*> args) {
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    EXPECT_FALSE(parse({}).InPlace);
    EXPECT_TRUE(parse({"--in-place"}).InPlace);
    EXPECT_EQ(RunCli(tmp, "--in-place=yes").status, 64);
    EXPECT_NE(RunCli(tmp, "--help").out.find("\n  --in-place  "), std::string::npos);
}

// --memory-limit takes a size in bytes or with a unit of powers of 1024, from
// 16M; the settings key takes the same, and a value it refuses is the default.
// --strict is a flag with a key of its own.
TEST(Cli, MemoryLimitAndStrict)
{
    TTempDir tmp;
    auto parse = [&](const std::string& text, std::vector<const char*> args) {
        const std::string file = tmp / "more.ini";
        WriteText(file, "[Quorvia v1.00b]\r\n\r\n" + text);
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    const uint64_t M = uint64_t(1) << 20;
    const struct {
        const char* Value;
        uint64_t Bytes;  // 0: refused
    } cases[] = {{"512M", 512 * M},
                 {"2G", 2048 * M},
                 {"1.5g", 1536 * M},
                 {"300MiB", 300 * M},
                 {"16M", 16 * M},
                 {"16777216", 16 * M},
                 {"65536K", 64 * M},
                 {"1T", M << 20},
                 {"16777215", 0},
                 {"15M", 0},
                 {"0", 0},
                 {"2X", 0},
                 {"-1G", 0},
                 {"1e9", 0},
                 {"G", 0},
                 {".", 0},
                 {"1.5.2G", 0},
                 {" 1G", 0},
                 {"99999999999999T", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(MemorySizeFromText(c.Value) >= MinMemoryLimit ? MemorySizeFromText(c.Value) : 0,
                  c.Bytes);
        const std::string arg = std::string("--memory-limit=") + c.Value;
        if (c.Bytes) {
            EXPECT_EQ(parse("", {arg.c_str()}).MemoryLimit, c.Bytes);
            EXPECT_EQ(parse(std::string("Memory Limit = ") + c.Value + "\r\n", {}).MemoryLimit,
                      c.Bytes);
        } else {
            const TResult r =
                RunCli(tmp, "--settings " + Quote(tmp / "none.ini") + " " + Quote(arg));
            EXPECT_EQ(r.status, 64);
            EXPECT_EQ(r.err,
                      "quorvia-batch: --memory-limit takes a size of 16M or more, as 512M "
                      "or 2G (K, M, G, T: powers of 1024), got '" +
                          std::string(c.Value) + "'\n" + UsageLine() + "\n");
            EXPECT_EQ(parse(std::string("Memory Limit = ") + c.Value + "\r\n", {}).MemoryLimit, 0u);
        }
    }
    EXPECT_EQ(parse("", {}).MemoryLimit, 0u);  // the run's own default
    EXPECT_FALSE(parse("", {}).Strict);
    EXPECT_TRUE(parse("", {"--strict"}).Strict);
    EXPECT_TRUE(parse("Strict Decode = 1\r\n", {}).Strict);
    EXPECT_EQ(RunCli(tmp, "--strict=yes").status, 64);
}

// -v gives each error line one indented line with its cause: the system's words
// for a destination file that may not be replaced, the JPEG library's for a file
// that is not a JPEG and for a cut one refused by --strict, the reader's own for
// an empty file. Without -v the error lines are those alone; the progress lines
// are the same either way, and so is the status.
TEST(Cli, VerboseGivesEachErrorItsCause)
{
    TTempDir tmp;
    WriteText(tmp / "none.ini", "");
    const std::string src = tmp / "src", dst = tmp / "dst";
    mkdir(src.c_str(), 0777);
    mkdir(dst.c_str(), 0777);
    WritePhotoJpeg(src + "/a.jpg", 64, 48);
    WritePhotoJpeg(src + "/kept.jpg", 64, 48);
    WritePhotoJpeg(dst + "/kept.jpg", 64, 48);
    chmod((dst + "/kept.jpg").c_str(), 0444);
    WriteText(src + "/broken.jpg", "text");
    WriteText(src + "/empty.jpg", "");
    const std::vector<uint8_t> whole = ReadBytes(src + "/a.jpg");
    WriteBytes(src + "/cut.jpg", std::vector<uint8_t>(whole.begin(), whole.begin() + 700));
    const std::string base = "--settings " + Quote(tmp / "none.ini") + " --source " + Quote(src) +
                             " --dest " + Quote(dst) + " --logo '' --width 32 --strict ";

    const TResult plain = RunCli(tmp, base);
    const TResult verbose = RunCli(tmp, base + "-v");
    EXPECT_EQ(RunCli(tmp, base + "--verbose").err, verbose.err);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(verbose.out, plain.out);
    const std::map<std::string, std::string> causes = {
        {"broken.jpg",
         "Problem loading image (broken.jpg).\n    Not a JPEG file: starts with "
         "0x74 0x65\n"},
        {"cut.jpg", "Problem loading image (cut.jpg).\n    Premature end of JPEG file\n"},
        {"empty.jpg", "Problem working with memory for (empty.jpg).\n    The file is empty\n"},
        {"kept.jpg", "Problem Saving (kept.jpg).\n    Permission denied\n"},
    };
    std::string expectedPlain, expectedVerbose;
    for (const std::string& name : ListFolder(src)) {
        const auto c = causes.find(name);
        if (c == causes.end()) continue;
        expectedVerbose += c->second;
        expectedPlain += c->second.substr(0, c->second.find('\n') + 1);
    }
    EXPECT_EQ(verbose.err, expectedVerbose);
    EXPECT_EQ(plain.err, expectedPlain);
}

// The same folder, failures in the middle included, one picture at a time and
// four at once: the same standard output, error output, status and files.
TEST(Cli, JobsChangeNothingButTheTime)
{
    TTempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0777);
    for (int k = 0; k < 9; ++k)
        WritePhotoJpeg(src + "/p" + std::to_string(k) + ".jpg", 90 + 13 * k, 70 + 3 * k,
                       unsigned(k + 1));
    WriteText(src + "/broken.jpg", "text");
    WriteText(src + "/also-broken.JPG", "");
    WritePhotoJpeg(src + "/P0.JPG", 50, 40, 99);  // the same output name as p0.jpg
    WriteText(tmp / "empty.ini", "");
    std::string out[2], err[2];
    std::vector<std::vector<uint8_t>> files[2];
    const char* jobs[2] = {"1", "4"};
    for (int i = 0; i < 2; ++i) {
        const std::string dst = tmp / (std::string("dst") + jobs[i]);
        const TResult r =
            RunCli(tmp, "--settings " + Quote(tmp / "empty.ini") + " --source " + Quote(src) +
                            " --dest " + Quote(dst) + " --logo '' --width 64 --jobs " + jobs[i]);
        EXPECT_EQ(r.status, 1) << jobs[i];
        out[i] = r.out;
        err[i] = r.err;
        std::vector<std::string> names = ListFolder(dst);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.size(), 9u);
        for (const std::string& name : names) files[i].push_back(ReadBytes(dst + "/" + name));
    }
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(err[1], err[0]);
    EXPECT_TRUE(files[1] == files[0]);
    EXPECT_NE(err[0].find("Problem loading image (broken.jpg)."), std::string::npos);
    EXPECT_NE(err[0].find("Problem working with memory for (also-broken.jpg)."), std::string::npos);
}

// --filter and --sharpen, and the keys "Filter" and "Sharpen" of the settings
// file, which the options override; a value the option does not take is refused
// on the command line and means the default in the file.
TEST(Cli, FilterAndSharpenOptionsAndKeys)
{
    TTempDir tmp;
    auto parse = [&](const std::string& text, std::vector<const char*> args) {
        const std::string file = tmp / "filter.ini";
        WriteText(file, "[Quorvia v1.00b]\r\n\r\n" + text);
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    EXPECT_EQ(parse("", {}).Filter, TResizeFilter::Box);
    EXPECT_FALSE(parse("", {}).Sharpen);
    EXPECT_EQ(parse("", {"--filter", "lanczos3"}).Filter, TResizeFilter::Lanczos3);
    EXPECT_EQ(parse("", {"--filter=box"}).Filter, TResizeFilter::Box);
    EXPECT_TRUE(parse("", {"--sharpen"}).Sharpen);
    EXPECT_EQ(parse("Filter = lanczos3\r\n", {}).Filter, TResizeFilter::Lanczos3);
    EXPECT_TRUE(parse("Sharpen = 1\r\n", {}).Sharpen);
    EXPECT_EQ(parse("Filter = lanczos3\r\n", {"--filter", "box"}).Filter, TResizeFilter::Box);
    for (const char* odd : {"Filter = Lanczos3\r\n", "Filter = lanczos\r\n", "Filter =\r\n"})
        EXPECT_EQ(parse(odd, {}).Filter, TResizeFilter::Box) << odd;
    for (const char* odd : {"Sharpen = yes\r\n", "Sharpen = 2\r\n"})
        EXPECT_FALSE(parse(odd, {}).Sharpen) << odd;

    const struct {
        const char* args;
        const char* message;
    } bad[] = {
        {"--filter lanczos", "--filter takes box or lanczos3, got 'lanczos'"},
        {"--filter ''", "--filter takes box or lanczos3, got ''"},
        {"--filter", "--filter needs FILTER"},
        {"--sharpen=1", "--sharpen takes no value"},
    };
    for (const auto& c : bad) {
        const TResult r = RunCli(tmp, c.args);
        EXPECT_EQ(r.status, 64) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    const std::string help = RunCli(tmp, "--help").out;
    EXPECT_NE(help.find("\n  --filter FILTER "), std::string::npos);
    EXPECT_NE(help.find("\n  --sharpen "), std::string::npos);
}

// The filter and the mask change the files and nothing else: the report is the
// box filter's, --filter box is the default's bytes, and the files, output and
// status are the same one picture at a time and three at once.
TEST(Cli, FilterAndSharpenChangeOnlyTheFiles)
{
    TTempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0777);
    for (int k = 0; k < 6; ++k)  // to 130 wide: shrunk, from a 1/2-scale decode with --fast
        WritePhotoJpeg(src + "/p" + std::to_string(k) + ".jpg", 201 + 97 * k, 147 + 61 * k,
                       unsigned(k + 3));
    WritePhotoJpeg(src + "/small.jpg", 91, 67);  // enlarged
    WriteText(src + "/broken.jpg", "text");
    WriteText(tmp / "empty.ini", "");
    struct TRun {
        const char* options;
        TResult result;
        std::vector<std::vector<uint8_t>> files;
    } runs[] = {{"--jobs 1", {}, {}},
                {"--filter box --jobs 3", {}, {}},
                {"--filter lanczos3 --sharpen --jobs 1", {}, {}},
                {"--filter lanczos3 --sharpen --jobs 3", {}, {}},
                {"--filter lanczos3 --fast --jobs 1", {}, {}},
                {"--filter lanczos3 --fast --jobs 3", {}, {}}};
    for (int i = 0; i < 6; ++i) {
        TRun& run = runs[i];
        const std::string dst = tmp / ("dst" + std::to_string(i));
        run.result =
            RunCli(tmp, "--settings " + Quote(tmp / "empty.ini") + " --source " + Quote(src) +
                            " --dest " + Quote(dst) + " --logo '' --width 130 " + run.options);
        EXPECT_EQ(run.result.status, 1) << run.options;
        std::vector<std::string> names = ListFolder(dst);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.size(), 7u) << run.options;
        for (const std::string& name : names) run.files.push_back(ReadBytes(dst + "/" + name));
    }
    EXPECT_TRUE(runs[1].files == runs[0].files);
    EXPECT_FALSE(runs[2].files == runs[0].files);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(runs[i].result.out, runs[0].result.out) << runs[i].options;
        EXPECT_EQ(runs[i].result.err, runs[0].result.err) << runs[i].options;
    }
    EXPECT_NE(runs[4].result.out.find("...fast decode at 1/2 scale."), std::string::npos);
    for (int i : {2, 4}) {
        EXPECT_TRUE(runs[i + 1].files == runs[i].files) << runs[i].options;
        EXPECT_EQ(runs[i + 1].result.out, runs[i].result.out) << runs[i].options;
        EXPECT_EQ(runs[i + 1].result.err, runs[i].result.err) << runs[i].options;
    }
}

// Every friendly option is checked before anything runs: a bad value exits 64
// with the option, the value and what it takes, and nothing is made or read.
TEST(Cli, BadValuesAreRefusedBeforeTheRun)
{
    TTempDir tmp;
    WriteText(tmp / "photo.jpg", "not a folder");
    const std::string file = tmp / "photo.jpg";
    const struct {
        std::string args, message;
    } cases[] = {
        {"--width 640px", "--width takes a whole number of pixels, got '640px'"},
        {"--width ' 640'", "--width takes a whole number of pixels, got ' 640'"},
        {"--width=-5", "--width takes a whole number of pixels, got '-5'"},
        {"--width ''", "--width takes a whole number of pixels, got ''"},
        {"--height 0", "--height takes a whole number of pixels from 1 to 65500, got '0'"},
        {"--height 65501", "--height takes a whole number of pixels from 1 to 65500, got '65501'"},
        {"--key 300,0,0",
         "--key takes three numbers 0 to 255 as r,g,b (or '' for no key), got '300,0,0'"},
        {"--key x,y,z",
         "--key takes three numbers 0 to 255 as r,g,b (or '' for no key), got 'x,y,z'"},
        {"--key 1,2", "--key takes three numbers 0 to 255 as r,g,b (or '' for no key), got '1,2'"},
        {"--key 1,2,3,4",
         "--key takes three numbers 0 to 255 as r,g,b (or '' for no key), got '1,2,3,4'"},
        {"--key=-1,0,0",
         "--key takes three numbers 0 to 255 as r,g,b (or '' for no key), got '-1,0,0'"},
        {"--aspect sideways", "--aspect takes width, height, none or fit, got 'sideways'"},
        {"--corner middle",
         "--corner takes top-left, top-right, bottom-left, bottom-right or center, got 'middle'"},
        {"--alpha 101", "--alpha takes a whole number from 0 to 100, got '101'"},
        {"--alpha 7.5", "--alpha takes a whole number from 0 to 100, got '7.5'"},
        {"--quality 0", "--quality takes a whole number from 1 to 100, got '0'"},
        {"--quality 105", "--quality takes a whole number from 1 to 100, got '105'"},
        {"--jobs two", "--jobs takes a whole number from 1 to 64, got 'two'"},
        {"--corner-index x", "--corner-index takes an integer, got 'x'"},
        {"--source " + Quote(file), "--source takes a folder, got '" + file + "', which is a file"},
        {"--dest " + Quote(file + "/"),
         "--dest takes a folder, got '" + file + "/', which is a file"},
        {"--suffix _web/x", "--suffix takes a text without '/', got '_web/x'"},
        {"--suffix=/", "--suffix takes a text without '/', got '/'"},
        {"--report " + Quote(tmp.Path()),
         "--report takes a file, got '" + tmp.Path() + "', which is a folder"},
        {"--recursive=1", "--recursive takes no value"},
    };
    for (const auto& c : cases) {
        // The settings file named does not exist: a check that read it would not fail.
        const TResult r = RunCli(tmp, "--settings " + Quote(tmp / "none.ini") + " --dest " +
                                          Quote(tmp / "dst") + " " + c.args);
        EXPECT_EQ(r.status, 64) << c.args;
        EXPECT_EQ(r.err, "quorvia-batch: " + c.message + "\n" + UsageLine() + "\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(FolderExists(tmp / "dst")) << c.args;
    }

    // The settings file keeps the run's own checks and messages.
    WriteText(tmp / "s.ini", "[Quorvia v1.00b]\r\n\r\nWidth = 640px\r\n");
    const TResult r = RunCli(tmp, "--settings " + Quote(tmp / "s.ini"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ERROR - Bad Width.\n");
}

TEST(Cli, GoodValuesReachTheRunAsItReadsThem)
{
    TTempDir tmp;
    WriteText(tmp / "none.ini", "");  // an empty settings file: the defaults
    auto parse = [&](std::vector<const char*> args) {
        args.insert(args.begin(), {"quorvia-batch", "--settings"});
        const std::string file = tmp / "none.ini";
        args.insert(args.begin() + 2, file.c_str());
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    EXPECT_EQ(parse({"--key", " 1, 2 ,255"}).ColorKeyText, "1,2,255");
    EXPECT_EQ(parse({"--key", "007,0,0"}).ColorKeyText, "7,0,0");
    EXPECT_EQ(parse({"--key", ""}).ColorKeyText, "");
    EXPECT_EQ(parse({"--width", "65500", "--height", "1"}).WidthText, "65500");
    EXPECT_EQ(parse({"--width", "0640"}).WidthText, "640");
    EXPECT_EQ(parse({"--source", tmp.Path().c_str()}).SourceDir, tmp.Path());
    EXPECT_EQ(parse({"--source", "/no/such/folder"}).SourceDir,
              "/no/such/folder");  // the run says so
    EXPECT_EQ(parse({"--alpha", "0"}).LogoAlphaIndex, 0);
    EXPECT_EQ(parse({"--alpha", "100"}).LogoAlphaIndex, 20);
    EXPECT_EQ(parse({"--quality", "5"}).QualityIndex, 19);
    EXPECT_EQ(parse({"--aspect", "none"}).AspectMode, 2);
    EXPECT_EQ(parse({"--corner", "bottom-left"}).LogoCorner, 2);

    // A percentage of the window's list is its index, exactly as the window sets
    // it; any other whole number is kept as the percentage.
    const TJobSettings listed = parse({"--quality", "85", "--alpha", "35"});
    EXPECT_EQ(listed.QualityIndex, 3);
    EXPECT_EQ(listed.QualityPercent, 0);
    EXPECT_EQ(listed.LogoAlphaIndex, 7);
    EXPECT_EQ(listed.LogoAlphaPercent, -1);
    const TJobSettings habit = parse({"--quality", "82", "--alpha", "7"});
    EXPECT_EQ(habit.QualityPercent, 82);
    EXPECT_EQ(habit.LogoAlphaPercent, 7);
    // The later of two options wins, whichever form it takes.
    EXPECT_EQ(parse({"--quality", "82", "--quality-index", "2"}).QualityPercent, 0);
    EXPECT_EQ(parse({"--alpha", "7", "--alpha", "50"}).LogoAlphaPercent, -1);

    const TJobSettings none = parse({});
    EXPECT_FALSE(none.Recursive || none.NoEnlarge || none.SkipExisting || none.DryRun ||
                 none.Progressive || none.OptimizeCoding);
    EXPECT_EQ(none.NameSuffix + none.ReportPath, "");
    const TJobSettings all = parse({"--aspect", "fit", "--recursive", "--no-enlarge", "--suffix",
                                    "_web", "--skip-existing", "--dry-run", "--report", "r.jsonl",
                                    "--progressive", "--optimize"});
    EXPECT_EQ(all.AspectMode, AspectFitInside);
    EXPECT_TRUE(all.Recursive && all.NoEnlarge && all.SkipExisting && all.DryRun &&
                all.Progressive && all.OptimizeCoding);
    EXPECT_EQ(all.NameSuffix, "_web");
    EXPECT_EQ(all.ReportPath, "r.jsonl");
    // From the settings file's keys too; --aspect on the command line wins over Fit Inside.
    WriteText(tmp / "more.ini",
              "Fit Inside = 1\r\nInclude Sub-Folders = 1\r\nName Suffix = _s\r\n");
    const char* args[] = {"quorvia-batch", "--settings", nullptr, "--aspect", "height"};
    const std::string more = tmp / "more.ini";
    args[2] = more.c_str();
    EXPECT_EQ(ParseCommandLine(3, args, "/app").Settings.AspectMode, AspectFitInside);
    EXPECT_EQ(ParseCommandLine(3, args, "/app").Settings.NameSuffix, "_s");
    EXPECT_TRUE(ParseCommandLine(3, args, "/app").Settings.Recursive);
    EXPECT_EQ(ParseCommandLine(5, args, "/app").Settings.AspectMode, 1);
}

// An installed program reads the settings folder's file, and its path defaults
// point into its data folder.
TEST(Cli, SettingsAndDefaultsFromTheFoldersGiven)
{
    TTempDir tmp;
    TAppFolders folders;
    folders.SettingsDir = tmp / "config/quorvia";
    folders.DefaultsDir = tmp / "data/quorvia";
    folders.Installed = true;
    CreateFolderPath(folders.SettingsDir);
    WriteText(folders.SettingsDir + "/settings.ini", "[Quorvia v1.00b]\r\n\r\nWidth = 320\r\n");
    const char* argv[] = {"quorvia-batch"};
    TJobSettings s = ParseCommandLine(1, argv, folders).Settings;
    EXPECT_EQ(s.WidthText, "320");
    EXPECT_EQ(s.SourceDir, folders.DefaultsDir + "/example/source");
    EXPECT_EQ(s.DestDir, folders.DefaultsDir + "/example/dest");
    EXPECT_EQ(s.LogoPath, folders.DefaultsDir + "/example/logo.bmp");
    // --settings still wins.
    WriteText(tmp / "mine.ini", "Width = 100\r\n");
    const std::string mine = tmp / "mine.ini";
    const char* argv2[] = {"quorvia-batch", "--settings", mine.c_str()};
    EXPECT_EQ(ParseCommandLine(3, argv2, folders).Settings.WidthText, "100");
}

TEST(Cli, ShortHelpQuietRun)
{
    TTempDir tmp;
    WriteText(tmp / "none.ini", "");  // an empty settings file: the defaults
    const TResult help = RunCli(tmp, "--help");
    EXPECT_EQ(RunCli(tmp, "-h").out, help.out);
    EXPECT_EQ(RunCli(tmp, "-h --width x").status, 0);  // help before any check
    for (const TOption& o : OptionTable())
        EXPECT_NE(help.out.find(o.Name), std::string::npos) << o.Name;

    const std::string src = tmp / "src", dst = tmp / "dst";
    mkdir(src.c_str(), 0777);
    const std::string base = "--settings " + Quote(tmp / "none.ini") + " --source " + Quote(src) +
                             " --dest " + Quote(dst) + " --logo '' --width 32 ";
    TResult r = RunCli(tmp, base + "-q");  // a run that stops: its error and the close
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "BATCH ATTEMPT COMPLETE.\n");
    EXPECT_EQ(r.err, "ERROR - No JPG or JPEG images found in Source Folder.\n");

    WritePhotoJpeg(src + "/a.jpg", 64, 48);
    WriteText(src + "/broken.jpg", "text");
    r = RunCli(tmp, base + "--quiet");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Finished without premature failure.\nBATCH ATTEMPT COMPLETE.\n");
    EXPECT_EQ(r.err, "Problem loading image (broken.jpg).\n");
}

// On a terminal (script(1) gives the run one), the indicator tells the pictures
// done and is wiped before the next line; quiet runs show none.
TEST(Cli, IndicatorOnATerminal)
{
    TTempDir tmp;
    WriteText(tmp / "none.ini", "");  // an empty settings file: the defaults
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0777);
    for (int k = 0; k < 3; ++k) WritePhotoJpeg(src + "/p" + std::to_string(k) + ".jpg", 64, 48);
    const std::string cli = std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch --settings " +
                            tmp.Path() + "/none.ini --source " + src + " --dest " + tmp.Path() +
                            "/dst --logo '' --width 32 --jobs 1";
    for (const bool quiet : {false, true}) {
        const std::string out = tmp / "terminal.txt";
        ASSERT_EQ(
            RunCommand("script -qec \"" + cli + (quiet ? " -q" : "") + "\" /dev/null >" + out), 0);
        const std::vector<uint8_t> bytes = ReadBytes(out);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.find("[1 of 3 pictures done") != std::string::npos, !quiet) << text;
        EXPECT_EQ(text.find("\r\033[K") != std::string::npos, !quiet) << text;
        EXPECT_NE(text.find("BATCH ATTEMPT COMPLETE."), std::string::npos) << text;
    }
}
