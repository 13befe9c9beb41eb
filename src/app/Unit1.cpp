// The main window; see Unit1.h.
#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <thread>

#include "app/DirDialog.h"
#include "app/PaneFollow.h"
#include "app/tool.h"
#include "base/TextTools.h"
#include "job/BatchRun.h"

std::function<void(const std::string& Text)> TForm1::ErrorBox;
std::function<bool(const std::string& Text)> TForm1::QuestionBox;

std::string ErrorBoxText(const std::string& Message)
{
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + ".";
    return Message;
}

void SetEditText(QLineEdit* Edit, const std::string& Text)
{
    Edit->setText(QString::fromStdString(Text));
    Edit->setCursorPosition(0);
}

namespace {

// The layout is laid out in pixels for an 11-pixel font. Client area: the
// designed outer 696 x 510 less the designed frame (4-pixel borders, 19-pixel
// caption), so the page holds the tab row and a 455-high sheet whose bottom the
// progress bar sits at.
constexpr int ClientWidth = 688;
constexpr int ClientHeight = 483;
constexpr int PageWidth = 361;
constexpr int SheetWidth = 353;
constexpr int ErrorPaneHeight = 89;
constexpr int SplitterHeight = 3;
constexpr int DesignedFontPixels = 11;
constexpr int SmallestFontPixels = 8;
// Least room kept between a caption and the control to its right.
constexpr int CaptionGap = 4;

const char* const CornerItems[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
const char* const AlphaItems[] = {"0% (solid / opaque)",
                                  "5%",
                                  "10%",
                                  "15%",
                                  "20%",
                                  "25%",
                                  "30%",
                                  "35%",
                                  "40%",
                                  "45%",
                                  "50%",
                                  "55%",
                                  "60%",
                                  "65%",
                                  "70%",
                                  "75%",
                                  "80%",
                                  "85%",
                                  "90%",
                                  "95%",
                                  "100% (invisible)"};
const char* const QualityItems[] = {"100% (best)", "95%", "90%", "85%", "80%", "75%", "70%",
                                    "65%",         "60%", "55%", "50%", "45%", "40%", "35%",
                                    "30%",         "25%", "20%", "15%", "10%", "5%"};

QString Q(const std::string& Text)
{
    return QString::fromStdString(Text);
}

void AppendLine(QPlainTextEdit* Memo, const std::string& Line)
{
    // Every line ends with a break, so an empty text gives an empty line and the
    // next line starts below it. The line goes in at the end without moving the
    // pane's own cursor, so a reader's selection stays; FollowPaneEnd keeps the
    // view at the end.
    QTextCursor end(Memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(Q(Line) + QLatin1Char('\n'));
}

// Selects item Index, or no item when the box has none of that index.
void SelectItem(QComboBox* Box, int32_t Index)
{
    Box->setCurrentIndex(Index >= 0 && Index < Box->count() ? Index : -1);
}

// The width a captioned control needs so that its whole caption shows.
int NeededWidth(const QWidget* Control)
{
    if (const auto* button = qobject_cast<const QPushButton*>(Control)) {
        // Qt's own hint pads generously; a caption needs only a little room.
        const QString text = button->text().remove(QLatin1Char('&'));
        return button->fontMetrics().horizontalAdvance(text) + 12;
    }
    return Control->sizeHint().width();
}

}  // namespace

TForm1::TForm1(const std::string& AppDirOverride, QWidget* Parent) : QWidget(Parent)
{
    BuildControls();
    AppDir = AppDirOverride;
    if (!AppDir.empty()) Folders = FoldersBeside(AppDir);
    Guarded([this] { FormCreate(); });
}

TForm1::TForm1(const TAppFolders& FoldersOverride, QWidget* Parent) : QWidget(Parent)
{
    BuildControls();
    Folders = FoldersOverride;
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    if (destroyed_) return;
    destroyed_ = true;
    Guarded([this] { FormDestroy(); });
}

void TForm1::BuildControls()
{
    setWindowTitle(QStringLiteral("Loading..."));
    move(194, 103);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setFixedWidth(PageWidth);
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Image Control"));
    outer->addWidget(PageControl1);

    Panel2 = new QWidget(this);
    outer->addWidget(Panel2, 1);
    auto* panel = new QVBoxLayout(Panel2);
    panel->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, Panel2);
    Splitter1->setHandleWidth(SplitterHeight);
    panel->addWidget(Splitter1);
    for (QPlainTextEdit** memo : {&Memo1, &Memo2}) {
        *memo = new QPlainTextEdit(Splitter1);
        (*memo)->setReadOnly(true);
        (*memo)->setUndoRedoEnabled(false);
        (*memo)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        (*memo)->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        FollowPaneEnd(*memo);
        Splitter1->addWidget(*memo);
    }
    // Growing the window lengthens the progress pane; the error pane keeps its
    // height until the splitter is dragged.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);

    OpenDialog1 = new TOpenDialog(this);
    // The logo is read by its contents, so every file stays one choice away. Both
    // cases of the extensions, as names are matched by case here.
    OpenDialog1->Filters = {"Logos: BMP or PNG (*.bmp *.BMP *.png *.PNG)", "All Files (*)"};
    DirDialog1 = new TDirDialog(this);

    QWidget* sheet = TabSheet1;
    auto label = [sheet](const char* text) { return new QLabel(QString::fromUtf8(text), sheet); };
    auto edit = [sheet](const char* text) { return new QLineEdit(QString::fromUtf8(text), sheet); };
    auto button = [sheet](const char* text) {
        return new QPushButton(QString::fromUtf8(text), sheet);
    };
    auto radio = [sheet](const char* text) {
        return new QRadioButton(QString::fromUtf8(text), sheet);
    };
    auto combo = [sheet](const auto& items) {
        auto* box = new QComboBox(sheet);
        box->setEditable(false);
        for (const char* item : items) box->addItem(QString::fromUtf8(item));
        box->setCurrentIndex(-1);
        return box;
    };

    Label11 = label("Folders (JPG/JPEG files only):");
    Label1 = label("Source:");
    Label2 = label("Dest:");
    Edit2 = edit("");
    Edit1 = edit("");
    Button1 = button("Browse...");
    Button2 = button("Browse...");
    RadioButton1 = radio("Maintain Aspect Ratio from Width");
    RadioButton2 = radio("Maintain Aspect Ratio from Height");
    RadioButton3 = radio("No Aspect Ratio Maintained");
    Edit6 = edit("");
    Edit5 = edit("");
    Label12 = label("Target Width:");
    Label13 = label("Height:");
    Button3 = button("Browse...");
    Edit3 = edit("");
    ComboBox1 = combo(CornerItems);
    Label3 = label("Logo (BMP):");
    Label4 = label("Relative to:");
    Label5 = label("Transparency RGB Color Key:");
    Edit4 = edit("0,0,0");
    Label6 = label(" - this is the color of the pixels in the logo which will appear transparent");
    Label7 = label(" - set to blank if no transparency required");
    Label8 = label("Logo Alpha:");
    ComboBox2 = combo(AlphaItems);
    Label9 = label(" - the amount of translucency for the whole logo");
    Label10 = label(" - not to be confused with the Transparency RGB Color Key");
    Label14 = label("JPEG Image Quality:");
    ComboBox3 = combo(QualityItems);
    Button4 = button("&Go!");
    ProgressBar1 = new QProgressBar(sheet);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(16);
    // The bar keeps to the sheet's bottom and full width however tall the page.
    auto* bottom = new QVBoxLayout(sheet);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    bottom->addWidget(ProgressBar1);

    PlaceControls();
}

void TForm1::PlaceControls()
{
    struct TPlace {
        QWidget* Control;
        int Left, Top, Width, Height;
        int RightBound;  // where the next control of the row starts; 0: the sheet's edge
    };
    const TPlace places[] = {
        {Label11, 8, 16, 141, 13, 0},         {Label1, 8, 40, 37, 13, 56},
        {Edit1, 56, 36, 201, 21, 0},          {Button1, 272, 39, 75, 17, 0},
        {Label2, 8, 64, 25, 13, 56},          {Edit2, 56, 60, 201, 21, 0},
        {Button2, 272, 63, 75, 17, 0},        {Label12, 8, 104, 65, 13, 80},
        {Edit5, 80, 100, 65, 21, 0},          {Label13, 40, 128, 34, 13, 80},
        {Edit6, 80, 124, 65, 21, 0},          {RadioButton1, 160, 102, 193, 17, 0},
        {RadioButton2, 160, 126, 193, 17, 0}, {RadioButton3, 160, 150, 193, 17, 0},
        {Label3, 8, 192, 59, 13, 88},         {Edit3, 88, 188, 169, 21, 0},
        {Button3, 272, 191, 75, 17, 0},       {Label4, 8, 216, 54, 13, 88},
        {ComboBox1, 88, 212, 169, 21, 0},     {Label5, 8, 256, 142, 13, 160},
        {Edit4, 160, 252, 121, 21, 0},        {Label6, 16, 280, 330, 13, 0},
        {Label7, 16, 296, 192, 13, 0},        {Label8, 8, 328, 57, 13, 80},
        {ComboBox2, 80, 324, 145, 21, 0},     {Label9, 16, 352, 224, 13, 0},
        {Label10, 16, 368, 280, 13, 0},       {Label14, 8, 400, 97, 13, 112},
        {ComboBox3, 112, 396, 145, 21, 0},    {Button4, 272, 392, 75, 33, 0},
    };

    // The designed font is not at hand on every system: take a family of its
    // width where there is one, at the designed size, or smaller where a caption
    // would not fit its place otherwise.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                      QApplication::font().family()});
    auto captionsFit = [&] {
        for (const TPlace& p : places) {
            if (qobject_cast<QLineEdit*>(p.Control) || qobject_cast<QComboBox*>(p.Control))
                continue;
            const int bound = p.RightBound ? p.RightBound - CaptionGap : SheetWidth;
            if (p.Left + NeededWidth(p.Control) > bound) return false;
        }
        return true;
    };
    for (int pixels = DesignedFontPixels; pixels >= SmallestFontPixels; --pixels) {
        font.setPixelSize(pixels);
        setFont(font);
        if (captionsFit()) break;
    }

    for (const TPlace& p : places) {
        int width = p.Width, height = p.Height;
        if (qobject_cast<QLabel*>(p.Control)) {
            // Labels size themselves to their caption, as designed.
            width = p.Control->sizeHint().width();
            height = std::max(height, p.Control->sizeHint().height());
        } else if (!qobject_cast<QLineEdit*>(p.Control) && !qobject_cast<QComboBox*>(p.Control)) {
            width = std::max(width, NeededWidth(p.Control));
        }
        p.Control->setGeometry(p.Left, p.Top, width, height);
    }

    QWidget* order[] = {Edit2,        Edit1,     Button1,   Button2, RadioButton1, RadioButton2,
                        RadioButton3, Edit6,     Edit5,     Button3, Edit3,        ComboBox1,
                        Edit4,        ComboBox2, ComboBox3, Button4, Memo1,        Memo2};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    resize(ClientWidth, ClientHeight);
    Splitter1->setSizes({ClientHeight - ErrorPaneHeight - SplitterHeight, ErrorPaneHeight});

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
}

TSettingsValues TForm1::Values() const
{
    TSettingsValues v;
    v.Source = Edit1->text().toStdString();
    v.Dest = Edit2->text().toStdString();
    v.Logo = Edit3->text().toStdString();
    v.TransColorKey = Edit4->text().toStdString();
    v.Width = Edit5->text().toStdString();
    v.Height = Edit6->text().toStdString();
    v.AspectRatioOption = RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : 2;
    v.LogoRelativeTo = ComboBox1->currentIndex();
    v.LogoAlpha = ComboBox2->currentIndex();
    v.JpegImageQuality = ComboBox3->currentIndex();
    return v;
}

void TForm1::ShowValues(const TSettingsValues& Values)
{
    SetEditText(Edit1, Values.Source);
    SetEditText(Edit2, Values.Dest);
    SetEditText(Edit3, Values.Logo);
    SetEditText(Edit4, Values.TransColorKey);
    SetEditText(Edit5, Values.Width);
    SetEditText(Edit6, Values.Height);
    QRadioButton* const aspect[] = {RadioButton1, RadioButton2, RadioButton3};
    const int32_t option = Values.AspectRatioOption;
    aspect[option == 0 || option == 1 ? option : 2]->setChecked(true);
    SelectItem(ComboBox1, Values.LogoRelativeTo);
    SelectItem(ComboBox2, Values.LogoAlpha);
    SelectItem(ComboBox3, Values.JpegImageQuality);
}

void TForm1::FormCreate()
{
    if (AppDir.empty())
        AppDir = FolderOfPath(QCoreApplication::applicationFilePath().toStdString());
    if (Folders.SettingsDir.empty()) Folders = AppFoldersFor(AppDir);
    MakeExampleOnFirstUse(Folders);
    SettingsLines.clear();
    ShowValues(LoadSettings(Folders, SettingsLines));
    setWindowTitle(QString::fromUtf8(ProgramTitle));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(ProgramTitle));
}

