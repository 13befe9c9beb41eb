// The options beyond the settings file's twelve lines; see MoreOptions.h.
#include "job/MoreOptions.h"

#include <algorithm>
#include <thread>

#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "job/PictureNames.h"

const std::vector<TMoreOption>& MoreOptions()
{
    static const std::vector<TMoreOption> rows = {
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
             const int32_t n = IntOrDefault(v, 0);
             s.Jobs = n > 0 ? n : PicturesAtOnceForCores();
         }},
        // Splitting the work between runs on several machines is a matter of one
        // run, never a setting to keep: these are the command line's alone.
        {nullptr, "--shard", TOptionKind::Text, "", nullptr,
         "take only the pictures of shard K of N (0 <= K < N), split by a hash of each picture's "
         "path; the shards of one N take every picture once",
         nullptr, nullptr, 0, 1, "", "K/N",
         [](const std::string& v) -> std::string {
             uint32_t k = 0, n = 0;
             return ParseShard(v, k, n) ? "" : "K/N, whole numbers with 0 <= K < N";
         },
         [](TJobSettings& s, const std::string& v) {
             s.ShardIndex = 0;
             s.ShardCount = 1;
             ParseShard(v, s.ShardIndex, s.ShardCount);
         }},
        {nullptr, "--files-from", TOptionKind::Text, "", nullptr,
         "take the pictures named in FILE (- for standard input), one path relative to the "
         "source folder a line, instead of the source folder's listing",
         nullptr, nullptr, 0, 1, "", "FILE",
         [](const std::string& v) -> std::string {
             if (v == "-" || (FileExistsAt(v) && !FolderExists(v))) return "";
             return "a readable file of picture names, or - for standard input";
         },
         [](TJobSettings& s, const std::string& v) { s.FilesFrom = v; }},
        {nullptr, "--null", TOptionKind::Check, "0", nullptr,
         "with --files-from: the names end in NUL bytes (find -print0), not line breaks", nullptr,
         nullptr, 0, 1, "", nullptr, nullptr,
         [](TJobSettings& s, const std::string& v) { s.NulSeparatedNames = v == "1"; }},
    };
    return rows;
}

int32_t PicturesAtOnceForCores()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int32_t(std::clamp(cores, 1u, 64u));
}

std::vector<std::string> ChoiceWords(const TMoreOption& Option)
{
    std::vector<std::string> words;
    if (Option.Words) SplitText('|', Option.Words, words);
    return words;
}

std::vector<std::string> ChoiceItems(const TMoreOption& Option)
{
    if (!Option.Items) return ChoiceWords(Option);
    std::vector<std::string> items;
    SplitText('|', Option.Items, items);
    return items;
}

namespace {

// A whole number in decimal digits only, or -1.
int64_t Digits(const std::string& Value)
{
    if (Value.empty() || Value.size() > 9) return -1;
    for (const char c : Value)
        if (c < '0' || c > '9') return -1;
    return std::stoll(Value);
}

}  // namespace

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

void WriteMoreValues(TSettingsLines& Lines, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size() && i < Values.size(); ++i)
        if (rows[i].Key && Values[i] != rows[i].Default)
            WriteTextSetting(Lines, rows[i].Key, Values[i]);
}

void ApplyMoreValues(TJobSettings& Settings, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool taken = i < Values.size() && MoreOptionRefuses(rows[i], Values[i]).empty();
        rows[i].Apply(Settings, taken ? Values[i] : rows[i].Default);
    }
}

std::vector<std::string> AllSettingsKeyNames()
{
    std::vector<std::string> names = SettingsKeyNames();
    for (const TMoreOption& o : MoreOptions())
        if (o.Key) names.push_back(o.Key);
    return names;
}
