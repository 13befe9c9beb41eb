// The window's side of the settings file "settings.ini" beside the program: where
// it is, and its values read at start and written back at the end. The file
// format and the key rules are IniLines'; the controls are the window's.
#pragma once

#include <string>

#include "job/IniLines.h"

// AppDir + "/settings.ini", joined as plain text.
std::string SettingsPath(const std::string& AppDir);

// Reads the settings file of AppDir (when there is one) into Lines and gives its
// values. Raises "Cannot open file %s" when the file exists but cannot be read.
TSettingsValues LoadSettings(const std::string& AppDir, TSettingsLines& Lines);

// Rebuilds Lines from Values and writes the file of AppDir ("Cannot create file
// %s", "Stream write error").
void SaveSettings(const TSettingsValues& Values, const std::string& AppDir, TSettingsLines& Lines);
