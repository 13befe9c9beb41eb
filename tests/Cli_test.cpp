// quorvia-batch as a user runs it: options over the settings file, output split
// between standard output (the progress pane) and standard error, exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "TestUtil.h"
#include "cli/CliOptions.h"
#include "codec/FileSystem.h"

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

std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(Cli, ExitStatusTellsHowTheRunEnded)
{
    TTempDir tmp;
    const std::string src = tmp / "src", dst = tmp / "dst";
    mkdir(src.c_str(), 0777);
    const std::string base = "--settings " + Quote(tmp / "none.ini") + " --source " + Quote(src) +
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

    r = RunCli(tmp, "--settings " + Quote(tmp / "none.ini") + " --dest ''");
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
        {"--frobnicate", "--frobnicate"},   {"--aspect sideways", "--aspect"},
        {"--alpha 7", "--alpha"},           {"--quality 0", "--quality"},
        {"--quality 105", "--quality"},     {"--corner middle", "--corner"},
        {"--corner-index x", "--corner-index"}, {"--width", "--width"},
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

TEST(Cli, JobsAndFastOptions)
{
    TTempDir tmp;
    auto parse = [&](std::vector<const char*> args) {
        args.insert(args.begin(), {"quorvia-batch", "--settings"});
        const std::string file = tmp / "none.ini";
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
        EXPECT_NE(r.err.find(std::string(bad).substr(0, 6)), std::string::npos) << bad << ": " << r.err;
    }
}

TEST(Cli, InPlaceIsAFlag)
{
    TTempDir tmp;
    const std::string file = tmp / "none.ini";
    auto parse = [&](std::vector<const char*> args) {
        args.insert(args.begin(), {"quorvia-batch", "--settings", file.c_str()});
        return ParseCommandLine(int(args.size()), args.data(), "/app").Settings;
    };
    EXPECT_FALSE(parse({}).InPlace);
    EXPECT_TRUE(parse({"--in-place"}).InPlace);
    EXPECT_EQ(RunCli(tmp, "--in-place=yes").status, 64);
    EXPECT_NE(RunCli(tmp, "--help").out.find("\n  --in-place  "), std::string::npos);
}

// The same folder, failures in the middle included, one picture at a time and
// four at once: the same standard output, error output, status and files.
TEST(Cli, JobsChangeNothingButTheTime)
{
    TTempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0777);
    for (int k = 0; k < 9; ++k)
        WritePhotoJpeg(src + "/p" + std::to_string(k) + ".jpg", 90 + 13 * k, 70 + 3 * k, unsigned(k + 1));
    WriteText(src + "/broken.jpg", "text");
    WriteText(src + "/also-broken.JPG", "");
    WritePhotoJpeg(src + "/P0.JPG", 50, 40, 99);  // the same output name as p0.jpg
    std::string out[2], err[2];
    std::vector<std::vector<uint8_t>> files[2];
    const char* jobs[2] = {"1", "4"};
    for (int i = 0; i < 2; ++i) {
        const std::string dst = tmp / (std::string("dst") + jobs[i]);
        const TResult r =
            RunCli(tmp, "--settings " + Quote(tmp / "none.ini") + " --source " + Quote(src) +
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
