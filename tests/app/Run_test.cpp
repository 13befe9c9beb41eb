// The window's run on its worker thread, against quorvia-batch on the same
// folders: the panes hold exactly the engine's lines and the files are the same;
// Stop ends the run as Ctrl-C ends quorvia-batch; closing the window during a run
// asks, stops and goes once the pictures in hand are written; a question the run
// waits on never holds up a stop; a failed check puts the focus on its box.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "../TestUtil.h"
#include "AppTestUtil.h"
#include "app/RunRelay.h"
#include "io/FileSystem.h"

namespace {

const std::string Batch = std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch";

// Every name in a folder, hidden ones too, sorted.
std::vector<std::string> AllNames(const std::string& Folder)
{
    std::vector<std::string> names;
    if (!FolderExists(Folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The first Count names of a listing, sorted.
std::vector<std::string> FirstOf(const std::vector<std::string>& Listing, size_t Count)
{
    std::vector<std::string> names(Listing.begin(), Listing.begin() + long(Count));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = Text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(Text.substr(start, nl - start));
    return lines;
}

std::string FileText(const std::string& Path)
{
    const auto bytes = ReadBytes(Path);
    return std::string(bytes.begin(), bytes.end());
}

// quorvia-batch's options for the window's controls as Fill sets them.
std::vector<std::string> BatchArgs(const std::string& Dir, const std::string& Source,
                                   const std::string& Dest)
{
    // An empty settings file: every value not given here is the default.
    WriteText(Dir + "/empty.ini", "");
    return {"--settings",      Dir + "/empty.ini",
            "--logo",          "",
            "--source",        Source,
            "--dest",          Dest,
            "--width",         "32",
            "--aspect",        "width",
            "--quality-index", "3",
            "--jobs",          "1"};
}

void Fill(TForm1& f, const std::string& Source, const std::string& Dest)
{
    f.Edit1->setText(QString::fromStdString(Source));
    f.Edit2->setText(QString::fromStdString(Dest));
    f.Edit3->setText("");
    f.Edit5->setText("32");
    f.RadioButton1->setChecked(true);
    f.ComboBox3->setCurrentIndex(3);
    // One picture after another, as the command line is run here.
    static_cast<QSpinBox*>(f.MoreControls[1])->setValue(1);
}

// What quorvia-batch printed and left.
struct TBatchRun {
    std::string Out, Err;
    int Status = -1;
};

// Runs quorvia-batch to its end.
TBatchRun RunToEnd(const std::vector<std::string>& Args, const std::string& Scratch)
{
    std::string command = "'" + Batch + "'";
    for (const std::string& a : Args) command += " '" + a + "'";
    command += " >'" + Scratch + "/out.txt' 2>'" + Scratch + "/err.txt'";
    TBatchRun run;
    run.Status = RunCommand(command);
    run.Out = FileText(Scratch + "/out.txt");
    run.Err = FileText(Scratch + "/err.txt");
    return run;
}

// Runs quorvia-batch with its standard output on a small pipe and sends it
// Ctrl-C once it has saved its first picture. The pipe holds the run back, so
// it cannot have ended by then however fast the machine.
TBatchRun RunStoppedByCtrlC(const std::vector<std::string>& Args, const std::string& Scratch)
{
    TBatchRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::vector<char*> argv{const_cast<char*>(Batch.c_str())};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string errors = Scratch + "/stopped-err.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, Batch.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        return run;
    }
    bool signalled = false;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        run.Out.append(chunk, size_t(n));
        if (!signalled && run.Out.find("...JPEG Saved.\n") != std::string::npos) {
            kill(pid, SIGINT);
            signalled = true;
        }
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
    run.Err = FileText(errors);
    return run;
}

// The lines of a run stopped after its first Pictures pictures, from the lines
// of the whole run: its lines up to the end of that picture, then the closing
// lines without "Finished without premature failure.".
std::vector<std::string> StoppedAfter(const std::vector<std::string>& Whole, size_t Pictures)
{
    std::vector<std::string> lines;
    size_t loaded = 0;
    for (const std::string& line : Whole) {
        if (line.rfind("Loading ", 0) == 0 && ++loaded > Pictures) break;
        if (line == "Finished without premature failure.") break;
        lines.push_back(line);
    }
    // The whole run ends its last picture with an empty line, then "", the
    // finished line; a stopped run's closing follows the picture's empty line.
    if (loaded <= Pictures && !lines.empty() && lines.back().empty()) lines.pop_back();
    lines.insert(lines.end(), {"", "BATCH ATTEMPT COMPLETE.", ""});
    return lines;
}

size_t CountLoaded(const std::vector<std::string>& Lines)
{
    return size_t(std::count_if(Lines.begin(), Lines.end(),
                                [](const std::string& l) { return l.rfind("Loading ", 0) == 0; }));
}

size_t CountSaved(const std::vector<std::string>& Lines)
{
    return size_t(std::count(Lines.begin(), Lines.end(), "...JPEG Saved."));
}

// The lines of a run stopped after Saved pictures: a stop that catches the next
// picture in its decode drops it, and only its "Loading" line is left of it.
std::vector<std::string> StoppedLines(const std::vector<std::string>& Whole, size_t Saved,
                                      bool Dropped)
{
    std::vector<std::string> lines = StoppedAfter(Whole, Saved);
    if (!Dropped) return lines;
    size_t loaded = 0;
    for (const std::string& line : Whole)
        if (line.rfind("Loading ", 0) == 0 && ++loaded == Saved + 1) {
            lines.insert(lines.end() - 3, line);
            break;
        }
    return lines;
}

// The window's run and quorvia-batch's on the same folder: the panes hold the
// lines of standard output and standard error, and the files are the same.
TEST(Run, OnTheWorkerThePanesHoldTheEnginesLines)
{
    TShownForm s;
    TForm1& f = s.Form;
    TTempDir d;
    const std::string in = d / "in";
    CreateFolderPath(in);
    for (int i = 0; i < 6; ++i)
        WritePhotoJpeg(in + "/p" + std::to_string(i) + ".jpg", 64 + i, 48, i);
    WriteText(in + "/broken.jpg", "not a picture");
    Fill(f, in, d / "window");

    QTest::mouseClick(f.Button4, Qt::LeftButton);
    // The click has returned while the run goes on: it is not on this thread.
    EXPECT_TRUE(f.Running());
    ASSERT_TRUE(RunEnds(f));
    const TBatchRun cli = RunToEnd(BatchArgs(d.Path(), in, d / "cli"), d.Path());
    EXPECT_EQ(cli.Status, 1);

    EXPECT_EQ(PaneLines(f.Memo1), Lines(cli.Out));
    EXPECT_EQ(PaneLines(f.Memo2), Lines(cli.Err));
    EXPECT_EQ(PaneLines(f.Memo2),
              (std::vector<std::string>{"Problem loading image (broken.jpg)."}));
    const std::vector<std::string> names = AllNames(d / "cli");
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(AllNames(d / "window"), names);
    for (const std::string& name : names)
        EXPECT_EQ(ReadBytes(d / "window/" + name), ReadBytes(d / "cli/" + name)) << name;
    EXPECT_TRUE(f.SummaryLabel->text().startsWith("Saved 6, skipped 1, in "));
}

// Long names, so that quorvia-batch's lines fill its pipe a few pictures in, and
// more pictures than the window lets a run report ahead of it.
struct TManyPictures {
    TTempDir Dir;
    std::string In = Dir / "in";
    std::vector<std::string> Names;
    TManyPictures()
    {
        CreateFolderPath(In);
        const std::string filler(180, 'x');
        const size_t count = 50;
        static_assert(TRunRelay::Backlog / 7 + 8 < count, "a run could report every picture ahead");
        for (size_t i = 0; i < count; ++i) {
            Names.push_back("p" + std::to_string(100 + i) + "-" + filler + ".jpg");
            WritePhotoJpeg(In + "/" + Names.back(), 48, 32, unsigned(i));
        }
        Names = ListFolder(In);
    }
};

// Stop once the first picture is saved: the run ends after the pictures
// in hand with the closing lines of quorvia-batch stopped by Ctrl-C, and the
// files written are exactly the pictures reported, byte for byte those of a
// whole run.
TEST(Run, StopEndsTheRunAsCtrlCDoes)
{
    TShownForm s;
    TForm1& f = s.Form;
    TManyPictures p;
    Fill(f, p.In, p.Dir / "window");
    const TBatchRun whole = RunToEnd(BatchArgs(p.Dir.Path(), p.In, p.Dir / "whole"), p.Dir.Path());
    ASSERT_EQ(whole.Status, 0);
    const std::vector<std::string> wholeLines = Lines(whole.Out);

    bool stopped = false;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        if (v != 1 || stopped) return;
        stopped = true;
        EXPECT_EQ(f.Button4->text(), "&Stop");
        f.Button4->click();
    });
    // Pressed once, Stop waits for the run.
    const QMetaObject::Connection pressedOnce =
        QObject::connect(f.Button4, &QPushButton::clicked, [&] {
            if (stopped && f.Running()) {
                EXPECT_FALSE(f.Button4->isEnabled());
            }
        });
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    ASSERT_TRUE(RunEnds(f));
    ASSERT_TRUE(stopped);

    const std::vector<std::string> window = PaneLines(f.Memo1);
    const size_t loaded = CountSaved(window);
    ASSERT_GE(loaded, 1u);
    ASSERT_LT(loaded, p.Names.size());
    EXPECT_EQ(window, StoppedLines(wholeLines, loaded, CountLoaded(window) > loaded));
    EXPECT_TRUE(f.Memo2->toPlainText().isEmpty());
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.Button4->text(), "&Go!");
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_TRUE(f.Edit1->isEnabled());
    EXPECT_TRUE(f.SummaryLabel->text().startsWith(
        QString("Stopped: saved %1, skipped 0, in ").arg(loaded)));

