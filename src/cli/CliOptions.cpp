// Option table, value checks and parsing for quorvia-batch; see CliOptions.h.
#include "cli/CliOptions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include "base/TextTools.h"
#include "io/FileSystem.h"

namespace {

// This bound matches the "1 to 64" in Checked's message and the Accepts text of --jobs.
constexpr int32_t MaxJobs = 64;
// The largest side a JPEG file can have (libjpeg's JPEG_MAX_DIMENSION).
constexpr int32_t MaxSide = 65500;

// Every option once, in the order --help lists them.
const TOption Options[] = {
    {"--settings", "FILE",
     "settings file to take the defaults from (default: settings.ini beside the executable, or "
     "in $XDG_CONFIG_HOME/quorvia when installed)"},
    {"--source", "DIR", "source folder"},
    {"--dest", "DIR", "destination folder (made when missing)"},
    {"--logo", "FILE",
     "logo file, a Windows bitmap (.bmp) or a PNG with its own transparency (.png), told by its "
     "contents; empty text for no logo"},
    {"--key", "R,G,B",
     "colour key: the logo's transparent colour, three numbers 0..255; empty text for no key"},
    {"--width", "N", "target width in pixels"},
    {"--height", "N", "target height in pixels"},
    {"--aspect", "MODE",
     "keep the aspect ratio from the width or the height, take both sides as given, or keep it "
     "and fit inside both",
     "width|height|none|fit"},
    {"--aspect-index", "N", "an integer: 0 from width, 1 from height, any other none"},
    {"--corner", "CORNER", "where the logo goes: a corner, or the centre of the picture",
     "top-left|top-right|bottom-left|bottom-right|center"},
    {"--corner-index", "N", "an integer: 0..3, any other for no corner"},
    {"--alpha", "PERCENT", "logo translucency, a whole number 0..100 (0: solid, 100: invisible)",
     "0|5|10|15|20|25|30|35|40|45|50|55|60|65|70|75|80|85|90|95|100"},
    {"--alpha-index", "N", "an integer: 0..20, any other for none"},
    {"--quality", "PERCENT", "JPEG quality, a whole number 1..100",
     "100|95|90|85|80|75|70|65|60|55|50|45|40|35|30|25|20|15|10|5"},
    {"--quality-index", "N", "an integer: 0..19 (100 % .. 5 %), any other for the default 90"},
    {"--jobs", "N", "pictures worked on at once, 1..64 (default: the number of processor cores)"},
    {"--fast", nullptr, "shrink from a reduced-scale decode: faster, output differs slightly"},
    {"--in-place", nullptr,
     "let each picture replace its own source picture (a destination that is the source folder)"},
    {"--dry-run", nullptr,
     "make the checks and the listing and show each picture's size, target and output file; "
     "write nothing"},
};

// Listed after the rows of the options beyond the settings file's ten values.
const TOption Closing[] = {
    {"--merge-reports", "OUT IN...",
     "merge the reports (--report) of a run's shards IN... into OUT, in the order one run takes "
     "the pictures, instead of running; give the runs' --source, --dest, --recursive or "
     "--files-from"},
    {"--quiet", nullptr, "print only errors and the closing result", nullptr, "-q"},
    {"--verbose", nullptr,
     "after each error line, one indented line with its cause (the system's, the JPEG "
     "library's or the bitmap reader's words)",
     nullptr, "-v"},
    {"--help", nullptr, "show this text", nullptr, "-h"},
    {"--version", nullptr, "show the version"},
};

// Searches the whole table by long and short name. An inline "=value" has already been cut off by
// the caller.
const TOption* FindOption(const std::string& name)
{
    for (const TOption& o : OptionTable())
        if (name == o.Name || (o.Short && name == o.Short)) return &o;
    return nullptr;
}

bool Is(const TOption& o, const char* name)
{
    return std::strcmp(o.Name, name) == 0;
}

// A message reads, for example: "--width takes a whole number of pixels, got 'abc'".
[[noreturn]] void Refuse(const TOption& o, const std::string& accepts, const std::string& value)
{
    throw EBadOption(std::string(o.Name) + " takes " + accepts + ", got '" + value + "'");
}

// Decimal digits only, at most Max: no sign, blank, unit or hex. -1 when not.
int32_t WholeNumber(const std::string& value, int32_t Max)
{
    // Texts longer than nine digits are refused before std::stoi, so stoi never sees a number
    // beyond int range; 999999999 still fits.
    if (value.empty() || value.size() > 9) return -1;
    for (const char c : value)
        if (c < '0' || c > '9') return -1;
    const int32_t v = std::stoi(value);
    return v <= Max ? v : -1;
}

int32_t AnyInteger(const TOption& o, const std::string& value)
{
    // IntOrDefault is asked twice with different defaults. A real integer gives the same value
    // both times, while a failure gives 0 and then 1. "$ff" gives 255 twice; "abc" gives 0 and 1
    // and is refused.
    const int32_t a = IntOrDefault(value, 0), b = IntOrDefault(value, 1);
    if (a != b) Refuse(o, "an integer", value);  // both defaults came back: not an integer
    return a;
}

// A size in pixels: a plain whole number, handed to the run as the number checked.
std::string PixelCount(const TOption& o, const std::string& value)
{
    // The number is given back re-spelled, so "0042" becomes "42". A text that is not a number at
    // all gets the general message. Digits out of range, "0" or "70000", get the message that
    // names the range.
    const int32_t v = WholeNumber(value, MaxSide);
    if (v >= 1) return std::to_string(v);
    if (WholeNumber(value, 999999999) < 0) Refuse(o, "a whole number of pixels", value);
    Refuse(o, "a whole number of pixels from 1 to " + std::to_string(MaxSide), value);
}

// "r,g,b" with each number 0..255 (blanks around a number are let through),
// given back as the run reads it; the empty text means no key.
std::string ColourKey(const TOption& o, const std::string& value)
{
    // SplitText always gives at least one piece, so the loop runs even for "5". There the count
    // check refuses it. " 10, 20 ,30" comes back as "10,20,30".
    if (value.empty()) return value;
    std::vector<std::string> parts;
    SplitText(',', value, parts);
    std::string key;
    for (const std::string& part : parts) {
        const int32_t v = WholeNumber(TrimText(part), 255);
        if (parts.size() != 3 || v < 0)
            Refuse(o, "three numbers 0 to 255 as r,g,b (or '' for no key)", value);
        key += (key.empty() ? "" : ",") + std::to_string(v);
    }
    return key;
}

// A whole number of per cent within [Low, 100].
int32_t Percent(const TOption& o, const std::string& value, int32_t Low)
{
    // WholeNumber gives -1 both above 100 and for a non-digit text, and -1 is below every Low
    // used, so both cases are refused.
    const int32_t p = WholeNumber(value, 100);
    if (p < Low) Refuse(o, "a whole number from " + std::to_string(Low) + " to 100", value);
    return p;
}

// A path given for a folder must not name a file: the run would only say that it
// found no folder.
void NotAFile(const TOption& o, const std::string& value)
{
    // Trailing blanks and slashes are dropped before the tests. Only a path that exists and is not
    // a folder is refused; a missing path passes here.
    const std::string path = TrimTrailingChar(TrimText(value), '/');
    if (!path.empty() && FileExistsAt(path) && !FolderExists(path))
        throw EBadOption(std::string(o.Name) + " takes a folder, got '" + value +
                         "', which is a file");
}

// Checks one option's value before anything runs; gives it back as the run
// should see it.
std::string Checked(const TOption& o, const std::string& value)
{
    // MoreOptionRefuses gives the text of what the option accepts when the value fails, and an
    // empty text when it passes.
    if (o.More) {
        const std::string accepts = MoreOptionRefuses(*o.More, value);
        if (!accepts.empty()) Refuse(o, accepts, value);
        if (Is(o, "--report") && FolderExists(TrimTrailingChar(value, '/')))
            throw EBadOption("--report takes a file, got '" + value + "', which is a folder");
    } else if (Is(o, "--source") || Is(o, "--dest")) {
        NotAFile(o, value);
    } else if (Is(o, "--width") || Is(o, "--height")) {
        // Only the pixel sizes and the colour key come back re-spelled; every other branch returns
        // the value as given.
        return PixelCount(o, value);
    } else if (Is(o, "--key")) {
        return ColourKey(o, value);
    } else if (Is(o, "--alpha")) {
        Percent(o, value, 0);
    } else if (Is(o, "--quality")) {
        Percent(o, value, 1);
    } else if (Is(o, "--jobs")) {
        if (WholeNumber(value, MaxJobs) < 1) Refuse(o, "a whole number from 1 to 64", value);
    } else if (o.Values) {
        const std::vector<std::string> words = ValueWords(o);
        if (std::find(words.begin(), words.end(), value) == words.end())
            Refuse(o, Alternatives(words), value);
    } else if (o.Arg && !std::strcmp(o.Arg, "N")) {
        AnyInteger(o, value);
    }
    return value;
}

// Out of range gives -1, so that --corner-index 7 is stored as -1.
int32_t InList(int32_t v, int32_t last)
{
    return v >= 0 && v <= last ? v : -1;
}

// The value was already checked against the words, so the search always finds it. "fit" in
// width|height|none|fit gives 3.
int32_t IndexOf(const TOption& o, const std::string& value)
{
    const std::vector<std::string> words = ValueWords(o);
    return int32_t(std::find(words.begin(), words.end(), value) - words.begin());
}

// A percentage of the window's list (a multiple of 5) is its index, exactly as
// the window sets it; any other is kept as the percentage itself.
void ApplyAlpha(int32_t Percent, TJobSettings& s)
{
    // 50 becomes index 10 with percent -1, the sign that the index decides. 37 keeps the old index
    // and stores percent 37.
    s.LogoAlphaIndex = Percent % 5 == 0 ? Percent / 5 : s.LogoAlphaIndex;
    s.LogoAlphaPercent = Percent % 5 == 0 ? -1 : Percent;
}

void ApplyQuality(int32_t Percent, TJobSettings& s)
{
    // 85 becomes index (100 - 85) / 5 = 3 with percent 0, meaning the index decides. 87 keeps the
    // old index and stores 87.
    s.QualityIndex = Percent % 5 == 0 ? (100 - Percent) / 5 : s.QualityIndex;
    s.QualityPercent = Percent % 5 == 0 ? 0 : Percent;
}

// One checked option value into the settings of the run.
void ApplyOption(const TOption& o, const std::string& value, TJobSettings& s)
{
    // A Check option, a flag, has no value, so its Apply is given "1".
    if (o.More) return o.More->Apply(s, o.More->Kind == TOptionKind::Check ? "1" : value);
    const std::string name = o.Name;
    if (name == "--source")
        s.SourceDir = value;
    else if (name == "--dest")
        s.DestDir = value;
    else if (name == "--logo")
        s.LogoPath = value;
    else if (name == "--key")
        s.ColorKeyText = value;
    else if (name == "--width")
        s.WidthText = value;
    else if (name == "--height")
        s.HeightText = value;
    else if (name == "--aspect")
        s.AspectMode = IndexOf(o, value);
    else if (name == "--aspect-index") {
        const int32_t v = AnyInteger(o, value);
        // 0 and 1 are kept and any other integer becomes 2, none. "fit" (3) is reachable only
        // through --aspect.
        s.AspectMode = v == 0 || v == 1 ? v : 2;
    } else if (name == "--corner" && value == "center") {
        // Choosing the centre leaves LogoCorner as it was. Any later --corner or --corner-index
        // clears LogoCenter again.
        s.LogoCenter = true;  // the corner stays as it was, for a run without the centre
    } else if (name == "--corner") {
        s.LogoCorner = IndexOf(o, value);
        s.LogoCenter = false;
    } else if (name == "--corner-index") {
        s.LogoCorner = InList(AnyInteger(o, value), 3);
        s.LogoCenter = false;
    } else if (name == "--alpha")
        ApplyAlpha(std::stoi(value), s);
    else if (name == "--alpha-index") {
        s.LogoAlphaIndex = InList(AnyInteger(o, value), 20);
        s.LogoAlphaPercent = -1;
    } else if (name == "--quality")
        ApplyQuality(std::stoi(value), s);
    else if (name == "--quality-index") {
        s.QualityIndex = InList(AnyInteger(o, value), 19);
        s.QualityPercent = 0;
    } else if (name == "--jobs")
        s.Jobs = std::stoi(value);
    else if (name == "--fast")
        s.FastDecode = true;
    else if (name == "--in-place")
        s.InPlace = true;
    else if (name == "--dry-run")
        s.DryRun = true;
}

// A settings file named on the command line must be there and readable; only
// the default one may be missing.
TSettingsLines GivenSettingsLines(const std::string& Path)
{
    // Each failure gives one message naming the path and its cause: a folder, no such file, or
    // unreadable.
    const std::string got = "--settings takes a readable settings file, got '" + Path + "': ";
    if (FolderExists(Path)) throw EBadOption(got + "a folder");
    if (!FileExistsAt(Path)) throw EBadOption(got + "no such file");
    try {
        return ReadSettingsFile(Path, AllSettingsKeyNames());
    } catch (const EFileError&) {
        throw EBadOption(got + "it cannot be read");
    }
}

}  // namespace

