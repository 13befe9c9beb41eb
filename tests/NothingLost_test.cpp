// No run loses a picture: a destination that is the source folder, however it is
// spelt, stops the run at the checks; in place, each picture replaces only its
// own source, whole, one after another; pictures whose names differ only in case
// never overwrite each other; and the temporary of a killed run is removed by a
// later one, while a live run's is kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "TestRecorder.h"
#include "TestUtil.h"
#include "base/TextTools.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "io/FileSystem.h"
#include "job/BatchRun.h"

namespace {

namespace fs = std::filesystem;

struct TRestoreFileCalls {
    ~TRestoreFileCalls() { FileCalls() = SystemFileCalls(); }
};

// Everything in a folder, hidden files included: a file's bytes, a link's target.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink()) {
            const std::string target = "-> " + fs::read_symlink(e.path()).string();
            files[name] = std::vector<uint8_t>(target.begin(), target.end());
        } else if (e.is_regular_file()) {
            files[name] = ReadBytes(e.path().string());
        }
    }
    return files;
}

std::vector<std::string> Names(const std::map<std::string, std::vector<uint8_t>>& files)
{
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.first);
    return names;
}

std::vector<std::string> TempFilesIn(const std::string& dir)
{
    std::vector<std::string> temps;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".quorvia-", 0) == 0) temps.push_back(name);
    }
    return temps;
}

// The JPEG files of a folder in the order the run takes them.
std::vector<std::string> ListedJpegs(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::string& n : ListFolder(dir)) {
        const std::string lower = LowerAscii(n);
        if (lower.size() > 4 && (lower.substr(lower.size() - 4) == ".jpg" ||
                                 (lower.size() > 5 && lower.substr(lower.size() - 5) == ".jpeg")))
            names.push_back(n);
    }
    return names;
}

int32_t HeightOf(const std::string& path)
{
    return LoadJpegFile(path).Height;
}

struct TCliResult {
    int status;
    std::string out, err;
};

// quorvia-batch run from the folder Dir, with an empty settings file and no logo.
TCliResult RunCli(const TTempDir& tmp, const std::string& dir, const std::string& args)
{
    const std::string out = tmp / "stdout.txt", err = tmp / "stderr.txt";
    WriteText(tmp / "empty.ini", "");
    TCliResult r;
    r.status = RunCommand("cd '" + dir + "' && " + std::string(QUORVIA_BINARY_DIR) +
                          "/quorvia-batch --settings '" + (tmp / "empty.ini") +
                          "' --logo '' --width 32 " + args + " >'" + out + "' 2>'" + err + "'");
    const auto o = ReadBytes(out), e = ReadBytes(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

const char* const Tip =
    "...Tip: Choose another destination folder, or pass --in-place to replace the original "
    "pictures on purpose.";

}  // namespace

// However the destination names the source folder, the run stops after
// "Checking files." with exit status 2, naming the picture it would replace, and
// not one byte of the folder changes: not even the picture whose output would
// have been a new name.
TEST(NothingLost, DestinationThatIsTheSourceStopsAtTheChecks)
{
    TTempDir tmp;
    const std::string photos = tmp / "photos";
    mkdir(photos.c_str(), 0777);
    mkdir((tmp / "a").c_str(), 0777);
    symlink("photos", (tmp / "link").c_str());
    WritePhotoJpeg(photos + "/a.jpg", 64, 48, 1);
    WritePhotoJpeg(photos + "/IMG_2.JPG", 80, 60, 2);  // would be saved as a new name
    WriteText(photos + "/notes.txt", "kept");
    const auto before = Snapshot(photos);

    const struct {
        std::string source, dest;
    } cases[] = {
        {"photos", "photos"},      {"photos", "photos/"}, {"photos", "./photos"},
        {"photos", "a/../photos"}, {"photos", "link"},    {"link/", "photos"},
        {photos, "./photos//"},    {photos, photos},      {"./photos", photos + "/."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.dest);
        for (const char* jobs : {"1", "4"}) {
            const TCliResult r =
                RunCli(tmp, tmp.Path(),
                       "--source '" + c.source + "' --dest '" + c.dest + "' --jobs " + jobs);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "ERROR - Saving would replace a source picture (a.jpg).\n" +
                                 std::string(Tip) + "\n");
            EXPECT_EQ(r.out,
                      "Checking for user errors.\nChecking logo.\nChecking files.\n"
                      "Error - See bottom.\n\nError - See bottom.\n\n"
                      "\nBATCH ATTEMPT COMPLETE.\n\n");
            EXPECT_TRUE(Snapshot(photos) == before);
        }
    }
}

