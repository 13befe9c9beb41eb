// The options beyond the ten values of the settings file's twelve lines: one row
// per option says its settings key, its default, the kind of control that shows
// it, the control's captions, and what it sets in a run. A key is written only
// once its value differs from the default, so a file of a program that never
// changed one keeps its twelve lines, and a missing key means the default.
// Adding an option is one row here. No toolkit here: the window makes its
// controls from the rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/IniLines.h"
#include "job/JobTypes.h"

// How an option is shown and what its values are.
enum class TOptionKind {
    Check,   // 0 or 1
    Choice,  // an index into Items
    Count,   // Least..Most; Least may stand for a value of its own (LeastText)
};

struct TMoreOption {
    const char* Key;  // the settings key
    int32_t Default;
    TOptionKind Kind;
    const char* Caption;             // the control's caption
    std::vector<const char*> Items;  // Choice: the items, whose indices are the values
    int32_t Least = 0, Most = 1;     // Count: the range
    const char* LeastText = "";      // Count: shown instead of Least ("": Least itself)
    const char* Help = "";           // a line on what it does
    // Puts a value (always within the option's range) into a run's settings.
    void (*Apply)(TJobSettings& Settings, int32_t Value) = nullptr;
};

// The rows, in the order the tab shows them.
const std::vector<TMoreOption>& MoreOptions();

// One value per row, in row order.
using TMoreValues = std::vector<int32_t>;

TMoreValues DefaultMoreValues();
// Whether Value is one the option takes.
bool InRange(const TMoreOption& Option, int32_t Value);
// Reads every row's key from Lines (consuming the lines that match); a missing
// key, or a value that is not a number in the option's range, gives the default.
TMoreValues ReadMoreValues(TSettingsLines& Lines);
// Appends a line for each value that differs from its default.
void WriteMoreValues(TSettingsLines& Lines, const TMoreValues& Values);
// Sets what each value stands for in Settings.
void ApplyMoreValues(TJobSettings& Settings, const TMoreValues& Values);

// Pictures worked on at once when the choice is left to the machine: one per
// processor core, at least 1 and at most 64.
int32_t PicturesAtOnceForCores();
