// The run's JSON Lines report, read back with nlohmann-json: a line per picture,
// each once, in listing order, with its status, stage, message and sizes as the
// files show them; up-to-date and planned pictures; a run stopped at its checks;
// and a run killed mid-way, whose lines so far are whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "ReportReader.h"
#include "codec/JpegReader.h"
#include "io/FileSystem.h"
#include "io/FolderTree.h"

extern char** environ;

namespace {

const std::vector<std::string> PictureKeys = {"source",     "output",   "status",    "stage",
                                              "message",    "width",    "height",    "out_width",
                                              "out_height", "bytes_in", "bytes_out", "ms"};

std::map<std::string, TJsonLine> BySource(const std::vector<TJsonLine>& lines)
{
    std::map<std::string, TJsonLine> by;
    for (const TJsonLine& line : lines)
        if (line.contains("source")) by[line["source"].get<std::string>()] = line;
    return by;
}

std::vector<std::string> Keys(const TJsonLine& line)
{
    std::vector<std::string> keys;
    for (auto it = line.begin(); it != line.end(); ++it) keys.push_back(it.key());
    return keys;
}

struct BatchReport : TBatchFixture {
    std::string reportPath = tmp / "report.jsonl";
    void SetUp() override
    {
        TBatchFixture::SetUp();
        s.ReportPath = reportPath;
    }
};

}  // namespace

// Every picture once, saved or failed at its stage with its error line, the
// sizes those of the files; the summary counts them. An earlier report is
// replaced.
TEST_F(BatchReport, EveryPictureOnceWithItsStatusAndSizes)
{
    CreateFolderPath(src + "/sub");
    Photo("A.JPG", 96, 72, 1);
    Photo("a.jpg", 80, 60, 2);  // the same output as A.JPG: one is refused at its save
    Photo("sub/Small.JPG", 40, 30, 3);
    WriteText(src + "/broken.jpg", "not a picture");
    WriteBytes(src + "/empty.jpg", {});
    WriteText(reportPath, "an earlier report\n");
    s.Recursive = true;
    Run();

    const std::vector<TJsonLine> lines = ReadReport(reportPath);
    ASSERT_EQ(lines.size(), 6u);
    const TJsonLine& summary = lines.back();
    EXPECT_EQ(summary["summary"]["pictures"], 5);
    EXPECT_EQ(summary["summary"]["saved"], 2);
    EXPECT_EQ(summary["summary"]["failed"], 3);
    EXPECT_EQ(summary["summary"]["up_to_date"], 0);
    EXPECT_EQ(summary["summary"]["planned"], 0);
    EXPECT_TRUE(summary["summary"]["seconds"].is_number());
    EXPECT_FALSE(summary["summary"].contains("stopped"));

    // In listing order: the order of the progress lines.
    const TFolderTree listed = ListFolderTree(src, "", [](std::string_view) { return true; });
    ASSERT_EQ(listed.Files.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(lines[k]["source"], listed.Files[k]) << k;
        EXPECT_EQ(Keys(lines[k]), PictureKeys);
        EXPECT_TRUE(lines[k]["ms"].is_number_integer());
        EXPECT_EQ(lines[k]["bytes_in"], FileSizeAt(src + "/" + listed.Files[k]));
    }

    const std::map<std::string, TJsonLine> by = BySource(lines);
    const bool upperFirst = by.at("A.JPG")["status"] == "saved";
    const TJsonLine& saved = by.at(upperFirst ? "A.JPG" : "a.jpg");
    const TJsonLine& refused = by.at(upperFirst ? "a.jpg" : "A.JPG");
    const TJsonLine& small = by.at("sub/Small.JPG");
    for (const TJsonLine* line : {&saved, &small}) {
        const std::string output = (*line)["output"];
        const TJpegPicture file = LoadJpegFile(dst + "/" + output);
        EXPECT_EQ((*line)["status"], "saved");
        EXPECT_TRUE((*line)["stage"].is_null());
        EXPECT_TRUE((*line)["message"].is_null());
        EXPECT_EQ((*line)["out_width"], file.Width);
        EXPECT_EQ((*line)["out_height"], file.Height);
        EXPECT_EQ((*line)["bytes_out"], FileSizeAt(dst + "/" + output));
    }
    EXPECT_EQ(saved["output"], "a.jpg");
    EXPECT_EQ(small["output"], "sub/small.jpg");
    EXPECT_EQ(small["width"], 40);
    EXPECT_EQ(small["height"], 30);
    EXPECT_EQ(small["out_width"], 64);

    struct Failed {
        std::string source, stage, message;
    } failed[] = {
        {"broken.jpg", "load", "Problem loading image (broken.jpg)."},
        {"empty.jpg", "memory", "Problem working with memory for (empty.jpg)."},
        {refused["source"], "save",
         "Problem Saving (" + refused["source"].get<std::string>() +
             "): would replace a.jpg, saved from " + saved["source"].get<std::string>() +
             " in this run."},
    };
    for (const Failed& f : failed) {
        SCOPED_TRACE(f.source);
        const TJsonLine& line = by.at(f.source);
        EXPECT_EQ(line["status"], "failed");
        EXPECT_TRUE(line["output"].is_null());
        EXPECT_EQ(line["stage"], f.stage);
        EXPECT_EQ(line["message"], f.message);
        EXPECT_TRUE(line["bytes_out"].is_null());
    }
    EXPECT_TRUE(by.at("broken.jpg")["width"].is_null());
    EXPECT_EQ(refused["width"], upperFirst ? 80 : 96);
}

