// The window's settings file; see tool.h.
#include "app/tool.h"

std::string SettingsPath(const std::string& AppDir)
{
    return AppDir + "/settings.ini";
}

TSettingsValues LoadSettings(const std::string& AppDir, TSettingsLines& Lines)
{
    Lines = LoadSettingsLines(SettingsPath(AppDir));
    return ReadSettingsValues(Lines, AppDir);
}

void SaveSettings(const TSettingsValues& Values, const std::string& AppDir, TSettingsLines& Lines)
{
    WriteSettingsValues(Lines, Values);
    SaveSettingsLines(Lines, SettingsPath(AppDir));
}
