// What real disks and folders do to a run: short writes, a full disk, a destination
// that turns read-only, sources that vanish or turn unreadable, odd names and
// links, oversized pictures, and interruption. Each costs at most the picture
// concerned, leaves no temporary file, and never truncates an existing output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "BatchFixture.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "io/FileSystem.h"

namespace {

// Puts the system's file calls back whatever a test did to them.
struct TRestoreFileCalls {
    ~TRestoreFileCalls() { FileCalls() = SystemFileCalls(); }
};

// Every name in the folder, hidden ones included.
std::vector<std::string> AllNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

struct Faults : TBatchFixture {
    TRestoreFileCalls restore;

    void SetUp() override
    {
        TBatchFixture::SetUp();
        mkdir(dst.c_str(), 0777);
        s.WidthText = "32";
        s.HeightText = "24";
    }
    // Three pictures and an existing output of the second one's name.
    void ThreePicturesAndAnOldOutput()
    {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) Photo(name, 64, 48);
        WriteText(dst + "/b.jpg", "old output");
    }
};

// Injected faults: the behaviour of writes to names in the destination.
int faultyWrites = 0;
ssize_t ShortWrite(int fd, const void* buffer, size_t count)
{
    // Stores half, then the disk reports it is full.
    static int calls = 0;
    if (++calls % 2 == 1) return write(fd, buffer, count / 2);
    errno = ENOSPC;
    ++faultyWrites;
    return -1;
}
ssize_t FullDisk(int, const void*, size_t)
{
    errno = ENOSPC;
    ++faultyWrites;
    return -1;
}

}  // namespace

TEST_F(Faults, ShortWritesAndAFullDiskCostOnlyTheirPictures)
{
    for (auto write : {ShortWrite, FullDisk}) {
        ThreePicturesAndAnOldOutput();
        TRecorder r;
        faultyWrites = 0;
        FileCalls().Write = write;
        RunBatch(s, r);
        FileCalls() = SystemFileCalls();
        EXPECT_GT(faultyWrites, 0);
        EXPECT_EQ(Sorted(r.Errors),
                  (std::vector<std::string>{"Problem Saving (a.jpg).", "Problem Saving (b.jpg).",
                                            "Problem Saving (c.jpg)."}));
        EXPECT_EQ(std::count(r.Progress.begin(), r.Progress.end(), "Skipped."), 3);
        EXPECT_NE(
            std::find(r.Progress.begin(), r.Progress.end(), "Finished without premature failure."),
            r.Progress.end());
        // The old file is untouched and nothing else is there, not even a temporary.
        EXPECT_EQ(AllNames(dst), (std::vector<std::string>{"b.jpg"}));
        const auto old = ReadBytes(dst + "/b.jpg");
        EXPECT_EQ(std::string(old.begin(), old.end()), "old output");
    }
}

TEST_F(Faults, DestinationTurningReadOnlyMidRun)
{
    ThreePicturesAndAnOldOutput();
    // After the first picture is saved, nothing can be created in the destination.
    static std::string readOnlyDir;
    readOnlyDir = dst;
    rec.OnLine = [](const std::string& line) {
        if (line != "...JPEG Saved.") return;
        FileCalls().Open = [](const char* path, int flags, mode_t mode) {
            if ((flags & O_CREAT) &&
                std::strncmp(path, readOnlyDir.c_str(), readOnlyDir.size()) == 0) {
                errno = EROFS;
                return -1;
            }
            return open(path, flags, mode);
        };
    };
    Run();
    EXPECT_EQ(rec.Errors.size(), 2u);
    EXPECT_EQ(std::count(rec.Progress.begin(), rec.Progress.end(), "...JPEG Saved."), 1);
    // The one saved picture and b.jpg (which may be that picture); no temporary.
    const std::vector<std::string> names = AllNames(dst);
    EXPECT_LE(names.size(), 2u);
    for (const std::string& n : names) EXPECT_EQ(n.find(".quorvia-"), std::string::npos) << n;
    // b.jpg is either the one picture saved, or the old file, untouched.
    const auto b = ReadBytes(dst + "/b.jpg");
    const bool failed = std::find(rec.Errors.begin(), rec.Errors.end(),
                                  "Problem Saving (b.jpg).") != rec.Errors.end();
    if (failed)
        EXPECT_EQ(std::string(b.begin(), b.end()), "old output");
    else
        EXPECT_NO_THROW(DecodeJpeg(LoadJpegFile(dst + "/b.jpg")));
}

