// The window's side of the settings file: where it lives (the program's folders)
// and the values read from and written to it. The file format and the key rules
// are IniLines'; the controls take and give the values through the form.
#pragma once

#include <string>

#include "job/AppFolders.h"
#include "job/IniLines.h"
#include "job/MoreOptions.h"

// Folder + "/settings.ini", joined as plain text.
std::string SettingsPath(const std::string& Folder);

// Reads the settings file of Folders (when there is one) into Lines and gives its
// values, whose path defaults start in Folders.DefaultsDir. Raises "Cannot open
// file %s" when the file exists but cannot be read.
TSettingsValues LoadSettings(const TAppFolders& Folders, TSettingsLines& Lines);

// Rebuilds Lines from Values and the "More Options" values (each only when it
// differs from its default) and writes the file of Folders ("Cannot create file
// %s", "Stream write error"). An installed program's settings folder is made on
// its first save.
void SaveSettings(const TSettingsValues& Values, const TMoreValues& More,
                  const TAppFolders& Folders, TSettingsLines& Lines);
