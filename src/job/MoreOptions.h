// The options beyond the ten values of the settings file's twelve lines, one row
// each: its settings key, its command-line option, its default, the kind of value
// and control, the captions the window shows, and what it sets in a run. The
// command line's table, --help, the manual, the completion, the settings file and
// the window's "More Options" tab are all made from these rows, so a new option is
// one row here (plus the field it sets and the step that uses it). A key is
// written only once its value differs from the default, so a program that never
// changed one keeps the twelve lines, and a missing key means the default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/IniLines.h"
#include "job/JobSettings.h"

// What kind of value an option holds, and so which control shows it.
enum class TOptionKind {
    Check,   // "0" or "1"; on the command line a flag
    Choice,  // one of Words
    Count,   // a whole number Least..Most
    Text,    // free text, within what Refuses lets through
};

struct TMoreOption {
    const char* Key;  // the settings key; nullptr: the command line's alone
    const char* Cli;  // "--filter"; nullptr: settings file and window only
    TOptionKind Kind;
    const char* Default;          // as stored: "0"/"1", a word, a number, a text
    const char* Caption;          // the window's caption; nullptr: not on the tab
    const char* Help;             // one line for --help, the manual and the tab
    const char* Words = nullptr;  // Choice: the values as stored and typed, "box|lanczos3"
    const char* Items = nullptr;  // Choice: the window's captions for them; nullptr: the words
    int32_t Least = 0, Most = 1;  // Count: the range
    const char* LeastText = "";   // Count: what the window shows for Least ("": the number)
    const char* Arg = nullptr;    // the value's name on the command line, "N", "FILE"
    // A further rule for a value the kind lets through: what the option accepts
    // when Value is refused, "" when it is fine.
    std::string (*Refuses)(const std::string& Value) = nullptr;
    // Sets what a value (one the option takes) stands for in a run's settings.
    void (*Apply)(TJobSettings& Settings, const std::string& Value) = nullptr;
};

// The rows, in the order the tab and --help show them.
const std::vector<TMoreOption>& MoreOptions();

// One value per row, in row order, as stored.
using TMoreValues = std::vector<std::string>;

TMoreValues DefaultMoreValues();
// The words of a Choice row, in order.
std::vector<std::string> ChoiceWords(const TMoreOption& Option);
// The window's captions of a Choice row's words, in the same order.
std::vector<std::string> ChoiceItems(const TMoreOption& Option);
// What the option accepts when Value is not one of its values; "" when it is.
std::string MoreOptionRefuses(const TMoreOption& Option, const std::string& Value);
// Reads every row's key from Lines (consuming the lines that match); a missing
// key, or a value the option does not take, gives the default.
TMoreValues ReadMoreValues(TSettingsLines& Lines);
// Writes a line for each value that differs from its default.
void WriteMoreValues(TSettingsLines& Lines, const TMoreValues& Values);
// Sets what each value stands for in Settings (a value the option does not take
// counts as its default).
void ApplyMoreValues(TJobSettings& Settings, const TMoreValues& Values);

// The keys a settings file is read for: the ten and every row's.
std::vector<std::string> AllSettingsKeyNames();

// Pictures worked on at once when the choice is left to the machine: one per
// processor core, at least 1 and at most 64.
int32_t PicturesAtOnceForCores();

// The smallest memory limit taken: below it no picture of any use fits.
constexpr uint64_t MinMemoryLimit = uint64_t(16) << 20;
// Bytes for a size as typed: "512M", "2G", "1.5g", "4096", "300MiB" (K, M, G, T:
// powers of 1024); 0 for anything else.
uint64_t MemorySizeFromText(const std::string& Text);
