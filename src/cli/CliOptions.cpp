// Option table and parsing for quorvia-batch; see CliOptions.h.
#include "cli/CliOptions.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "codec/FileSystem.h"
#include "job/TextTools.h"

namespace {

struct TOption {
    const char* Name;
    const char* Arg;     // nullptr for a flag
    const char* Accepts; // what the value may be, for --help and errors
};

constexpr int32_t MaxJobs = 64;

// Every option once, in the order --help lists them.
const TOption Options[] = {
    {"--settings", "FILE", "a settings file (default: settings.ini beside the executable)"},
    {"--source", "DIR", "source folder"},
    {"--dest", "DIR", "destination folder"},
    {"--logo", "FILE", "logo bitmap file; empty text for no logo"},
    {"--key", "TEXT", "colour key \"r,g,b\"; empty text for no key"},
    {"--width", "TEXT", "target width"},
    {"--height", "TEXT", "target height"},
    {"--aspect", "MODE", "width, height or none"},
    {"--aspect-index", "N", "an integer: 0 from width, 1 from height, any other none"},
    {"--corner", "CORNER", "top-left, top-right, bottom-left or bottom-right"},
    {"--corner-index", "N", "an integer: 0..3, any other for no corner"},
    {"--alpha", "PERCENT", "logo translucency 0..100 in steps of 5"},
    {"--alpha-index", "N", "an integer: 0..20, any other for none"},
    {"--quality", "PERCENT", "JPEG quality 5..100 in steps of 5"},
    {"--quality-index", "N", "an integer: 0..19 (100 % .. 5 %), any other for the default 90"},
    {"--jobs", "N", "pictures worked on at once, 1..64 (default: the number of processor cores)"},
    {"--fast", nullptr, "shrink from a reduced-scale decode: faster, output differs slightly"},
    {"--in-place", nullptr,
     "let each picture replace its own source picture (a destination that is the source folder)"},
    {"--help", nullptr, "show this text"},
    {"--version", nullptr, "show the version"},
};

const TOption* FindOption(const std::string& name)
{
    for (const TOption& o : Options)
        if (name == o.Name) return &o;
    return nullptr;
}

[[noreturn]] void Bad(const TOption& o, const std::string& value)
{
    throw EBadOption(std::string("invalid value '") + value + "' for " + o.Name + ": expected " +
                     o.Accepts);
}

int32_t AnyInteger(const TOption& o, const std::string& value)
{
    const int32_t a = IntOrDefault(value, 0), b = IntOrDefault(value, 1);
    if (a != b) Bad(o, value);  // both defaults came back: not an integer
    return a;
}

int32_t DefaultJobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int32_t(std::min(cores, unsigned(MaxJobs)));
}

int32_t InList(int32_t v, int32_t last) { return v >= 0 && v <= last ? v : -1; }

// "0".."100" in steps of Step, within [Low, 100]; -1 when it is not.
int32_t Percent(const std::string& value, int32_t Low)
{
    if (value.empty() || value.size() > 3) return -1;
    for (const char c : value)
        if (c < '0' || c > '9') return -1;
    const int32_t p = std::stoi(value);
    return (p >= Low && p <= 100 && p % 5 == 0) ? p : -1;
}

}  // namespace

TJobSettings SettingsFromValues(const TSettingsValues& v)
{
    TJobSettings s;
    s.SourceDir = v.Source;
    s.DestDir = v.Dest;
    s.LogoPath = v.Logo;
    s.ColorKeyText = v.TransColorKey;
    s.WidthText = v.Width;
    s.HeightText = v.Height;
    s.AspectMode = v.AspectRatioOption == 0 || v.AspectRatioOption == 1 ? v.AspectRatioOption : 2;
    s.LogoCorner = InList(v.LogoRelativeTo, 3);
    s.LogoAlphaIndex = InList(v.LogoAlpha, 20);
    s.QualityIndex = InList(v.JpegImageQuality, 19);
    return s;
}