    const std::vector<std::string> written = FirstOf(p.Names, loaded);
    EXPECT_EQ(AllNames(p.Dir / "window"), written);
    for (const std::string& name : written)
        EXPECT_EQ(ReadBytes(p.Dir / "window/" + name), ReadBytes(p.Dir / "whole/" + name)) << name;

    // quorvia-batch stopped by Ctrl-C: the same closing lines, by the same rule.
    const TBatchRun cli =
        RunStoppedByCtrlC(BatchArgs(p.Dir.Path(), p.In, p.Dir / "cli"), p.Dir.Path());
    EXPECT_EQ(cli.Status, 130);
    const std::vector<std::string> cliLines = Lines(cli.Out);
    const size_t cliLoaded = CountSaved(cliLines);
    ASSERT_LT(cliLoaded, p.Names.size());
    EXPECT_EQ(cliLines, StoppedLines(wholeLines, cliLoaded, CountLoaded(cliLines) > cliLoaded));
    const std::vector<std::string> tail(window.end() - 3, window.end());
    EXPECT_EQ(tail, std::vector<std::string>(cliLines.end() - 3, cliLines.end()));
    EXPECT_EQ(AllNames(p.Dir / "cli"), FirstOf(p.Names, cliLoaded));

    // The next run starts afresh and goes to its end.
    QObject::disconnect(pressedOnce);
    ASSERT_TRUE(RunToTheEnd(f));
    EXPECT_EQ(PaneLines(f.Memo1), wholeLines);
}

