// The options beyond the settings file's twelve lines; see MoreOptions.h.
#include "job/MoreOptions.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "job/PictureNames.h"

namespace {

// How the run goes about its pictures.
std::vector<TMoreOption> RunRows()
{
    // Each row's last member turns its stored text into fields of TJobSettings; a Check row counts
    // as on only for exactly "1".
    return {
        {"Fast Decode", nullptr, TOptionKind::Check, "0",
         "Fast decode when shrinking to a quarter or less",
         "1: shrink from a decode at 1/2, 1/4 or 1/8 scale where a picture shrinks to a quarter or "
         "less: faster, the output differs slightly",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.FastDecode = v == "1"; }},
        {"Pictures At Once", nullptr, TOptionKind::Count, "0", "Pictures worked on at once:",
         "pictures worked on at once, 1..64; 0: one per processor core (the files and lines are "
         "the same for every number)",
         nullptr, nullptr, 0, 64, "One per processor core", "N", nullptr,
         [](TJobSettings& s, const std::string& v) {
             // The default "0", and any n of 0 or less, asks PicturesAtOnceForCores for one
             // picture per core, which always lies in 1..64.
             const int32_t n = IntOrDefault(v, 0);
             s.Jobs = n > 0 ? n : PicturesAtOnceForCores();
         }},
    };
}

// The logo's size and place.
std::vector<TMoreOption> LogoRows()
{
    // A Count row's range sits in its two numbers (0..100 here, 0..65500 below); MoreOptionRefuses
    // checks the value against them before Apply sees it.
    return {
        {"Logo Size", "--logo-size", TOptionKind::Count, "0", "Logo width, % of the picture's:",
         "the logo's width as a share of the picture's width, 1..100 percent, keeping its aspect "
         "ratio; 0: the logo's own size",
         nullptr, nullptr, 0, 100, "The logo's own size", "PERCENT", nullptr,
         [](TJobSettings& s, const std::string& v) { s.LogoSizePercent = IntOrDefault(v, 0); }},
        {"Logo Margin", "--logo-margin", TOptionKind::Count, "0", "Logo margin in pixels:",
         "pixels kept between the logo and the two edges of its corner (not used in the centre)",
         nullptr, nullptr, 0, 65500, "", "PIXELS", nullptr,
         [](TJobSettings& s, const std::string& v) { s.LogoMargin = IntOrDefault(v, 0); }},
        {"Logo Centered", nullptr, TOptionKind::Check, "0", "Logo in the centre of the picture",
         "1: the logo in the centre of the picture, whatever its corner; the margin is not used "
         "(--corner center)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.LogoCenter = v == "1"; }},
    };
}

// Photos as cameras write them: orientation, metadata, colours.
std::vector<TMoreOption> PhotoRows()
{
    // The Choice row below keeps two lists: its words (none|icc|all) are what is stored and
    // checked, its items are the names shown for them in the same order.
    return {
        {"Auto Orient", "--auto-orient", TOptionKind::Check, "0",
         "Turn photos upright by their EXIF orientation",
         "turn each picture upright by its EXIF orientation before the size, the aspect rule and "
         "the logo's corner apply",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.AutoOrient = v == "1"; }},
        {"Keep Metadata", "--metadata", TOptionKind::Choice, "none", "Metadata to keep:",
         "what of each picture's metadata the output keeps: none (a plain JFIF), icc (its colour "
         "profile), all (the profile, EXIF, XMP, IPTC and comments, brought up to date)",
         "none|icc|all", "None|Colour profile|All", 0, 1, "", "WHAT", nullptr,
         [](TJobSettings& s, const std::string& v) {
             // A word other than icc and all gives 0. Values refused by the Choice check are
             // swapped for the default before Apply, so only none takes that path.
             s.Metadata = v == "icc" ? 1 : v == "all" ? 2 : 0;
         }},
        {"Strip GPS", "--strip-gps", TOptionKind::Check, "0", "Leave out GPS positions",
         "with --metadata all, leave out the GPS positions of EXIF and XMP and keep the rest",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.StripGps = v == "1"; }},
        {"Convert To sRGB", "--to-srgb", TOptionKind::Check, "0",
         "Convert colours to sRGB from the photo's profile",
         "convert each picture's colours from its own colour profile (RGB, grey or CMYK) to sRGB; "
         "the output is untagged",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.ToSrgb = v == "1"; }},
    };
}

