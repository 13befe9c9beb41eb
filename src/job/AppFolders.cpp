// Settings and defaults folders of the running program; see AppFolders.h.
#include "job/AppFolders.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "base/TextTools.h"
#include "io/FileSystem.h"

// The installed tree's data folder, seen from its bin folder (GNUInstallDirs'
// bindir and datadir; the build passes its own).
#ifndef QUORVIA_SHARE_FROM_BIN
#define QUORVIA_SHARE_FROM_BIN "../share/quorvia"
#endif

namespace {

const char* const ProgramFolderName = "quorvia";

// The XDG rule: a variable that is unset, empty or not an absolute path is
// ignored, and its default under the home folder applies.
std::string XdgFolder(const std::string& Variable, const std::string& Home, const char* UnderHome)
{
    if (!Variable.empty() && Variable[0] == '/') return Variable;
    if (Home.empty() || Home[0] != '/') return "";
    return JoinPath(Home, UnderHome);
}

std::string Environment(const char* Name)
{
    const char* v = std::getenv(Name);
    return v ? v : "";
}

std::string HomeFolder()
{
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    // getpwuid_r: a program may be started without HOME (cron, some services).
    struct passwd entry {
    }, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        home = found->pw_dir;
    return home;
}

bool IsSystemBinFolder(const std::string& Dir)
{
    for (const char* d : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/games", "/usr/local/bin",
                          "/usr/local/sbin", "/usr/local/games"})
        if (Dir == d) return true;
    return Dir.compare(0, 5, "/opt/") == 0;
}

// Copies the regular files of From and, folder by folder, of its sub-folders into
// To. Links and special files are passed over.
bool CopyTree(const std::string& From, const std::string& To)
{
    CreateFolderPath(To);
    if (!FolderExists(To)) return false;
    DIR* dir = opendir(From.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    bool ok = true;
    for (const std::string& name : names) {
        const std::string from = JoinPath(From, name), to = JoinPath(To, name);
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ok = CopyTree(from, to) && ok;
        } else if (S_ISREG(st.st_mode)) {
            try {
                const TFileBytes bytes = ReadWholeFile(from);
                WriteFileReplacing(to, bytes.data(), bytes.size());
            } catch (const EFileError&) {
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace

TAppFolders FoldersBeside(const std::string& AppDir)
{
    TAppFolders f;
    f.SettingsDir = AppDir;
    f.DefaultsDir = AppDir;
    return f;
}

TAppFolders ChooseAppFolders(const TAppPlace& Place)
{
    if (Place.ExeDirWritable && !Place.SystemPrefix) return FoldersBeside(Place.ExeDir);
    const std::string config = XdgFolder(Place.XdgConfigHome, Place.Home, ".config");
    const std::string data = XdgFolder(Place.XdgDataHome, Place.Home, ".local/share");
    if (config.empty() || data.empty()) return FoldersBeside(Place.ExeDir);
    TAppFolders f;
    f.SettingsDir = JoinPath(config, ProgramFolderName);
    f.DefaultsDir = JoinPath(data, ProgramFolderName);
    f.ShippedExample = Place.ShippedExample;
    f.Installed = true;
    return f;
}

TAppPlace PlaceOf(const std::string& ExeDir)
{
    TAppPlace p;
    p.ExeDir = ExeDir;
    // Root passes access() on any folder, so the permission bits count too: a
    // folder nobody may write to is an installed one.
    struct stat st {};
    p.ExeDirWritable = access(ExeDir.c_str(), W_OK) == 0 && stat(ExeDir.c_str(), &st) == 0 &&
                       (st.st_mode & 0222) != 0;
    const std::string share = JoinPath(ExeDir, QUORVIA_SHARE_FROM_BIN);
    const bool installedTree = FolderExists(share);
    p.SystemPrefix = installedTree || IsSystemBinFolder(ExeDir);
    if (installedTree && FolderExists(JoinPath(share, "example"))) {
        char* real = realpath(JoinPath(share, "example").c_str(), nullptr);
        if (real) p.ShippedExample = real;
        std::free(real);
    }
    p.XdgConfigHome = Environment("XDG_CONFIG_HOME");
    p.XdgDataHome = Environment("XDG_DATA_HOME");
    p.Home = HomeFolder();
    return p;
}

TAppFolders AppFoldersFor(const std::string& ExeDir)
{
    return ChooseAppFolders(PlaceOf(ExeDir));
}

bool MakeExampleOnFirstUse(const TAppFolders& Folders)
{
    if (!Folders.Installed || Folders.ShippedExample.empty()) return true;
    // Only the very first start makes it: an example the user removed stays removed.
    if (FolderExists(Folders.DefaultsDir)) return true;
    return CopyTree(Folders.ShippedExample, JoinPath(Folders.DefaultsDir, "example"));
}

std::string ExecutableFolder()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return ".";
    return FolderOfPath(std::string(buffer, size_t(n)));
}
