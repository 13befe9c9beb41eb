// The window's settings file; see tool.h.
#include "app/tool.h"

#include "io/FileSystem.h"

std::string SettingsPath(const std::string& Folder)
{
    return Folder + "/settings.ini";
}

// Lines is filled here and kept by the caller until SaveSettings writes it back; the values are
// then read from those lines, with DefaultsDir given for defaults.
TSettingsValues LoadSettings(const TAppFolders& Folders, TSettingsLines& Lines)
{
    Lines = LoadSettingsLines(SettingsPath(Folders.SettingsDir), AllSettingsKeyNames());
    return ReadSettingsValues(Lines, Folders.DefaultsDir);
}

void SaveSettings(const TSettingsValues& Values, const TMoreValues& More,
                  const TAppFolders& Folders, TSettingsLines& Lines)
{
    // Both value sets go into the lines kept since loading, which are then written out whole.
    WriteSettingsValues(Lines, Values);
    WriteMoreValues(Lines, More);
    // For an installed program, the settings folder path is created first so the save has a folder
    // to write into.
    if (Folders.Installed) CreateFolderPath(Folders.SettingsDir);
    SaveSettingsLines(Lines, SettingsPath(Folders.SettingsDir));
}