TEST_F(Faults, SourcesVanishingOrTurningUnreadableBetweenThePasses)
{
    for (const char* name : {"a.jpg", "gone.jpg", "locked.jpg"}) Photo(name, 64, 48);
    static std::string locked;
    locked = src + "/locked.jpg";
    rec.OnLine = [this](const std::string& line) {
        if (line.rfind("Starting batch job", 0) != 0) return;
        unlink((src + "/gone.jpg").c_str());
        FileCalls().Open = [](const char* path, int flags, mode_t mode) {
            if (locked == path) {
                errno = EACCES;
                return -1;
            }
            return open(path, flags, mode);
        };
    };
    Run();
    EXPECT_EQ(rec.ProgressMax, 3);
    // The second pass lists the folder again: the vanished file is simply not there.
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Problem loading image (locked.jpg)."}));
    EXPECT_EQ(AllNames(dst), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(Faults, OddNamesAndLinks)
{
    const std::vector<std::string> names = {"with space.jpg", "ünïcödé-€.JPG", "-rf.jpg",
                                            "--help.jpeg", "tab\there.jpg"};
    for (const std::string& n : names) Photo(n, 64, 48);
    WritePhotoJpeg(tmp / "elsewhere.jpg", 64, 48);
    symlink((tmp / "elsewhere.jpg").c_str(), (src + "/linked.jpg").c_str());
    mkdir((tmp / "folder.jpg").c_str(), 0777);
    symlink((tmp / "folder.jpg").c_str(), (src + "/folderlink.jpg").c_str());
    symlink((src + "/loop1.jpg").c_str(), (src + "/loop2.jpg").c_str());
    symlink((src + "/loop2.jpg").c_str(), (src + "/loop1.jpg").c_str());
    symlink((src + "/nowhere").c_str(), (src + "/dangling.jpg").c_str());

    Run();
    EXPECT_TRUE(rec.Errors.empty()) << rec.Errors.front();
    EXPECT_EQ(rec.ProgressMax, 6);
    EXPECT_EQ(AllNames(dst), Sorted({"with space.jpg", "ünïcödé-€.jpg", "-rf.jpg", "--help.jpeg",
                                     "tab\there.jpg", "linked.jpg"}));
    // Control characters are shown escaped, so every message stays one line.
    EXPECT_TRUE(std::any_of(rec.Progress.begin(), rec.Progress.end(), [](const std::string& l) {
        return l.find("(tab\\there.jpg)...") != std::string::npos;
    }));
    for (const std::string& l : rec.Progress) EXPECT_EQ(l.find_first_of("\t\n"), std::string::npos);
}

TEST_F(Faults, OversizedPicturesFailInTheMemoryStage)
{
    // A tiny file whose header promises 40000 x 40000 pixels (4.8 GB at 24 bits).
    TDibImage small;
    MakePhoto(small, 16, 16);
    std::vector<uint8_t> bytes = Plain(EncodeJpeg(small, 90));
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // start of frame: height, width
            bytes[i + 5] = 40000 >> 8, bytes[i + 6] = 40000 & 255;
            bytes[i + 7] = 40000 >> 8, bytes[i + 8] = 40000 & 255;
            break;
        }
    }
    WriteBytes(src + "/bomb.jpg", bytes);
    Run();
    EXPECT_EQ(rec.Errors,
              (std::vector<std::string>{"Problem working with memory for (bomb.jpg)."}));
    EXPECT_TRUE(AllNames(dst).empty());
}