// Closing the window during a run asks first. No: the run goes on to its end and
// the window stays. Yes: the run stops after the pictures in hand, and the window
// closes once they are written; every file there is a whole picture.
TEST(Run, ClosingDuringARunAsksStopsAndClosesOnceThePicturesAreWritten)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "answered Yes" : "answered No");
        TShownForm s;
        TForm1& f = s.Form;
        TManyPictures p;
        Fill(f, p.In, p.Dir / "out");
        TQuestionBoxes answers(stop);
        bool closedDuringRun = false;
        QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
            if (v != 1) return;
            f.close();
            closedDuringRun = !f.isVisible();
        });
        QTest::mouseClick(f.Button4, Qt::LeftButton);
        ASSERT_TRUE(RunEnds(f));
        EXPECT_EQ(answers.Texts,
                  (std::vector<std::string>{"A batch is running. Stop it and close the window?"}));
        EXPECT_FALSE(closedDuringRun);
        EXPECT_EQ(f.isVisible(), !stop);
        const size_t loaded = CountSaved(PaneLines(f.Memo1));
        if (stop) {
            EXPECT_LT(loaded, p.Names.size());
        } else {
            EXPECT_EQ(loaded, p.Names.size());
        }
        const std::vector<std::string> written = AllNames(p.Dir / "out");
        EXPECT_EQ(written, FirstOf(p.Names, loaded));
        for (const std::string& name : written)
            EXPECT_EQ(JpegSize(p.Dir / "out/" + name), std::make_pair(32, 21)) << name;
    }
}

