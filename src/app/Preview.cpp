// The preview beside the panes; see Preview.h.
#include "app/Preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "base/TextTools.h"
#include "codec/JpegReader.h"
#include "io/FileSystem.h"
#include "job/BatchRun.h"
#include "job/PictureNames.h"

namespace {

// Picture line y of a 24-bit image, whichever way up it is stored.
const TPixel24* Line24(const TDibImage& Image, int32_t y)
{
    return Image.Rows24(Image.Height() > 0 ? Image.AbsHeight - 1 - y : y);
}

// A QImage of a decoded picture (its own copy of the pixels).
QImage ToQImage(const TDibImage& Image)
{
    // Each line is copied through scanLine, because QImage pads every line to four bytes: a width
    // of 10 gives 30 bytes of pixels in a 32-byte line.
    QImage out(Image.Width(), Image.AbsHeight, QImage::Format_RGB888);
    for (int32_t y = 0; y < Image.AbsHeight; ++y) {
        const TPixel24* from = Line24(Image, y);
        uchar* to = out.scanLine(y);
        for (int32_t x = 0; x < Image.Width(); ++x, to += 3) {
            to[0] = from[x].Red;
            to[1] = from[x].Green;
            to[2] = from[x].Blue;
        }
    }
    return out;
}

// The file decoded for showing; a null image when it cannot be.
QImage Decoded(TFileBytes Bytes)
{
    // Any exception from reading or decoding gives a null image, which Show takes as no picture
    // and answers with Problem instead.
    try {
        return ToQImage(*DecodeJpeg(JpegFromMemory(std::move(Bytes))));
    } catch (...) {
        return QImage();
    }
}

const char* KindText(ResizeKind Kind)
{
    // Any kind other than Copy or Shrink reads "enlarge".
    return Kind == ResizeKind::Copy ? "copy" : Kind == ResizeKind::Shrink ? "shrink" : "enlarge";
}

}  // namespace

TPreviewView::TPreviewView(QWidget* Parent) : QWidget(Parent)
{
    setMinimumSize(32, 32);
    // Expanding both ways, so the view takes the stretch its panel's layout gives it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewView::SetImage(const QImage& Image)
{
    image_ = Image;
    // update() only schedules a repaint; the picture is drawn by paintEvent.
    update();
}

QRect TPreviewView::ImageRect() const
{
    // With no image the rect is empty, so paintEvent draws only the background and mousePressEvent
    // ignores every click.
    if (image_.isNull()) return {};
    // Never larger than the picture itself: a small target is shown at its size.
    const QSize size =
        image_.size().scaled(rect().size(), Qt::KeepAspectRatio).boundedTo(image_.size());
    // Centred: a 100 x 50 image in a 400 x 300 view scales to 400 x 200, is bounded back to 100 x
    // 50, and sits at (150, 125).
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole view is filled first, so the bands beside a letterboxed image show the dark
    // colour.
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (image_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(ImageRect(), image_);
}

void TPreviewView::mousePressEvent(QMouseEvent* Event)
{
    const QRect at = ImageRect();
    const QPoint p = Event->position().toPoint();
    if (!at.contains(p)) return;
    // Scales the click back to image pixels in 64 bits so the product cannot overflow: with the
    // rect 400 x 200 at (0, 50) over an 800 x 400 image, a click at (100, 150) gives pixel (200,
    // 200).
    const int x = int(int64_t(p.x() - at.x()) * image_.width() / at.width());
    const int y = int(int64_t(p.y() - at.y()) * image_.height() / at.height());
    emit PixelClicked(std::min(x, image_.width() - 1), std::min(y, image_.height() - 1));
}

TPreviewPanel::TPreviewPanel(QWidget* Parent) : QWidget(Parent)
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 4, 4, 2);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    Caption = new QLabel(QStringLiteral("Pre&view:"), this);
    Picker = new QComboBox(this);
    // The picker asks for room for eight characters rather than for its longest name.
    Picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Picker->setMinimumContentsLength(8);
    // The buddy lets Alt+V, from the "&v" in the caption, put the focus on the picker.
    Caption->setBuddy(Picker);
    SavedBox = new QCheckBox(QStringLiteral("As saved"), this);
    // Stays off until the window enables it after a run that saved pictures.
    SavedBox->setEnabled(false);
    top->addWidget(Caption);
    top->addWidget(Picker, 1);
    top->addWidget(SavedBox);
    rows->addLayout(top);
    View = new TPreviewView(this);
    rows->addWidget(View, 1);
    auto* bottom = new QHBoxLayout;
    Info = new QLabel(this);
    Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KeyButton = new QPushButton(QStringLiteral("&Key Colour..."), this);
    bottom->addWidget(Info, 1);
    bottom->addWidget(KeyButton);
    rows->addLayout(bottom);

    connect(View, &TPreviewView::PixelClicked, this, [this](int x, int y) {
        TPixel24 c{};
        // No colour is taken while the saved picture is shown, or where LogoColourAt finds none at
        // (x, y) in the last preview shown.
        if (SavedBox->isChecked() || !LogoColourAt(shown_.Preview, x, y, c)) return;
        emit LogoColourPicked(c.Red, c.Green, c.Blue);
    });

    // Started last, once every widget exists; Work runs until the destructor sets quit_.
    worker_ = std::thread([this] { Work(); });
}