namespace {

// quorvia-batch with its standard output on a pipe that the test reads, and its
// standard error in a file. The pipe is made as small as the system allows, and
// the run writes a line at a time into it: while the test does not read, the run
// can get no further than the pipe holds, however fast the machine.
class TPipedBatch {
public:
    // The pipe, before the run starts, so the pictures can be sized to it.
    TPipedBatch()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        Capacity = fcntl(fds_[1], F_GETPIPE_SZ);
    }
    ~TPipedBatch()
    {
        for (const int fd : fds_)
            if (fd >= 0) close(fd);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TPipedBatch(const TPipedBatch&) = delete;
    TPipedBatch& operator=(const TPipedBatch&) = delete;

    int Capacity = 0;

    void Start(const std::vector<std::string>& Args, const std::string& ErrorFile)
    {
        const std::string program = std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, fds_[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, ErrorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Whatever this process does with signals, the run starts with none
        // blocked or ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int error =
            posix_spawn(&pid_, program.c_str(), &files, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        close(fds_[1]);
        fds_[1] = -1;
        if (error != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }

    // The next line of standard output without its break; false at the end.
    bool ReadLine(std::string& Line)
    {
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                Line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                Output += Line + "\n";
                return true;
            }
            char chunk[512];
            const ssize_t n = read(fds_[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, size_t(n));
        }
    }

    // Sends the signal while the run is held in a write to its standard output,
    // the pipe being full, and waits until the run has taken it: the write is
    // then interrupted whatever the test reads next. Where the system does not
    // tell what a process waits in or has pending, the signal goes at once.
    void SignalWhileHeldByThePipe(int Number)
    {
        const std::string proc = "/proc/" + std::to_string(pid_);
        for (;;) {
            std::ifstream in(proc + "/syscall");
            std::string call, fd;
            if (!(in >> call)) break;
            if (call == std::to_string(SYS_write) && in >> fd && fd == "0x1") break;
            usleep(1000);
        }
        kill(pid_, Number);
        const uint64_t bit = uint64_t(1) << (Number - 1);
        for (;;) {
            std::ifstream in(proc + "/status");
            bool pending = false;
            for (std::string line; std::getline(in, line);)
                if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                    pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
            if (!pending) break;
            usleep(1000);
        }
    }

    // Reads the rest of the output and gives the exit status (-1: no exit).
    int Wait()
    {
        std::string line;
        while (ReadLine(line)) {
        }
        Output += buffer_;
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    std::string Output;  // what was read so far

private:
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1;
    std::string buffer_;
};

std::string FileText(const std::string& path)
{
    const auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Ctrl-C or SIGTERM, sent once the first picture is saved, as the run waits for
// room in its output pipe, ends the run at the picture in hand (saved when its
// decode was over, dropped unsaved when it was not): the pictures written are the
// first ones of the listing, each whole and in full, no temporary file is left,
// every line is there, the closing lines
// without the "finished" one, and the status tells which signal it was. The
// pictures' lines are longer together than the pipe holds, so the run cannot end
// before the signal, on a fast machine or a slow one. One picture at a time, so
// that only the run's output holds it: side by side, pictures started ahead are
// in hand too (BatchJobs stops those at a known picture).
TEST(Interrupt, AStopSignalEndsTheRunAtThePictureInHand)
{
    const struct {
        int Number;
        const char* Name;
    } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const auto& sig : signals) {
        SCOPED_TRACE(sig.Name);
        TTempDir tmp;
        const std::string src = tmp / "src", dst = tmp / "dst";
        mkdir(src.c_str(), 0777);
        TPipedBatch batch;
        ASSERT_GE(batch.Capacity, 4096);
        // Each picture's lines take more than its long name; enough pictures that
        // all but the first two take more than the pipe.
        const std::string filler(180, 'x');
        const int count = 2 + batch.Capacity / int(filler.size()) + 2;
        for (int i = 0; i < count; ++i)
            WritePhotoJpeg(src + "/p" + std::to_string(i) + "-" + filler + ".jpg", 64, 48, 1);
        const std::vector<std::string> listing = ListFolder(src);
        ASSERT_EQ(int(listing.size()), count);

        WriteText(tmp / "empty.ini", "");
        batch.Start({"--settings", tmp / "empty.ini", "--logo", "", "--source", src, "--dest", dst,
                     "--width", "32", "--jobs", "1"},
                    tmp / "stderr.txt");
        std::string line;
        bool firstSaved = false;
        while (!firstSaved && batch.ReadLine(line)) firstSaved = line == "...JPEG Saved.";
        ASSERT_TRUE(firstSaved) << batch.Output;
        // The stop comes as the run waits for room for a line, which must not
        // be lost.
        batch.SignalWhileHeldByThePipe(sig.Number);
        EXPECT_EQ(batch.Wait(), 128 + sig.Number);

        // The run's own account: the pictures it loaded, each to its end, except
        // that a stop that came before the last one's decode ended it there,
        // dropped with nothing more said.
        size_t loaded = 0;
        for (size_t at = 0; (at = batch.Output.find("\nLoading ", at)) != std::string::npos; ++at)
            ++loaded;
        ASSERT_GE(loaded, 1u);
        ASSERT_LT(loaded, listing.size());
        const std::string n = std::to_string(count);
        const std::string droppedTail = ")...\n\nBATCH ATTEMPT COMPLETE.\n\n";
        const bool dropped = batch.Output.size() >= droppedTail.size() &&
                             batch.Output.compare(batch.Output.size() - droppedTail.size(),
                                                  droppedTail.size(), droppedTail) == 0;
        const size_t saved = dropped ? loaded - 1 : loaded;
        std::string expected = "Checking for user errors.\nChecking logo.\nChecking files.\n";
        expected += "Starting batch job (" + n + " images found).\n\n";
        for (size_t k = 0; k < saved; ++k)
            expected += "Loading " + std::to_string(k + 1) + " of " + n + " (" + listing[k] +
                        ")...\n...image aquired.\n...shrink complete.\n...Saving JPEG.\n"
                        "...JPEG Saved.\n\n";
        if (dropped)
            expected += "Loading " + std::to_string(loaded) + " of " + n + " (" +
                        listing[loaded - 1] + ")...\n";
        expected += "\nBATCH ATTEMPT COMPLETE.\n\n";
        EXPECT_EQ(batch.Output, expected);
        EXPECT_EQ(FileText(tmp / "stderr.txt"),
                  std::string("quorvia-batch: stopped by ") + sig.Name + "\n");

        // Exactly the saved pictures are in the destination, whole; nothing else is.
        std::vector<std::string> written(listing.begin(), listing.begin() + long(saved));
        EXPECT_EQ(AllNames(dst), Sorted(written));
        for (const std::string& name : written) {
            const std::unique_ptr<TDibImage> picture = DecodeJpeg(LoadJpegFile(dst + "/" + name));
            EXPECT_EQ(picture->Width(), 32) << name;
            EXPECT_EQ(picture->AbsHeight, 24) << name;
        }
    }
}
