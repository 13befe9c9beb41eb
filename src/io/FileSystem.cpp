// File system services over POSIX calls; see FileSystem.h.
#include "io/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Temporaries are named ".quorvia-HOST-BOOT-PID-RANDOM.tmp": the host name,
// the first 8 hex digits of the kernel's boot id, the process id and 16 random
// hex digits. Host, boot and process tell whether the writer can still be
// running; the random part keeps the threads of one process apart.
constexpr char TempPrefix[] = ".quorvia-";
constexpr char TempSuffix[] = ".tmp";
constexpr size_t BootDigits = 8;
constexpr size_t RandomDigits = 16;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The host name, safe in a file name: bytes outside A-Z, a-z, 0-9, '.' and '-'
// are written as "_" and two hex digits, so two hosts never share a spelling.
std::string SafeHostName()
{
    char host[65] = {};
    if (gethostname(host, sizeof(host) - 1) != 0) host[0] = 0;
    std::string safe;
    for (const char* c = host; *c; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '.' || u == '-') {
            safe += *c;
        } else {
            static const char hex[] = "0123456789abcdef";
            safe += '_';
            safe += hex[u >> 4];
            safe += hex[u & 15];
        }
    }
    return safe.empty() ? std::string("_") : safe;
}

// The first hex digits of the kernel's boot id, which changes whenever the host
// starts; zeros where there is none to read.
std::string BootTag()
{
    std::string tag;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
        for (int c; tag.size() < BootDigits && (c = std::fgetc(f)) != EOF;)
            if (IsHexDigit(char(c))) tag += char(c);
        std::fclose(f);
    }
    return tag.size() == BootDigits ? tag : std::string(BootDigits, '0');
}

struct TOwner {
    std::string Host = SafeHostName();
    std::string Boot = BootTag();
};
const TOwner& ThisOwner()
{
    static const TOwner owner;
    return owner;
}

std::string TempNameIn(const std::string& Folder)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const TOwner& owner = ThisOwner();
    char tail[64];
    std::snprintf(tail, sizeof(tail), "-%ld-%016llx", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(random()));
    const std::string name = TempPrefix + owner.Host + "-" + owner.Boot + tail + TempSuffix;
    return Folder.empty() ? name : Folder + "/" + name;
}

// A temporary's writer, read back from its name.
struct TTempOwner {
    std::string Host, Boot;
    long Pid = 0;
};

// False for every name that is not exactly of the temporaries' shape.
bool ParseTempName(const std::string& Name, TTempOwner& Owner)
{
    const size_t prefix = sizeof(TempPrefix) - 1, suffix = sizeof(TempSuffix) - 1;
    if (Name.size() <= prefix + suffix || Name.compare(0, prefix, TempPrefix) != 0 ||
        Name.compare(Name.size() - suffix, suffix, TempSuffix) != 0)
        return false;
    std::string body = Name.substr(prefix, Name.size() - prefix - suffix);
    // From the right: random, process id, boot; the host is what is left (it
    // may hold '-' itself).
    std::string fields[3];
    for (std::string& field : fields) {
        const size_t dash = body.rfind('-');
        if (dash == std::string::npos) return false;
        field = body.substr(dash + 1);
        body.resize(dash);
    }
    const std::string &random = fields[0], &pid = fields[1], &boot = fields[2];
    if (random.size() != RandomDigits || boot.size() != BootDigits || body.empty()) return false;
    for (const char c : random + boot)
        if (!IsHexDigit(c)) return false;
    if (pid.empty() || pid.size() > 9 || pid[0] == '0') return false;
    for (const char c : pid)
        if (c < '0' || c > '9') return false;
    Owner.Host = body;
    Owner.Boot = boot;
    Owner.Pid = std::stol(pid);
    return true;
}

// True when no process of this id is running: there is none, or it has ended
// and only waits for its parent to collect it (its files are orphans all the
// same). A process of another user counts as running.
bool ProcessGone(long Pid)
{
    if (kill(pid_t(Pid), 0) != 0) return errno == ESRCH;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%ld/stat", Pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // "pid (command) state ...": the command may hold anything, so look after
    // its last ')'.
    const char* close = std::strrchr(buffer, ')');
    return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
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

bool PathTaken(const std::string& Path)
{
    struct stat st;
    return !Path.empty() && lstat(Path.c_str(), &st) == 0;
}

uint64_t FileSizeAt(const std::string& Path)
{
    struct stat st;
    if (Path.empty() || stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return uint64_t(st.st_size);
}

bool FileStatusAt(const std::string& Path, TFileStatus& Status)
{
    struct stat st;
    if (Path.empty() || stat(Path.c_str(), &st) != 0) return false;
    Status.Id.Device = uint64_t(st.st_dev);
    Status.Id.Inode = uint64_t(st.st_ino);
    Status.Regular = S_ISREG(st.st_mode);
    Status.Size = Status.Regular ? uint64_t(st.st_size) : 0;
    Status.Modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    return true;
}

bool FileIdAt(const std::string& Path, TFileId& Id)
{
    struct stat st;
    if (Path.empty() || stat(Path.c_str(), &st) != 0) return false;
    Id.Device = uint64_t(st.st_dev);
    Id.Inode = uint64_t(st.st_ino);
    return true;
}

int RemoveOrphanTempFiles(const std::string& Folder)
{
    const TOwner& self = ThisOwner();
    std::vector<std::string> orphans;
    {
        TDirCloser d{opendir(Folder.empty() ? "." : Folder.c_str())};
        if (!d.dir) return 0;
        while (dirent* e = readdir(d.dir)) {
            TTempOwner owner;
            if (!ParseTempName(e->d_name, owner) || owner.Host != self.Host) continue;
            // Of an earlier start of this host, or of a process that has ended.
            if (owner.Boot == self.Boot && !ProcessGone(owner.Pid)) continue;
            orphans.emplace_back(e->d_name);
        }
    }
    int removed = 0;
    for (const std::string& name : orphans) {
        const std::string path = JoinPath(Folder, name);
        struct stat st;
        // Only a plain file: never a folder, and never through a link.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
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

namespace {

// A name that stands for something already open or a device (/dev/stdout,
// /dev/fd/3, /proc/self/fd/1), or that names no regular file (a terminal, a pipe
// a script reads): written to as it is, never replaced.
bool WrittenInPlace(const std::string& Path)
{
    if (Path.compare(0, 5, "/dev/") == 0 || Path.compare(0, 6, "/proc/") == 0) return true;
    struct stat st;
    return stat(Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

TAppendFile::TAppendFile(const std::string& Path)
{
    if (WrittenInPlace(Path)) {
        fd_ = FileCalls().Open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
        if (fd_ < 0) throw EFileError("Cannot create file " + Path);
        return;
    }
    // Through a link, the file it leads to is replaced, not the link.
    std::string target = Path;
    struct stat st;
    if (lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(Path.c_str(), nullptr)) {
            target = real;
            free(real);
        }
    }
    const std::string temp = TempNameIn(ParentOf(target));
    fd_ = FileCalls().Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFileError("Cannot create file " + Path);
    if (FileCalls().Rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        FileCalls().Close(fd_);
        fd_ = -1;
        throw EFileError("Cannot create file " + Path);
    }
}

TAppendFile::~TAppendFile()
{
    if (fd_ >= 0) FileCalls().Close(fd_);
}

void TAppendFile::Append(const std::string& Text)
{
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = FileCalls().Write(fd_, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EFileError("Stream write error");
        done += size_t(n);
    }
}
