// The main window driven offscreen: layout, tab order, the panes as the batch's
// observer and how they follow a run, a real batch from the Go button, and the
// error box. Runs on the worker, Stop and closing during a run are Run_test's.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <functional>
#include <map>

#include "../TestUtil.h"
#include "AppTestUtil.h"
#include "app/Preview.h"
#include "io/FileSystem.h"

namespace {

TEST(Window, ControlsSitAtTheirDesignedPlaces)
{
    TShownForm s;
    TForm1& f = s.Form;
    EXPECT_EQ(f.size(), QSize(688, 483));
    EXPECT_EQ(f.PageControl1->geometry(), QRect(0, 0, 361, 483));
    EXPECT_EQ(f.PageControl1->count(), 2);
    EXPECT_EQ(f.PageControl1->tabText(0), "Image Control");
    EXPECT_EQ(f.PageControl1->tabText(1), "More Options");
    EXPECT_EQ(f.Memo2->height(), 89);

    struct TPlace {
        QWidget* Control;
        QRect Designed;
        const char* Caption;  // nullptr: a box whose size is as designed
    };
    const TPlace places[] = {
        {f.Label11, {8, 16, 141, 13}, "Folders (JPG/JPEG files only):"},
        {f.Label1, {8, 40, 37, 13}, "Source:"},
        {f.Edit1, {56, 36, 201, 21}, nullptr},
        {f.Button1, {272, 39, 75, 17}, "Browse..."},
        {f.Label2, {8, 64, 25, 13}, "Dest:"},
        {f.Edit2, {56, 60, 201, 21}, nullptr},
        {f.Button2, {272, 63, 75, 17}, "Browse..."},
        {f.Label12, {8, 104, 65, 13}, "Target Width:"},
        {f.Edit5, {80, 100, 65, 21}, nullptr},
        {f.Label13, {40, 128, 34, 13}, "Height:"},
        {f.Edit6, {80, 124, 65, 21}, nullptr},
        {f.RadioButton1, {160, 102, 193, 17}, "Maintain Aspect Ratio from Width"},
        {f.RadioButton2, {160, 126, 193, 17}, "Maintain Aspect Ratio from Height"},
        {f.RadioButton3, {160, 150, 193, 17}, "No Aspect Ratio Maintained"},
        {f.Label3, {8, 192, 59, 13}, "Logo (BMP):"},
        {f.Edit3, {88, 188, 169, 21}, nullptr},
        {f.Button3, {272, 191, 75, 17}, "Browse..."},
        {f.Label4, {8, 216, 54, 13}, "Relative to:"},
        {f.ComboBox1, {88, 212, 169, 21}, nullptr},
        {f.Label5, {8, 256, 142, 13}, "Transparency RGB Color Key:"},
        {f.Edit4, {160, 252, 121, 21}, nullptr},
        {f.Label6,
         {16, 280, 330, 13},
         " - this is the color of the pixels in the logo which will appear transparent"},
        {f.Label7, {16, 296, 192, 13}, " - set to blank if no transparency required"},
        {f.Label8, {8, 328, 57, 13}, "Logo Alpha:"},
        {f.ComboBox2, {80, 324, 145, 21}, nullptr},
        {f.Label9, {16, 352, 224, 13}, " - the amount of translucency for the whole logo"},
        {f.Label10,
         {16, 368, 280, 13},
         " - not to be confused with the Transparency RGB Color Key"},
        {f.Label14, {8, 400, 97, 13}, "JPEG Image Quality:"},
        {f.ComboBox3, {112, 396, 145, 21}, nullptr},
        {f.Button4, {272, 392, 75, 33}, "&Go!"},
    };
    for (const TPlace& p : places) {
        SCOPED_TRACE(p.Designed.x() * 1000 + p.Designed.y());
        const QRect g = p.Control->geometry();
        EXPECT_EQ(p.Control->parentWidget(), f.TabSheet1);
        EXPECT_EQ(g.topLeft(), p.Designed.topLeft());
        if (!p.Caption) {
            EXPECT_EQ(g.size(), p.Designed.size());
            continue;
        }
        QString caption;
        if (auto* l = qobject_cast<QLabel*>(p.Control)) caption = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(p.Control)) caption = b->text();
        EXPECT_EQ(caption.toStdString(), p.Caption);
        // The whole caption shows: the control is as wide as its text needs and
        // stays inside the sheet.
        EXPECT_GE(g.width(),
                  p.Control->fontMetrics().horizontalAdvance(QString(p.Caption).remove('&')));
        if (!qobject_cast<QPushButton*>(p.Control)) {
            EXPECT_GE(g.width(), p.Control->sizeHint().width());
        }
        EXPECT_LE(g.right(), f.TabSheet1->width() - 1);
        if (qobject_cast<QAbstractButton*>(p.Control)) {
            EXPECT_EQ(g.height(), p.Designed.height());
        }
    }
    // Captions and boxes of one row do not run into each other.
    const std::pair<QWidget*, QWidget*> rows[] = {
        {f.Label1, f.Edit1},       {f.Label2, f.Edit2},     {f.Label12, f.Edit5},
        {f.Label13, f.Edit6},      {f.Label3, f.Edit3},     {f.Label4, f.ComboBox1},
        {f.Label5, f.Edit4},       {f.Label8, f.ComboBox2}, {f.Label14, f.ComboBox3},
        {f.Edit5, f.RadioButton1}, {f.Edit1, f.Button1}};
    for (const auto& [left, right] : rows) EXPECT_LT(left->geometry().right(), right->x());

