// The three "Browse..." buttons: the folder and file pickers with a stand-in
// chooser, and Qt's own dialogs driven from inside their modal loop.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../TestUtil.h"
#include "AppTestUtil.h"
#include "app/DirDialog.h"
#include "io/FileSystem.h"

namespace {

struct TPickerForm {
    TTempDir Dir;
    TForm1 Form{Dir.Path()};
};

TEST(Pickers, FolderButtonsPutTheChosenPathAsItIs)
{
    TPickerForm s;
    TForm1& f = s.Form;
    std::vector<std::string> titles;
    std::string answer = "/Photos/Über Summer";
    bool choose = true;
    f.DirDialog1->Chooser = [&](const std::string& title, std::string& path) {
        titles.push_back(title);
        if (choose) path = answer;
        return choose;
    };
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(f.Edit1->text().toStdString(), answer);
    EXPECT_EQ(f.DirDialog1->DirName(), answer);

    answer = "/";
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_EQ(f.Edit2->text(), "/");

    choose = false;  // cancelled: the box and DirName stay
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(f.Edit1->text(), "/Photos/Über Summer");
    EXPECT_EQ(f.DirDialog1->DirName(), "/");
    EXPECT_EQ(titles, (std::vector<std::string>{"Select Source Path", "Select Destination Path",
                                                "Select Source Path"}));
}

// The logo's dialog opens in the folder of the file in the box, or the nearest
// folder above it that exists, and offers that file; with an empty box or a bare
// name, in the home folder.
TEST(Pickers, LogoButtonStartsAtTheFileInItsBox)
{
    TPickerForm s;
    TForm1& f = s.Form;
    CreateFolderPath(s.Dir / "Art/Example");
    const std::string home = QDir::homePath().toStdString();
    std::vector<std::pair<std::string, std::string>> seen;  // InitialDir, FileName
    std::string answer;
    f.OpenDialog1->Chooser = [&](const TOpenDialog& d, std::string& path) {
        seen.emplace_back(d.InitialDir, d.FileName);
        path = answer;
        return !answer.empty();
    };
    f.Edit3->setText(QString::fromStdString(s.Dir / "Art/Example/logo.bmp"));
    answer = "/Art/Logos/Mark.BMP";
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text().toStdString(), answer);

    answer.clear();  // cancelled from here on: the box stays
    f.Edit3->setText(QString::fromStdString(s.Dir / "Art/Missing/Deeper/logo.bmp"));
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text().toStdString(), s.Dir / "Art/Missing/Deeper/logo.bmp");
    f.Edit3->setText("typed.bmp");
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text(), "typed.bmp");
    f.Edit3->setText("");
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {s.Dir / "Art/Example", s.Dir / "Art/Example/logo.bmp"},
                        {s.Dir / "Art", s.Dir / "Art/Missing/Deeper/logo.bmp"},
                        {home, "typed.bmp"},
                        {home, ""}}));
}

// Runs Action on the file dialog once it is up in its modal loop.
void WhenDialogOpens(std::function<void(QFileDialog*)> Action)
{
    QTimer::singleShot(0, [Action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog is open";
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
        }
        Action(dialog);
    });
}

// The folder dialog opens at the folder in its box, or the nearest one above it
// that exists, and at the home folder for an empty box.
TEST(Pickers, FolderDialogOpensAtTheFolderInItsBox)
{
    TPickerForm s;
    TForm1& f = s.Form;
    f.show();
    CreateFolderPath(s.Dir / "Photos/Summer");
    CreateFolderPath(s.Dir / "Chosen Folder");
    f.Edit1->setText(QString::fromStdString(s.Dir / "Photos/Summer"));
    WhenDialogOpens([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Select Source Path");
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(d->directory().absolutePath().toStdString(), s.Dir / "Photos/Summer");
        d->setDirectory(QString::fromStdString(s.Dir.Path()));
        d->selectFile(QString::fromStdString(s.Dir / "Chosen Folder"));
        QMetaObject::invokeMethod(d, "accept");
    });
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(f.Edit1->text().toStdString(), s.Dir / "Chosen Folder");

    const std::pair<std::string, std::string> boxes[] = {
        {s.Dir / "Photos/Winter/Snow", s.Dir / "Photos"},  // not there: the nearest folder above
        {"", QDir::homePath().toStdString()},
        {"relative/folder", QDir::homePath().toStdString()},
    };
    for (const auto& [box, start] : boxes) {
        SCOPED_TRACE(box);
        f.Edit2->setText(QString::fromStdString(box));
        WhenDialogOpens([&](QFileDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Select Destination Path");
            EXPECT_EQ(d->directory().absolutePath().toStdString(), start);
            d->reject();
        });
        QTest::mouseClick(f.Button2, Qt::LeftButton);
        EXPECT_EQ(f.Edit2->text().toStdString(), box);
    }
    EXPECT_EQ(f.DirDialog1->DirName(), s.Dir / "Chosen Folder");
}

TEST(Pickers, FileDialogNeedsAnExistingFolderButNotAnExistingFile)
{
    TPickerForm s;
    TForm1& f = s.Form;
    f.show();
    CreateFolderPath(s.Dir / "art");
    f.Edit3->setText(QString::fromStdString(s.Dir / "art/logo.bmp"));
    bool refused = false;
    WhenDialogOpens([&](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        // Logos of both kinds first, every file one choice away.
        EXPECT_EQ(d->nameFilters(),
                  (QStringList{"Logos: BMP or PNG (*.bmp *.BMP *.png *.PNG)", "All Files (*)"}));
        EXPECT_EQ(d->selectedNameFilter(), d->nameFilters().value(0));
        EXPECT_EQ(d->directory().absolutePath().toStdString(), s.Dir / "art");
        // A name in a folder that does not exist is refused with a warning...
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            EXPECT_NE(box, nullptr);
            if (box) box->reject();
        });
        d->selectFile(QString::fromStdString(s.Dir / "missing/new.bmp"));
        QMetaObject::invokeMethod(d, "accept");
        refused = d->isVisible();
        // ...a new name in an existing folder is taken.
        d->selectFile(QString::fromStdString(s.Dir / "art/New Logo.bmp"));
        QMetaObject::invokeMethod(d, "accept");
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_TRUE(refused);
    EXPECT_EQ(f.Edit3->text().toStdString(), s.Dir / "art/New Logo.bmp");
    EXPECT_EQ(f.OpenDialog1->FileName, s.Dir / "art/New Logo.bmp");

    // Next time the file in the box is offered, even one typed in.
    f.Edit3->setText(QString::fromStdString(s.Dir / "typed.bmp"));
    WhenDialogOpens([&](QFileDialog* d) {
        EXPECT_EQ(d->directory().absolutePath().toStdString(), s.Dir.Path());
        EXPECT_EQ(d->selectedFiles().value(0).toStdString(), s.Dir / "typed.bmp");
        d->reject();
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text().toStdString(), s.Dir / "typed.bmp");
}

}  // namespace
