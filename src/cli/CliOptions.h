// The command line of quorvia-batch: one table of options, parsed into the
// settings of a run on top of the values of the settings file.
#pragma once

#include <stdexcept>
#include <string>

#include "job/IniLines.h"
#include "job/JobTypes.h"

// A bad option: the message names the option and what it accepts.
class EBadOption : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCliOptions {
    bool Help = false;
    bool Version = false;
    std::string SettingsFile;  // empty: settings.ini beside the executable
    TJobSettings Settings;
};

// The settings a window would start with, from the values of a settings file:
// aspect 0 and 1 stay, any other value gives 2; an index outside its list gives -1.
TJobSettings SettingsFromValues(const TSettingsValues& values);

// Parses argv[1..argc-1]. Settings-file values are read first (from --settings or
// DefaultSettingsFile; a missing default file gives the defaults), then every other
// option overrides its one field. Raises EBadOption (a --settings file that is
// missing, a folder or unreadable is one), or EFileError for an unreadable default
// file.
TCliOptions ParseCommandLine(int argc, const char* const* argv, const std::string& AppDir);

std::string UsageLine();
std::string HelpText();
