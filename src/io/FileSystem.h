// File system services on POSIX: folder listing, existence tests, folder creation,
// and files opened for reading or writing with the error messages callers rely on.
// Paths use '/' and keep their case.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/HugeBlock.h"

// A file that cannot be opened, created or written: "Cannot open file %s",
// "Cannot create file %s", "Stream write error", "Unable to create directory".
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Names (without the folder) of the regular files in Folder, and of links to
// regular files, in the order the file system gives. Hidden entries (a leading
// "."), folders, links to folders, broken links and special files are skipped.
// A folder that cannot be read gives an empty list.
std::vector<std::string> ListFolder(const std::string& Folder);

bool FolderExists(const std::string& Path);
bool FileExistsAt(const std::string& Path);
// True when anything is at Path, a broken link included.
bool PathTaken(const std::string& Path);
// The size of the file at Path in bytes; 0 when it cannot be told.
uint64_t FileSizeAt(const std::string& Path);

// Which file a path names: two paths name one file when their ids are equal,
// however they are spelt (a trailing slash, "./", "..", a link on the way).
struct TFileId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFileId& o) const { return Device == o.Device && Inode == o.Inode; }
    bool operator<(const TFileId& o) const
    {
        return Device != o.Device ? Device < o.Device : Inode < o.Inode;
    }
};
// The id of the file or folder at Path, links followed; false when there is none.
bool FileIdAt(const std::string& Path, TFileId& Id);

// Which file a path names, its size and when it last changed, from one
// file-status call (links followed): what a run's plan reads of each file.
struct TFileStatus {
    TFileId Id;
    bool Regular = false;
    uint64_t Size = 0;     // 0 unless regular
    int64_t Modified = 0;  // nanoseconds since 1970, as finely as the file system keeps them
};
bool FileStatusAt(const std::string& Path, TFileStatus& Status);

// Creates Path and every missing parent. An empty Path raises "Unable to create
// directory"; any other failure gives false (callers check with FolderExists).
bool CreateFolderPath(const std::string& Path);

// "Folder/Name", with no separator doubled when Folder already ends in one.
std::string JoinPath(const std::string& Folder, const std::string& Name);

// An open file for reading; closed when it goes out of scope.
class TReadFile {
public:
    explicit TReadFile(const std::string& Path);  // raises "Cannot open file %s"
    ~TReadFile();
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    uint64_t Size() const;
    void Seek(uint64_t Position);
    // Reads up to Count bytes; fewer only at the end of the file.
    size_t Read(void* Buffer, size_t Count);

private:
    int fd_ = -1;
    std::string path_;
};

// Reads a whole file into memory ("Cannot open file %s" when it cannot be opened).
TFileBytes ReadWholeFile(const std::string& Path);

// Writes Data as the file Path without ever leaving a partial file under that
// name: the bytes go to a hidden temporary file in the same folder, which is then
// renamed over Path. The temporary's name tells who wrote it
// (".quorvia-HOST-BOOT-PID-RANDOM.tmp"), so that one left behind by a process
// that was killed can be told from one still being written. On failure the temporary is removed and
// an existing file of that name stays as it was. Raises "Cannot create file %s" when the file
// cannot be created (or an existing one is not writable) and "Stream write error" when fewer bytes
// are stored than asked.
void WriteFileReplacing(const std::string& Path, const uint8_t* Data, size_t Size);

// A file made afresh and written a piece at a time, each piece handed to the
// system at once, so that whatever was appended survives the process being
// killed. It replaces a file of that name in one step as it is made: an empty
// file under a temporary name in the same folder is renamed over it (through a
// link, over the file the link leads to). A name that is no regular file (a
// terminal, a pipe, a device) or lies in /dev or /proc (/dev/stdout) is written
// to as it is.
class TAppendFile {
public:
    // Raises "Cannot create file %s".
    explicit TAppendFile(const std::string& Path);
    ~TAppendFile();
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    // Raises "Stream write error" when fewer bytes are stored than given.
    void Append(const std::string& Text);

private:
    int fd_ = -1;
};

// The system calls behind opening, reading, writing and renaming files. Tests
// replace members to inject faults (a short write, a full disk, a file that can no
// longer be read) and put the originals back afterwards.
struct TFileCalls {
    int (*Open)(const char* Path, int Flags, mode_t Mode);
    ssize_t (*Read)(int Fd, void* Buffer, size_t Count);
    ssize_t (*Write)(int Fd, const void* Buffer, size_t Count);
    int (*Close)(int Fd);
    int (*Rename)(const char* From, const char* To);
};
TFileCalls& FileCalls();
// The calls of the system itself.
TFileCalls SystemFileCalls();

// Removes the temporary files that writes in progress have open. Safe to call from
// a signal handler: a process that must end at once leaves no temporary behind.
void RemovePendingTempFiles();

// Removes from Folder the temporaries that processes of this host left behind
// when they ended without cleaning up (killed, or the power went): those whose
// process has ended or ran before the host last started. A temporary of a
// process still running, of another host, or of an unknown shape is kept, so
// runs sharing a folder never lose each other's files. Gives how many it removed.
int RemoveOrphanTempFiles(const std::string& Folder);
