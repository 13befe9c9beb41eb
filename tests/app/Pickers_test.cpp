// The three "Browse..." buttons: the folder and file pickers with a stand-in
// chooser, and Qt's own dialogs driven from inside their modal loop.
#include <QApplication>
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

TEST(Pickers, LogoButtonStartsInTheLogosFolderAndOffersTheLastChoice)
{
    TPickerForm s;
    TForm1& f = s.Form;
    std::vector<std::pair<std::string, std::string>> seen;  // InitialDir, FileName
    std::string answer;
    f.OpenDialog1->Chooser = [&](const TOpenDialog& d, std::string& path) {
        seen.emplace_back(d.InitialDir, d.FileName);
        path = answer;
        return !answer.empty();
    };
    f.Edit3->setText("/Art/Example/logo.bmp");
    answer = "/Art/Logos/Mark.BMP";
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text().toStdString(), answer);

    f.Edit3->setText("typed.bmp");  // a bare name: the dialog picks its own start
    answer.clear();
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text(), "typed.bmp");

    f.Edit3->setText("");
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>>{
                  {"/Art/Example", ""}, {"", "/Art/Logos/Mark.BMP"}, {"", "/Art/Logos/Mark.BMP"}}));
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

TEST(Pickers, FolderDialogOpensAtTheTopEveryTime)
{
    TPickerForm s;
    TForm1& f = s.Form;
    f.show();
    CreateFolderPath(s.Dir / "Chosen Folder");
    WhenDialogOpens([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Select Source Path");
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(d->directory().absolutePath(), "/");
        d->setDirectory(QString::fromStdString(s.Dir.Path()));
        d->selectFile(QString::fromStdString(s.Dir / "Chosen Folder"));
        QMetaObject::invokeMethod(d, "accept");
    });
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(f.Edit1->text().toStdString(), s.Dir / "Chosen Folder");

    WhenDialogOpens([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Select Destination Path");
        EXPECT_EQ(d->directory().absolutePath(), "/");  // not the folder chosen before
        d->reject();
    });
    const QString dest = f.Edit2->text();
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_EQ(f.Edit2->text(), dest);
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

    // Next time the last choice is offered again, whatever was typed meanwhile.
    f.Edit3->setText(QString::fromStdString(s.Dir / "typed.bmp"));
    WhenDialogOpens([&](QFileDialog* d) {
        EXPECT_EQ(d->directory().absolutePath().toStdString(), s.Dir.Path());
        EXPECT_EQ(d->selectedFiles().value(0).toStdString(), s.Dir / "New Logo.bmp");
        d->reject();
    });
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    EXPECT_EQ(f.Edit3->text().toStdString(), s.Dir / "typed.bmp");
}

}  // namespace
