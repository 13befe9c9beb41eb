// Reading a list file of names; see ListFile.h.
#include "io/ListFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "io/FileSystem.h"

// Reads Path, or standard input for "-", which is left open, in 64 KiB chunks, retrying reads cut
// short by a signal, and splits the bytes on Separator. A name is carried across chunk boundaries
// and a last one lacking a separator is kept, so "a\n\nb" gives "a" and "b". A read error throws
// only after the descriptor is closed.
std::vector<std::string> ReadListFile(const std::string& Path, char Separator)
{
    const bool standardInput = Path == "-";
    const int fd = standardInput ? STDIN_FILENO : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError("Cannot open file " + Path);

    std::vector<std::string> names;
    std::string name;
    char buffer[65536];
    bool failed = false;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != Separator) {
                name += buffer[i];
            } else if (!name.empty()) {
                names.push_back(std::move(name));
                name.clear();
            }
        }
    }
    if (!standardInput) close(fd);
    if (failed) throw EFileError("Cannot open file " + Path);
    if (!name.empty()) names.push_back(std::move(name));
    return names;
}
