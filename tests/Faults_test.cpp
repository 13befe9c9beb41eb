// What real disks and folders do to a run: short writes, a full disk, a destination
// that turns read-only, sources that vanish or turn unreadable, odd names and
// links, oversized pictures, and interruption. Each costs at most the picture
// concerned, leaves no temporary file, and never truncates an existing output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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
        EXPECT_EQ(Sorted(r.Errors), (std::vector<std::string>{"Problem Saving (a.jpg).",
                                                                "Problem Saving (b.jpg).",
                                                                "Problem Saving (c.jpg)."}));
        EXPECT_EQ(std::count(r.Progress.begin(), r.Progress.end(), "Skipped."), 3);
        EXPECT_NE(std::find(r.Progress.begin(), r.Progress.end(), "Finished without premature failure."),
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
            if ((flags & O_CREAT) && std::strncmp(path, readOnlyDir.c_str(), readOnlyDir.size()) == 0) {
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
    const bool failed = std::find(rec.Errors.begin(), rec.Errors.end(), "Problem Saving (b.jpg).") !=
                        rec.Errors.end();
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
    EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Problem working with memory for (bomb.jpg)."}));
    EXPECT_TRUE(AllNames(dst).empty());
}

TEST(Interrupt, SigintStopsAfterThePictureInHand)
{
    TTempDir tmp;
    const std::string src = tmp / "src", dst = tmp / "dst";
    mkdir(src.c_str(), 0777);
    for (int i = 0; i < 40; ++i) WritePhotoJpeg(src + "/p" + std::to_string(i) + ".jpg", 1200, 900, unsigned(i));
    const std::string out = tmp / "out.txt";
    // Start the batch, wait until it is on its second picture, then press Ctrl-C.
    const std::string script =
        std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch --settings /nonexistent --logo '' --source '" + src +
        "' --dest '" + dst + "' --width 1200 >'" + out + "' 2>/dev/null & pid=$!; " +
        "for i in $(seq 1 600); do grep -q 'Loading 2 of' '" + out + "' 2>/dev/null && break; sleep 0.05; done; " +
        "kill -INT $pid; wait $pid; exit $?";
    WriteText(tmp / "interrupt.sh", script);
    const int status = RunCommand("bash '" + tmp / "interrupt.sh" + "'");
    EXPECT_EQ(status, 130);
    const auto bytes = ReadBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("Finished without premature failure."), std::string::npos);
    EXPECT_NE(text.rfind("\nBATCH ATTEMPT COMPLETE.\n\n"), std::string::npos);
    // The pictures written are the first ones of the listing, as many as were
    // loaded, each whole; nothing temporary is left.
    const std::vector<std::string> listed = ListFolder(src);
    size_t loaded = 0;
    for (size_t at = text.find("\nLoading "); at != std::string::npos; at = text.find("\nLoading ", at + 1)) ++loaded;
    ASSERT_LT(loaded, listed.size());
    const std::vector<std::string> first(listed.begin(), listed.begin() + std::ptrdiff_t(loaded));
    EXPECT_EQ(AllNames(dst), Sorted(first));
    for (const std::string& name : first) EXPECT_NO_THROW(DecodeJpeg(LoadJpegFile(dst + "/" + name))) << name;
}
