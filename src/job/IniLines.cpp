// Settings lines and the settings file; see IniLines.h.
#include "job/IniLines.h"

#include <algorithm>

#include "base/TextTools.h"
#include "io/FileSystem.h"

const char* const ProgramTitle = "Quorvia v1.00b";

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
    const std::string pattern = LowerAscii(Key + " = ");
    for (auto it = Lines.begin(); it != Lines.end(); ++it) {
        if (it->size() < pattern.size()) continue;
        if (LowerAscii(it->substr(0, pattern.size())) != pattern) continue;
        Value = it->substr(pattern.size());
        Lines.erase(it);
        return true;
    }
    return false;
}

std::string DefaultFor(int key, const std::string& AppDir)
{
    std::string d = SettingsKeys[key].Default;
    if (d.compare(0, 4, "$APP") == 0) d = AppDir + d.substr(4);
    return d;
}

}  // namespace

std::string ReadTextSetting(TSettingsLines& Lines, const std::string& Key,
                            const std::string& Default)
{
    std::string value;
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
    const size_t end = std::min(Text.find('\0'), Text.size());
    size_t start = 0, i = 0;
    while (i < end) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(Text.substr(start, i - start));
            i += (c == '\r' && i + 1 < end && Text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < end) lines.push_back(Text.substr(start, end - start));
    return lines;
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

TSettingsLines LoadSettingsLines(const std::string& Path)
{
    if (!FileExistsAt(Path)) return {};
    const TFileBytes bytes = ReadWholeFile(Path);
    return SplitSettingsText(std::string(bytes.begin(), bytes.end()));
}

void WriteSettingsValues(TSettingsLines& Lines, const TSettingsValues& Values)
{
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
    for (const std::string& line : Lines) text += line + "\r\n";
    WriteFileReplacing(Path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