const std::vector<TOption>& OptionTable()
{
    // The table is built once, on the first call, and never changed afterwards, so the pointers
    // FindOption returns and o.More stay valid. Its rows are the fixed options, then every more
    // option with a command-line name, then the closing rows.
    static const std::vector<TOption> table = [] {
        std::vector<TOption> rows(std::begin(Options), std::end(Options));
        for (const TMoreOption& m : MoreOptions()) {
            if (!m.Cli) continue;
            // A Check option is a flag with no argument. Any other kind takes its own argument
            // name or "VALUE". Only a Choice option takes a word list.
            TOption o{m.Cli, m.Kind == TOptionKind::Check ? nullptr : (m.Arg ? m.Arg : "VALUE"),
                      m.Help, m.Kind == TOptionKind::Choice ? m.Words : nullptr};
            o.More = &m;
            rows.push_back(o);
        }
        rows.insert(rows.end(), std::begin(Closing), std::end(Closing));
        return rows;
    }();
    return table;
}

std::vector<std::string> ValueWords(const TOption& Option)
{
    std::vector<std::string> words;
    // "width|height|none|fit" gives four words; an option without Values gives an empty list.
    if (Option.Values) SplitText('|', Option.Values, words);
    return words;
}

bool NumberWords(const TOption& Option)
{
    // A list whose first word starts with a digit, like --alpha's "0|5|...", counts as a number
    // list.
    return Option.Values && Option.Values[0] >= '0' && Option.Values[0] <= '9';
}

