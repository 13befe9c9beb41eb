// The two pickers of the window: TDirDialog chooses a folder, TOpenDialog a file.
// Each shows Qt's file dialog, or, when its Chooser is set, asks that instead, so
// the window can be driven without a modal dialog.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QWidget;

class TDirDialog : public QObject {
    Q_OBJECT
public:
    explicit TDirDialog(QWidget* Owner);

    // The instruction shown above the folder list.
    std::string Title;
    // The folder the chooser opens at; empty: the top of the file tree.
    std::string InitialDir;
    // The full path of the folder chosen last; empty until one is chosen and kept
    // when a browse is cancelled.
    const std::string& DirName() const { return dirName_; }

    // Shows the folder chooser, opening at InitialDir. True
    // when a folder was chosen (DirName then holds it), false when cancelled.
    bool Execute();

    // Stands in for the dialog: gets Title (InitialDir is at hand), gives true and
    // the chosen path, or false.
    std::function<bool(const std::string& Title, std::string& Path)> Chooser;

private:
    QWidget* owner_;
    std::string dirName_;
};

class TOpenDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenDialog(QWidget* Owner);

    // The folder the dialog starts in; empty leaves it to the dialog.
    std::string InitialDir;
    // The file chosen last, offered again the next time.
    std::string FileName;
    // The kinds of file offered, as Qt's name filters ("Logos (*.bmp *.png)"), the
    // first one shown first; empty: every file listed.
    std::vector<std::string> Filters;

    // Shows the open-file dialog: the files of Filters (or every file), one file,
    // a name that does not exist is accepted but its folder must. True when a file
    // was chosen (FileName then holds its full path), false when cancelled.
    bool Execute();

    // Stands in for the dialog: sees InitialDir and FileName, gives true and the
    // chosen path, or false.
    std::function<bool(const TOpenDialog& Dialog, std::string& Path)> Chooser;

private:
    QWidget* owner_;
};