TCliOptions ParseCommandLine(int argc, const char* const* argv, const std::string& AppDir)
{
    // Split into (option, value) pairs first; --name=value and --name value both work.
    std::vector<std::pair<const TOption*, std::string>> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const TOption* o = FindOption(arg);
        if (!o) throw EBadOption("unknown option '" + arg + "'");
        if (o->Arg && !inlineValue) {
            if (i + 1 >= argc) throw EBadOption(std::string(o->Name) + " needs " + o->Arg + ": " + o->Accepts);
            value = argv[++i];
        } else if (!o->Arg && inlineValue) {
            throw EBadOption(std::string(o->Name) + " takes no value");
        }
        given.emplace_back(o, value);
    }

    TCliOptions result;
    for (const auto& [o, value] : given) {
        if (!std::strcmp(o->Name, "--settings")) result.SettingsFile = value;
        if (!std::strcmp(o->Name, "--help")) result.Help = true;
        if (!std::strcmp(o->Name, "--version")) result.Version = true;
    }
    if (result.Help || result.Version) return result;

    const std::string file =
        result.SettingsFile.empty() ? JoinPath(AppDir, "settings.ini") : result.SettingsFile;
    TSettingsLines lines = LoadSettingsLines(file);
    TJobSettings& s = result.Settings = SettingsFromValues(ReadSettingsValues(lines, AppDir));
    s.Jobs = DefaultJobs();

    for (const auto& [o, value] : given) {
        const std::string name = o->Name;
        if (name == "--source") s.SourceDir = value;
        else if (name == "--dest") s.DestDir = value;
        else if (name == "--logo") s.LogoPath = value;
        else if (name == "--key") s.ColorKeyText = value;
        else if (name == "--width") s.WidthText = value;
        else if (name == "--height") s.HeightText = value;
        else if (name == "--aspect") {
            if (value == "width") s.AspectMode = 0;
            else if (value == "height") s.AspectMode = 1;
            else if (value == "none") s.AspectMode = 2;
            else Bad(*o, value);
        } else if (name == "--aspect-index") {
            const int32_t v = AnyInteger(*o, value);
            s.AspectMode = v == 0 || v == 1 ? v : 2;
        } else if (name == "--corner") {
            static const char* const corners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
            int32_t c = -1;
            for (int32_t k = 0; k < 4; ++k)
                if (value == corners[k]) c = k;
            if (c < 0) Bad(*o, value);
            s.LogoCorner = c;
        } else if (name == "--corner-index") {
            s.LogoCorner = InList(AnyInteger(*o, value), 3);
        } else if (name == "--alpha") {
            const int32_t p = Percent(value, 0);
            if (p < 0) Bad(*o, value);
            s.LogoAlphaIndex = p / 5;
        } else if (name == "--alpha-index") {
            s.LogoAlphaIndex = InList(AnyInteger(*o, value), 20);
        } else if (name == "--quality") {
            const int32_t p = Percent(value, 5);
            if (p < 0) Bad(*o, value);
            s.QualityIndex = (100 - p) / 5;
        } else if (name == "--quality-index") {
            s.QualityIndex = InList(AnyInteger(*o, value), 19);
        } else if (name == "--jobs") {
            const int32_t jobs = AnyInteger(*o, value);
            if (jobs < 1 || jobs > MaxJobs) Bad(*o, value);
            s.Jobs = jobs;
        } else if (name == "--fast") {
            s.FastDecode = true;
        } else if (name == "--in-place") {
            s.InPlace = true;
        }
    }
    return result;
}

std::string UsageLine()
{
    return "usage: quorvia-batch [--settings FILE] [--source DIR] [--dest DIR] [--logo FILE] "
           "[--key R,G,B] [--width N] [--height N] [--aspect width|height|none] "
           "[--corner CORNER] [--alpha PERCENT] [--quality PERCENT] [--jobs N] [--fast] "
           "[--in-place] ...";
}

std::string HelpText()
{
    std::string text = UsageLine() + "\n\n";
    text +=
        "Brings every .jpg/.jpeg picture of the source folder to the target size, stamps the "
        "logo\nand writes it at the chosen quality into the destination folder.\n\nOptions:\n";
    for (const TOption& o : Options) {
        std::string left = std::string("  ") + o.Name + (o.Arg ? std::string(" ") + o.Arg : "");
        if (left.size() < 26) left.resize(26, ' ');
        else left += "  ";
        text += left + o.Accepts + "\n";
    }
    text += "\nDefaults come from the settings file (keys and their defaults):\n";
    for (const TSettingsKey& k : SettingsKeys) {
        std::string left = std::string("  \"") + k.Key + "\" = " + k.Default;
        if (left.size() < 40) left.resize(40, ' ');
        else left += "  ";
        text += left + k.Meaning + "\n";
    }
    text +=
        "\n($APP is the folder of the executable.)\n\nExit status: 0 all pictures saved, 1 some "
        "picture skipped, 2 the run stopped\n(a check, the logo or the destination failed), 64 "
        "bad option.\n";
    return text;
}