    EXPECT_EQ(f.ProgressBar1->minimum(), 0);
    EXPECT_EQ(f.ProgressBar1->maximum(), 100);
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.ProgressBar1->geometry(),
              QRect(0, f.TabSheet1->height() - 16, f.TabSheet1->width(), 16));
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_TRUE(f.Memo2->isReadOnly());
    EXPECT_EQ(f.Splitter1->handleWidth(), 3);
    EXPECT_EQ(f.Splitter1->orientation(), Qt::Vertical);
}

TEST(Window, ComboBoxesHoldTheirItems)
{
    TShownForm s;
    auto items = [](const QComboBox* box) {
        std::vector<std::string> v;
        for (int i = 0; i < box->count(); ++i) v.push_back(box->itemText(i).toStdString());
        return v;
    };
    EXPECT_EQ(items(s.Form.ComboBox1),
              (std::vector<std::string>{"Top Left", "Top Right", "Bottom Left", "Bottom Right"}));
    const auto alpha = items(s.Form.ComboBox2);
    ASSERT_EQ(alpha.size(), 21u);
    EXPECT_EQ(alpha[0], "0% (solid / opaque)");
    EXPECT_EQ(alpha[10], "50%");
    EXPECT_EQ(alpha[20], "100% (invisible)");
    const auto quality = items(s.Form.ComboBox3);
    ASSERT_EQ(quality.size(), 20u);
    EXPECT_EQ(quality[0], "100% (best)");
    EXPECT_EQ(quality[3], "85%");
    EXPECT_EQ(quality[19], "5%");
    for (const QComboBox* box : {s.Form.ComboBox1, s.Form.ComboBox2, s.Form.ComboBox3})
        EXPECT_FALSE(box->isEditable());
}

TEST(Window, ResizingGrowsOnlyThePanesAndThePage)
{
    TShownForm s;
    TForm1& f = s.Form;
    const int memo1Height = f.Memo1->height();
    const int memo1Width = f.Memo1->width();
    const int sheetHeight = f.TabSheet1->height();
    f.resize(688 + 200, 483 + 100);
    QTRY_COMPARE(f.Memo1->width(), memo1Width + 200);
    EXPECT_EQ(f.PageControl1->width(), 361);
    EXPECT_EQ(f.Memo2->width(), memo1Width + 200);
    EXPECT_EQ(f.Memo2->height(), 89);
    EXPECT_EQ(f.Memo1->height(), memo1Height + 100);
    EXPECT_EQ(f.TabSheet1->height(), sheetHeight + 100);
    EXPECT_EQ(f.ProgressBar1->geometry().bottom(), f.TabSheet1->height() - 1);
    EXPECT_EQ(f.Button4->geometry(), QRect(272, 392, 75, 33));  // the rest stays put
}

TEST(Window, DraggingTheSplitterResizesBothPanes)
{
    TShownForm s;
    TForm1& f = s.Form;
    const int total = f.Memo1->height() + f.Memo2->height();
    QWidget* handle = f.Splitter1->handle(1);
    const QPoint from = handle->rect().center();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from - QPoint(0, 50), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from - QPoint(0, 50), Qt::NoButton);
    EXPECT_NEAR(f.Memo2->height(), 89 + 50, 1);  // the grip point may round by one
    EXPECT_EQ(f.Memo1->height() + f.Memo2->height(), total);
}