// How pictures are resized.
std::vector<TMoreOption> ResizeRows()
{
    return {
        {"Filter", "--filter", TOptionKind::Choice, "box", "Resize filter:",
         "how pictures are resized (box: box-average shrink and bilinear enlarge, as always; "
         "lanczos3: Lanczos-3 both ways, antialiased and sharper)",
         "box|lanczos3", "Box average|Lanczos-3", 0, 1, "", "FILTER", nullptr,
         [](TJobSettings& s, const std::string& v) {
             // Only lanczos3 selects Lanczos-3; box, and any other text, gives the box filter.
             s.Filter = v == "lanczos3" ? TResizeFilter::Lanczos3 : TResizeFilter::Box;
         }},
        {"Sharpen", "--sharpen", TOptionKind::Check, "0", "Sharpen pictures after shrinking",
         "a light unsharp mask on every picture that is shrunk, after the shrink (radius 0.75 px, "
         "amount 0.75, threshold 0.008 of full scale)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.Sharpen = v == "1"; }},
    };
}

// Which pictures, where they go, and how they are written.
std::vector<TMoreOption> FolderRows()
{
    return {
        {"Include Sub-Folders", "--recursive", TOptionKind::Check, "0",
         "Include the pictures of sub-folders",
         "also the pictures in sub-folders at any depth, each saved into the same folder under "
         "the destination (hidden folders and links to folders are passed over)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.Recursive = v == "1"; }},
        {"Fit Inside", nullptr, TOptionKind::Check, "0",
         "Fit inside width x height (in place of the aspect rule)",
         "1: keep the aspect ratio and fit inside the width and the height, neither side above "
         "its target, whatever the aspect rule (--aspect fit)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) {
             // When on, this only raises AspectMode to 3; when off it leaves the aspect mode
             // alone. So the settings it is applied to must already carry the mode from the
             // settings file, or the file's 0, 1 or 2 would come in over the 3.
             if (v == "1") s.AspectMode = 3;
         }},
        {"No Enlarge", "--no-enlarge", TOptionKind::Check, "0", "Never enlarge a picture",
         "a picture smaller than the target keeps its own size (it is still stamped and saved)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.NoEnlarge = v == "1"; }},
        {"Name Suffix", "--suffix", TOptionKind::Text, "", "Add to each output name:",
         "text added to each output name before its extension: IMG_1.JPG with _web is saved as "
         "img_1_web.jpg",
         nullptr, nullptr, 0, 1, "", "TEXT",
         [](const std::string& v) {
             // std::string("/\0", 2) holds both '/' and a NUL byte, so a suffix with either is
             // refused. An empty string returned means the value is accepted.
             return v.find_first_of(std::string("/\0", 2)) == std::string::npos
                        ? std::string()
                        : std::string("a text without '/'");
         },
         [](TJobSettings& s, const std::string& v) { s.NameSuffix = v; }},
        {"Skip Existing", "--skip-existing", TOptionKind::Check, "0",
         "Pass over pictures whose output is up to date",
         "pass over a picture whose output file exists and is at least as new as the picture",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.SkipExisting = v == "1"; }},
        {"Report File", "--report", TOptionKind::Text, "", "Report file (JSON Lines):",
         "write a report for scripts into this file (replaced as the run starts): one JSON line "
         "per picture and a summary; empty for none",
         nullptr, nullptr, 0, 1, "", "FILE", nullptr,
         [](TJobSettings& s, const std::string& v) { s.ReportPath = v; }},
        {"Progressive JPEG", "--progressive", TOptionKind::Check, "0", "Write progressive JPEG",
         "write progressive JPEG (the same pixels, shown in growing detail as they load, in "
         "fewer bytes)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.Progressive = v == "1"; }},
        {"Optimized JPEG", "--optimize", TOptionKind::Check, "0", "Write optimized Huffman tables",
         "write Huffman tables optimized for each picture (the same pixels in fewer bytes)",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.OptimizeCoding = v == "1"; }},
    };
}

// What a damaged or hostile file may cost.
std::vector<TMoreOption> SafetyRows()
{
    // Both rows are stored under their keys like the others; a damaged-file refusal and a memory
    // ceiling apply to every picture of the run.
    return {
        {"Strict Decode", "--strict", TOptionKind::Check, "0", "Refuse damaged pictures",
         "refuse a picture whose file is damaged (data the JPEG library had to step over, or an "
         "early end) instead of saving what could be read",
         nullptr, nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.Strict = v == "1"; }},
        {"Memory Limit", "--memory-limit", TOptionKind::Text, "", nullptr,
         "the most memory the pictures in hand and the logo may take together, as 512M or 2G "
         "(default: the smaller of 2G and half of the machine's memory)",
         nullptr, nullptr, 0, 1, "", "SIZE",
         [](const std::string& v) -> std::string {
             // The empty default is accepted and later gives MemoryLimit 0, the built-in limit.
             // Any other text must parse to at least MinMemoryLimit; text MemorySizeFromText
             // cannot read gives 0 and so is refused too.
             if (v.empty() || MemorySizeFromText(v) >= MinMemoryLimit) return "";
             return "a size of 16M or more, as 512M or 2G (K, M, G, T: powers of 1024)";
         },
         [](TJobSettings& s, const std::string& v) { s.MemoryLimit = MemorySizeFromText(v); }},
    };
}