TPreviewPanel::~TPreviewPanel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // quit_ is set under the lock so that Work's wait cannot miss it; join then waits for any
        // preview in hand to finish.
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void TPreviewPanel::ListPictures(const std::string& Folder)
{
    // The chosen name is kept so that it can be selected again after the list is refilled.
    const QString chosen = Picker->currentText();
    std::vector<std::string> names;
    const std::string folder = TrimTrailingChar(TrimText(Folder), '/');
    if (!folder.empty() && FolderExists(folder))
        for (std::string& name : ListFolder(folder))
            if (IsJpegName(name)) names.push_back(std::move(name));
    // Sorted here, so a person finds a name; the run keeps the listing's order.
    std::sort(names.begin(), names.end());
    QStringList items;
    for (const std::string& name : names) items << QString::fromStdString(name);
    QStringList before;
    for (int i = 0; i < Picker->count(); ++i) before << Picker->itemText(i);
    // An unchanged list returns here, keeping the selection as it is.
    if (items == before) return;
    // While signals are blocked, neither refilling nor reselecting emits currentIndexChanged.
    const QSignalBlocker quiet(Picker);
    Picker->clear();
    Picker->addItems(items);
    const int keep = int(items.indexOf(chosen));
    // With "b.jpg" chosen and the new list a.jpg, c.jpg, the first item is selected; an empty list
    // selects nothing, which leaves the name empty for Work.
    Picker->setCurrentIndex(keep >= 0 ? keep : items.isEmpty() ? -1 : 0);
}

void TPreviewPanel::Request(const TJobSettings& Settings)
{
    SavedBox->setChecked(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = Settings;
        // Settings and name are read here, on the window's thread, because the worker never
        // touches the widgets.
        name_ = Picker->currentText().toStdString();
        pending_ = true;
        ++requested_;
    }
    wake_.notify_all();
}

void TPreviewPanel::Work()
{
    for (;;) {
        TJobSettings settings;
        std::string name;
        uint64_t request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Requests made while the worker is busy fold into one: after requests 3, 4 and 5 only
            // the settings and number of 5 are worked out.
            wake_.wait(lock, [this] { return quit_ || pending_; });
            if (quit_) return;
            pending_ = false;
            settings = settings_;
            name = name_;
            request = requested_;
        }
        TPreviewShown result;
        result.Request = request;
        // An empty name means the picker held no pictures.
        if (name.empty()) {
            result.Problem = "No JPG or JPEG pictures in the source folder.";
        } else {
            try {
                result.Preview = PreviewPicture(settings, name);
                if (result.Preview.Encoded) {
                    // Decoded consumes its bytes, so it is given a copy and Output stays in
                    // result.Preview.
                    TFileBytes copy(result.Preview.Output.size());
                    std::copy(result.Preview.Output.begin(), result.Preview.Output.end(),
                              copy.begin());
                    result.Image = Decoded(std::move(copy));
                }
                // An error line is kept even when there is an image, but Show displays the size
                // line whenever the image is not null.
                if (!result.Preview.Errors.empty()) result.Problem = result.Preview.Errors.front();
            } catch (const std::exception& e) {
                result.Problem = e.what();
            }
        }
        // The panel outlives this thread (its destructor joins it), and a call
        // queued to it is dropped if it goes first.
        QMetaObject::invokeMethod(
            this, [this, r = std::move(result)]() mutable { Show(std::move(r)); },
            Qt::QueuedConnection);
    }
}

void TPreviewPanel::Show(TPreviewShown Result)
{
    // An older preview than one already shown is of no use.
    if (Result.Request < shown_.Request) return;
    // shown_ is updated before the widgets, so that Shown() and any handler of Updated see the new
    // result.
    shown_ = std::move(Result);
    const TPicturePreview& p = shown_.Preview;
    View->SetImage(shown_.Image);
    if (shown_.Image.isNull()) {
        Info->setText(QString::fromStdString(shown_.Problem));
    } else {
        Info->setText(QStringLiteral("%1 × %2 pixels, %3")
                          .arg(p.Width)
                          .arg(p.Height)
                          .arg(QString::fromLatin1(KindText(p.Kind))));
    }
    // The tooltip gives the source size only when one is known; otherwise it is cleared.
    Info->setToolTip(QString::fromStdString(p.SourceWidth > 0
                                                ? "from " + std::to_string(p.SourceWidth) + " x " +
                                                      std::to_string(p.SourceHeight)
                                                : std::string()));
    emit Updated();
}

void TPreviewPanel::ShowSaved(const std::string& Folder)
{
    // Looks in Folder for the chosen name in lower-case ASCII.
    const std::string name = LowerAscii(Picker->currentText().toStdString());
    const std::string path = JoinPath(TrimTrailingChar(TrimText(Folder), '/'), name);
    QImage image;
    try {
        // Any failure leaves the image null, which shows the "Not saved" line.
        image = ToQImage(*DecodeJpeg(LoadJpegFile(path)));
    } catch (...) {
    }
    View->SetImage(image);
    Info->setText(
        image.isNull()
            ? QStringLiteral("Not saved by the last run.")
            : QStringLiteral("As saved: %1 × %2 pixels").arg(image.width()).arg(image.height()));
    emit Updated();
}
