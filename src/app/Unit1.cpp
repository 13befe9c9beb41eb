// The main window; see Unit1.h.
#include "app/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <thread>

#include "app/DirDialog.h"
#include "app/MoreOptionsTab.h"
#include "app/PaneFollow.h"
#include "app/Preview.h"
#include "app/RunRelay.h"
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
constexpr int SheetHeight = 455;
// Where the window goes on its screen, as designed, when it fits there.
constexpr int DesignedLeft = 194;
constexpr int DesignedTop = 103;
// What a window frame may add around the client area (borders, caption), kept
// free on the screen since the frame is known only once the window shows.
constexpr int FrameSides = 8;
constexpr int FrameCaption = 32;
// The preview's share of the window's height above the panes, and the least the
// progress pane keeps beside it.
constexpr int PreviewPercent = 40;
constexpr int LeastProgressPane = 100;
// How long the preview waits after a change for the next one, so that typing a
// number works it out once.
constexpr int PreviewDelayMs = 100;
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

// Where a picker opens for a box holding Path: the folder it names, or the
// nearest folder above it that exists; the home folder for an empty box or one
// naming nothing that exists.
std::string StartFolder(const std::string& Path)
{
    QString at = QDir::cleanPath(QString::fromStdString(Path));
    if (at.isEmpty() || QDir::isRelativePath(at)) return QDir::homePath().toStdString();
    for (;;) {
        if (QFileInfo(at).isDir()) return at.toStdString();
        const QString up = QFileInfo(at).path();
        if (up == at) return QDir::homePath().toStdString();
        at = up;
    }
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
    if (running_) {
        // Going while a run is on (the program ends otherwise than by closing the
        // window): the run stops after the pictures in hand, which are written
        // whole, and reports no more.
        RequestBatchStop();
        relay_->Abandon();
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        running_ = false;
    }
    Guarded([this] { FormDestroy(); });
}

void TForm1::BuildControls()
{
    setWindowTitle(QStringLiteral("Loading..."));
    setAcceptDrops(true);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setFixedWidth(PageWidth);
    // The sheet keeps its designed size at least; a window too small for it (a
    // small screen, large scaling) scrolls it rather than cutting it off.
    ScrollBox1 = new QScrollArea;
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    TabSheet1 = new QWidget;
    TabSheet1->setMinimumSize(SheetWidth, SheetHeight);
    ScrollBox1->setWidget(TabSheet1);
    PageControl1->addTab(ScrollBox1, QStringLiteral("Image Control"));
    outer->addWidget(PageControl1);

    Panel2 = new QWidget(this);
    outer->addWidget(Panel2, 1);
    BuildPanes();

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
    BuildMoreOptions();
    WireControls();
    FitToScreen();
}

void TForm1::BuildPanes()
{
    auto* panel = new QVBoxLayout(Panel2);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    Splitter2 = new QSplitter(Qt::Vertical, Panel2);
    Splitter2->setHandleWidth(SplitterHeight);
    Splitter2->setChildrenCollapsible(true);
    panel->addWidget(Splitter2, 1);
    Preview1 = new TPreviewPanel(Splitter2);
    Splitter2->addWidget(Preview1);
    Splitter1 = new QSplitter(Qt::Vertical, Splitter2);
    Splitter1->setHandleWidth(SplitterHeight);
    Splitter2->addWidget(Splitter1);
    // Growing the window gives the panes the room, not the preview.
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    for (QPlainTextEdit** memo : {&Memo1, &Memo2}) {
        *memo = new QPlainTextEdit(Splitter1);
        (*memo)->setReadOnly(true);
        (*memo)->setUndoRedoEnabled(false);
        (*memo)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        (*memo)->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // A folder dropped on a pane is the window's drop.
        (*memo)->viewport()->setAcceptDrops(false);
        (*memo)->setAcceptDrops(false);
        FollowPaneEnd(*memo);
        Splitter1->addWidget(*memo);
    }

    // Shown once a run has ended, under the panes.
    SummaryPanel = new QWidget(Panel2);
    auto* summary = new QHBoxLayout(SummaryPanel);
    summary->setContentsMargins(4, 2, 2, 2);
    SummaryLabel = new QLabel(SummaryPanel);
    SummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    OpenDestButton = new QPushButton(QStringLiteral("&Open Destination Folder"), SummaryPanel);
    summary->addWidget(SummaryLabel, 1);
    summary->addWidget(OpenDestButton);
    panel->addWidget(SummaryPanel);
    SummaryPanel->hide();
    // Growing the window lengthens the progress pane; the error pane keeps its
    // height until the splitter is dragged.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
}