// Splitting the work between runs on several machines is a matter of one run,
// never a setting to keep: these rows are the command line's alone.
std::vector<TMoreOption> ShardRows()
{
    // These rows have no key (nullptr first member): ReadMoreValues gives them their defaults,
    // WriteMoreValues never writes them and AllSettingsKeyNames leaves them out.
    return {
        {nullptr, "--shard", TOptionKind::Text, "", nullptr,
         "take only the pictures of shard K of N (0 <= K < N), split by a hash of each picture's "
         "path; the shards of one N take every picture once",
         nullptr, nullptr, 0, 1, "", "K/N",
         [](const std::string& v) -> std::string {
             // ParseShard runs on throwaway k and n only to test the text.
             uint32_t k = 0, n = 0;
             return ParseShard(v, k, n) ? "" : "K/N, whole numbers with 0 <= K < N";
         },
         [](TJobSettings& s, const std::string& v) {
             // A refused or empty value reaches Apply as the empty default, so the fields start
             // from shard 0 of 1, every picture, before ParseShard reads the text.
             s.ShardIndex = 0;
             s.ShardCount = 1;
             ParseShard(v, s.ShardIndex, s.ShardCount);
         }},
        {nullptr, "--files-from", TOptionKind::Text, "", nullptr,
         "take the pictures named in FILE (- for standard input), one path relative to the "
         "source folder a line, instead of the source folder's listing",
         nullptr, nullptr, 0, 1, "", "FILE",
         [](const std::string& v) -> std::string {
             // Accepts "-" or any path where something that is not a folder exists.
             if (v == "-" || (FileExistsAt(v) && !FolderExists(v))) return "";
             return "a readable file of picture names, or - for standard input";
         },
         [](TJobSettings& s, const std::string& v) { s.FilesFrom = v; }},
        {nullptr, "--null", TOptionKind::Check, "0", nullptr,
         "with --files-from: the names end in NUL bytes (find -print0), not line breaks", nullptr,
         nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.NulSeparatedNames = v == "1"; }},
    };
}

}  // namespace

