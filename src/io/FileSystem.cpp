// File system services over POSIX calls; see FileSystem.h.
#include "io/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

struct TDirCloser {
    DIR* dir;
    ~TDirCloser()
    {
        if (dir) closedir(dir);
    }
};

std::string ParentOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return Path.substr(0, slash);
}

std::string TempNameIn(const std::string& Folder)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char name[64];
    std::snprintf(name, sizeof(name), ".quorvia-%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    return Folder.empty() ? std::string(name) : Folder + "/" + name;
}

int SystemOpen(const char* path, int flags, mode_t mode)
{
    return open(path, flags, mode);
}

// The temporary files of writes in progress, kept where a signal handler can reach
// them without taking a lock or allocating.
constexpr int PendingSlots = 64;
struct TPendingTemp {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    char path[4096];
};
TPendingTemp pendingTemps[PendingSlots];

// Claims a slot for Path; -1 when every slot is taken (the file is then simply not
// tracked) or the path does not fit.
int TrackTemp(const std::string& Path)
{
    if (Path.size() >= sizeof(pendingTemps[0].path)) return -1;
    for (int i = 0; i < PendingSlots; ++i) {
        bool expected = false;
        if (pendingTemps[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(pendingTemps[i].path, Path.c_str(), Path.size() + 1);
            pendingTemps[i].ready.store(true);
            return i;
        }
    }
    return -1;
}

void UntrackTemp(int slot)
{
    if (slot < 0) return;
    pendingTemps[slot].ready.store(false);
    pendingTemps[slot].used.store(false);
}

}  // namespace

TFileCalls SystemFileCalls()
{
    return TFileCalls{SystemOpen, read, write, close, rename};
}

TFileCalls& FileCalls()
{
    static TFileCalls calls = SystemFileCalls();
    return calls;
}

void RemovePendingTempFiles()
{
    for (TPendingTemp& t : pendingTemps)
        if (t.ready.load()) unlink(t.path);
}

std::vector<std::string> ListFolder(const std::string& Folder)
{
    std::vector<std::string> names;
    TDirCloser d{opendir(Folder.empty() ? "." : Folder.c_str())};
    if (!d.dir) return names;
    while (dirent* e = readdir(d.dir)) {
        if (e->d_name[0] == '.') continue;  // hidden, and "." / ".."
        struct stat st;
        // stat follows links: a link to a file counts, a link to a folder, a
        // broken link or a loop does not.
        if (stat(JoinPath(Folder, e->d_name).c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        names.emplace_back(e->d_name);
    }
    return names;
}

bool FolderExists(const std::string& Path)
{
    struct stat st;
    return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExistsAt(const std::string& Path)
{
    struct stat st;
    return !Path.empty() && stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

uint64_t FileSizeAt(const std::string& Path)
{
    struct stat st;
    if (Path.empty() || stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return uint64_t(st.st_size);
}

bool CreateFolderPath(const std::string& Path)
{
    if (Path.empty()) throw EFileError("Unable to create directory");
    std::string path = Path;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/" || FolderExists(path)) return true;
    const std::string parent = ParentOf(path);
    if (!parent.empty() && parent != path && !CreateFolderPath(parent)) return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && FolderExists(path);
}

std::string JoinPath(const std::string& Folder, const std::string& Name)
{
    if (Folder.empty()) return Name;
    if (Folder.back() == '/') return Folder + Name;
    return Folder + "/" + Name;
}

TReadFile::TReadFile(const std::string& Path) : path_(Path)
{
    // Non-blocking, so a FIFO under a picture's name cannot hang the run; only
    // regular files are read.
    fd_ = FileCalls().Open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    struct stat st;
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        FileCalls().Close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) throw EFileError("Cannot open file " + Path);
}

TReadFile::~TReadFile()
{
    if (fd_ >= 0) FileCalls().Close(fd_);
}

uint64_t TReadFile::Size() const
{
    struct stat st;
    return fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

void TReadFile::Seek(uint64_t Position)
{
    lseek(fd_, off_t(Position), SEEK_SET);
}

size_t TReadFile::Read(void* Buffer, size_t Count)
{
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    while (done < Count) {
        const ssize_t n = FileCalls().Read(fd_, out + done, Count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or a read error: fewer bytes
        done += size_t(n);
    }
    return done;
}

TFileBytes ReadWholeFile(const std::string& Path)
{
    TReadFile file(Path);
    TFileBytes data(size_t(file.Size()));
    data.resize(file.Read(data.data(), data.size()));
    return data;
}

void WriteFileReplacing(const std::string& Path, const uint8_t* Data, size_t Size)
{
    const std::string cannotCreate = "Cannot create file " + Path;
    struct stat link, target;
    const bool exists = lstat(Path.c_str(), &link) == 0;
    if (exists) {
        if (stat(Path.c_str(), &target) != 0 || S_ISDIR(target.st_mode))
            throw EFileError(cannotCreate);
        // A read-only file is not replaced; root passes access(), so look at the
        // permission bits too.
        if (access(Path.c_str(), W_OK) != 0 || (target.st_mode & 0222) == 0)
            throw EFileError(cannotCreate);
    }

    const std::string temp = TempNameIn(ParentOf(Path));
    const int slot = TrackTemp(temp);
    struct TUntrack {
        int slot;
        ~TUntrack() { UntrackTemp(slot); }
    } untrack{slot};
    const int fd = FileCalls().Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw EFileError(cannotCreate);
    if (exists) fchmod(fd, target.st_mode & 07777);  // the replacement keeps its mode

    size_t done = 0;
    while (done < Size) {
        const ssize_t n = FileCalls().Write(fd, Data + done, Size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool closed = FileCalls().Close(fd) == 0;
    if (done < Size || !closed) {
        unlink(temp.c_str());
        throw EFileError("Stream write error");
    }
    if (FileCalls().Rename(temp.c_str(), Path.c_str()) != 0) {
        unlink(temp.c_str());
        throw EFileError(cannotCreate);
    }
}
