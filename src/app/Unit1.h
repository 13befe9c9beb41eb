// The main window: the input controls of a batch on two tabs, the "&Go!" button
// that runs it on a worker thread and stops it, and the two log panes and the
// progress bar through which the run reports. The window only gathers the values
// and shows what the run says; the run itself is RunBatch's.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "job/AppFolders.h"
#include "job/IniLines.h"
#include "job/JobObserver.h"
#include "job/JobSettings.h"
#include "job/MoreOptions.h"

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QLabel;
class QMessageBox;
class QScrollArea;
class QThread;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class TDirDialog;
class TOpenDialog;
class TPreviewPanel;
class TRunRelay;
class QTimer;

// The text of the error box for an error's message: a period is added unless the
// text already ends in "." or a character of lower code.
std::string ErrorBoxText(const std::string& Message);

// Puts a value into an edit box showing its start, as a typed-in path reads best.
void SetEditText(QLineEdit* Edit, const std::string& Text);

class TForm1 : public QWidget, public TJobObserver {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate. AppDir is the folder of the settings
    // file and of the example defaults; empty means the executable's folder, and
    // the folders of an installed program when it is one (AppFolders.h).
    explicit TForm1(const std::string& AppDirOverride = std::string(), QWidget* Parent = nullptr);
    // The same with the settings and defaults folders given.
    explicit TForm1(const TAppFolders& FoldersOverride, QWidget* Parent = nullptr);
    // Runs FormDestroy (once), which writes the settings file.
    ~TForm1() override;

    // Shows an error that escaped a handler. When set, called with the box's text
    // instead of showing a modal box (tests).
    static std::function<void(const std::string& Text)> ErrorBox;
    // Asks a yes-or-no question. When set, called with the question instead of
    // showing a modal box, and its answer taken (tests).
    static std::function<bool(const std::string& Text)> QuestionBox;

    QWidget* Panel2;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QSplitter* Splitter1;
    TOpenDialog* OpenDialog1;
    TDirDialog* DirDialog1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLabel* Label11;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QLineEdit* Edit6;
    QLineEdit* Edit5;
    QLabel* Label12;
    QLabel* Label13;
    QPushButton* Button3;
    QLineEdit* Edit3;
    QComboBox* ComboBox1;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* Edit4;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QComboBox* ComboBox2;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label14;
    QComboBox* ComboBox3;
    QPushButton* Button4;
    QProgressBar* ProgressBar1;

    // The first page scrolls when the window is too small for it.
    QScrollArea* ScrollBox1;
    // "More Options", on a page that scrolls as the rows grow: one entry per row
    // of MoreOptions(), in row order: its control, or null for a row not on the tab.
    QScrollArea* ScrollBox2;
    QWidget* TabSheet2;
    std::vector<QWidget*> MoreControls;
    // Above the panes: the chosen picture as the run would save it.
    QSplitter* Splitter2;
    TPreviewPanel* Preview1;
    // Under the panes once a run has ended: what it did, and the way to its pictures.
    QWidget* SummaryPanel;
    QLabel* SummaryLabel;
    QPushButton* OpenDestButton;

    // The executable's folder (or the one given to the constructor).
    std::string AppDir;
    // Where settings.ini lives and where the path defaults point.
    TAppFolders Folders;
    // The settings file's lines between load and save.
    TSettingsLines SettingsLines;

    // The ten input controls as the settings file stores them, and back: a value
    // a combo box has no item for leaves it without a selection.
    TSettingsValues Values() const;
    void ShowValues(const TSettingsValues& Values);

    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // Starts a batch on a worker thread; during a run, stops it (as Button4's
    // caption then says).
    void Button4Click();
    // Asks the running batch to stop after the pictures in hand.
    void StopRun();
    // Opens the destination folder in the desktop's file manager.
    void OpenDestClick();
    // Picks the colour key in a colour dialog.
    void KeyColourClick();
    // Works the preview out anew a moment after the last change of a control.
    void SchedulePreview();
    // True once the preview shows what the controls say now.
    bool PreviewSettled() const;

    // The values of the "More Options" controls, and back.
    TMoreValues MoreValues() const;
    void ShowMoreValues(const TMoreValues& Values);
    // The run the controls describe.
    TJobSettings RunSettings() const;

    // TJobObserver: the two panes, the progress bar, the Go button, the folders.
    void print1(const std::string& line) override;
    void print2(const std::string& line) override;
    void ClearLog() override;
    void SetProgressMax(int32_t n) override;
    void SetProgressPosition(int32_t n) override;
    void SetRunning(bool running) override;
    void ShowFolders(const std::string& source, const std::string& dest,
                     const std::string& logo) override;
    // Asks whether to replace the original pictures; No unless answered Yes.
    bool ConfirmInPlace() override;

    // True from Button4Click until the batch's worker has ended.
    bool Running() const { return running_; }

protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Makes the panes and the controls, then places them as designed.
    void BuildControls();
    void PlaceControls();
    // The preview, the two panes and the line under them.
    void BuildPanes();
    void BuildMoreOptions();
    // Tab order, drops, and what each control's events do.
    void WireControls();
    // Sizes the window as designed, or smaller to fit the screen it opens on,
    // and places it there.
    void FitToScreen();
    void ShowError(const std::string& Message);
    // Runs a handler; an error that escapes it goes to the error box.
    void Guarded(const std::function<void()>& Handler);
    // Every input control enabled, or disabled while a run must not see changes.
    void EnableInputs(bool Enabled);
    // On the window's thread once the worker is done; Error: what escaped the run.
    void RunEnded(const std::string& Error);
    // What a drop of Event's data on Target would fill in: the edit box and the
    // path; {nullptr, ""} when nothing.
    std::pair<QLineEdit*, std::string> DropTarget(const QMimeData* Data, QWidget* Target) const;

    void UpdatePreview();

    bool running_ = false;
    bool destroyed_ = false;
    QTimer* previewTimer_ = nullptr;
    // The "More Options" values as last read or shown, for the rows not on the tab.
    TMoreValues moreLoaded_ = DefaultMoreValues();
    bool closeAfterRun_ = false;
    QThread* worker_ = nullptr;
    TRunRelay* relay_ = nullptr;
    QPointer<QMessageBox> question_;
    QElapsedTimer runClock_;
    int32_t saved_ = 0, skipped_ = 0;
    QLineEdit* focusAfterRun_ = nullptr;
};