void TForm1::WireControls()
{
    // Tab follows the page: top to bottom, and left to right within a row; the
    // width and height boxes, one above the other, before the aspect buttons
    // beside them.
    std::vector<QWidget*> order = {
        Edit1,        Button1, Edit2,   Button2,   Edit5, Edit6,     RadioButton1, RadioButton2,
        RadioButton3, Edit3,   Button3, ComboBox1, Edit4, ComboBox2, ComboBox3,    Button4};
    for (QWidget* control : MoreControls)
        if (control) order.push_back(control);
    order.insert(order.end(), {Preview1->Picker, Preview1->SavedBox, Preview1->KeyButton, Memo1,
                               Memo2, OpenDestButton});
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    // Every edit box takes a dropped path: a folder, or a logo on the logo box.
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) box->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(OpenDestButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { OpenDestClick(); }); });

    // The preview follows every control that changes the picture.
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(PreviewDelayMs);
    connect(previewTimer_, &QTimer::timeout, this,
            [this] { Guarded([this] { UpdatePreview(); }); });
    for (QLineEdit* box : {Edit1, Edit3, Edit4, Edit5, Edit6})
        connect(box, &QLineEdit::textChanged, this, &TForm1::SchedulePreview);
    for (QRadioButton* radio : {RadioButton1, RadioButton2, RadioButton3})
        connect(radio, &QRadioButton::toggled, this, &TForm1::SchedulePreview);
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3, Preview1->Picker})
        connect(box, &QComboBox::currentIndexChanged, this, &TForm1::SchedulePreview);
    WhenMoreOptionChanges(MoreControls, this, [this] { SchedulePreview(); });
    connect(Preview1->SavedBox, &QCheckBox::toggled, this, [this](bool saved) {
        if (saved) {
            previewTimer_->stop();
            Preview1->ShowSaved(Edit2->text().toStdString());
        } else {
            SchedulePreview();
        }
    });
    connect(Preview1->KeyButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { KeyColourClick(); }); });
    connect(Preview1, &TPreviewPanel::LogoColourPicked, this, [this](int r, int g, int b) {
        if (!running_)
            SetEditText(Edit4, QStringLiteral("%1,%2,%3").arg(r).arg(g).arg(b).toStdString());
    });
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
}

void TForm1::SchedulePreview()
{
    previewTimer_->start();
}

bool TForm1::PreviewSettled() const
{
    return !previewTimer_->isActive() && Preview1->Shown().Request == Preview1->Requested();
}

void TForm1::UpdatePreview()
{
    Preview1->ListPictures(Edit1->text().toStdString());
    Preview1->Request(RunSettings());
}

void TForm1::KeyColourClick()
{
    // The key as typed, where it reads as one; white otherwise.
    QColor start(Qt::white);
    const QStringList parts = Edit4->text().split(QLatin1Char(','));
    if (parts.size() == 3)
        start = QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(),
                       parts[2].trimmed().toInt());
    QColorDialog dialog(start.isValid() ? start : QColor(Qt::white), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(QStringLiteral("Transparency RGB Color Key"));
    if (dialog.exec() != QDialog::Accepted) return;
    const QColor c = dialog.selectedColor();
    SetEditText(Edit4,
                QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString());
}

