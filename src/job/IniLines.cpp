// Settings lines and the settings file; see IniLines.h.
#include "job/IniLines.h"

#include <algorithm>
#include <cstdint>

#include "base/TextTools.h"
#include "io/FileSystem.h"

// Written in brackets as the first line of every saved settings file; the readers never look for
// it, so a file without it still loads.
const char* const ProgramTitle = "Quorvia v1.00b";

// ReadSettingsValues and WriteSettingsValues address these entries by index 0..9, so reordering
// the table changes which field each key feeds. A default beginning with "$APP" has that prefix
// replaced by the program folder in DefaultFor.
const TSettingsKey SettingsKeys[10] = {
    {"Source", "$APP/example/source", "source folder"},
    {"Dest", "$APP/example/dest", "destination folder"},
    {"Logo", "$APP/example/logo.bmp", "logo bitmap file; empty for no logo"},
    {"Trans Color Key", "206,231,255", "colour key \"r,g,b\"; empty for no key"},
    {"Width", "640", "target width"},
    {"Height", "480", "target height"},
    {"Aspect Ratio Option", "0", "0 from width, 1 from height, other: none"},
    {"Logo Relative To", "0", "corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right"},
    {"Logo Alpha", "10", "translucency index 0..20 (0 % .. 100 %, steps of 5 %)"},
    {"JPEG Image Quality", "3", "quality index 0..19 (100 % .. 5 %, steps of 5 %)"},
};

namespace {

// Finds the first line starting with Key + " = " (case-blind), takes its value
// and removes the line. False when no line matches.
bool TakeSetting(TSettingsLines& Lines, const std::string& Key, std::string& Value)
{
    // Matching ignores case but not spacing: for Key "Width" the pattern is "width = ", so "WIDTH
    // = 800" gives "800" while "Width=800" matches nothing.
    const std::string pattern = LowerAscii(Key + " = ");
    for (auto it = Lines.begin(); it != Lines.end(); ++it) {
        if (it->size() < pattern.size()) continue;
        if (LowerAscii(it->substr(0, pattern.size())) != pattern) continue;
        // Erasing the taken line means a repeated key is never read twice: the first occurrence
        // wins, and any later duplicates stay in Lines. The return right after the erase keeps the
        // invalidated iterator from being used.
        Value = it->substr(pattern.size());
        Lines.erase(it);
        return true;
    }
    return false;
}

std::string DefaultFor(int key, const std::string& AppDir)
{
    std::string d = SettingsKeys[key].Default;
    // Only a leading "$APP" is replaced; with AppDir "/opt/q", "$APP/example/source" becomes
    // "/opt/q/example/source".
    if (d.compare(0, 4, "$APP") == 0) d = AppDir + d.substr(4);
    return d;
}

}  // namespace

std::string ReadTextSetting(TSettingsLines& Lines, const std::string& Key,
                            const std::string& Default)
{
    std::string value;
    // A key that is present with an empty value yields the empty string, not Default.
    return TakeSetting(Lines, Key, value) ? value : Default;
}

int32_t ReadIntSetting(TSettingsLines& Lines, const std::string& Key, int32_t Default)
{
    std::string value;
    return TakeSetting(Lines, Key, value) ? IntOrDefault(value, Default) : Default;
}

void WriteTextSetting(TSettingsLines& Lines, const std::string& Key, const std::string& Value)
{
    Lines.push_back(Key + " = " + Value);
}

void WriteIntSetting(TSettingsLines& Lines, const std::string& Key, int32_t Value)
{
    Lines.push_back(Key + " = " + std::to_string(Value));
}