// The checks keep their order: the new one comes after the picture count, so an
// empty folder still says there is nothing, and a bad width still comes first.
TEST(NothingLost, TheSourceCheckComesAfterTheOthers)
{
    TTempDir tmp;
    const std::string photos = tmp / "photos";
    mkdir(photos.c_str(), 0777);
    TCliResult r = RunCli(tmp, tmp.Path(), "--source photos --dest photos");
    EXPECT_EQ(r.err, "ERROR - No JPG or JPEG images found in Source Folder.\n");
    WritePhotoJpeg(photos + "/a.jpg", 64, 48);
    // A bad size on the command line is refused before the run; from the
    // settings file it reaches the run's own checks.
    WriteText(tmp / "bad.ini", "Height = 0\r\n");
    r = RunCli(tmp, tmp.Path(), "--source photos --dest photos --settings bad.ini --aspect none");
    EXPECT_EQ(r.err, "ERROR - Bad Height.\n");
    r = RunCli(tmp, tmp.Path(), "--source photos --dest photos --logo missing.bmp");
    EXPECT_EQ(r.err,
              "ERROR - Logo Not Found\n...Tip: If you do not want to display a logo, leave the "
              "field blank.\n");
    EXPECT_EQ(r.status, 2);
}

// In place, every picture is written whole to a temporary and renamed over its
// own source only then: at each rename the source still holds its original
// bytes, the temporary is the complete new picture, and the pictures not reached
// yet are untouched. "Photo.JPG" is saved as "photo.jpg" beside it and stays.
TEST(NothingLost, InPlaceReplacesEachOriginalWholeAndInTurn)
{
    TRestoreFileCalls restore;
    TTempDir tmp;
    const std::string src = tmp / "photos";
    mkdir(src.c_str(), 0777);
    WritePhotoJpeg(src + "/a.jpg", 64, 48, 1);
    WritePhotoJpeg(src + "/b.jpg", 96, 72, 2);
    WritePhotoJpeg(src + "/c.jpeg", 80, 60, 3);
    WritePhotoJpeg(src + "/Photo.JPG", 64, 48, 4);
    const auto originals = Snapshot(src);

    static std::map<std::string, std::vector<uint8_t>> untouched;  // by path
    static std::vector<std::string> renamed;
    static int faults;
    FileCalls().Rename = [](const char* from, const char* to) {
        const std::string target = fs::path(to).lexically_normal().string();
        if (untouched.count(target) && ReadBytes(target) != untouched[target]) ++faults;
        if (JpegFromMemory(ReadBytes(from)).Width != 32) ++faults;
        untouched.erase(target);
        for (const auto& [path, bytes] : untouched)
            if (ReadBytes(path) != bytes) ++faults;
        renamed.push_back(fs::path(to).filename().string());
        return rename(from, to);
    };

    for (const int32_t jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        for (const auto& [name, bytes] : originals) WriteBytes(src + "/" + name, bytes);
        std::remove((src + "/photo.jpg").c_str());
        untouched.clear();
        for (const auto& [name, bytes] : originals)
            if (name != "Photo.JPG") untouched[src + "/" + name] = bytes;
        renamed.clear();
        faults = 0;

        TJobSettings s;
        s.SourceDir = src;
        s.DestDir = src + "/./";
        s.WidthText = "32";
        s.QualityIndex = 3;
        s.InPlace = true;
        s.Jobs = jobs;
        TRecorder rec;
        RunBatch(s, rec);

        EXPECT_TRUE(rec.Errors.empty()) << rec.Errors.front();
        EXPECT_EQ(faults, 0);
        std::vector<std::string> expectedOrder;
        for (const std::string& n : ListedJpegs(src))
            if (n != "photo.jpg") expectedOrder.push_back(LowerAscii(n));
        EXPECT_EQ(renamed, expectedOrder);
        const auto after = Snapshot(src);
        EXPECT_EQ(Names(after),
                  (std::vector<std::string>{"Photo.JPG", "a.jpg", "b.jpg", "c.jpeg", "photo.jpg"}));
        EXPECT_EQ(after.at("Photo.JPG"), originals.at("Photo.JPG"));
        for (const char* name : {"a.jpg", "b.jpg", "c.jpeg", "photo.jpg"})
            EXPECT_EQ(JpegFromMemory(after.at(name)).Width, 32) << name;
    }
}