// Tab goes down the page, left to right within a row, the width box before the
// height box below it and then the aspect buttons beside them.
TEST(Window, TabFollowsThePage)
{
    TShownForm s;
    TForm1& f = s.Form;
    f.Edit1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.Edit1);
    const std::vector<QWidget*> expected = {
        f.Button1, f.Edit2,     f.Button2, f.Edit5,     f.Edit6,     f.RadioButton1, f.Edit3,
        f.Button3, f.ComboBox1, f.Edit4,   f.ComboBox2, f.ComboBox3, f.Button4};
    std::vector<QWidget*> visited;
    for (size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, expected);
    // Within the radio group, Tab stops at the checked button only (the group is
    // one stop); the focus chain itself holds all three in their order.
    QWidget* w = f.RadioButton1;
    EXPECT_EQ(w = w->nextInFocusChain(), f.RadioButton2);
    EXPECT_EQ(w = w->nextInFocusChain(), f.RadioButton3);
    EXPECT_EQ(w->nextInFocusChain(), f.Edit3);
}

TEST(Window, Print2LeavesThreeLines)
{
    TShownForm s;
    s.Form.print1("before");
    s.Form.print2("X");
    EXPECT_EQ(PaneLines(s.Form.Memo1),
              (std::vector<std::string>{"before", "Error - See bottom.", ""}));
    EXPECT_EQ(PaneLines(s.Form.Memo2), (std::vector<std::string>{"X"}));
}

TEST(Window, ObserverCarriesOutEachOperation)
{
    TShownForm s;
    TForm1& f = s.Form;
    f.print1("");  // an empty first line is a line too
    f.print1("a");
    f.print1("");
    EXPECT_EQ(PaneLines(f.Memo1), (std::vector<std::string>{"", "a", ""}));
    f.print2("e");
    f.ClearLog();
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(f.Memo2->toPlainText().isEmpty());
    f.SetProgressMax(7);
    f.SetProgressPosition(5);
    EXPECT_EQ(f.ProgressBar1->maximum(), 7);
    EXPECT_EQ(f.ProgressBar1->value(), 5);
    // While running, Go! is Stop and the settings cannot be changed.
    f.SetRunning(true);
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_EQ(f.Button4->text(), "&Stop");
    EXPECT_EQ(QKeySequence::mnemonic(f.Button4->text()), QKeySequence(Qt::ALT | Qt::Key_S));
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.Edit1, f.Edit5, f.Button3, f.RadioButton2, f.ComboBox3,
                                         f.MoreControls.front(), f.Preview1->KeyButton})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(f.Memo1->isEnabled());
    f.SetRunning(false);
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_EQ(f.Button4->text(), "&Go!");
    EXPECT_TRUE(f.Edit1->isEnabled());
    EXPECT_TRUE(f.MoreControls.front()->isEnabled());
    f.ShowFolders("/src", "/dst", "");
    EXPECT_EQ(f.Edit1->text(), "/src");
    EXPECT_EQ(f.Edit2->text(), "/dst");
    EXPECT_EQ(f.Edit3->text(), "");
}

// Whether the newest line of a pane and the empty line after it (every line ends
// with a break) are wholly in view, with the bar at its end. A wrapped line
// taller than the view shows its last lines.
::testing::AssertionResult NewestLineInView(const QPlainTextEdit* Pane)
{
    QTextCursor end(Pane->document());
    end.movePosition(QTextCursor::End);
    QTextCursor first = end, last;
    first.movePosition(QTextCursor::PreviousBlock);
    last = first;
    last.movePosition(QTextCursor::EndOfBlock);
    const QRect view = Pane->viewport()->rect();
    const QRect top = Pane->cursorRect(first), bottom = Pane->cursorRect(last),
                after = Pane->cursorRect(end);
    const bool taller = after.bottom() - top.top() >= view.height();
    const QScrollBar* bar = Pane->verticalScrollBar();
    if ((taller || view.contains(top)) && view.contains(bottom) && view.contains(after) &&
        bar->value() == bar->maximum())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << Pane->document()->blockCount() << " blocks: the newest line spans " << top.top()
           << ".." << bottom.bottom() << ", the line after it ends at " << after.bottom()
           << ", in a view of " << view.height() << " pixels; bar at " << bar->value() << " of "
           << bar->maximum();
}