// Built once, on the first call, from the groups in their order; the position of a row in this
// vector is the position of its value in every TMoreValues that DefaultMoreValues, ReadMoreValues,
// WriteMoreValues and ApplyMoreValues pass around.
const std::vector<TMoreOption>& MoreOptions()
{
    static const std::vector<TMoreOption> rows = [] {
        std::vector<TMoreOption> all;
        for (auto group :
             {RunRows, LogoRows, PhotoRows, ResizeRows, FolderRows, SafetyRows, ShardRows}) {
            std::vector<TMoreOption> more = group();
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }();
    return rows;
}

// Reads a size as a count of bytes; 0 means the text was not a size. "512M" gives 512 << 20 =
// 536870912, "1.5g" gives 1.5 * 2^30 = 1610612736, "2GiB" gives 2^31, and "100" or "100B" gives
// 100.
uint64_t MemorySizeFromText(const std::string& Text)
{
    // Digits, at most one point, then an optional unit K, M, G or T (any case),
    // optionally followed by "B" or "iB".
    size_t end = 0;
    bool point = false;
    while (end < Text.size() &&
           ((Text[end] >= '0' && Text[end] <= '9') || (Text[end] == '.' && !point))) {
        point = point || Text[end] == '.';
        ++end;
    }
    // No digits or point at the start, or more than 15 characters of numeral, or a lone ".", gives
    // 0.
    if (end == 0 || end > 15 || Text == ".") return 0;
    std::string unit = Text.substr(end);
    // Upper-cases ASCII letters of the unit, so k, kb, Kib and KIB all match as K.
    for (char& c : unit) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const char* const units[] = {"", "K", "M", "G", "T"};
    int shift = -1;
    for (int k = 0; k < 5; ++k) {
        const std::string u = units[k];
        // An empty unit or a bare "B" gives shift 0; a letter K, M, G or T, alone or followed by
        // "B" or "IB", gives 10, 20, 30 or 40.
        if (unit == u || (k > 0 && (unit == u + "B" || unit == u + "IB")) ||
            (k == 0 && unit == "B"))
            shift = 10 * k;
    }
    if (shift < 0) return 0;
    // The product is worked out in long double, so fractions such as 0.5K (512) come out exactly
    // before the cut to an integer.
    const long double value = std::stold(Text.substr(0, end)) * std::pow(2.0L, shift);
    // 1e18 bytes or more gives 0, as unreadable text does, so the value always fits in uint64_t.
    if (!(value < 1e18L)) return 0;
    // The cast drops any fraction of a byte: "0.0001K" gives 0 and "1.9" gives 1.
    return uint64_t(value);
}

int32_t PicturesAtOnceForCores()
{
    // hardware_concurrency returns 0 when the count is not known; the clamp turns that into 1 and
    // caps large machines at 64.
    const unsigned cores = std::thread::hardware_concurrency();
    return int32_t(std::clamp(cores, 1u, 64u));
}

// A row without words (Words null) gives an empty list.
std::vector<std::string> ChoiceWords(const TMoreOption& Option)
{
    std::vector<std::string> words;
    if (Option.Words) SplitText('|', Option.Words, words);
    return words;
}

std::vector<std::string> ChoiceItems(const TMoreOption& Option)
{
    // A Choice row without display names shows its words themselves.
    if (!Option.Items) return ChoiceWords(Option);
    std::vector<std::string> items;
    SplitText('|', Option.Items, items);
    return items;
}

namespace {

// A whole number in decimal digits only, or -1.
int64_t Digits(const std::string& Value)
{
    // At most nine digits and nothing else, no sign or spaces, so stoll cannot overflow; the -1
    // for anything else lies below every Least of the rows, all of which are 0.
    if (Value.empty() || Value.size() > 9) return -1;
    for (const char c : Value)
        if (c < '0' || c > '9') return -1;
    return std::stoll(Value);
}

}  // namespace

// Returns an empty string when Value is accepted, else a phrase of what would be. The row's own
// Refuses is asked only once the check for its kind has passed.
std::string MoreOptionRefuses(const TMoreOption& Option, const std::string& Value)
{
    std::string accepts;
    switch (Option.Kind) {
        case TOptionKind::Check:
            if (Value != "0" && Value != "1") accepts = "0 or 1";
            break;
        case TOptionKind::Choice: {
            const std::vector<std::string> words = ChoiceWords(Option);
            if (std::find(words.begin(), words.end(), Value) == words.end()) {
                // Joins the words as a phrase: none|icc|all gives "none, icc or all", and
                // box|lanczos3 gives "box or lanczos3".
                for (size_t k = 0; k < words.size(); ++k)
                    accepts += (k == 0 ? "" : k + 1 == words.size() ? " or " : ", ") + words[k];
            }
            break;
        }
        case TOptionKind::Count: {
            const int64_t n = Digits(Value);
            if (n < Option.Least || n > Option.Most)
                accepts = "a whole number from " + std::to_string(Option.Least) + " to " +
                          std::to_string(Option.Most);
            break;
        }
        // Any text passes on its kind; only the row's own Refuses can turn it down.
        case TOptionKind::Text:
            break;
    }
    if (accepts.empty() && Option.Refuses) accepts = Option.Refuses(Value);
    return accepts;
}

TMoreValues DefaultMoreValues()
{
    TMoreValues values;
    for (const TMoreOption& o : MoreOptions()) values.push_back(o.Default);
    return values;
}

// Keyed rows take their first matching line, which ReadTextSetting removes from Lines; a missing
// line or a value MoreOptionRefuses turns down quietly gives the row's default. The lines must
// have been loaded with these keys too (AllSettingsKeyNames), or they are not there to find.
TMoreValues ReadMoreValues(TSettingsLines& Lines)
{
    TMoreValues values;
    for (const TMoreOption& o : MoreOptions()) {
        if (!o.Key) {
            values.push_back(o.Default);
            continue;
        }
        const std::string v = ReadTextSetting(Lines, o.Key, o.Default);
        values.push_back(MoreOptionRefuses(o, v).empty() ? v : o.Default);
    }
    return values;
}

// Writes only values that differ from their defaults, so a file saved with every default has no
// lines for these options, and reading it back gives the same defaults. Stops at the shorter of
// the rows and the values.
void WriteMoreValues(TSettingsLines& Lines, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size() && i < Values.size(); ++i)
        if (rows[i].Key && Values[i] != rows[i].Default)
            WriteTextSetting(Lines, rows[i].Key, Values[i]);
}

// Every row's Apply runs, in row order, even past the end of Values: a missing or refused value is
// applied as the row's default.
void ApplyMoreValues(TJobSettings& Settings, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool taken = i < Values.size() && MoreOptionRefuses(rows[i], Values[i]).empty();
        rows[i].Apply(Settings, taken ? Values[i] : rows[i].Default);
    }
}

// The ten keys of the key table, then the keys of the keyed option rows in row order: the list of
// lines to keep when a file is read for both.
std::vector<std::string> AllSettingsKeyNames()
{
    std::vector<std::string> names = SettingsKeyNames();
    for (const TMoreOption& o : MoreOptions())
        if (o.Key) names.push_back(o.Key);
    return names;
}
