// The manual pages and the completion say what the option table says: every
// option, its values; the pages are clean for groff, the completion works in bash.
#include "cli/CliDocs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestUtil.h"
#include "base/TextTools.h"
#include "cli/CliOptions.h"
#include "io/FileSystem.h"
#include "job/IniLines.h"

namespace {

// An option name as man(7) markup writes it.
std::string Marked(const std::string& Name)
{
    std::string out;
    for (const char c : Name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string Output(const std::string& Command, const TTempDir& tmp)
{
    const std::string out = tmp / "output.txt";
    EXPECT_EQ(RunCommand(Command + " >" + out), 0) << Command;
    const std::vector<uint8_t> bytes = ReadBytes(out);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(CliDocs, EveryOptionAndKeyIsInThePages)
{
    const std::string batch = BatchManPage("9.8.7"), window = WindowManPage("9.8.7");
    for (const TOption& o : OptionTable()) {
        EXPECT_NE(batch.find("\\fB" + Marked(o.Name) + "\\fR"), std::string::npos) << o.Name;
        if (o.Short) {
            EXPECT_NE(batch.find("\\fB" + Marked(o.Short) + "\\fR"), std::string::npos);
        }
    }
    EXPECT_NE(batch.find("top\\-left, top\\-right, bottom\\-left, bottom\\-right or center"),
              std::string::npos);
    for (const TSettingsKey& k : SettingsKeys) {
        EXPECT_NE(batch.find(".B \"" + Marked(k.Key) + "\""), std::string::npos) << k.Key;
        EXPECT_NE(window.find(".B \"" + Marked(k.Key) + "\""), std::string::npos) << k.Key;
    }
    EXPECT_EQ(batch.rfind(".TH QUORVIA\\-BATCH 1 \"\" \"Quorvia 9.8.7\"", 0), 0u);
    EXPECT_EQ(window.rfind(".TH QUORVIA 1 \"\" \"Quorvia 9.8.7\"", 0), 0u);
    // No text line may start a request by accident.
    std::vector<std::string> lines;
    SplitText('\n', batch + window, lines);
    for (const std::string& line : lines)
        if (!line.empty() && line[0] == '\'') ADD_FAILURE() << line;
}

// groff, the renderer man uses, reads the pages without a single warning.
TEST(CliDocs, PagesRenderWithoutWarnings)
{
    TTempDir tmp;
    for (const std::string& page : {BatchManPage("1.0"), WindowManPage("1.0")}) {
        WriteText(tmp / "page.1", page);
        const std::string warnings =
            Output("groff -man -Tutf8 -ww -z " + (tmp / "page.1") + " 2>&1", tmp);
        EXPECT_EQ(warnings, "") << page.substr(0, 60);
        const std::string text =
            Output("groff -man -Tascii -P-cbou " + (tmp / "page.1") + " 2>&1", tmp);
        EXPECT_NE(text.find("SEE ALSO"), std::string::npos);
    }
}

// The completion script run by bash itself, as the shell calls it on Tab.
TEST(CliDocs, CompletionOffersOptionsValuesAndFolders)
{
    TTempDir tmp;
    WriteText(tmp / "completion.bash", BashCompletion());
    CreateFolderPath(tmp / "photos in");
    WriteText(tmp / "photo.jpg", "x");
    const auto complete = [&](const std::string& words, int cword) {
        return Output("cd " + tmp.Path() + " && bash -c 'source completion.bash; COMP_WORDS=(" +
                          words + "); COMP_CWORD=" + std::to_string(cword) +
                          "; _quorvia_batch; printf \"%s|\" \"${COMPREPLY[@]}\"'",
                      tmp);
    };
    const struct {
        std::string words;
        int cword;
        std::string offered;
    } cases[] = {
        {"quorvia-batch --asp", 1, "--aspect|--aspect-index|"},
        {"quorvia-batch -", 1, ""},  // filled in below: every option
        {"quorvia-batch --aspect \"\"", 2, "width|height|none|fit|"},
        {"quorvia-batch --corner = b", 3, "bottom-left|bottom-right|"},  // bash splits "--corner=b"
        {"quorvia-batch --alpha 9", 2, "90|95|"},
        {"quorvia-batch --quality 10", 2, "100|10|"},
        {"quorvia-batch --source ph", 2, "photos in|"},  // folders only
        {"quorvia-batch --logo ph", 2, "photo.jpg|photos in|"},
        {"quorvia-batch --width \"\"", 2, "|"},  // a free value: nothing offered
        {"quorvia-batch --fast --q", 2, "--quality|--quality-index|--quiet|"},
    };
    std::string every;
    for (const TOption& o : OptionTable())
        every += std::string(o.Name) + "|" + (o.Short ? std::string(o.Short) + "|" : "");
    for (const auto& c : cases) {
        std::string offered = complete(c.words, c.cword);
        if (c.words == "quorvia-batch -") {
            EXPECT_EQ(offered, every);
            continue;
        }
        // compgen lists folders and files in the order the shell reads them.
        std::vector<std::string> got, want;
        SplitText('|', offered, got);
        SplitText('|', c.offered, want);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.words;
    }
}