// Counts the checks that fail and keeps the first one's story, so that a pane
// that falls behind on every line says so once.
struct TFollowChecks {
    int Failures = 0;
    std::string First;
    void Check(const QPlainTextEdit* Pane, const std::string& When)
    {
        const ::testing::AssertionResult r = NewestLineInView(Pane);
        if (!r && Failures++ == 0) First = When + ": " + r.message();
    }
};

// The panes follow a run: after every line, at small, designed and large font
// sizes, the newest line is wholly in view. Qt settles a pane's scroll range only
// as it lays lines out, and its own move to the cursor stops short of the range's
// end at some heights; so the pane heights are swept over a whole line spacing,
// which meets every remainder whatever font the machine gives, and some lines are
// long enough to wrap, whose height is known only once laid out. Resizing,
// hiding and showing the window keep the end in view too.
TEST(Window, PanesKeepTheNewestLineInView)
{
    for (const int pixels : {8, 11, 20}) {
        SCOPED_TRACE(std::to_string(pixels) + "-pixel font");
        TShownForm s;
        TForm1& f = s.Form;
        // The panes at their full height, the preview folded away: a line that
        // wraps to nearly a pane's height is another matter.
        f.Splitter2->setSizes({0, f.Splitter2->height()});
        for (QPlainTextEdit* pane : {f.Memo1, f.Memo2}) {
            QFont font = pane->font();
            font.setPixelSize(pixels);
            pane->setFont(font);
        }
        TFollowChecks checks;
        int n = 0;
        // One line as a run writes it; every 9th wraps, every 20th is an error.
        auto say = [&](const std::string& when) {
            ++n;
            const std::string name = n % 9 == 0 ? std::string(120, 'x') + ".jpg" : "p.jpg";
            if (n % 20 == 0) {
                f.print2("Problem loading image (" + name + ").");
                checks.Check(f.Memo2, when + ", error line " + std::to_string(n));
            } else {
                f.print1("Loading " + std::to_string(n) + " of 999 (" + name + ")...");
            }
            checks.Check(f.Memo1, when + ", line " + std::to_string(n));
        };
        auto settled = [&](const std::string& when) {
            QCoreApplication::processEvents();
            checks.Check(f.Memo1, when);
            checks.Check(f.Memo2, when);
        };

        for (int i = 0; i < 300; ++i) say("first lines");
        EXPECT_GT(f.Memo1->verticalScrollBar()->maximum(), 0);
        EXPECT_GT(f.Memo2->verticalScrollBar()->maximum(), 0);

        // Both panes through every height of a line spacing and a little more,
        // with lines at each.
        const QList<int> sizes = f.Splitter1->sizes();
        const int spacing = f.Memo1->fontMetrics().lineSpacing();
        for (int step = 0; step <= spacing + 2; ++step) {
            const std::string when = "pane heights moved by " + std::to_string(step);
            f.Splitter1->setSizes({sizes[0] - step, sizes[1] + step});
            settled(when);
            for (int i = 0; i < 3; ++i) say(when);
        }
        EXPECT_EQ(f.Memo2->height(), sizes[1] + spacing + 2);

        // Wider and taller, then back: long lines wrap anew.
        const int width = f.Memo1->width();
        f.resize(f.width() + 150, f.height() + 37);
        QTRY_COMPARE(f.Memo1->width(), width + 150);
        settled("window enlarged");
        say("window enlarged");
        f.resize(f.width() - 150, f.height() - 37);
        QTRY_COMPARE(f.Memo1->width(), width);
        settled("window made smaller");
        f.hide();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        settled("window shown again");
        say("window shown again");

        EXPECT_EQ(checks.Failures, 0) << checks.First;
    }
}

