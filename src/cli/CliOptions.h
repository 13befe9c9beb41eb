// The command line of quorvia-batch: one table of options, parsed into the
// settings of a run on top of the values of the settings file. The --help text,
// the manual page and the shell completion are all made from the table.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "job/AppFolders.h"
#include "job/IniLines.h"
#include "job/JobSettings.h"
#include "job/MoreOptions.h"

// A bad option: the message names the option and what it accepts.
class EBadOption : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TOption {
    const char* Name;     // "--width"
    const char* Arg;      // what the value is, "N", "DIR"; nullptr for a flag
    const char* Accepts;  // what the option does and takes, for --help and the manual
    // The words the value may be, "width|height|none", for the checks and the
    // completion; nullptr when free. A free DIR or FILE completes as a path.
    const char* Values = nullptr;
    const char* Short = nullptr;  // a one-letter form, "-h"
    // The row of an option beyond the settings file's ten values, which checks
    // and applies the value; nullptr for the options of the table itself.
    const TMoreOption* More = nullptr;
};

// Every option once, in the order --help lists them.
const std::vector<TOption>& OptionTable();

// The words of an option's Values, in order; none for a free value.
std::vector<std::string> ValueWords(const TOption& Option);
// True when the words are numbers, which the option's text already tells.
bool NumberWords(const TOption& Option);
// "a, b or c".
std::string Alternatives(const std::vector<std::string>& Words);

struct TCliOptions {
    bool Help = false;
    bool Version = false;
    bool Quiet = false;        // only errors and the closing result
    bool Verbose = false;      // each error line followed by its cause
    std::string SettingsFile;  // empty: settings.ini in the settings folder
    TJobSettings Settings;
    // --merge-reports OUT IN...: merge the shards' reports instead of running.
    std::string MergeOutput;
    std::vector<std::string> MergeInputs;
};

// Parses argv[1..argc-1]. Every value is checked first; then the settings file is
// read (from --settings or Folders' settings.ini; a missing default file gives the
// defaults, whose paths start in Folders.DefaultsDir), and every other option
// overrides its one field. Raises EBadOption (a --settings file that is missing, a
// folder or unreadable is one), or EFileError for an unreadable default file.
TCliOptions ParseCommandLine(int argc, const char* const* argv, const TAppFolders& Folders);
// The same with settings and defaults both in AppDir, as from the build folder.
TCliOptions ParseCommandLine(int argc, const char* const* argv, const std::string& AppDir);

std::string UsageLine();
std::string HelpText();