std::string Alternatives(const std::vector<std::string>& Words)
{
    std::string text;
    // {"a", "b", "c"} gives "a, b or c"; a single word gives itself; an empty list gives "".
    for (size_t k = 0; k < Words.size(); ++k)
        text += (k == 0 ? "" : k + 1 == Words.size() ? " or " : ", ") + Words[k];
    return text;
}

// The work runs in three passes: split the arguments into pairs, check every value, then apply the
// pairs over the settings file's values.
TCliOptions ParseCommandLine(int argc, const char* const* argv, const TAppFolders& Folders)
{
    // Split into (option, value) pairs first; --name=value and --name value both work.
    std::vector<std::pair<const TOption*, std::string>> given;
    std::pair<std::string, std::vector<std::string>> merge;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        // Only arguments starting with "--" are split at '='. "-q=1" is looked up whole and
        // refused as unknown.
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const TOption* o = FindOption(arg);
        if (!o) throw EBadOption("unknown option '" + arg + "'");
        // The next argument is taken as the value even when it starts with '-'. So "--logo --fast"
        // sets the logo path to "--fast", and "--key ''" gives an empty key.
        if (o->Arg && !inlineValue) {
            if (i + 1 >= argc)
                throw EBadOption(std::string(o->Name) + " needs " + o->Arg + ": " + o->Accepts);
            value = argv[++i];
        } else if (!o->Arg && inlineValue) {
            throw EBadOption(std::string(o->Name) + " takes no value");
        }
        // Further arguments become reports until one starts with '-'. The pair itself is still
        // added to given, where Checked and ApplyOption leave it unchanged.
        if (Is(*o, "--merge-reports")) {
            // The reports follow the output, up to the next option.
            merge.first = value;
            while (i + 1 < argc && argv[i + 1][0] != '-') merge.second.emplace_back(argv[++i]);
            if (merge.second.empty())
                throw EBadOption("--merge-reports needs OUT and at least one report IN");
        }
        given.emplace_back(o, value);
    }

    TCliOptions result;
    result.MergeOutput = merge.first;
    result.MergeInputs = merge.second;
    bool settingsGiven = false;
    // This pass reads only the flags that decide what runs. With --settings given twice, the last
    // one wins.
    for (const auto& [o, value] : given) {
        if (Is(*o, "--settings")) {
            result.SettingsFile = value;
            settingsGiven = true;
        }
        if (Is(*o, "--help")) result.Help = true;
        if (Is(*o, "--version")) result.Version = true;
        if (Is(*o, "--quiet")) result.Quiet = true;
        if (Is(*o, "--verbose")) result.Verbose = true;
    }
    // Help and version return before any check, so "--help --width x" prints the help and does not
    // refuse x.
    if (result.Help || result.Version) return result;

    // Every value is checked before the settings file is read or anything runs.
    for (auto& [o, value] : given)
        if (o->Arg && !Is(*o, "--settings")) value = Checked(*o, value);

    // A file named by --settings must exist and be readable. The default path under the settings
    // folder is read through LoadSettingsLines instead.
    TSettingsLines lines = settingsGiven
                               ? GivenSettingsLines(result.SettingsFile)
                               : LoadSettingsLines(JoinPath(Folders.SettingsDir, "settings.ini"),
                                                   AllSettingsKeyNames());
    // The file's values come first, then its more values, then each option in command-line order.
    // A later option overrides an earlier one: "--alpha 50 --alpha-index 3" ends with index 3.
    TJobSettings& s = result.Settings =
        SettingsFromValues(ReadSettingsValues(lines, Folders.DefaultsDir));
    ApplyMoreValues(s, ReadMoreValues(lines));

    for (const auto& [o, value] : given) ApplyOption(*o, value, s);
    return result;
}