// A pane the reader has scrolled up stays where it is while lines arrive; once
// back at the end, by the bar or by the keys, it follows again, and so does a
// cleared pane.
TEST(Window, AScrolledUpPaneStaysUntilScrolledBackToTheEnd)
{
    TShownForm s;
    TForm1& f = s.Form;
    QPlainTextEdit* pane = f.Memo1;
    QScrollBar* bar = pane->verticalScrollBar();
    int n = 0;
    auto say = [&] { f.print1("line " + std::to_string(++n)); };
    auto topLine = [&] { return pane->cursorForPosition(QPoint(0, 0)).block().text(); };
    for (int i = 0; i < 200; ++i) say();
    ASSERT_TRUE(NewestLineInView(pane));

    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int value = bar->value();
    const QString top = topLine();
    ASSERT_LT(value, bar->maximum());
    for (int i = 0; i < 50; ++i) say();
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(topLine(), top);
    EXPECT_FALSE(NewestLineInView(pane));

    // Back to the end in the ways a reader gets there.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the bar dragged to its end",
         [&] { bar->triggerAction(QAbstractSlider::SliderToMaximum); }},
        {"the End key", [&] { QTest::keyClick(pane, Qt::Key_End); }},
        {"Page Down until it moves no more",
         [&] {
             for (int last = -1; last != bar->value();) {
                 last = bar->value();
                 QTest::keyClick(pane, Qt::Key_PageDown);
             }
         }},
    };
    for (const auto& [way, goToEnd] : ways) {
        SCOPED_TRACE(way);
        for (int i = 0; i < 3; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        say();
        ASSERT_FALSE(NewestLineInView(pane));
        goToEnd();
        for (int i = 0; i < 20; ++i) {
            say();
            EXPECT_TRUE(NewestLineInView(pane)) << "line " << n;
        }
    }

    // A new run clears the panes and follows from its first line.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    f.ClearLog();
    for (int i = 0; i < 200; ++i) say();
    EXPECT_TRUE(NewestLineInView(pane));
}

TEST(Window, ErrorBoxTextGetsAPeriod)
{
    const std::map<std::string, std::string> cases = {
        {"Cannot open file /a/settings.ini", "Cannot open file /a/settings.ini."},
        {"Done.", "Done."},
        {"Really!", "Really!"},  // '!' sorts below '.'
        {"(x)", "(x)"},          // so does ')'
        {"a/", "a/."},           // '/' sorts above
        {"", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9."},  // bytes above 127 count as above '.'
    };
    for (const auto& [message, text] : cases) EXPECT_EQ(ErrorBoxText(message), text) << message;
}

// A source folder with one picture and one file that only looks like one.
struct TBatchFolders {
    TTempDir Dir;
    TBatchFolders()
    {
        CreateFolderPath(Dir / "in");
        WriteTestJpeg(Dir / "in/Photo.JPG", 64, 48);
        WriteText(Dir / "in/broken.jpg", "not a picture");
        WriteText(Dir / "in/notes.txt", "not counted");
    }
};

void FillBatchControls(TForm1& f, const TBatchFolders& b)
{
    f.Edit1->setText(QString::fromStdString(b.Dir / "in") + "//");
    f.Edit2->setText(QString::fromStdString(b.Dir / "out/sub"));
    f.Edit3->setText("  ");
    f.Edit5->setText("32");
    f.Edit6->setText("999");
    f.RadioButton1->setChecked(true);
    f.ComboBox3->setCurrentIndex(3);
}

TEST(Window, GoRunsTheBatchAndReportsInThePanes)
{
    TShownForm s;
    TForm1& f = s.Form;
    TBatchFolders b;
    FillBatchControls(f, b);

    std::vector<int> positions;
    std::vector<QString> captions;
    TQuestionBoxes keepRunning(false);
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        positions.push_back(v);
        captions.push_back(f.Button4->text());
        EXPECT_TRUE(f.Running());
        if (v == 1) f.close();  // asked to close mid-run, and answered No: the run goes on
    });
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    EXPECT_TRUE(f.Running());  // the click returns at once; the run is on its worker
    ASSERT_TRUE(RunEnds(f));
    EXPECT_EQ(keepRunning.Texts,
              (std::vector<std::string>{"A batch is running. Stop it and close the window?"}));

    const auto lines = PaneLines(f.Memo1);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Checking for user errors.");
    EXPECT_EQ(lines[1], "Checking logo.");
    EXPECT_EQ(lines[2], "Checking files.");
    EXPECT_EQ(lines[3], "Starting batch job (2 images found).");
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("...image aquired."));
    EXPECT_TRUE(has("...shrink complete."));
    EXPECT_TRUE(has("...JPEG Saved."));
    EXPECT_TRUE(has("Skipped."));
    EXPECT_TRUE(has("Error - See bottom."));
    EXPECT_FALSE(has("...added logo."));
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"", "Finished without premature failure.", "",
                                              "BATCH ATTEMPT COMPLETE.", ""}));
    EXPECT_EQ(PaneLines(f.Memo2),
              (std::vector<std::string>{"Problem loading image (broken.jpg)."}));

    EXPECT_EQ(f.ProgressBar1->maximum(), 2);
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(captions, (std::vector<QString>{"&Stop", "&Stop", "&Go!"}));
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.SummaryPanel->isVisible());
    EXPECT_TRUE(f.SummaryLabel->text().startsWith("Saved 1, skipped 1, in "))
        << f.SummaryLabel->text().toStdString();

    // The cleaned folder texts are shown; the output is named in lower case.
    EXPECT_EQ(f.Edit1->text().toStdString(), b.Dir / "in");
    EXPECT_EQ(f.Edit3->text(), "");
    EXPECT_EQ(JpegSize(b.Dir / "out/sub/photo.jpg"), std::make_pair(32, 24));
}

