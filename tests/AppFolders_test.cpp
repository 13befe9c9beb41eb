// Where settings.ini and the example live: beside the executable in a build
// folder, in the user's XDG folders when installed; the example copied once.
#include "job/AppFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "TestUtil.h"
#include "io/FileSystem.h"

TEST(AppFolders, BuildFolderOrInstalled)
{
    const struct {
        const char* what;
        bool writable, system;
        const char *config, *data, *home;
        const char *settingsDir, *defaultsDir;
        bool installed;
    } cases[] = {
        {"build folder", true, false, "/x/config", "/x/data", "/home/u", "/b", "/b", false},
        {"folder it cannot write", false, false, "", "", "/home/u", "/home/u/.config/quorvia",
         "/home/u/.local/share/quorvia", true},
        {"system prefix, writable by root", true, true, "", "", "/root", "/root/.config/quorvia",
         "/root/.local/share/quorvia", true},
        {"XDG folders set", false, true, "/x/config", "/x/data", "/home/u", "/x/config/quorvia",
         "/x/data/quorvia", true},
        {"relative XDG folders are ignored", false, true, "config", "data", "/home/u",
         "/home/u/.config/quorvia", "/home/u/.local/share/quorvia", true},
        {"no home folder at all", false, true, "", "", "", "/b", "/b", false},
        {"only the config folder set", false, true, "/x/config", "", "", "/b", "/b", false},
    };
    for (const auto& c : cases) {
        TAppPlace place;
        place.ExeDir = "/b";
        place.ExeDirWritable = c.writable;
        place.SystemPrefix = c.system;
        place.ShippedExample = "/usr/share/quorvia/example";
        place.XdgConfigHome = c.config;
        place.XdgDataHome = c.data;
        place.Home = c.home;
        const TAppFolders f = ChooseAppFolders(place);
        EXPECT_EQ(f.SettingsDir, c.settingsDir) << c.what;
        EXPECT_EQ(f.DefaultsDir, c.defaultsDir) << c.what;
        EXPECT_EQ(f.Installed, c.installed) << c.what;
        EXPECT_EQ(f.ShippedExample, c.installed ? place.ShippedExample : "") << c.what;
    }
}

// The place is read from a real tree: a bin folder with share/quorvia beside it is
// an installed program; a folder without write permission bits is one too, even
// for root; any other folder is a build folder.
TEST(AppFolders, PlaceFromTheFileSystem)
{
    TTempDir tmp;
    const std::string bin = tmp / "usr/bin", example = tmp / "usr/share/quorvia/example";
    CreateFolderPath(bin);
    CreateFolderPath(example);
    TAppPlace p = PlaceOf(bin);
    EXPECT_TRUE(p.SystemPrefix);
    EXPECT_TRUE(p.ExeDirWritable);
    EXPECT_EQ(p.ShippedExample, example);

    const std::string build = tmp / "build";
    CreateFolderPath(build);
    p = PlaceOf(build);
    EXPECT_FALSE(p.SystemPrefix);
    EXPECT_TRUE(p.ExeDirWritable);
    EXPECT_EQ(p.ShippedExample, "");
    EXPECT_FALSE(ChooseAppFolders(p).Installed);

    chmod(build.c_str(), 0555);
    EXPECT_FALSE(PlaceOf(build).ExeDirWritable);
    EXPECT_TRUE(PlaceOf("/usr/bin").SystemPrefix);
}

TEST(AppFolders, ExampleIsCopiedOnTheFirstUseOnly)
{
    TTempDir tmp;
    const std::string shipped = tmp / "share/example";
    CreateFolderPath(shipped + "/source");
    WriteText(shipped + "/logo.bmp", "logo");
    WritePhotoJpeg(shipped + "/source/a.jpg", 32, 24);
    WriteText(shipped + "/source/broken.jpg", "text");

    TAppFolders f;
    f.SettingsDir = tmp / "config/quorvia";
    f.DefaultsDir = tmp / "data/quorvia";
    f.ShippedExample = shipped;
    f.Installed = true;
    EXPECT_TRUE(MakeExampleOnFirstUse(f));
    const std::string copy = f.DefaultsDir + "/example";
    EXPECT_EQ(ReadBytes(copy + "/logo.bmp"), ReadBytes(shipped + "/logo.bmp"));
    std::vector<std::string> names = ListFolder(copy + "/source");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "broken.jpg"}));
    EXPECT_EQ(ReadBytes(copy + "/source/a.jpg"), ReadBytes(shipped + "/source/a.jpg"));

    // An example the user removed stays removed; a changed one stays as it is.
    std::remove((copy + "/logo.bmp").c_str());
    EXPECT_TRUE(MakeExampleOnFirstUse(f));
    EXPECT_FALSE(FileExistsAt(copy + "/logo.bmp"));

    // From a build folder nothing is copied.
    const TAppFolders beside = FoldersBeside(tmp / "build");
    EXPECT_TRUE(MakeExampleOnFirstUse(beside));
    EXPECT_FALSE(FolderExists(tmp / "build"));

    // A data folder that cannot be made: the copy reports it, nothing raises.
    WriteText(tmp / "file", "x");
    f.DefaultsDir = tmp / "file/quorvia";
    EXPECT_FALSE(MakeExampleOnFirstUse(f));
}