TSettingsLines SplitSettingsText(const std::string& Text)
{
    TSettingsLines lines;
    // Text after the first NUL is ignored; with no NUL, find gives npos and the whole text is
    // used.
    const size_t end = std::min(Text.find('\0'), Text.size());
    size_t start = 0, i = 0;
    while (i < end) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(Text.substr(start, i - start));
            // CR LF counts as one break, and a lone CR or LF as one each, so "a\r\n\r\nb" splits
            // into "a", "", "b".
            i += (c == '\r' && i + 1 < end && Text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A last line without a break is still kept, while a trailing break adds no empty line.
    if (start < end) lines.push_back(Text.substr(start, end - start));
    return lines;
}

TSettingsLineFilter::TSettingsLineFilter(const std::vector<std::string>& Keys)
{
    // With no keys, shortest_ stays SIZE_MAX and the filter starts ended, so Take returns false at
    // once.
    shortest_ = SIZE_MAX;
    for (const std::string& key : Keys) {
        keys_.push_back(TKey{LowerAscii(key + " = "), false});
        shortest_ = std::min(shortest_, keys_.back().Pattern.size());
        // Each line is buffered only up to the longest pattern plus MaxSettingsValue, which bounds
        // memory whatever the length of a line.
        longest_ = std::max(longest_, keys_.back().Pattern.size() + MaxSettingsValue);
    }
    keysLeft_ = keys_.size();
    ended_ = keysLeft_ == 0;
}

bool TSettingsLineFilter::Take(const char* Text, size_t Size)
{
    const char* p = Text;
    const char* const end = Text + Size;
    while (!ended_ && p < end) {
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n' && *q != '\0') ++q;
        if (q > p) {
            inLine_ = true;
            if (line_.size() < longest_)
                line_.append(p, std::min(size_t(q - p), longest_ - line_.size()));
        }
        // A line cut by the end of a piece stays in line_ with inLine_ set, so the next Take
        // continues it rather than starting a new line.
        if (q == end) break;
        if (inLine_) EndLine();
        if (*q == '\0') {
            ended_ = true;  // the text ends here; the line it cuts has counted
            break;
        }
        // An empty line matches no key, so the breaks that follow, the LF of a
        // CR LF among them, need no telling apart: they end nothing worth keeping.
        p = q + 1;
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
    }
    // False once every key is found or a NUL is met; the caller may then stop reading.
    return !ended_;
}

void TSettingsLineFilter::EndLine()
{
    // A line shorter than every pattern matches no key; most lines of a hostile
    // file end here.
    for (size_t k = 0; line_.size() >= shortest_ && k < keys_.size(); ++k) {
        TKey& key = keys_[k];
        // A key already found is skipped, so, as in TakeSetting, only its first line counts. Only
        // ASCII A..Z is folded to lower case, and a line is credited to one key at most.
        if (key.Found || line_.size() < key.Pattern.size()) continue;
        bool same = true;
        for (size_t i = 0; i < key.Pattern.size() && same; ++i) {
            const char c = line_[i];
            same = (c >= 'A' && c <= 'Z' ? char(c + 32) : c) == key.Pattern[i];
        }
        if (!same) continue;
        key.Found = true;
        // The kept line is cut to the pattern plus MaxSettingsValue bytes.
        kept_.push_back(line_.substr(0, key.Pattern.size() + MaxSettingsValue));
        if (--keysLeft_ == 0) ended_ = true;
        break;
    }
    line_.clear();
    inLine_ = false;
}

TSettingsLines TSettingsLineFilter::Finish()
{
    // Judges a last line that had no break after it; kept_ is moved out, so Finish is meant to be
    // called once.
    if (!ended_ && inLine_) EndLine();
    ended_ = true;
    return std::move(kept_);
}

std::vector<std::string> SettingsKeyNames()
{
    std::vector<std::string> names;
    for (const TSettingsKey& k : SettingsKeys) names.push_back(k.Key);
    return names;
}

TSettingsValues ReadSettingsValues(TSettingsLines& Lines, const std::string& AppDir)
{
    TSettingsValues v;
    v.Source = ReadTextSetting(Lines, SettingsKeys[0].Key, DefaultFor(0, AppDir));
    v.Dest = ReadTextSetting(Lines, SettingsKeys[1].Key, DefaultFor(1, AppDir));
    v.Logo = ReadTextSetting(Lines, SettingsKeys[2].Key, DefaultFor(2, AppDir));
    v.TransColorKey = ReadTextSetting(Lines, SettingsKeys[3].Key, DefaultFor(3, AppDir));
    v.Width = ReadTextSetting(Lines, SettingsKeys[4].Key, DefaultFor(4, AppDir));
    v.Height = ReadTextSetting(Lines, SettingsKeys[5].Key, DefaultFor(5, AppDir));
    v.AspectRatioOption = ReadIntSetting(Lines, SettingsKeys[6].Key, 0);
    v.LogoRelativeTo = ReadIntSetting(Lines, SettingsKeys[7].Key, 0);
    v.LogoAlpha = ReadIntSetting(Lines, SettingsKeys[8].Key, 10);
    v.JpegImageQuality = ReadIntSetting(Lines, SettingsKeys[9].Key, 3);
    return v;
}

TSettingsLines ReadSettingsFile(const std::string& Path, const std::vector<std::string>& Keys)
{
    TReadFile file(Path);
    TSettingsLineFilter filter(Keys);
    std::vector<char> piece(size_t(64) << 10);
    for (;;) {
        const size_t n = file.Read(piece.data(), piece.size());
        // A read shorter than the piece is taken as the end of the file.
        if (!filter.Take(piece.data(), n) || n < piece.size()) break;
    }
    return filter.Finish();
}

TSettingsLines LoadSettingsLines(const std::string& Path, const std::vector<std::string>& Keys)
{
    // A missing file gives no lines, so every setting falls back to its default.
    if (!FileExistsAt(Path)) return {};
    return ReadSettingsFile(Path, Keys);
}

void WriteSettingsValues(TSettingsLines& Lines, const TSettingsValues& Values)
{
    // Every line is rebuilt from Values, so lines that the reads left unconsumed, unknown keys
    // among them, are not saved.
    Lines.clear();
    Lines.push_back(std::string("[") + ProgramTitle + "]");
    Lines.push_back("");
    WriteTextSetting(Lines, SettingsKeys[0].Key, Values.Source);
    WriteTextSetting(Lines, SettingsKeys[1].Key, Values.Dest);
    WriteTextSetting(Lines, SettingsKeys[2].Key, Values.Logo);
    WriteTextSetting(Lines, SettingsKeys[3].Key, Values.TransColorKey);
    WriteTextSetting(Lines, SettingsKeys[4].Key, Values.Width);
    WriteTextSetting(Lines, SettingsKeys[5].Key, Values.Height);
    WriteIntSetting(Lines, SettingsKeys[6].Key, Values.AspectRatioOption);
    WriteIntSetting(Lines, SettingsKeys[7].Key, Values.LogoRelativeTo);
    WriteIntSetting(Lines, SettingsKeys[8].Key, Values.LogoAlpha);
    WriteIntSetting(Lines, SettingsKeys[9].Key, Values.JpegImageQuality);
}

void SaveSettingsLines(const TSettingsLines& Lines, const std::string& Path)
{
    std::string text;
    // Each line, the last included, ends in CR LF, which SplitSettingsText reads back as one break
    // per line.
    for (const std::string& line : Lines) text += line + "\r\n";
    WriteFileReplacing(Path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