TEST(Window, AltGStartsABatchAndAFailedCheckEnablesGoAgain)
{
    TShownForm s;
    TForm1& f = s.Form;
    TBatchFolders b;
    FillBatchControls(f, b);
    f.Edit5->setText("0");
    f.Edit1->setFocus();
    QTest::keyClick(&f, Qt::Key_G, Qt::AltModifier);
    // The shortcut clicks the button a moment later; the run then ends at its check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Memo2->toPlainText().isEmpty(); }, 60000));
    ASSERT_TRUE(RunEnds(f));
    EXPECT_EQ(PaneLines(f.Memo2), (std::vector<std::string>{"ERROR - Bad Width."}));
    EXPECT_EQ(QApplication::focusWidget(), f.Edit5);  // the box the check is about
    EXPECT_EQ(PaneLines(f.Memo1).back(), "");
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_FALSE(FileExistsAt(b.Dir / "out/sub/photo.jpg"));
}

TEST(Window, AnErrorEscapingTheRunShowsTheBoxAndTheWindowGoesOn)
{
    TShownForm s;
    TForm1& f = s.Form;
    TBatchFolders b;
    FillBatchControls(f, b);
    f.Edit2->setText(" // ");
    TErrorBoxes boxes;
    ASSERT_TRUE(RunToTheEnd(f));
    EXPECT_EQ(boxes.Texts, (std::vector<std::string>{"Unable to create directory."}));
    EXPECT_EQ(PaneLines(f.Memo1).back(), "");
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_FALSE(f.Running());
    // The window still works: a second run goes through.
    f.Edit2->setText(QString::fromStdString(b.Dir / "out"));
    ASSERT_TRUE(RunToTheEnd(f));
    EXPECT_EQ(boxes.Texts.size(), 1u);
    EXPECT_TRUE(FileExistsAt(b.Dir / "out/photo.jpg"));
}

// A destination that is the source folder: before any picture the window asks
// whether to replace the originals. No stops the run at the checks with nothing
// written; Yes runs it in place, where "Photo.JPG" is saved as "photo.jpg" beside
// it and stays.
TEST(Window, AsksBeforeReplacingTheOriginals)
{
    TShownForm s;
    TForm1& f = s.Form;
    TTempDir d;
    const std::string in = d / "in";
    CreateFolderPath(in);
    WriteTestJpeg(in + "/a.jpg", 64, 48);
    WriteTestJpeg(in + "/Photo.JPG", 64, 48);
    const std::vector<uint8_t> a = ReadBytes(in + "/a.jpg"), photo = ReadBytes(in + "/Photo.JPG");
    f.Edit1->setText(QString::fromStdString(in));
    f.Edit2->setText(QString::fromStdString(in + "/"));
    f.Edit3->setText("");
    f.Edit5->setText("32");
    f.RadioButton1->setChecked(true);
    f.ComboBox3->setCurrentIndex(3);
    const std::vector<std::string> question = {
        "Replace the original pictures in the source folder?"};
    {
        TQuestionBoxes no(false);
        ASSERT_TRUE(RunToTheEnd(f));
        EXPECT_EQ(no.Texts, question);
    }
    EXPECT_EQ(PaneLines(f.Memo2),
              (std::vector<std::string>{
                  "ERROR - Saving would replace a source picture (a.jpg).",
                  "...Tip: Choose another destination folder, or pass --in-place to replace the "
                  "original pictures on purpose."}));
    EXPECT_EQ(ReadBytes(in + "/a.jpg"), a);
    EXPECT_FALSE(FileExistsAt(in + "/photo.jpg"));
    EXPECT_TRUE(f.Button4->isEnabled());
    {
        TQuestionBoxes yes(true);
        ASSERT_TRUE(RunToTheEnd(f));
        EXPECT_EQ(yes.Texts, question);
    }
    EXPECT_TRUE(f.Memo2->toPlainText().isEmpty());
    const auto lines = PaneLines(f.Memo1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Finished without premature failure."),
              lines.end());
    EXPECT_EQ(JpegSize(in + "/a.jpg"), std::make_pair(32, 24));
    EXPECT_EQ(JpegSize(in + "/photo.jpg"), std::make_pair(32, 24));
    EXPECT_EQ(ReadBytes(in + "/Photo.JPG"), photo);
}