void TForm1::BuildMoreOptions()
{
    TabSheet2 = new QWidget;
    ScrollBox2 = new QScrollArea;
    ScrollBox2->setFrameShape(QFrame::NoFrame);
    ScrollBox2->setWidgetResizable(true);
    ScrollBox2->setWidget(TabSheet2);
    PageControl1->addTab(ScrollBox2, QStringLiteral("More Options"));
    MoreControls = BuildMoreOptionControls(TabSheet2, MoreOptions());
}

TMoreValues TForm1::MoreValues() const
{
    return MoreOptionValues(MoreOptions(), MoreControls, moreLoaded_);
}

void TForm1::ShowMoreValues(const TMoreValues& Values)
{
    moreLoaded_ = Values;
    ShowMoreOptionValues(MoreOptions(), MoreControls, Values);
}

void TForm1::FitToScreen()
{
    // The screen the window opens on; before it shows, the one Qt will put it on.
    const QScreen* on = screen();
    if (!on) on = QGuiApplication::primaryScreen();
    QSize size(ClientWidth, ClientHeight);
    QPoint at(DesignedLeft, DesignedTop);
    if (on) {
        const QRect room = on->availableGeometry();
        size = size.boundedTo(
            QSize(room.width() - 2 * FrameSides, room.height() - FrameCaption - FrameSides));
        at += room.topLeft();
        // Moved left and up as far as it takes to keep the frame on the screen.
        at.setX(std::max(room.left(),
                         std::min(at.x(), room.right() + 1 - 2 * FrameSides - size.width())));
        at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - FrameCaption -
                                                          FrameSides - size.height())));
    }
    resize(size);
    move(at);
    const int panes = size.height() - SplitterHeight;
    const int preview =
        std::max(0, std::min(panes * PreviewPercent / 100,
                             panes - ErrorPaneHeight - SplitterHeight - LeastProgressPane));
    Splitter2->setSizes({preview, panes - preview});
    Splitter1->setSizes({panes - preview - ErrorPaneHeight - SplitterHeight, ErrorPaneHeight});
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
    ShowMoreValues(ReadMoreValues(SettingsLines));
    setWindowTitle(QString::fromUtf8(ProgramTitle));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(ProgramTitle));
    SchedulePreview();
}

void TForm1::FormDestroy()
{
    SaveSettings(Values(), MoreValues(), Folders, SettingsLines);
    SettingsLines.clear();
}

void TForm1::Button1Click()
{
    DirDialog1->Title = "Select Source Path";
    DirDialog1->InitialDir = StartFolder(Edit1->text().toStdString());
    if (DirDialog1->Execute()) SetEditText(Edit1, DirDialog1->DirName());
}

void TForm1::Button2Click()
{
    DirDialog1->Title = "Select Destination Path";
    DirDialog1->InitialDir = StartFolder(Edit2->text().toStdString());
    if (DirDialog1->Execute()) SetEditText(Edit2, DirDialog1->DirName());
}

void TForm1::Button3Click()
{
    const std::string logo = Edit3->text().toStdString();
    OpenDialog1->InitialDir = StartFolder(logo);
    // The file in the box is the one offered; an empty box offers none.
    OpenDialog1->FileName = logo.empty() || logo.back() == '/' ? std::string() : logo;
    if (OpenDialog1->Execute()) SetEditText(Edit3, OpenDialog1->FileName);
}

TJobSettings TForm1::RunSettings() const
{
    TJobSettings settings = SettingsFromValues(Values());
    // The "More Options" values, among them how many pictures at once: by
    // default one per core. The engine still reports every picture in order, as
    // one at a time would.
    ApplyMoreValues(settings, MoreValues());
    return settings;
}

