// The window's settings: first start, the key rules as the controls see them,
// and the settings file that cannot be read or written.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>
#include <map>
#include <memory>

#include "../TestUtil.h"
#include "AppTestUtil.h"
#include "app/tool.h"
#include "io/FileSystem.h"

namespace {

// The order of the keys in the settings file: SettingsFile writes one line per key in this order.
// With the title line and the blank line, this gives the twelve lines the tests expect.
const char* const Keys[] = {"Source",
                            "Dest",
                            "Logo",
                            "Trans Color Key",
                            "Width",
                            "Height",
                            "Aspect Ratio Option",
                            "Logo Relative To",
                            "Logo Alpha",
                            "JPEG Image Quality"};

// The file the window writes, from the defaults with some values replaced.
std::string SettingsFile(const std::string& AppDir,
                         const std::map<std::string, std::string>& Changed = {})
{
    // The values the window writes after a first start. The paths are built from AppDir, so they
    // follow the temporary folder: an AppDir of "/tmp/x" gives a Source of
    // "/tmp/x/example/source".
    std::map<std::string, std::string> values = {{"Source", AppDir + "/example/source"},
                                                 {"Dest", AppDir + "/example/dest"},
                                                 {"Logo", AppDir + "/example/logo.bmp"},
                                                 {"Trans Color Key", "206,231,255"},
                                                 {"Width", "640"},
                                                 {"Height", "480"},
                                                 {"Aspect Ratio Option", "0"},
                                                 {"Logo Relative To", "0"},
                                                 {"Logo Alpha", "10"},
                                                 {"JPEG Image Quality", "3"}};
    // Each entry in Changed overwrites its key's default. A key that is not in Keys lands in the
    // map but is never written, because the loop below walks Keys only.
    for (const auto& [key, value] : Changed) values[key] = value;
    // The title line and an empty line, each ending in CR LF. These are the first two of the
    // twelve lines.
    std::string text = "[Quorvia v1.00b]\r\n\r\n";
    // Each line is written as "key = value" with one blank on each side of '=', then CR LF. An
    // empty value still leaves the blank after '=', as in "Logo = ".
    for (const char* key : Keys) text += std::string(key) + " = " + values[key] + "\r\n";
    return text;
}

// Reads the whole file as raw bytes into a string, so that line breaks and non-ASCII text are
// compared byte for byte.
std::string FileText(const std::string& Path)
{
    const auto bytes = ReadBytes(Path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Settings, FirstStartShowsTheDefaultsAndClosingWritesTheTwelveLines)
{
    // A fresh temporary folder holds no settings file, so the window starts from its defaults.
    TTempDir dir;
    // Cleared first, so the display-name check below sees what the window set and not a value left
    // over from another test.
    QGuiApplication::setApplicationDisplayName("");
    {
        // The window lives only inside this block. Its destructor must run before the file is read
        // after the block.
        TForm1 f(dir.Path());
        f.show();
        EXPECT_EQ(f.windowTitle(), "Quorvia v1.00b");
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quorvia v1.00b");
        EXPECT_EQ(f.Edit1->text().toStdString(), dir / "example/source");
        EXPECT_EQ(f.Edit2->text().toStdString(), dir / "example/dest");
        EXPECT_EQ(f.Edit3->text().toStdString(), dir / "example/logo.bmp");
        EXPECT_EQ(f.Edit4->text(), "206,231,255");
        EXPECT_EQ(f.Edit5->text(), "640");
        EXPECT_EQ(f.Edit6->text(), "480");
        EXPECT_TRUE(f.RadioButton1->isChecked());
        EXPECT_EQ(f.ComboBox1->currentText(), "Top Left");
        // "50%" is item 10 of the alpha box and "85%" is item 3 of the quality box. These match
        // the stored defaults of 10 and 3.
        EXPECT_EQ(f.ComboBox2->currentText(), "50%");
        EXPECT_EQ(f.ComboBox3->currentText(), "85%");
        // Closing the window is not enough to write the file. The write happens when the object is
        // destroyed at the end of the block.
        f.close();
        EXPECT_FALSE(FileExistsAt(dir / "settings.ini"));  // written as the window goes
    }
    // After destruction, the file holds the twelve default lines and nothing else.
    EXPECT_EQ(FileText(dir / "settings.ini"), SettingsFile(dir.Path()));
}

TEST(Settings, ChangedControlsReachTheFileAtExit)
{
    TTempDir dir;
    {
        // The window is never shown here. Changing the controls and destroying the window is
        // enough for the values to be saved.
        TForm1 f(dir.Path());
        // The non-ASCII path must pass through the file intact and come back unchanged when the
        // next window reads it.
        f.Edit1->setText("/Photos/Ünïcode Summer");
        f.Edit4->setText("");
        // The blanks around the width are stored as typed, not trimmed.
        f.Edit5->setText(" 800 ");
        // The second aspect button is stored as 1; the first button is 0, as the defaults show.
        f.RadioButton2->setChecked(true);
        f.ComboBox1->setCurrentIndex(3);
        // Index -1 means no selection. It is written as "-1" and read back as no selection.
        f.ComboBox2->setCurrentIndex(-1);
        // 19 is the last of the twenty quality items.
        f.ComboBox3->setCurrentIndex(19);
    }
    // Only the seven listed keys differ from the defaults. Dest, Logo and Height keep their
    // default values.
    EXPECT_EQ(FileText(dir / "settings.ini"),
              SettingsFile(dir.Path(), {{"Source", "/Photos/Ünïcode Summer"},
                                        {"Trans Color Key", ""},
                                        {"Width", " 800 "},
                                        {"Aspect Ratio Option", "1"},
                                        {"Logo Relative To", "3"},
                                        {"Logo Alpha", "-1"},
                                        {"JPEG Image Quality", "19"}}));
    // And the next start reads them back as they were.
    TForm1 again(dir.Path());
    EXPECT_EQ(again.Edit1->text(), "/Photos/Ünïcode Summer");
    EXPECT_EQ(again.Edit5->text(), " 800 ");
    EXPECT_TRUE(again.RadioButton2->isChecked());
    EXPECT_EQ(again.ComboBox2->currentIndex(), -1);
}

// A settings file as found at start, and what the window writes back at exit.
struct TSettingsCase {
    // The label that SCOPED_TRACE reports when a case fails.
    const char* Name;
    // The exact bytes placed in settings.ini before the window is built.
    std::string File;
    std::map<std::string, std::string> Saved;  // changes against the defaults
    // Optional checks run on the controls right after loading. A nullptr skips them.
    std::function<void(TForm1&)> Check;
};

TEST(Settings, KeyRulesAsTheControlsSeeThem)
{
    // Each case is judged by what the window writes back: the defaults with Saved applied. A line
    // the window rejects therefore shows up as a default. For example, "Source=/Photos" has an
    // empty Saved, so the default Source is written back.
    const std::vector<TSettingsCase> cases = {
        {"empty file", "", {}, nullptr},
        {"title and blank lines only", "[Quorvia v1.00b]\r\n\r\n\r\n", {}, nullptr},
        {"key case is ignored, the path keeps its case",
         "SOURCE = /Photos/Summer\r\n",
         {{"Source", "/Photos/Summer"}},
         [](TForm1& f) { EXPECT_EQ(f.Edit1->text(), "/Photos/Summer"); }},
        {"no blanks beside '='", "Source=/Photos\r\n", {}, nullptr},
        {"leading blank", " Source = /Photos\r\n", {}, nullptr},
        {"empty value is not the default",
         "Logo = \r\n",
         {{"Logo", ""}},
         [](TForm1& f) { EXPECT_EQ(f.Edit3->text(), ""); }},
        {"Logo does not match the longer keys",
         "Logo Relative To = 2\r\nLogo Alpha = 5\r\n",
         {{"Logo Relative To", "2"}, {"Logo Alpha", "5"}},
         nullptr},
        {"text values go in unaltered",
         "Width = abc\r\nTrans Color Key =  1, 2 \r\n",
         {{"Width", "abc"}, {"Trans Color Key", " 1, 2 "}},
         [](TForm1& f) { EXPECT_EQ(f.Edit5->text(), "abc"); }},
        {"index past the items leaves no selection",
         "Logo Alpha = 30\r\n",
         {{"Logo Alpha", "-1"}},
         [](TForm1& f) { EXPECT_EQ(f.ComboBox2->currentIndex(), -1); }},
        {"negative index leaves no selection",
         "Logo Relative To = -1\r\n",
         {{"Logo Relative To", "-1"}},
         [](TForm1& f) { EXPECT_EQ(f.ComboBox1->currentIndex(), -1); }},
        {"other aspect values check the third button",
         "Aspect Ratio Option = 7\r\n",
         {{"Aspect Ratio Option", "2"}},
         [](TForm1& f) {
             // A stored 7 checks the third button, so the file written at exit holds 2 for it.
             EXPECT_TRUE(f.RadioButton3->isChecked());
             EXPECT_FALSE(f.RadioButton1->isChecked());
         }},
        {"aspect 1",
         "Aspect Ratio Option = 1\r\n",
         {{"Aspect Ratio Option", "1"}},
         [](TForm1& f) { EXPECT_TRUE(f.RadioButton2->isChecked()); }},
        {"unreadable integer falls back",
         "Aspect Ratio Option = x\r\n",
         {},
         [](TForm1& f) { EXPECT_TRUE(f.RadioButton1->isChecked()); }},
        {"trailing blank spoils an integer", "Aspect Ratio Option = 1 \r\n", {}, nullptr},
        {"hexadecimal index",
         "JPEG Image Quality = $A\r\n",
         {{"JPEG Image Quality", "10"}},
         [](TForm1& f) { EXPECT_EQ(f.ComboBox3->currentText(), "50%"); }},
        {"first of two lines wins", "Width = 800\r\nWidth = 1024\r\n", {{"Width", "800"}}, nullptr},
        {"lone line feeds",
         "Width = 800\nHeight = 600\n",
         {{"Width", "800"}, {"Height", "600"}},
         nullptr},
        {"lone carriage returns, no break at the end",
         "Width = 800\rHeight = 600",
         {{"Width", "800"}, {"Height", "600"}},
         nullptr},
        {"a NUL ends the text",
         std::string("Width = 800\r\n") + '\0' + "Height = 600\r\n",
         {{"Width", "800"}},
         nullptr},
        {"unknown keys are dropped", "Colour = red\r\nHeight = 1\r\n", {{"Height", "1"}}, nullptr},
    };
    // Each case gets its own folder, so no file carries over from one case to the next.
    for (const TSettingsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        // The file must exist before the window is constructed, because the window reads its
        // settings while it is being built.
        WriteText(dir / "settings.ini", c.File);
        {
            TForm1 f(dir.Path());
            if (c.Check) c.Check(f);
        }
        // The window has been destroyed here, so the file holds what it wrote at exit.
        EXPECT_EQ(FileText(dir / "settings.ini"), SettingsFile(dir.Path(), c.Saved));
    }
}

TEST(Settings, UnreadableFileLeavesTheDesignedControlsAndStillOpens)
{
    TTempDir dir;
    // A FIFO exists as a file but is no file to read, for any user, root included.
    ASSERT_EQ(mkfifo((dir / "settings.ini").c_str(), 0644), 0);
    // Cleared so that the check below can show the window left the name unset after the failed
    // load.
    QGuiApplication::setApplicationDisplayName("");
    TErrorBoxes boxes;
    {
        // The one box is raised while the window is being built, before it is shown.
        TForm1 f(dir.Path());
        EXPECT_EQ(boxes.Texts,
                  (std::vector<std::string>{"Cannot open file " + (dir / "settings.ini") + "."}));
        // The title is never set, and the controls keep their designed state: empty edit boxes,
        // "0,0,0" as the colour key, no button checked and no item selected.
        EXPECT_EQ(f.windowTitle(), "Loading...");
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "");
        for (QLineEdit* e : {f.Edit1, f.Edit2, f.Edit3, f.Edit5, f.Edit6}) EXPECT_EQ(e->text(), "");
        EXPECT_EQ(f.Edit4->text(), "0,0,0");
        for (QRadioButton* r : {f.RadioButton1, f.RadioButton2, f.RadioButton3})
            EXPECT_FALSE(r->isChecked());
        for (QComboBox* c : {f.ComboBox1, f.ComboBox2, f.ComboBox3})
            EXPECT_EQ(c->currentIndex(), -1);
        // Even after the failed load, the window can be shown and its panes still take text.
        f.show();
        f.print2("still works");
        EXPECT_EQ(PaneLines(f.Memo2), (std::vector<std::string>{"still works"}));
        f.Edit5->setText("320");
    }
    // Closing the window raised no second box.
    EXPECT_EQ(boxes.Texts.size(), 1u);
    // At exit the file is written from the controls as they are.
    EXPECT_EQ(FileText(dir / "settings.ini"),
              SettingsFile(dir.Path(), {{"Source", ""},
                                        {"Dest", ""},
                                        {"Logo", ""},
                                        {"Trans Color Key", "0,0,0"},
                                        {"Width", "320"},
                                        {"Height", ""},
                                        {"Aspect Ratio Option", "2"},
                                        {"Logo Relative To", "-1"},
                                        {"Logo Alpha", "-1"},
                                        {"JPEG Image Quality", "-1"}}));
}

// Reading a folder as the settings file raises no box. The failure only appears when the file is
// written at exit.
TEST(Settings, FileThatCannotBeCreatedShowsTheBoxAndTheProgramEnds)
{
    TTempDir dir;
    ASSERT_EQ(mkdir((dir / "settings.ini").c_str(), 0755), 0);  // a folder is no settings file
    TErrorBoxes boxes;
    // Held in a unique_ptr so that the destructor, where the write is attempted, runs at a chosen
    // moment: the reset below.
    auto form = std::make_unique<TForm1>(dir.Path());
    EXPECT_TRUE(boxes.Texts.empty());
    // 640 is the default width, so loading went on from the defaults.
    EXPECT_EQ(form->Edit5->text(), "640");
    form.reset();
    // The single box comes from destruction, when the file cannot be created.
    EXPECT_EQ(boxes.Texts,
              (std::vector<std::string>{"Cannot create file " + (dir / "settings.ini") + "."}));
}

// An installed window: the example is copied into the data folder at the first
// start, the defaults point there, and the settings file goes into the config
// folder, made when the window closes.
TEST(Settings, InstalledWindowUsesTheUsersFolders)
{
    TTempDir dir;
    CreateFolderPath(dir / "share/example/source");
    WriteText(dir / "share/example/logo.bmp", "logo");
    WriteText(dir / "share/example/source/a.jpg", "picture");
    TAppFolders folders;
    folders.SettingsDir = dir / "config/quorvia";
    folders.DefaultsDir = dir / "data/quorvia";
    folders.ShippedExample = dir / "share/example";
    // With Installed set, defaults point into DefaultsDir, the example is copied from
    // ShippedExample, and the settings file goes to SettingsDir.
    folders.Installed = true;
    {
        TForm1 f(folders);
        EXPECT_EQ(f.Edit1->text().toStdString(), dir / "data/quorvia/example/source");
        EXPECT_EQ(f.Edit3->text().toStdString(), dir / "data/quorvia/example/logo.bmp");
        // The example's contents, down to source/a.jpg, have already been copied when construction
        // ends.
        EXPECT_EQ(FileText(dir / "data/quorvia/example/source/a.jpg"), "picture");
        // The config folder does not exist yet. It is created only when the file is written at
        // exit.
        EXPECT_FALSE(FolderExists(dir / "config"));
    }
    // The expected default paths are built from DefaultsDir, just as SettingsFile builds them from
    // AppDir.
    EXPECT_EQ(FileText(dir / "config/quorvia/settings.ini"), SettingsFile(dir / "data/quorvia"));
}

TEST(Settings, ProgramFolderDefaultsToTheExecutables)
{
    TErrorBoxes boxes;  // whatever the build folder holds, no box may block the test
    // Built without a folder, so AppDir comes from the executable's location.
    TForm1 f;
    EXPECT_EQ(f.AppDir, QCoreApplication::applicationDirPath().toStdString());
    EXPECT_EQ(SettingsPath(f.AppDir), f.AppDir + "/settings.ini");
    // From the build folder, settings and defaults stay beside the executable.
    EXPECT_FALSE(f.Folders.Installed);
    EXPECT_EQ(f.Folders.SettingsDir, f.AppDir);
    EXPECT_EQ(f.Folders.DefaultsDir, f.AppDir);
    f.Folders.SettingsDir = "/nonexistent-quorvia-folder";  // keep the build folder's file as it is
}

// The "More Options" tab: its values are written only once they differ from
// their defaults, read back at the next start, and reach the run; a missing key,
// or a value the option does not take, means the default.
TEST(Settings, MoreOptionsAreWrittenOnlyWhenChangedAndReadBack)
{
    TTempDir dir;
    // MoreControls is reached by position: slot 0 is cast to a check box and slot 1 to a spin box.
    // This relies on the order of the MoreOptions rows.
    auto fast = [](TForm1& f) { return static_cast<QCheckBox*>(f.MoreControls.at(0)); };
    auto jobs = [](TForm1& f) { return static_cast<QSpinBox*>(f.MoreControls.at(1)); };
    {
        TForm1 f(dir.Path());
        // There is one slot for each MoreOptions row, whether or not that row has a control.
        ASSERT_EQ(f.MoreControls.size(), MoreOptions().size());
        for (size_t i = 0; i < MoreOptions().size(); ++i) {
            SCOPED_TRACE(MoreOptions()[i].Key ? MoreOptions()[i].Key : "");
            const QWidget* c = f.MoreControls[i];
            // A row without a Caption has a nullptr slot. Every row with a Caption has a control
            // placed inside TabSheet2.
            EXPECT_EQ(c != nullptr, MoreOptions()[i].Caption != nullptr);
            if (c) {
                EXPECT_TRUE(f.TabSheet2->isAncestorOf(c));
            }
        }
        EXPECT_FALSE(fast(f)->isChecked());
        // A spin value of 0 shows the special text, and at run time it stands for
        // PicturesAtOnceForCores().
        EXPECT_EQ(jobs(f)->value(), 0);
        EXPECT_EQ(jobs(f)->text(), "One per processor core");
        EXPECT_FALSE(f.RunSettings().FastDecode);
        EXPECT_EQ(f.RunSettings().Jobs, PicturesAtOnceForCores());
        // Changed and changed back: still the twelve lines.
        fast(f)->setChecked(true);
        // The value is back at its default, so no extra line may appear in the file.
        fast(f)->setChecked(false);
    }
    EXPECT_EQ(FileText(dir / "settings.ini"), SettingsFile(dir.Path()));
    {
        TForm1 f(dir.Path());
        fast(f)->setChecked(true);
        jobs(f)->setValue(3);
        EXPECT_TRUE(f.RunSettings().FastDecode);
        EXPECT_EQ(f.RunSettings().Jobs, 3);
    }
    // Changed rows are written after the twelve lines, in row order.
    EXPECT_EQ(FileText(dir / "settings.ini"),
              SettingsFile(dir.Path()) + "Fast Decode = 1\r\nPictures At Once = 3\r\n");
    {
        TForm1 f(dir.Path());
        EXPECT_TRUE(fast(f)->isChecked());
        EXPECT_EQ(jobs(f)->value(), 3);
        // Returning the count to 0, its default, drops its line, while Fast Decode = 1 stays.
        jobs(f)->setValue(0);
    }
    EXPECT_EQ(FileText(dir / "settings.ini"), SettingsFile(dir.Path()) + "Fast Decode = 1\r\n");

    const struct {
        const char* Lines;
        bool Fast;
        int Jobs;
    } files[] = {
        {"fast decode = 1\r\nPICTURES AT ONCE = 64\r\n", true, 64},  // keys match in any case
        {"Fast Decode = 2\r\nPictures At Once = 65\r\n", false, 0},  // not taken: defaults
        {"Fast Decode = yes\r\nPictures At Once = -1\r\n", false, 0},
        {"Fast Decode=1\r\nPictures At Once = 2 \r\n", false, 0},
    };
    // Each case rewrites the file and builds a fresh window from it. For example, 64 is taken for
    // Pictures At Once while 65, -1 and "2 " fall back to 0.
    for (const auto& c : files) {
        SCOPED_TRACE(c.Lines);
        WriteText(dir / "settings.ini", SettingsFile(dir.Path()) + c.Lines);
        TForm1 f(dir.Path());
        EXPECT_EQ(fast(f)->isChecked(), c.Fast);
        EXPECT_EQ(jobs(f)->value(), c.Jobs);
    }
}

// A value other than the row's default, set as a person would in its control;
// the value as stored.
std::string ChangeControl(const TMoreOption& Row, QWidget* Control)
{
    switch (Row.Kind) {
        case TOptionKind::Check: {
            auto* box = static_cast<QCheckBox*>(Control);
            // A fresh window shows the default, so flipping the box always gives a value other
            // than the default.
            box->setChecked(!box->isChecked());
            return box->isChecked() ? "1" : "0";
        }
        case TOptionKind::Choice: {
            auto* box = static_cast<QComboBox*>(Control);
            const std::vector<std::string> words = ChoiceWords(Row);
            // Picks the first word unless it is the default, and otherwise the second. With words
            // {"a", "b"} and a default of "a", k is 1 and "b" is stored.
            const int k = words.front() == Row.Default ? 1 : 0;
            box->setCurrentIndex(k);
            return words.at(size_t(k));
        }
        case TOptionKind::Count: {
            auto* box = static_cast<QSpinBox*>(Control);
            // Least, or Least + 1 when Least is the default. A Least of 0 with a default of "0"
            // gives 1.
            const int n = std::to_string(Row.Least) == Row.Default ? Row.Least + 1 : Row.Least;
            box->setValue(n);
            return std::to_string(n);
        }
        case TOptionKind::Text: {
            // An empty default is changed to "x", and any other default to empty text.
            const std::string text = *Row.Default ? "" : "x";
            static_cast<QLineEdit*>(Control)->setText(QString::fromStdString(text));
            return text;
        }
    }
    // Reached only when Kind matches none of the four cases, and returns the default unchanged.
    return Row.Default;
}

// Every row on the tab, whatever its kind: changed in its control, it is written
// under its key after the twelve lines, in row order, and read back.
TEST(Settings, EveryMoreOptionOnTheTabIsSavedUnderItsKey)
{
    TTempDir dir;
    std::string lines;
    TMoreValues changed;
    {
        TForm1 f(dir.Path());
        // Starts from the window's own values, so rows that are skipped below still compare equal.
        changed = f.MoreValues();
        for (size_t i = 0; i < MoreOptions().size(); ++i) {
            const TMoreOption& row = MoreOptions()[i];
            // Rows without a control or a key are left unchanged and add no line to the file.
            if (!f.MoreControls[i] || !row.Key) continue;
            changed[i] = ChangeControl(row, f.MoreControls[i]);
            // Builds the expected extra lines in the same "key = value" form with CR LF, in row
            // order.
            lines += std::string(row.Key) + " = " + changed[i] + "\r\n";
        }
        // MoreValues follows the controls at once, before anything is saved.
        EXPECT_EQ(f.MoreValues(), changed);
    }
    EXPECT_EQ(FileText(dir / "settings.ini"), SettingsFile(dir.Path()) + lines);
    TForm1 f(dir.Path());
    // A new window reads every changed value back from the file.
    EXPECT_EQ(f.MoreValues(), changed);
}

}  // namespace