// The window going away during a run (the program ending otherwise than by
// closing it) stops the run after the pictures in hand and still writes the
// settings; no file is left half-written. Nothing takes the run's reports here,
// so the run is held once it is the relay's backlog ahead.
TEST(Run, AWindowDestroyedDuringARunLeavesOnlyWholeFiles)
{
    TManyPictures p;
    TTempDir app;
    auto f = std::make_unique<TForm1>(app.Path());
    Fill(*f, p.In, p.Dir / "out");
    f->Button4->click();
    while (AllNames(p.Dir / "out").empty()) usleep(1000);
    f.reset();
    ASSERT_TRUE(FileExistsAt(app / "settings.ini"));
    EXPECT_NE(FileText(app / "settings.ini").find("Pictures At Once = 1\r\n"), std::string::npos);
    const std::vector<std::string> written = AllNames(p.Dir / "out");
    EXPECT_LT(written.size(), p.Names.size());
    EXPECT_EQ(written, FirstOf(p.Names, written.size()));
    for (const std::string& name : written)
        EXPECT_EQ(JpegSize(p.Dir / "out/" + name), std::make_pair(32, 21)) << name;
}

// Stop while the run waits for the answer to "Replace the original pictures…?":
// the box closes as No, the run ends at its checks, nothing is written, and the
// window is free again. The real box, not the test's stand-in.
TEST(Run, StopWhileTheRunWaitsForAnAnswerAnswersNo)
{
    TShownForm s;
    TForm1& f = s.Form;
    TTempDir d;
    const std::string in = d / "in";
    CreateFolderPath(in);
    WriteTestJpeg(in + "/a.jpg", 64, 48);
    const std::vector<uint8_t> original = ReadBytes(in + "/a.jpg");
    Fill(f, in, in);
    const auto standIn = TForm1::QuestionBox;
    TForm1::QuestionBox = nullptr;
    bool asked = false;
    std::function<void()> stopWhenAsked = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, stopWhenAsked);
            return;
        }
        asked = box->text() == "Replace the original pictures in the source folder?";
        f.Button4->click();  // Stop, while the box is open
    };
    QTimer::singleShot(0, stopWhenAsked);
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    const bool ended = RunEnds(f);
    TForm1::QuestionBox = standIn;
    ASSERT_TRUE(ended);
    EXPECT_TRUE(asked);
    EXPECT_EQ(PaneLines(f.Memo2).front(), "ERROR - Saving would replace a source picture (a.jpg).");
    EXPECT_EQ(AllNames(in), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(ReadBytes(in + "/a.jpg"), original);
    EXPECT_TRUE(f.Button4->isEnabled());
    EXPECT_EQ(f.Button4->text(), "&Go!");
}

// After a failed check the box it is about has the focus, its text selected.
TEST(Run, AFailedCheckPutsTheFocusOnItsBox)
{
    TShownForm s;
    TForm1& f = s.Form;
    TTempDir d;
    CreateFolderPath(d / "in");
    CreateFolderPath(d / "empty");
    WriteTestJpeg(d / "in/a.jpg", 64, 48);
    WriteText(d / "logo.bmp", "not a bitmap");
    const struct {
        const char* Case;
        std::function<void()> Spoil;
        QLineEdit* Box;
    } cases[] = {
        {"width", [&] { f.Edit5->setText("wide"); }, f.Edit5},
        {"height",
         [&] {
             f.RadioButton3->setChecked(true);
             f.Edit6->setText("tall");
         },
         f.Edit6},
        {"key",
         [&] {
             f.Edit3->setText(QString::fromStdString(d / "logo.bmp"));
             f.Edit4->setText("1,2");
         },
         f.Edit4},
        {"source", [&] { f.Edit1->setText(QString::fromStdString(d / "nowhere")); }, f.Edit1},
        {"no pictures", [&] { f.Edit1->setText(QString::fromStdString(d / "empty")); }, f.Edit1},
        {"logo missing", [&] { f.Edit3->setText(QString::fromStdString(d / "none.bmp")); },
         f.Edit3},
        {"logo unreadable", [&] { f.Edit3->setText(QString::fromStdString(d / "logo.bmp")); },
         f.Edit3},
        {"destination is the source", [&] { f.Edit2->setText(QString::fromStdString(d / "in")); },
         f.Edit2},
    };
    TQuestionBoxes no(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        Fill(f, d / "in", d / "out");
        f.Edit4->setText("206,231,255");
        f.Edit6->setText("480");
        c.Spoil();
        f.Button4->setFocus();
        ASSERT_TRUE(RunToTheEnd(f));
        EXPECT_FALSE(f.Memo2->toPlainText().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), c.Box) << f.Memo2->toPlainText().toStdString();
        EXPECT_EQ(c.Box->selectedText(), c.Box->text());
    }
}

}  // namespace