void TForm1::Button4Click()
{
    if (running_) {
        // Between the run's last report and its end the button reads Go! again.
        if (Button4->text() == QStringLiteral("&Stop")) StopRun();
        return;
    }
    // A "More Options" box holding a text its option does not take: the run
    // would quietly take the default, so it does not start, and the box says so.
    const auto [refused, accepts] = RefusedMoreOption(MoreOptions(), MoreControls);
    if (refused) {
        const size_t row = size_t(std::find(MoreControls.begin(), MoreControls.end(), refused) -
                                  MoreControls.begin());
        std::string name = MoreOptions()[row].Caption;
        while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
        PageControl1->setCurrentWidget(ScrollBox2);
        ScrollBox2->ensureWidgetVisible(refused);
        refused->setFocus(Qt::OtherFocusReason);
        ShowError(name + " takes " + accepts + ", got '" + MoreValues()[row] + "'");
        return;
    }
    const TJobSettings settings = RunSettings();
    ClearBatchStop();
    running_ = true;
    saved_ = skipped_ = 0;
    focusAfterRun_ = nullptr;
    SummaryPanel->hide();
    // Nothing may change under the run, from the first moment.
    SetRunning(true);
    runClock_.start();

    // The run reports through the relay, which carries every call over to this
    // thread in order; its end comes the same way, after its last report.
    relay_ = new TRunRelay(*this, this);
    TRunRelay* relay = relay_;
    worker_ = QThread::create([this, settings, relay] {
        std::string error;
        try {
            RunBatch(settings, *relay);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "Unknown error";
        }
        relay->Post([this, error] { RunEnded(error); });
    });
    worker_->setObjectName(QStringLiteral("batch"));
    worker_->start();
}

void TForm1::StopRun()
{
    if (!running_) return;
    RequestBatchStop();
    Button4->setEnabled(false);
    // A question the run waits on is answered No: the run then ends at its checks.
    if (question_) question_->done(QMessageBox::No);
}

void TForm1::RunEnded(const std::string& Error)
{
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    relay_->deleteLater();
    relay_ = nullptr;
    running_ = false;
    SetRunning(false);

    const double seconds = double(runClock_.elapsed()) / 1000.0;
    const QString counts = QStringLiteral("saved %1, skipped %2, in %3 s.")
                               .arg(saved_)
                               .arg(skipped_)
                               .arg(seconds, 0, 'f', 1);
    SummaryLabel->setText(BatchStopRequested() ? QStringLiteral("Stopped: ") + counts
                                               : counts.at(0).toUpper() + counts.mid(1));
    OpenDestButton->setEnabled(QFileInfo(Edit2->text()).isDir());
    SummaryPanel->show();
    Preview1->SavedBox->setEnabled(saved_ > 0);

    if (!Error.empty()) ShowError(Error);
    if (closeAfterRun_) {
        close();
        return;
    }
    if (focusAfterRun_) {
        focusAfterRun_->setFocus(Qt::OtherFocusReason);
        focusAfterRun_->selectAll();
    }
}

void TForm1::OpenDestClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Edit2->text()));
}

void TForm1::EnableInputs(bool Enabled)
{
    QWidget* const inputs[] = {Edit1,
                               Edit2,
                               Edit3,
                               Edit4,
                               Edit5,
                               Edit6,
                               Button1,
                               Button2,
                               Button3,
                               RadioButton1,
                               RadioButton2,
                               RadioButton3,
                               ComboBox1,
                               ComboBox2,
                               ComboBox3,
                               TabSheet2,
                               Preview1->KeyButton};
    for (QWidget* w : inputs) w->setEnabled(Enabled);
}

void TForm1::print1(const std::string& line)
{
    AppendLine(Memo1, line);
    if (line == "...JPEG Saved.") ++saved_;
    if (line == "Skipped.") ++skipped_;
}

void TForm1::print2(const std::string& line)
{
    print1("Error - See bottom.");
    print1("");
    AppendLine(Memo2, line);
    // A failed check: the box it is about gets the focus once the run is over.
    struct TCheckField {
        const char* Start;
        QLineEdit* Box;
    };
    const TCheckField fields[] = {
        {"ERROR - Bad Width.", Edit5},
        {"ERROR - Bad Height.", Edit6},
        {"ERROR - RGB Transparency Color Key", Edit4},
        {"ERROR - Source Folder", Edit1},
        {"ERROR - No JPG or JPEG images found", Edit1},
        {"ERROR - Destination Folder", Edit2},
        {"ERROR - Saving would replace a source picture", Edit2},
        {"ERROR - Logo Not Found", Edit3},
        {"ERROR - Problem loading Logo", Edit3},
    };
    for (const TCheckField& f : fields)
        if (!focusAfterRun_ && line.rfind(f.Start, 0) == 0) focusAfterRun_ = f.Box;
}