// A second run with --skip-existing reports every picture up to date with the
// file it has; a dry run reports the new ones as planned, at their target size.
TEST_F(BatchReport, UpToDateAndPlanned)
{
    CreateFolderPath(src + "/sub");
    Photo("a.jpg", 80, 60, 1);
    Photo("sub/b.jpg", 100, 50, 2);
    s.Recursive = true;
    s.SkipExisting = true;
    Run();
    EXPECT_EQ(ReadReport(reportPath).back()["summary"]["saved"], 2);

    Run();
    std::vector<TJsonLine> lines = ReadReport(reportPath);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t k = 0; k < 2; ++k) {
        const std::string output = lines[k]["output"];
        EXPECT_EQ(lines[k]["status"], "up-to-date");
        EXPECT_TRUE(lines[k]["stage"].is_null());
        EXPECT_EQ(lines[k]["bytes_out"], FileSizeAt(dst + "/" + output));
    }
    EXPECT_EQ(lines.back()["summary"]["up_to_date"], 2);
    EXPECT_EQ(lines.back()["summary"]["saved"], 0);

    Photo("c.jpg", 32, 24, 3);
    s.DryRun = true;
    Run();
    lines = ReadReport(reportPath);
    ASSERT_EQ(lines.size(), 4u);
    const TJsonLine planned = BySource(lines).at("c.jpg");
    EXPECT_EQ(planned["status"], "planned");
    EXPECT_EQ(planned["output"], "c.jpg");
    EXPECT_EQ(planned["width"], 32);
    EXPECT_EQ(planned["out_width"], 64);
    EXPECT_EQ(planned["out_height"], 48);
    EXPECT_TRUE(planned["bytes_out"].is_null());
    EXPECT_EQ(lines.back()["summary"]["planned"], 1);
    EXPECT_EQ(lines.back()["summary"]["up_to_date"], 2);
    EXPECT_FALSE(PathTaken(dst + "/c.jpg"));
}

