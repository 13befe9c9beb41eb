// The settings lines: prefix matching, first match wins and is consumed, defaults,
// line breaks, the twelve-line file, and the file read a piece at a time for the
// keys' lines only.
#include "job/IniLines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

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

// ---- the file read a piece at a time ----

namespace {

// The values the whole text split into lines gives, and those the filter gives
// when the same text comes in pieces of Piece bytes.
TSettingsValues WholeTextValues(const std::string& text)
{
    TSettingsLines lines = SplitSettingsText(text);
    return ReadSettingsValues(lines, "/app");
}

TSettingsLines FilteredLines(const std::string& text, size_t piece)
{
    TSettingsLineFilter filter(SettingsKeyNames());
    for (size_t at = 0; at < text.size(); at += piece)
        if (!filter.Take(text.data() + at, std::min(piece, text.size() - at))) break;
    return filter.Finish();
}

void ExpectSameValues(const TSettingsValues& a, const TSettingsValues& b)
{
    EXPECT_EQ(a.Source, b.Source);
    EXPECT_EQ(a.Dest, b.Dest);
    EXPECT_EQ(a.Logo, b.Logo);
    EXPECT_EQ(a.TransColorKey, b.TransColorKey);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.AspectRatioOption, b.AspectRatioOption);
    EXPECT_EQ(a.LogoRelativeTo, b.LogoRelativeTo);
    EXPECT_EQ(a.LogoAlpha, b.LogoAlpha);
    EXPECT_EQ(a.JpegImageQuality, b.JpegImageQuality);
}

struct TRestoreFileCalls {
    ~TRestoreFileCalls() { FileCalls() = SystemFileCalls(); }
};

}  // namespace

TEST(IniLines, PiecesGiveTheValuesOfTheWholeText)
{
    using namespace std::string_literals;
    const std::string texts[] = {
        "[Quorvia v1.00b]\r\n\r\nSOURCE = /Photos/In\r\nSource=/nope\r\n Dest = /nope\r\n"
        "Logo Relative To = 2\r\nLogo = \r\nWidth = abc\r\nWidth = 999\r\n"
        "Aspect Ratio Option = 1 \r\nLogo Alpha = 30\r\nJPEG Image Quality = $A",
        // Lone CR and lone LF; CR CR LF is two breaks; the last line has no break.
        "Source = a\rDest = b\nLogo = c\r\r\nWidth = 7\n\n\rHeight = 9",
        // A NUL ends the text: the line it cuts still counts, nothing after it.
        "Source = a\nDest = b\0Logo = c\nWidth = 1\n"s,
        "Trans Color Key = 1,2,3\0\nWidth = 1"s,
        // Every key, twice: the first of each wins.
        "Width = 1\nHeight = 2\nSource = s\nDest = d\nLogo = l\nTrans Color Key = k\n"
        "Aspect Ratio Option = 1\nLogo Relative To = 2\nLogo Alpha = 3\nJPEG Image Quality = 4\n"
        "Width = 10\nHeight = 20\nSource = S\n",
        "\r\n\r\n\r\n",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const TSettingsValues whole = WholeTextValues(text);
        // Every piece size cuts the text at every place, CR LF pairs included.
        for (size_t piece = 1; piece <= text.size() + 1; ++piece) {
            SCOPED_TRACE(piece);
            TSettingsLines lines = FilteredLines(text, piece);
            ExpectSameValues(ReadSettingsValues(lines, "/app"), whole);
            EXPECT_TRUE(lines.empty());  // every kept line was some key's
        }
    }
    // Only each key's first line is kept, in the order of the text.
    EXPECT_EQ(
        FilteredLines(texts[0], 5),
        (TSettingsLines{"SOURCE = /Photos/In", "Logo Relative To = 2", "Logo = ", "Width = abc",
                        "Aspect Ratio Option = 1 ", "Logo Alpha = 30", "JPEG Image Quality = $A"}));
    // Keys the table does not know are kept when asked for.
    TSettingsLineFilter more({"Width", "Resample Filter"});
    const std::string other = "Other = 1\nresample filter = lanczos\nWidth = 5\n";
    more.Take(other.data(), other.size());
    EXPECT_EQ(more.Finish(), (TSettingsLines{"resample filter = lanczos", "Width = 5"}));
}

TEST(IniLines, LongLinesAreCutOrPassedOver)
{
    TTempDir tmp;
    const std::string path = tmp / "settings.ini";
    const std::string longValue(MaxSettingsValue + 70000, 'v');
    const std::string fullValue = std::string(MaxSettingsValue - 1, 'w') + "z";
    // A line of 1 MiB that is no key's, one key's value beyond the limit, one
    // exactly at it, and a short one after them.
    WriteText(path, std::string(1 << 20, 'x') + "\r\nSource = " + longValue +
                        "\r\nDest = " + fullValue + "\nLogo = short");
    TSettingsLines lines = ReadSettingsFile(path);
    const TSettingsValues v = ReadSettingsValues(lines, "/app");
    EXPECT_EQ(v.Source, longValue.substr(0, MaxSettingsValue));
    EXPECT_EQ(v.Dest, fullValue);
    EXPECT_EQ(v.Logo, "short");
    EXPECT_EQ(v.Width, "640");
}

TEST(IniLines, ReadingEndsOnceEveryKeyHasItsLine)
{
    TTempDir tmp;
    const std::string path = tmp / "settings.ini";
    TSettingsLines twelve;
    TSettingsValues values = WholeTextValues("");
    values.Width = "1234";
    WriteSettingsValues(twelve, values);
    SaveSettingsLines(twelve, path);
    // 4 MiB of lines after the twelve, which no read needs.
    const std::vector<uint8_t> saved = ReadBytes(path);
    std::string text(saved.begin(), saved.end());
    text += std::string(size_t(4) << 20, '\n');
    WriteText(path, text);

    TRestoreFileCalls restore;
    static size_t bytesRead;
    bytesRead = 0;
    FileCalls().Read = [](int fd, void* buffer, size_t count) {
        const ssize_t n = SystemFileCalls().Read(fd, buffer, count);
        if (n > 0) bytesRead += size_t(n);
        return n;
    };
    TSettingsLines lines = LoadSettingsLines(path);
    EXPECT_EQ(ReadSettingsValues(lines, "/app").Width, "1234");
    EXPECT_LE(bytesRead, size_t(64) << 10);
}

TEST(IniLines, FilesThatCannotBeRead)
{
    TTempDir tmp;
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0755), 0);
    for (const std::string name : {"missing", "folder", "fifo"}) {
        try {
            ReadSettingsFile(tmp / name);
            ADD_FAILURE() << name << " was read";
        } catch (const EFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + (tmp / name));
        }
    }
    // Loading takes a missing file and a folder for no file; what exists but
    // cannot be read is an error.
    EXPECT_TRUE(LoadSettingsLines(tmp / "missing").empty());
    EXPECT_TRUE(LoadSettingsLines(tmp / "folder").empty());
    EXPECT_THROW(LoadSettingsLines(tmp / "fifo"), EFileError);
}