void TForm1::ClearLog()
{
    Memo1->clear();
    Memo2->clear();
}

void TForm1::SetProgressMax(int32_t n)
{
    ProgressBar1->setMaximum(n);
}

void TForm1::SetProgressPosition(int32_t n)
{
    ProgressBar1->setValue(n);
}

void TForm1::SetRunning(bool running)
{
    // While a run goes on, Go! is Stop (Alt+S), until it is pressed, and the
    // settings cannot change.
    Button4->setText(running ? QStringLiteral("&Stop") : QStringLiteral("&Go!"));
    Button4->setEnabled(!(running && running_ && BatchStopRequested()));
    EnableInputs(!running);
}

void TForm1::ShowFolders(const std::string& source, const std::string& dest,
                         const std::string& logo)
{
    SetEditText(Edit1, source);
    SetEditText(Edit2, dest);
    SetEditText(Edit3, logo);
}

bool TForm1::ConfirmInPlace()
{
    // A run asked to stop is not asked anything.
    if (BatchStopRequested()) return false;
    const std::string question = "Replace the original pictures in the source folder?";
    if (QuestionBox) return QuestionBox(question);
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), Q(question),
                    QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    box.setDefaultButton(QMessageBox::No);
    question_ = &box;
    const int answer = box.exec();
    question_ = nullptr;
    return answer == QMessageBox::Yes && !BatchStopRequested();
}

void TForm1::closeEvent(QCloseEvent* Event)
{
    if (!running_) {
        Event->accept();
        return;
    }
    // A run goes on until it is asked to stop, and the window goes once the
    // pictures in hand are written whole.
    Event->ignore();
    if (closeAfterRun_) return;
    const std::string question = "A batch is running. Stop it and close the window?";
    bool stop;
    if (QuestionBox) {
        stop = QuestionBox(question);
    } else {
        stop = QMessageBox::question(this, QGuiApplication::applicationDisplayName(), Q(question),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    if (!stop) return;
    // The run may have ended while the question was open.
    if (!running_) {
        close();
        return;
    }
    closeAfterRun_ = true;
    StopRun();
}

std::pair<QLineEdit*, std::string> TForm1::DropTarget(const QMimeData* Data, QWidget* Target) const
{
    if (running_ || !Data || !Data->hasUrls() || Data->urls().size() != 1) return {nullptr, ""};
    const QUrl url = Data->urls().first();
    if (!url.isLocalFile()) return {nullptr, ""};
    const QFileInfo info(url.toLocalFile());
    const std::string path = QDir::cleanPath(info.absoluteFilePath()).toStdString();
    if (info.isDir()) {
        // A folder goes into the destination box when dropped there; anywhere
        // else on the window it is the source folder.
        return {Target == Edit2 ? Edit2 : Edit1, path};
    }
    const QString suffix = info.suffix().toLower();
    if (Target == Edit3 && info.isFile() && (suffix == "bmp" || suffix == "png"))
        return {Edit3, path};
    return {nullptr, ""};
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    if (DropTarget(Event->mimeData(), this).first) Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event)
{
    const auto [box, path] = DropTarget(Event->mimeData(), this);
    if (!box) return;
    SetEditText(box, path);
    box->setFocus(Qt::OtherFocusReason);
    Event->acceptProposedAction();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(Watched, Event);
    auto* drop = static_cast<QDropEvent*>(Event);
    // Text dragged in stays the edit box's own business.
    if (!drop->mimeData()->hasUrls()) return QWidget::eventFilter(Watched, Event);
    const auto [box, path] = DropTarget(drop->mimeData(), qobject_cast<QWidget*>(Watched));
    if (!box) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
        SetEditText(box, path);
        box->setFocus(Qt::OtherFocusReason);
    }
    return true;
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