void TForm1::FormDestroy()
{
    SaveSettings(Values(), Folders, SettingsLines);
    SettingsLines.clear();
}

void TForm1::Button1Click()
{
    DirDialog1->Title = "Select Source Path";
    if (DirDialog1->Execute()) SetEditText(Edit1, DirDialog1->DirName());
}

void TForm1::Button2Click()
{
    DirDialog1->Title = "Select Destination Path";
    if (DirDialog1->Execute()) SetEditText(Edit2, DirDialog1->DirName());
}

void TForm1::Button3Click()
{
    OpenDialog1->InitialDir = FolderOfPath(Edit3->text().toStdString());
    if (OpenDialog1->Execute()) SetEditText(Edit3, OpenDialog1->FileName);
}

void TForm1::Button4Click()
{
    if (running_) return;
    TJobSettings settings = SettingsFromValues(Values());
    // As many pictures at once as the machine has cores; the engine still calls
    // the observer on this thread, in picture order, so the panes stay live.
    settings.Jobs = int32_t(std::max(1u, std::thread::hardware_concurrency()));

    struct TRunning {
        bool& Flag;
        explicit TRunning(bool& flag) : Flag(flag) { Flag = true; }
        ~TRunning() { Flag = false; }
    } running(running_);
    RunBatch(settings, *this);
}

