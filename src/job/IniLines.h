// The settings file "settings.ini": the four line operations (a key is found by a
// case-blind prefix match on Key + " = ", first match wins and is removed), the
// key table with its defaults, reading the file line by line for the keys' lines
// only, and writing it whole. Shared by the window and the command line; no
// toolkit here.
#pragma once

#include <cstddef>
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

// The most of a value a settings line keeps, in bytes; the rest of a longer line
// is passed over. Far beyond any path (4 KiB), colour key or number a run can
// use, and beyond what the window's edit boxes hold (32767 characters).
constexpr size_t MaxSettingsValue = size_t(128) << 10;

// Settings text taken piece by piece as a file is read, keeping only what the
// keys need: for each of Keys the first line that matches it (Key + " = ", case-
// blind), its value cut to MaxSettingsValue. Lines break and the text ends as
// SplitSettingsText says, wherever the pieces are cut. So memory holds one line
// a key, whatever the text holds. Keys must not contain " = ".
class TSettingsLineFilter {
public:
    explicit TSettingsLineFilter(const std::vector<std::string>& Keys);
    // Takes the next piece of text. False once nothing more can be kept: a NUL
    // has ended the text, or every key has its line.
    bool Take(const char* Text, size_t Size);
    // The kept lines in the order of the text, the last line without a break too.
    TSettingsLines Finish();

private:
    void EndLine();

    struct TKey {
        std::string Pattern;  // Key + " = ", lower-cased
        bool Found = false;
    };
    std::vector<TKey> keys_;
    size_t keysLeft_ = 0;
    size_t shortest_ = 0;  // the shortest pattern: shorter lines match no key
    size_t longest_ = 0;   // bytes of a line worth holding: the longest pattern and a value
    std::string line_;     // the current line, up to longest_ bytes of it
    bool inLine_ = false;  // the current line has a character
    bool ended_ = false;
    TSettingsLines kept_;
};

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

// The keys of the key table: the lines a settings file is read for.
std::vector<std::string> SettingsKeyNames();

// Reads the settings file at Path for the lines of Keys (TSettingsLineFilter), a
// piece at a time, and stops once nothing more can be kept. Raises EFileError
// "Cannot open file %s" when it cannot be opened: missing, a folder, not a regular
// file, or not readable.
TSettingsLines ReadSettingsFile(const std::string& Path,
                                const std::vector<std::string>& Keys = SettingsKeyNames());

// Loads the settings file into lines: empty when no file (not a folder) exists at
// Path; raises EFileError "Cannot open file %s" when it exists but cannot be read.
// Only the lines of Keys are kept; a key read from the lines must be among them.
TSettingsLines LoadSettingsLines(const std::string& Path,
                                 const std::vector<std::string>& Keys = SettingsKeyNames());

// Rebuilds Lines as the twelve lines of the format.
void WriteSettingsValues(TSettingsLines& Lines, const TSettingsValues& Values);

// Writes every line followed by CR LF, replacing the file ("Cannot create file %s",
// "Stream write error").
void SaveSettingsLines(const TSettingsLines& Lines, const std::string& Path);
