// The window's settings file; see tool.h.
#include "app/tool.h"

#include "io/FileSystem.h"

std::string SettingsPath(const std::string& Folder)
{
    return Folder + "/settings.ini";
}

TSettingsValues LoadSettings(const TAppFolders& Folders, TSettingsLines& Lines)
{
    Lines = LoadSettingsLines(SettingsPath(Folders.SettingsDir));
    return ReadSettingsValues(Lines, Folders.DefaultsDir);
}

void SaveSettings(const TSettingsValues& Values, const TAppFolders& Folders, TSettingsLines& Lines)
{
    WriteSettingsValues(Lines, Values);
    if (Folders.Installed) CreateFolderPath(Folders.SettingsDir);
    SaveSettingsLines(Lines, SettingsPath(Folders.SettingsDir));
}
