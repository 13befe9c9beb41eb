// The settings file "settings.ini": the four line operations (a key is found by a
// case-blind prefix match on Key + " = ", first match wins and is removed), the
// key table with its defaults, and reading and writing the whole file. Shared by
// the window and the command line; no toolkit here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TSettingsLines = std::vector<std::string>;

std::string ReadTextSetting(TSettingsLines& Lines, const std::string& Key,
                            const std::string& Default);
int32_t ReadIntSetting(TSettingsLines& Lines, const std::string& Key, int32_t Default);
void WriteTextSetting(TSettingsLines& Lines, const std::string& Key, const std::string& Value);
void WriteIntSetting(TSettingsLines& Lines, const std::string& Key, int32_t Value);

// Splits text into lines at CR LF, lone CR and lone LF; a last line without a
// break counts; a NUL ends the text.
TSettingsLines SplitSettingsText(const std::string& Text);

// The title that heads the file and the window caption.
extern const char* const ProgramTitle;  // "Quorvia v1.00b"

// The ten values as stored in the file, before any control interprets them.
struct TSettingsValues {
    std::string Source, Dest, Logo, TransColorKey, Width, Height;
    int32_t AspectRatioOption = 0;
    int32_t LogoRelativeTo = 0;
    int32_t LogoAlpha = 10;
    int32_t JpegImageQuality = 3;
};

// The key table: key, default, and what it holds. The --help text, the README
// table and the load/save below all follow it.
struct TSettingsKey {
    const char* Key;
    const char* Default;  // "$APP" stands for the program's folder
    const char* Meaning;
};
extern const TSettingsKey SettingsKeys[10];

// Reads the ten keys from Lines (consuming the lines that match) with the
// defaults of the key table; AppDir fills the path defaults. Paths keep their case.
TSettingsValues ReadSettingsValues(TSettingsLines& Lines, const std::string& AppDir);

// Loads the settings file into lines: empty when no file (not a folder) exists at
// Path; raises EFileError "Cannot open file %s" when it exists but cannot be read.
TSettingsLines LoadSettingsLines(const std::string& Path);

// Rebuilds Lines as the twelve lines of the format.
void WriteSettingsValues(TSettingsLines& Lines, const TSettingsValues& Values);

// Writes every line followed by CR LF, replacing the file ("Cannot create file %s",
// "Stream write error").
void SaveSettingsLines(const TSettingsLines& Lines, const std::string& Path);
