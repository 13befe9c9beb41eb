// The settings lines: prefix matching, first match wins and is consumed, defaults,
// line breaks, and the twelve-line file.
#include "job/IniLines.h"

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "io/FileSystem.h"

TEST(IniLines, KeysAreFoundByPrefixAndConsumed)
{
    TSettingsLines lines = SplitSettingsText(
        "[Quorvia v1.00b]\r\n\r\nSOURCE = /Photos/In\r\nSource=/nope\r\n Dest = /nope\r\n"
        "Logo Relative To = 2\r\nLogo = \r\nWidth = abc\r\nWidth = 999\r\n"
        "Aspect Ratio Option = 1 \r\nLogo Alpha = 30\r\nJPEG Image Quality = $A");
    const TSettingsValues v = ReadSettingsValues(lines, "/app");
    EXPECT_EQ(v.Source, "/Photos/In");  // case of the value is kept
    EXPECT_EQ(v.Dest, "/app/example/dest");
    EXPECT_EQ(v.Logo, "");  // found but empty: no default
    EXPECT_EQ(v.TransColorKey, "206,231,255");
    EXPECT_EQ(v.Width, "abc");
    EXPECT_EQ(v.Height, "480");
    EXPECT_EQ(v.AspectRatioOption, 0);  // trailing blank spoils the integer
    EXPECT_EQ(v.LogoRelativeTo, 2);
    EXPECT_EQ(v.LogoAlpha, 30);
    EXPECT_EQ(v.JpegImageQuality, 10);
    // What never matched stays: title, empty line, the near-misses, the second Width.
    EXPECT_EQ(lines, (TSettingsLines{"[Quorvia v1.00b]", "", "Source=/nope", " Dest = /nope",
                                     "Width = 999"}));
}

TEST(IniLines, LineBreaksAndNul)
{
    EXPECT_EQ(SplitSettingsText("a\nb\rc\r\nd"), (TSettingsLines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitSettingsText("a\r\n\r\n"), (TSettingsLines{"a", ""}));
    EXPECT_EQ(SplitSettingsText(std::string("a\nb\0c\nd", 7)), (TSettingsLines{"a", "b"}));
    EXPECT_TRUE(SplitSettingsText("").empty());
}

TEST(IniLines, FileRoundTripWritesTwelveCrLfLines)
{
    TTempDir tmp;
    const std::string path = tmp / "settings.ini";
    TSettingsLines lines = LoadSettingsLines(path);  // missing: nothing, no error
    EXPECT_TRUE(lines.empty());
    TSettingsValues v = ReadSettingsValues(lines, "/opt/Quorvia");
    v.LogoAlpha = -1;
    WriteSettingsValues(lines, v);
    SaveSettingsLines(lines, path);
    const auto bytes = ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[Quorvia v1.00b]\r\n\r\nSource = /opt/Quorvia/example/source\r\n"
              "Dest = /opt/Quorvia/example/dest\r\nLogo = /opt/Quorvia/example/logo.bmp\r\n"
              "Trans Color Key = 206,231,255\r\nWidth = 640\r\nHeight = 480\r\n"
              "Aspect Ratio Option = 0\r\nLogo Relative To = 0\r\nLogo Alpha = -1\r\n"
              "JPEG Image Quality = 3\r\n");
    TSettingsLines again = LoadSettingsLines(path);
    EXPECT_EQ(ReadSettingsValues(again, "/elsewhere").Source, "/opt/Quorvia/example/source");
}