// A run that a check stops writes only the summary, with the line that stopped
// it; a report that cannot be made stops the run before anything else.
TEST_F(BatchReport, StoppedAtTheChecksOnlyTheSummary)
{
    Photo("a.jpg", 80, 60, 1);
    const std::string missing = tmp / "missing", empty = tmp / "empty";
    CreateFolderPath(empty);
    struct Case {
        const char* what;
        std::string source, dest, width;
        int pictures;
        std::string stopped;
    } cases[] = {
        {"bad width", src, dst, "x", 0, "ERROR - Bad Width."},
        {"no source", missing, dst, "64", 0, "ERROR - Source Folder Not Found"},
        {"no pictures", empty, dst, "64", 0,
         "ERROR - No JPG or JPEG images found in Source Folder."},
        {"source replaced", src, src, "64", 1,
         "ERROR - Saving would replace a source picture (a.jpg)."},
        {"no destination", src, "", "64", 0, "Unable to create directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.SourceDir = c.source;
        s.DestDir = c.dest;
        s.WidthText = c.width;
        rec = TRecorder();
        if (c.dest.empty())
            EXPECT_THROW(Run(), EFileError);
        else
            Run();
        const std::vector<TJsonLine> lines = ReadReport(reportPath);
        ASSERT_EQ(lines.size(), 1u);
        const TJsonLine& summary = lines[0]["summary"];
        EXPECT_EQ(summary["stopped"], c.stopped);
        EXPECT_EQ(summary["pictures"], c.pictures);
        EXPECT_EQ(summary["saved"], 0);
    }

    s.SourceDir = src;
    s.DestDir = tmp / "dst2";
    s.ReportPath = missing + "/report.jsonl";
    rec = TRecorder();
    Run();
    EXPECT_EQ(rec.Errors, std::vector<std::string>{"ERROR - Cannot create the report file (" +
                                                   s.ReportPath + ")."});
    EXPECT_FALSE(PathTaken(s.DestDir));
    EXPECT_FALSE(PathTaken(s.ReportPath));
}

// The report replaces an earlier file in one step (a reader of the old one keeps
// it whole), replaces the file a link leads to and keeps the link, and is
// written straight into a pipe that a script reads, which stays a pipe.
TEST_F(BatchReport, ReplacedInOneStepThroughLinksAndIntoPipes)
{
    Photo("a.jpg", 80, 60, 1);
    WriteText(reportPath, "an earlier report\n");
    const int earlier = open(reportPath.c_str(), O_RDONLY);
    ASSERT_GE(earlier, 0);
    Run();
    char kept[64] = {};
    EXPECT_EQ(pread(earlier, kept, sizeof kept - 1, 0), 18);
    EXPECT_STREQ(kept, "an earlier report\n");
    close(earlier);
    EXPECT_EQ(ReadReport(reportPath).size(), 2u);

    const std::string linkPath = tmp / "link.jsonl";
    ASSERT_EQ(symlink(reportPath.c_str(), linkPath.c_str()), 0);
    WriteText(reportPath, "old\n");
    s.ReportPath = linkPath;
    Run();
    struct stat st;
    ASSERT_EQ(lstat(linkPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadReport(reportPath).size(), 2u);

    const std::string fifo = tmp / "fifo";
    const std::string both = tmp / "fifo-too";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(link(fifo.c_str(), both.c_str()), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char chunk[256];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            received.append(chunk, size_t(n));
        close(fd);
    });
    s.ReportPath = fifo;
    Run();
    // Should the run have put a file in the pipe's place, the reader still waits
    // for a writer of the pipe: this one, through a second name, lets it go.
    const int unblock = open(both.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    WriteText(tmp / "from-fifo.jsonl", received);
    const std::vector<TJsonLine> lines = ReadReport(tmp / "from-fifo.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["status"], "saved");
}

// quorvia-batch killed mid-way: its standard output goes into a pipe as small as
// the system allows, which the test stops reading, so the run cannot get to its
// end however fast the machine is. Every line written so far is whole JSON, the
// pictures are the first ones of the listing, and no summary is there.
TEST_F(BatchReport, KilledMidWayLeavesWholeLines)
{
    const std::string longName(100, 'n');
    for (int k = 0; k < 60; ++k) Photo(longName + std::to_string(100 + k) + ".jpg", 16, 12, 1);
    WriteText(tmp / "empty.ini", "");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    // Each picture writes its name twice and more: 60 of them cannot fit.
    ASSERT_LT(fcntl(fds[1], F_GETPIPE_SZ), 60 * 2 * int(longName.size()));

    const std::string program = std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch";
    const std::vector<std::string> args = {
        program,   "--settings", tmp / "empty.ini", "--source", src,      "--dest", dst,
        "--logo",  "",           "--width",         "8",        "--jobs", "1",      "--report",
        reportPath};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);

    // Once the fifth picture is loaded, the first four are in the report.
    std::string output;
    char chunk[512];
    while (output.find("Loading 5 of 60") == std::string::npos) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(chunk, size_t(n));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<TJsonLine> lines = ReadReport(reportPath);
    ASSERT_GE(lines.size(), 4u);
    ASSERT_LT(lines.size(), 60u);
    const std::vector<std::string> listed = ListFolder(src);
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_FALSE(lines[k].contains("summary"));
        EXPECT_EQ(lines[k]["source"], listed[k]);
        EXPECT_EQ(lines[k]["status"], "saved");
    }
}
