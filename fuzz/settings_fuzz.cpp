// Arbitrary text as a settings file: split into lines, read every key with its
// defaults, and write the twelve lines back. Nothing may crash or read out of range.
// The same text read the way a file is, in pieces whose size the text picks, must
// give the same values.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSeeds.h"
#include "base/TextTools.h"
#include "job/IniLines.h"

namespace {

void WriteSettingsSeeds(const std::string& dir)
{
    const std::string seeds[] = {
        "[Quorvia v1.00b]\r\n\r\nSource = /photos\r\nDest = /out\r\nLogo = \r\n"
        "Trans Color Key = 206,231,255\r\nWidth = 640\r\nHeight = 480\r\n"
        "Aspect Ratio Option = 0\r\nLogo Relative To = 3\r\nLogo Alpha = 10\r\n"
        "JPEG Image Quality = $A\r\n",
        "SOURCE = x\nwidth = -0x7fffffff\rLogo Alpha = 99999999999\n",
        std::string("Logo = a\0b\n", 11),
    };
    int i = 0;
    for (const std::string& s : seeds)
        fuzzseeds::Write(dir, "settings" + std::to_string(i++),
                         std::vector<uint8_t>(s.begin(), s.end()));
}

}  // namespace

QUORVIA_SEEDS(WriteSettingsSeeds(dir))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TSettingsLines lines = SplitSettingsText(text);
    const TSettingsValues values = ReadSettingsValues(lines, "/app");
    for (const std::string& line : lines) (void)IntOrDefault(line, 0);

    if (size < MaxSettingsValue) {
        TSettingsLineFilter filter(SettingsKeyNames());
        const size_t piece = size == 0 ? 1 : size_t(data[0] % 17) + 1;
        for (size_t at = 0; at < size; at += piece)
            if (!filter.Take(text.data() + at, std::min(piece, size - at))) break;
        TSettingsLines kept = filter.Finish();
        const TSettingsValues read = ReadSettingsValues(kept, "/app");
        if (!kept.empty() || read.Source != values.Source || read.Dest != values.Dest ||
            read.Logo != values.Logo || read.TransColorKey != values.TransColorKey ||
            read.Width != values.Width || read.Height != values.Height ||
            read.AspectRatioOption != values.AspectRatioOption ||
            read.LogoRelativeTo != values.LogoRelativeTo || read.LogoAlpha != values.LogoAlpha ||
            read.JpegImageQuality != values.JpegImageQuality)
            std::abort();
    }

    WriteSettingsValues(lines, values);
    if (lines.size() != 12) std::abort();
    return 0;
}