// In place, a picture may replace its own source but never another picture's:
// "A.JPG" is not saved over "a.jpg", and a file that two listed names reach (a
// link, a second hard link) is replaced by neither. Each refused picture says
// what it would have replaced; side by side gives the same.
TEST(NothingLost, InPlaceNeverReplacesAnotherPicturesSource)
{
    TTempDir tmp;
    const std::string src = tmp / "photos";
    mkdir(src.c_str(), 0777);
    WritePhotoJpeg(src + "/A.JPG", 96, 48, 1);
    WritePhotoJpeg(src + "/a.jpg", 64, 48, 2);
    WritePhotoJpeg(src + "/c.jpg", 64, 48, 3);
    symlink("c.jpg", (src + "/b.jpg").c_str());
    WritePhotoJpeg(src + "/h1.jpg", 64, 48, 4);
    link((src + "/h1.jpg").c_str(), (src + "/h2.jpg").c_str());
    WritePhotoJpeg(src + "/own.jpg", 64, 48, 5);
    const auto before = Snapshot(src);

    std::string out[2], err[2];
    for (int i = 0; i < 2; ++i) {
        for (const auto& [name, bytes] : before)
            if (name != "b.jpg" && name != "h2.jpg") WriteBytes(src + "/" + name, bytes);
        const TCliResult r = RunCli(
            tmp, tmp.Path(),
            "--source photos --dest photos --in-place --jobs " + std::string(i == 0 ? "1" : "4"));
        out[i] = r.out;
        err[i] = r.err;
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> errors;
        for (size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
            errors.push_back(r.err.substr(at, nl - at));
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors,
                  (std::vector<std::string>{
                      "Problem Saving (A.JPG): would replace a.jpg, the source picture a.jpg.",
                      "Problem Saving (b.jpg): would replace b.jpg, the source picture c.jpg.",
                      "Problem Saving (c.jpg): would replace c.jpg, the source picture b.jpg.",
                      "Problem Saving (h1.jpg): would replace h1.jpg, the source picture h2.jpg.",
                      "Problem Saving (h2.jpg): would replace h2.jpg, the source picture h1.jpg.",
                  }));
        const auto after = Snapshot(src);
        EXPECT_EQ(Names(after), Names(before));
        for (const char* kept : {"A.JPG", "b.jpg", "c.jpg", "h1.jpg", "h2.jpg"})
            EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
        EXPECT_EQ(JpegFromMemory(after.at("a.jpg")).Width, 32);
        EXPECT_EQ(JpegFromMemory(after.at("own.jpg")).Width, 32);
        EXPECT_TRUE(TempFilesIn(src).empty());
    }
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(err[1], err[0]);
}

// Names that differ only in case share one output name: the first listed keeps
// it, each later one is refused at its save stage with a line naming both, and
// nothing is overwritten. Progress lines keep the lower-cased name. One picture
// at a time and four at once give the same lines, status and files, also when
// the outputs are already there from an earlier run.
TEST(NothingLost, NamesDifferingOnlyInCaseKeepTheFirst)
{
    TTempDir tmp;
    const std::string src = tmp / "src";
    mkdir(src.c_str(), 0777);
    // The two of a pair differ in height, so the saved file tells which it was.
    WritePhotoJpeg(src + "/A.JPG", 96, 48, 1);
    WritePhotoJpeg(src + "/a.jpg", 64, 48, 2);
    WritePhotoJpeg(src + "/B.jpeg", 96, 48, 3);
    WritePhotoJpeg(src + "/b.JPEG", 64, 48, 4);
    WritePhotoJpeg(src + "/c.jpg", 64, 48, 5);

    const std::vector<std::string> listed = ListedJpegs(src);
    std::map<std::string, std::string> first;  // output name -> the listed name saved there
    std::string expectedErr;
    std::vector<std::string> refusedBlocks;
    for (size_t k = 0; k < listed.size(); ++k) {
        const std::string out = LowerAscii(listed[k]);
        if (first.emplace(out, listed[k]).second) continue;
        expectedErr += "Problem Saving (" + listed[k] + "): would replace " + out +
                       ", saved from " + first[out] + " in this run.\n";
        refusedBlocks.push_back("\nLoading " + std::to_string(k + 1) + " of 5 (" + out +
                                ")...\n...image aquired.\n...shrink complete.\n...Saving JPEG.\n"
                                "Error - See bottom.\n\nSkipped.\n\n");
    }
    ASSERT_EQ(first.size(), 3u);

    std::string outs[4], errs[4];
    for (int i = 0; i < 4; ++i) {  // --jobs 1 and 4, into an empty folder and again
        const std::string jobs = i % 2 == 0 ? "1" : "4";
        const std::string dst = tmp / ("dst" + jobs);
        SCOPED_TRACE("--jobs " + jobs + (i < 2 ? "" : ", again"));
        const TCliResult r =
            RunCli(tmp, tmp.Path(), "--source src --dest " + dst + " --jobs " + jobs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expectedErr);
        for (const std::string& block : refusedBlocks)
            EXPECT_NE(r.out.find(block), std::string::npos) << block;
        outs[i] = r.out;
        errs[i] = r.err;
        const auto files = Snapshot(dst);
        EXPECT_EQ(Names(files), (std::vector<std::string>{"a.jpg", "b.jpeg", "c.jpg"}));
        for (const auto& [out, name] : first) {
            const TJpegPicture from = LoadJpegFile(src + "/" + name);
            EXPECT_EQ(HeightOf(dst + "/" + out), from.Height * 32 / from.Width) << out;
        }
    }
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(outs[i], outs[0]);
        EXPECT_EQ(errs[i], errs[0]);
    }
}