TCliOptions ParseCommandLine(int argc, const char* const* argv, const std::string& AppDir)
{
    // This overload reads the settings from the folder given, as FoldersBeside lays it out.
    return ParseCommandLine(argc, argv, FoldersBeside(AppDir));
}

std::string UsageLine()
{
    return "usage: quorvia-batch [--settings FILE] [--source DIR] [--dest DIR] [--logo FILE] "
           "[--key R,G,B] [--width N] [--height N] [--aspect width|height|none|fit] "
           "[--corner CORNER] [--alpha PERCENT] [--quality PERCENT] [--jobs N] [--fast] "
           "[--in-place] [--dry-run] [--strict] [--memory-limit SIZE] [--quiet] [--verbose] ...";
}

std::string HelpText()
{
    std::string text = UsageLine() + "\n\n";
    text +=
        "Brings every .jpg/.jpeg picture of the source folder to the target size, stamps the "
        "logo\nand writes it at the chosen quality into the destination folder.\n\nOptions:\n";
    for (const TOption& o : OptionTable()) {
        // The left column is padded to 26 characters. A longer name gets two spaces so its text
        // never touches it.
        std::string left = std::string("  ") + (o.Short ? std::string(o.Short) + ", " : "") +
                           o.Name + (o.Arg ? std::string(" ") + o.Arg : "");
        if (left.size() < 26)
            left.resize(26, ' ');
        else
            left += "  ";
        // Word lists are spelled out; number lists are already told by the text.
        std::string accepts = o.Accepts;
        // As on the manual page, only word lists are spelled out after the accepted text.
        if (o.Values && !NumberWords(o)) accepts += ": " + Alternatives(ValueWords(o));
        text += left + accepts + "\n";
    }
    text += "\nDefaults come from the settings file (keys and their defaults):\n";
    for (const TSettingsKey& k : SettingsKeys) {
        std::string left = std::string("  \"") + k.Key + "\" = " + k.Default;
        // The key column is 40 wide, with the same two-space rule as the option column.
        if (left.size() < 40)
            left.resize(40, ' ');
        else
            left += "  ";
        text += left + k.Meaning + "\n";
    }
    for (const TMoreOption& m : MoreOptions()) {
        if (!m.Key) continue;
        std::string left = std::string("  \"") + m.Key + "\" = " + m.Default;
        if (left.size() < 40)
            left.resize(40, ' ');
        else
            left += "  ";
        text += left + m.Help + "\n";
    }
    // The exit codes here match the EXIT STATUS section of the batch manual page, with the extra
    // codes for --merge-reports.
    text +=
        "\n($APP is the folder of the executable, or $XDG_DATA_HOME/quorvia when installed.)\n\n"
        "Exit status: 0 all pictures saved (or up to date; in a dry run, planned), 1 some\npicture "
        "skipped, 2 the run stopped (a check, the logo, the destination or the\nreport failed), "
        "64 bad option.\n"
        "With --merge-reports: 0 every picture in one report, 1 some problem (named), 2 OUT could\n"
        "not be written.\n";
    return text;
}
