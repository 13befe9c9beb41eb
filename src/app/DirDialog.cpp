// Folder and file pickers over QFileDialog; see DirDialog.h.
#include "app/DirDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace {

// Qt's own dialog lets an open dialog accept a name in a folder that does not
// exist; this one insists on the folder, as the picker promises.
class TExistingFolderFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo info(files.first());
            if (!info.isDir() && !QFileInfo(info.absolutePath()).isDir()) {
                QMessageBox::warning(this, windowTitle(),
                                     tr("%1\nDirectory not found.\nPlease verify the "
                                        "correct directory name was given.")
                                         .arg(info.absolutePath()));
                return;
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

TDirDialog::TDirDialog(QWidget* Owner) : QObject(Owner), owner_(Owner) {}

bool TDirDialog::Execute()
{
    std::string path;
    if (Chooser) {
        if (!Chooser(Title, path)) return false;
    } else {
        // An explicit start folder: left empty, Qt would reopen at the last folder
        // visited by any file dialog.
        QFileDialog dialog(
            owner_, QString::fromStdString(Title),
            InitialDir.empty() ? QDir::rootPath() : QString::fromStdString(InitialDir));
        // Qt's own dialog everywhere, so the chooser behaves the same on every desktop.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().first().toStdString();
    }
    dirName_ = path;
    return true;
}

TOpenDialog::TOpenDialog(QWidget* Owner) : QObject(Owner), owner_(Owner) {}

bool TOpenDialog::Execute()
{
    std::string path;
    if (Chooser) {
        if (!Chooser(*this, path)) return false;
    } else {
        TExistingFolderFileDialog dialog(owner_);
        // A desktop's own dialog would bypass the folder check and refuse new names.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!Filters.empty()) {
            QStringList filters;
            for (const std::string& f : Filters) filters << QString::fromStdString(f);
            dialog.setNameFilters(filters);
        }
        const QString last = QString::fromStdString(FileName);
        if (!InitialDir.empty()) {
            dialog.setDirectory(QString::fromStdString(InitialDir));
            // Only the name is offered: a full path would move the dialog away
            // from the start folder.
            if (!last.isEmpty()) dialog.selectFile(QFileInfo(last).fileName());
        } else if (!last.isEmpty()) {
            dialog.selectFile(last);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().first().toStdString();
    }
    FileName = path;
    return true;
}
