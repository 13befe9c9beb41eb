// Where the program keeps "settings.ini" and where the path defaults point: beside
// the executable when it runs from its build folder, in the user's XDG folders when
// it is installed. One decision shared by the window and the command line.
#pragma once

#include <string>

struct TAppFolders {
    std::string SettingsDir;  // holds settings.ini
    std::string DefaultsDir;  // the path defaults are DefaultsDir/example/...
    // Installed only: the example shipped with the program, copied into
    // DefaultsDir/example on first use; empty when there is none.
    std::string ShippedExample;
    bool Installed = false;
};

// Both folders in the one folder: how the program runs from its build folder.
TAppFolders FoldersBeside(const std::string& AppDir);

// What the decision looks at, so that it can be made for any machine.
struct TAppPlace {
    std::string ExeDir;  // the folder of the executable
    bool ExeDirWritable = true;
    bool SystemPrefix = false;   // the executable sits in an installed tree or under /usr, /opt
    std::string ShippedExample;  // the installed tree's example folder, if it has one
    std::string XdgConfigHome, XdgDataHome, Home;  // as the environment gives them
};

// Installed (a folder it cannot write, or a system prefix): settings in
// $XDG_CONFIG_HOME/quorvia (default ~/.config/quorvia) and defaults in
// $XDG_DATA_HOME/quorvia (default ~/.local/share/quorvia); an unset, empty or
// relative XDG variable counts as absent. Otherwise both beside the executable.
// Without any home folder to use, the program stays beside the executable.
TAppFolders ChooseAppFolders(const TAppPlace& Place);

// The place of the running program (ExeDir) from the file system and environment.
TAppPlace PlaceOf(const std::string& ExeDir);

// The folders for the running program: ChooseAppFolders(PlaceOf(ExeDir)).
TAppFolders AppFoldersFor(const std::string& ExeDir);

// On first use of an installed program (no DefaultsDir yet), copies the shipped
// example into DefaultsDir/example, so that the defaults name folders that exist.
// Does nothing otherwise. False when the copy failed; the run then reports the
// missing folders as it would for any other path.
bool MakeExampleOnFirstUse(const TAppFolders& Folders);

// The folder of the running executable ("." when it cannot be told).
std::string ExecutableFolder();