// The window on a 1280 x 900 screen, at twice the scale, at 144 dots per inch
// and with a 16-pixel default font: it fits the screen it opens on, placed on
// it, the panes in full and the page scrolling where it cannot be shown whole.
// Each case needs its own application, so each runs in a process of its own
// (this program again, running FitChild only).
TEST(Window, FitsTheScreenItOpensOn)
{
    TTempDir d;
    const std::string config = d / "screen.json";
    WriteText(config, R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1280, "height": 900,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const std::pair<const char*, const char*> cases[] = {
        {"QT_SCALE_FACTOR", "2"},
        {"QT_FONT_DPI", "144"},
        {"QUORVIA_TEST_FONT_PIXELS", "16"},
        {"QT_SCALE_FACTOR", "1"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
        env.insert(name, value);
        env.insert("QUORVIA_FIT_CHILD", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=FitChild.*", "--gtest_brief=1"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("1 test")) << output.toStdString();
    }
}

TEST(FitChild, TheWindowFitsItsScreen)
{
    if (!qEnvironmentVariableIsSet("QUORVIA_FIT_CHILD"))
        GTEST_SKIP() << "run by FitsTheScreenItOpensOn";
    if (qEnvironmentVariableIsSet("QUORVIA_TEST_FONT_PIXELS")) {
        QFont font = QApplication::font();
        font.setPixelSize(qEnvironmentVariableIntValue("QUORVIA_TEST_FONT_PIXELS"));
        QApplication::setFont(font);
    }
    TShownForm s;
    TForm1& f = s.Form;
    const QRect room = f.screen()->availableGeometry();
    const double scale = qEnvironmentVariableIntValue("QT_SCALE_FACTOR");
    if (scale > 1) {
        EXPECT_EQ(room.width(), 640);  // the screen as the window sees it
    }
    // On the screen, with room for a frame of up to 8-pixel sides and a 32-pixel
    // caption.
    const QRect at = f.frameGeometry();
    EXPECT_TRUE(room.contains(at))
        << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    EXPECT_LE(at.x() + f.width() + 16, room.right() + 1);
    EXPECT_LE(at.y() + f.height() + 40, room.bottom() + 1);
    // As designed where that fits.
    if (room.width() >= 688 + 16) {
        EXPECT_EQ(f.width(), 688);
    }
    if (room.width() >= 194 + 688 + 16 && room.height() >= 103 + 483 + 40) {
        EXPECT_EQ(f.size(), QSize(688, 483));
        EXPECT_EQ(f.pos(), QPoint(194, 103));
    }
    // The panes are whole, beside the page; the page scrolls what it cannot show.
    EXPECT_EQ(f.Memo2->height(), 89);
    EXPECT_GT(f.Memo1->height(), 0);
    EXPECT_LE(f.Panel2->geometry().right(), f.width() - 1);
    EXPECT_LE(f.Panel2->geometry().bottom(), f.height() - 1);
    EXPECT_EQ(f.ScrollBox1->verticalScrollBar()->maximum() > 0, f.ScrollBox1->height() < 455);
    // The last control of the page can be scrolled into view.
    f.ScrollBox1->ensureWidgetVisible(f.Button4);
    const QRect go(f.Button4->mapTo(f.ScrollBox1->viewport(), QPoint(0, 0)), f.Button4->size());
    EXPECT_TRUE(f.ScrollBox1->viewport()->rect().contains(go));
}

}  // namespace

int main(int argc, char** argv)
{
    // The test list is read at build time too, where no display is set.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TForm1::ErrorBox = TErrorBoxes::UnexpectedErrorBox;
    TForm1::QuestionBox = TQuestionBoxes::UnexpectedQuestionBox;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