// A picture that turns up in the source folder after the check is refused all
// the same: the check is made again on the listing the pictures are taken from.
TEST(NothingLost, APictureAppearingAfterTheCheckIsNotReplaced)
{
    TTempDir tmp;
    const std::string src = tmp / "photos";
    mkdir(src.c_str(), 0777);
    WritePhotoJpeg(src + "/IMG.JPG", 64, 48, 1);  // saved as img.jpg: a new name at the check
    TJobSettings s;
    s.SourceDir = src;
    s.DestDir = src;
    s.WidthText = "32";
    TRecorder rec;
    const std::vector<uint8_t> late = [] {
        TDibImage image;
        MakePhoto(image, 40, 30, 9);
        return Plain(EncodeJpeg(image, 90));
    }();
    rec.OnLine = [&](const std::string& line) {
        if (line.rfind("Starting batch job", 0) == 0) WriteBytes(src + "/img.jpg", late);
    };
    RunBatch(s, rec);
    std::vector<std::string> errors = rec.Errors;
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "Problem Saving (IMG.JPG): would replace img.jpg, the source picture img.jpg.",
                  "Problem Saving (img.jpg): would replace img.jpg, its source picture.",
              }));
    EXPECT_EQ(ReadBytes(src + "/img.jpg"), late);
}

namespace {

// Our own temporaries' name, split: host, boot, process id.
struct TTempNameParts {
    std::string Host, Boot, Pid;
};

TTempNameParts OwnTempName(const TTempDir& tmp)
{
    TRestoreFileCalls restore;
    static std::string seen;
    FileCalls().Rename = [](const char* from, const char* to) {
        seen = fs::path(from).filename().string();
        return rename(from, to);
    };
    const uint8_t byte = 1;
    WriteFileReplacing(tmp / "probe", &byte, 1);
    // ".quorvia-" HOST "-" BOOT "-" PID "-" RANDOM ".tmp"
    EXPECT_EQ(seen.rfind(".quorvia-", 0), 0u) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 4), ".tmp") << seen;
    std::string body = seen.substr(9, seen.size() - 13);
    std::string fields[3];
    for (std::string& f : fields) {
        const size_t dash = body.rfind('-');
        f = body.substr(dash + 1);
        body.resize(dash);
    }
    EXPECT_EQ(fields[0].size(), 16u);
    EXPECT_EQ(fields[2].size(), 8u);
    return {body, fields[2], fields[1]};
}

}  // namespace