void TForm1::print1(const std::string& line)
{
    AppendLine(Memo1, line);
    ShowProgress();
}

void TForm1::print2(const std::string& line)
{
    print1("Error - See bottom.");
    print1("");
    AppendLine(Memo2, line);
    ShowProgress();
}

void TForm1::ClearLog()
{
    Memo1->clear();
    Memo2->clear();
    ShowProgress();
}

void TForm1::SetProgressMax(int32_t n)
{
    ProgressBar1->setMaximum(n);
    ShowProgress();
}

void TForm1::SetProgressPosition(int32_t n)
{
    ProgressBar1->setValue(n);
    ShowProgress();
}

void TForm1::SetRunning(bool running)
{
    Button4->setEnabled(!running);
    ShowProgress();
}

void TForm1::ShowFolders(const std::string& source, const std::string& dest,
                         const std::string& logo)
{
    SetEditText(Edit1, source);
    SetEditText(Edit2, dest);
    SetEditText(Edit3, logo);
    ShowProgress();
}

bool TForm1::ConfirmInPlace()
{
    const std::string question = "Replace the original pictures in the source folder?";
    if (QuestionBox) return QuestionBox(question);
    return QMessageBox::question(
               isVisible() ? this : nullptr, QGuiApplication::applicationDisplayName(), Q(question),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::closeEvent(QCloseEvent* Event)
{
    // The batch holds the thread; the window goes only once it has finished.
    if (running_)
        Event->ignore();
    else
        Event->accept();
}

void TForm1::ShowProgress()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::ShowError(const std::string& Message)
{
    const std::string text = ErrorBoxText(Message);
    if (ErrorBox) {
        ErrorBox(text);
        return;
    }
    QMessageBox::critical(isVisible() ? this : nullptr, QGuiApplication::applicationDisplayName(),
                          Q(text));
}

void TForm1::Guarded(const std::function<void()>& Handler)
{
    try {
        try {
            Handler();
        } catch (const std::exception& e) {
            ShowError(e.what());
        } catch (...) {
            ShowError("Unknown error");
        }
    } catch (...) {
        // The error box itself failed; nothing may reach Qt's event loop.
    }
}
