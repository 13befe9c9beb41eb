// The window's side of the settings file: the values read from "settings.ini" go
// into the ten input controls and the "More Options" ones, and the controls go
// back into the file. The file format and the key rules are IniLines', the keys
// beyond the twelve lines MoreOptions'.
#pragma once

#include <string>

#include "job/IniLines.h"

class TForm1;

// AppDir + "/settings.ini", joined as plain text.
std::string SettingsPath(const std::string& AppDir);

// Reads the settings file (when there is one) into Lines and fills the controls;
// a value a combo box has no item for leaves it without a selection. Raises
// "Cannot open file %s" when the file exists but cannot be read.
void LoadSettings(TForm1& Form, TSettingsLines& Lines);

// Rebuilds Lines from the controls and writes the file ("Cannot create file %s",
// "Stream write error").
void SaveSettings(TForm1& Form, TSettingsLines& Lines);