// Only the temporaries of this host whose process has ended, or that were written
// before the host last started, are removed; nothing else that merely looks like
// one, nor anything reached through a link.
TEST(NothingLost, OrphanTemporariesAndWhatIsKept)
{
    TTempDir tmp;
    const TTempNameParts own = OwnTempName(tmp);
    EXPECT_EQ(own.Pid, std::to_string(getpid()));

    // A process that has ended but is not yet collected: gone all the same.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(ended), &info, WEXITED | WNOWAIT), 0);
    const std::string gone = std::to_string(ended), live = std::to_string(getpid());
    const std::string otherBoot = own.Boot == "00000001" ? "00000002" : "00000001";
    const std::string rnd = "-0123456789abcdef.tmp";
    auto name = [&](const std::string& host, const std::string& boot, const std::string& pid) {
        return ".quorvia-" + host + "-" + boot + "-" + pid + rnd;
    };

    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {name(own.Host, own.Boot, gone), true},
        {name(own.Host, otherBoot, live), true},  // from before the host last started
        {name(own.Host, own.Boot, live), false},
        {name("other-host", own.Boot, gone), false},
        {name("x" + own.Host, own.Boot, gone), false},
        {name(own.Host + "-x", own.Boot, gone), false},
        {".quorvia-0123456789abcdef.tmp", false},  // written by an older version
        {name(own.Host, own.Boot, "0" + gone), false},
        {name(own.Host, own.Boot, gone + "x"), false},
        {name(own.Host, own.Boot.substr(1), gone), false},
        {".quorvia-" + own.Host + "-" + own.Boot + "-" + gone + "-0123.tmp", false},
        {name(own.Host, own.Boot, gone) + ".bak", false},
    };
    const std::string dir = tmp / "dest";
    mkdir(dir.c_str(), 0777);
    for (const auto& c : cases) WriteText(dir + "/" + c.name, "partial");
    // A folder and a link of an orphan's shape stay, and so does the link's target.
    mkdir((dir + "/" + name(own.Host, otherBoot, gone)).c_str(), 0777);
    WriteText(tmp / "target", "not ours");
    symlink((tmp / "target").c_str(), (dir + "/" + name(own.Host, otherBoot, "1")).c_str());

    EXPECT_EQ(RemoveOrphanTempFiles(dir), 2);
    for (const auto& c : cases) EXPECT_EQ(FileExistsAt(dir + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(FolderExists(dir + "/" + name(own.Host, otherBoot, gone)));
    EXPECT_EQ(ReadBytes(tmp / "target"),
              (std::vector<uint8_t>{'n', 'o', 't', ' ', 'o', 'u', 'r', 's'}));
    struct stat st;
    EXPECT_EQ(lstat((dir + "/" + name(own.Host, otherBoot, "1")).c_str(), &st), 0);
    waitpid(ended, nullptr, 0);
}

namespace {

int readyPipe = -1;

// Stores half of what it is given, says so, and waits to be killed.
ssize_t WriteHalfAndHang(int fd, const void* buffer, size_t count)
{
    if (write(fd, buffer, count / 2) < 0) _exit(5);
    const char ready = 1;
    if (write(readyPipe, &ready, 1) != 1) _exit(6);
    for (;;) pause();
}

}  // namespace

// A run killed with SIGKILL while it writes a picture leaves its partial
// temporary behind. A second run started alongside the live one keeps it; once
// the killed run is gone, the next run into that folder removes it. The kill
// comes when the write has begun, not after a guessed time.
TEST(NothingLost, KilledRunsTemporaryIsRemovedByTheNextRun)
{
    TTempDir tmp;
    const std::string victimSrc = tmp / "victim", otherSrc = tmp / "other", dst = tmp / "dst";
    for (const std::string& d : {victimSrc, otherSrc, dst}) mkdir(d.c_str(), 0777);
    WritePhotoJpeg(victimSrc + "/v.jpg", 120, 90, 1);
    WritePhotoJpeg(otherSrc + "/o.jpg", 64, 48, 2);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        readyPipe = fds[1];
        FileCalls().Write = WriteHalfAndHang;
        TJobSettings s;
        s.SourceDir = victimSrc;
        s.DestDir = dst;
        s.WidthText = "64";
        TRecorder rec;
        RunBatch(s, rec);
        _exit(3);  // only when the write was never reached
    }
    close(fds[1]);
    char ready = 0;
    const bool writing = read(fds[0], &ready, 1) == 1;
    close(fds[0]);
    struct TKill {
        pid_t pid;
        bool reaped = false;
        ~TKill()
        {
            if (reaped) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } guard{child};
    ASSERT_TRUE(writing);

    const std::vector<std::string> temps = TempFilesIn(dst);
    ASSERT_EQ(temps.size(), 1u);
    const std::string temp = dst + "/" + temps[0];
    EXPECT_GT(FileSizeAt(temp), 0u);

    // Alongside the live run: its temporary stays.
    TCliResult r = RunCli(tmp, tmp.Path(), "--source other --dest dst");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(FileExistsAt(temp));
    EXPECT_EQ(HeightOf(dst + "/o.jpg"), 24);

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    guard.reaped = true;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(FileExistsAt(temp));  // the leftover
    EXPECT_FALSE(FileExistsAt(dst + "/v.jpg"));

    r = RunCli(tmp, tmp.Path(), "--source other --dest dst");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(TempFilesIn(dst).empty());
    EXPECT_EQ(Snapshot(dst).size(), 1u);
}
