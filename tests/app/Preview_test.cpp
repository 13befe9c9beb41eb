// The preview beside the panes against the run: the file it shows is the one the
// run saves for that picture, byte for byte; it follows every control that
// changes the picture; a click on the logo in it, or the colour dialog, sets the
// colour key; after a run it shows the picture as saved.
#include "app/Preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>

#include "../BmpWriter.h"
#include "../PngWriter.h"
#include "../TestUtil.h"
#include "AppTestUtil.h"
#include "io/FileSystem.h"
#include "job/PicturePreview.h"

namespace {

constexpr int LogoW = 40, LogoH = 30;
const TPixel24 Key = MakePixel24(206, 231, 255);

// The logo: a key-coloured frame around a left half of one colour and a right
// half of another.
TPixel24 LogoPixel(int32_t x, int32_t y)
{
    if (x < 2 || y < 2 || x >= LogoW - 2 || y >= LogoH - 2) return Key;
    return x < LogoW / 2 ? MakePixel24(10, 20, 30) : MakePixel24(200, 100, 50);
}

void WriteLogo(const std::string& Path)
{
    TBmpFile f;
    f.Width = LogoW;
    f.Height = LogoH;
    f.Bpp = 24;
    f.Pixels = BmpRows(LogoW, LogoH, 24, [](int32_t x, int32_t fileRow) {
        const TPixel24 p = LogoPixel(x, LogoH - 1 - fileRow);
        return uint32_t(p.Blue) | uint32_t(p.Green) << 8 | uint32_t(p.Red) << 16;
    });
    WriteBytes(Path, f.Bytes());
}

// The same logo as a PNG file with alpha: the frame of another colour, and clear.
const TPixel24 PngFrame = MakePixel24(1, 2, 3);
void WritePngLogo(const std::string& Path)
{
    TPngPicture png;
    png.Width = LogoW;
    png.Height = LogoH;
    for (int32_t y = 0; y < LogoH; ++y)
        for (int32_t x = 0; x < LogoW; ++x) {
            const bool frame = LogoPixel(x, y) == Key;
            const TPixel24 c = frame ? PngFrame : LogoPixel(x, y);
            png.Samples.insert(png.Samples.end(),
                               {c.Red, c.Green, c.Blue, uint16_t(frame ? 0 : 200)});
        }
    WriteBytes(Path, EncodePng(png));
}

// A shown window over a source folder of three pictures (a shrink, a copy and
// an enlarge at the width of 160) and a logo.
struct TPreviewForm {
    TTempDir Dir;
    std::string In = Dir / "in";
    TForm1 Form{Dir.Path()};
    TPreviewForm()
    {
        CreateFolderPath(In);
        WritePhotoJpeg(In + "/a.jpg", 400, 300, 1);
        WritePhotoJpeg(In + "/b.jpg", 160, 90, 2);
        WritePhotoJpeg(In + "/C.JPG", 64, 48, 3);
        WriteLogo(Dir / "logo.bmp");
        WritePngLogo(Dir / "logo.png");
        TForm1& f = Form;
        f.Edit1->setText(QString::fromStdString(In));
        f.Edit2->setText(QString::fromStdString(Dir / "out"));
        f.Edit3->setText(QString::fromStdString(Dir / "logo.bmp"));
        f.Edit4->setText("206,231,255");
        f.Edit5->setText("160");
        f.Edit6->setText("480");
        f.RadioButton1->setChecked(true);
        f.ComboBox1->setCurrentIndex(3);
        f.ComboBox2->setCurrentIndex(6);
        f.ComboBox3->setCurrentIndex(3);
        f.show();
        QApplication::setActiveWindow(&f);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    }
    ::testing::AssertionResult Settled()
    {
        if (QTest::qWaitFor([&] { return Form.PreviewSettled(); }, 60000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the preview did not settle";
    }
    std::vector<uint8_t> Shown() const { return Plain(Form.Preview1->Shown().Preview.Output); }
};

// For each picture, exact and with the reduced decode: the preview's file is the
// one the run saves, and below it the target size and the kind of resize.
TEST(Preview, IsTheFileTheRunSavesByteForByte)
{
    TPreviewForm p;
    TForm1& f = p.Form;
    ASSERT_TRUE(p.Settled());
    EXPECT_EQ(f.Preview1->Picker->count(), 3);
    EXPECT_EQ(f.Preview1->Picker->currentText(), "C.JPG");  // sorted, the first by default
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "reduced decode" : "full decode");
        f.Edit5->setText(fast ? "64" : "160");
        static_cast<QCheckBox*>(f.MoreControls[0])->setChecked(fast);
        const std::string out = p.Dir / (fast ? "fast" : "exact");
        f.Edit2->setText(QString::fromStdString(out));
        ASSERT_TRUE(RunToTheEnd(f));
        const struct {
            const char* Name;
            const char* Saved;
            const char* Info;
        } pictures[] = {
            {"a.jpg", "a.jpg", fast ? "64 × 48 pixels, shrink" : "160 × 120 pixels, shrink"},
            {"b.jpg", "b.jpg", fast ? "64 × 36 pixels, shrink" : "160 × 90 pixels, copy"},
            {"C.JPG", "c.jpg", fast ? "64 × 48 pixels, copy" : "160 × 120 pixels, enlarge"},
        };
        for (const auto& picture : pictures) {
            SCOPED_TRACE(picture.Name);
            f.Preview1->Picker->setCurrentText(picture.Name);
            ASSERT_TRUE(p.Settled());
            EXPECT_TRUE(f.Preview1->Shown().Preview.Encoded);
            EXPECT_EQ(p.Shown(), ReadBytes(out + "/" + picture.Saved));
            EXPECT_EQ(f.Preview1->Info->text().toStdString(), picture.Info);
            EXPECT_EQ(f.Preview1->View->Image().size(),
                      QSize(JpegSize(out + "/" + picture.Saved).first,
                            JpegSize(out + "/" + picture.Saved).second));
        }
    }
    // The fast decode took its reduced road for a.jpg: its file differs from the exact one.
    EXPECT_NE(ReadBytes(p.Dir / "fast/a.jpg"), ReadBytes(p.Dir / "exact/a.jpg"));

    // The logo's own options, a bitmap and a PNG logo: a.jpg as saved.
    static_cast<QCheckBox*>(f.MoreControls[0])->setChecked(false);
    f.Edit5->setText("160");
    auto* size = MoreControl<QSpinBox>(f, "Logo Size");
    auto* margin = MoreControl<QSpinBox>(f, "Logo Margin");
    auto* centre = MoreControl<QCheckBox>(f, "Logo Centered");
    ASSERT_TRUE(size && margin && centre);
    const struct {
        const char* Logo;
        int Size, Margin;
        bool Centre;
    } logos[] = {{"logo.bmp", 50, 4, false}, {"logo.png", 0, 7, false}, {"logo.png", 30, 0, true}};
    f.Preview1->Picker->setCurrentText("a.jpg");
    for (const auto& l : logos) {
        SCOPED_TRACE(std::string(l.Logo) + " at " + std::to_string(l.Size) + " %");
        f.Edit3->setText(QString::fromStdString(p.Dir / l.Logo));
        size->setValue(l.Size);
        margin->setValue(l.Margin);
        centre->setChecked(l.Centre);
        const std::string out = p.Dir / ("logo" + std::to_string(&l - logos));
        f.Edit2->setText(QString::fromStdString(out));
        ASSERT_TRUE(RunToTheEnd(f));
        ASSERT_TRUE(p.Settled());
        EXPECT_EQ(PaneLines(f.Memo2), std::vector<std::string>{});
        EXPECT_TRUE(f.Preview1->Shown().Preview.LogoAdded);
        EXPECT_EQ(p.Shown(), ReadBytes(out + "/a.jpg"));
    }
}

// Each control that changes the picture brings a new preview: the one the engine
// gives for the controls as they are then, and not the one before.
TEST(Preview, FollowsEachControl)
{
    TPreviewForm p;
    TForm1& f = p.Form;
    ASSERT_TRUE(p.Settled());  // the pictures listed
    f.Preview1->Picker->setCurrentText("a.jpg");
    ASSERT_TRUE(p.Settled());
    const struct {
        const char* Control;
        std::function<void()> Change;
    } changes[] = {
        {"corner", [&] { f.ComboBox1->setCurrentIndex(0); }},
        {"translucency", [&] { f.ComboBox2->setCurrentIndex(0); }},
        {"colour key", [&] { f.Edit4->setText(""); }},
        {"quality", [&] { f.ComboBox3->setCurrentIndex(0); }},
        {"width", [&] { f.Edit5->setText("64"); }},
        // A shrink to a sixth: the reduced decode is taken.
        {"fast decode", [&] { static_cast<QCheckBox*>(f.MoreControls[0])->setChecked(true); }},
        {"aspect", [&] { f.RadioButton3->setChecked(true); }},
        {"height", [&] { f.Edit6->setText("50"); }},
        {"logo size", [&] { MoreControl<QSpinBox>(f, "Logo Size")->setValue(40); }},
        {"logo margin", [&] { MoreControl<QSpinBox>(f, "Logo Margin")->setValue(2); }},
        {"logo centred", [&] { MoreControl<QCheckBox>(f, "Logo Centered")->setChecked(true); }},
        {"PNG logo", [&] { f.Edit3->setText(QString::fromStdString(p.Dir / "logo.png")); }},
        {"logo", [&] { f.Edit3->setText(""); }},
        {"picture", [&] { f.Preview1->Picker->setCurrentText("b.jpg"); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Control);
        const std::vector<uint8_t> before = p.Shown();
        c.Change();
        ASSERT_TRUE(p.Settled());
        EXPECT_NE(p.Shown(), before);
        const TPicturePreview engine =
            PreviewPicture(f.RunSettings(), f.Preview1->Picker->currentText().toStdString());
        ASSERT_TRUE(engine.Encoded);
        EXPECT_EQ(p.Shown(), Plain(engine.Output));
    }
    EXPECT_EQ(f.Preview1->Info->text().toStdString(), "64 × 50 pixels, shrink");

    // A check that fails shows its line instead of a picture.
    f.Edit5->setText("wide");
    ASSERT_TRUE(p.Settled());
    EXPECT_TRUE(f.Preview1->View->Image().isNull());
    EXPECT_EQ(f.Preview1->Info->text(), "ERROR - Bad Width.");
    // Another source folder lists its own pictures.
    CreateFolderPath(p.Dir / "other");
    WritePhotoJpeg(p.Dir / "other/z.jpeg", 64, 48, 4);
    f.Edit5->setText("160");
    f.Edit1->setText(QString::fromStdString(p.Dir / "other"));
    ASSERT_TRUE(p.Settled());
    EXPECT_EQ(f.Preview1->Picker->count(), 1);
    EXPECT_EQ(f.Preview1->Picker->currentText(), "z.jpeg");
    EXPECT_TRUE(f.Preview1->Shown().Preview.Encoded);
}

// The view point that shows pixel (x, y) of the preview's picture.
QPoint ViewPointOf(const TPreviewView* View, int x, int y)
{
    const QRect r = View->ImageRect();
    return {r.x() + int((x + 0.5) * r.width() / View->Image().width()),
            r.y() + int((y + 0.5) * r.height() / View->Image().height())};
}

// A click on the logo in the preview takes that logo pixel's colour as the key,
// as the logo's file has it (not as stamped); a click beside the logo takes
// nothing. So too on a PNG logo scaled to the picture, clear pixels included.
TEST(Preview, AClickOnTheLogoTakesItsColourAsTheKey)
{
    TPreviewForm p;
    TForm1& f = p.Form;
    ASSERT_TRUE(p.Settled());  // the pictures listed
    f.Preview1->Picker->setCurrentText("a.jpg");
    f.ComboBox2->setCurrentIndex(10);  // half translucent: the stamped colours are mixed
    ASSERT_TRUE(p.Settled());
    const TPicturePreview& shown = f.Preview1->Shown().Preview;
    ASSERT_TRUE(shown.LogoAdded);
    EXPECT_EQ(shown.LogoLeft, 160 - LogoW);  // bottom right
    EXPECT_EQ(shown.LogoTop, 120 - LogoH);
    // Large enough that every pixel of the picture has its own place on screen.
    f.resize(1200, 900);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.Preview1->View->ImageRect().width() == 160; }, 10000));
    const struct {
        int X, Y;
        const char* Key;
    } clicks[] = {
        {shown.LogoLeft + 5, shown.LogoTop + 5, "10,20,30"},
        {shown.LogoLeft + LogoW - 5, shown.LogoTop + 10, "200,100,50"},
        {shown.LogoLeft + 1, shown.LogoTop + 1, "206,231,255"},
        {shown.LogoLeft - 3, shown.LogoTop + 5, "206,231,255"},  // beside the logo: unchanged
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        QTest::mouseClick(f.Preview1->View, Qt::LeftButton, Qt::NoModifier,
                          ViewPointOf(f.Preview1->View, c.X, c.Y));
        EXPECT_EQ(f.Edit4->text().toStdString(), c.Key);
        ASSERT_TRUE(p.Settled());
    }

    // The PNG logo at half the picture's width, 80 x 60, a margin of 5 in from
    // the bottom right: each logo pixel is two by two in the picture.
    f.Edit3->setText(QString::fromStdString(p.Dir / "logo.png"));
    MoreControl<QSpinBox>(f, "Logo Size")->setValue(50);
    MoreControl<QSpinBox>(f, "Logo Margin")->setValue(5);
    ASSERT_TRUE(p.Settled());
    const TPicturePreview& scaled = f.Preview1->Shown().Preview;
    ASSERT_TRUE(scaled.LogoAdded);
    EXPECT_EQ(scaled.LogoLeft, 160 - 5 - 2 * LogoW);
    EXPECT_EQ(scaled.LogoTop, 120 - 5 - 2 * LogoH);
    const int left = scaled.LogoLeft, top = scaled.LogoTop;
    const struct {
        int X, Y;
        const char* Key;
    } scaledClicks[] = {
        {left + 2 * LogoW - 1, top + 2 * LogoH - 1, "1,2,3"},  // the clear frame
        {left + 10, top + 10, "10,20,30"},
        {left + 2 * LogoW - 10, top + 20, "200,100,50"},
        {left + 3, top + 2, "1,2,3"},      // logo pixel (1, 1): the frame
        {left + 4, top + 4, "10,20,30"},   // logo pixel (2, 2): inside
        {left - 1, top + 20, "10,20,30"},  // beside the logo: unchanged
    };
    for (const auto& c : scaledClicks) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        QTest::mouseClick(f.Preview1->View, Qt::LeftButton, Qt::NoModifier,
                          ViewPointOf(f.Preview1->View, c.X, c.Y));
        EXPECT_EQ(f.Edit4->text().toStdString(), c.Key);
        ASSERT_TRUE(p.Settled());
    }
}

// Runs Action on the colour dialog once it is up in its modal loop.
void WhenColourDialogOpens(std::function<void(QColorDialog*)> Action)
{
    QTimer::singleShot(0, [Action] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no colour dialog is open";
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
        }
        Action(dialog);
    });
}

TEST(Preview, TheColourDialogSetsTheKey)
{
    TPreviewForm p;
    TForm1& f = p.Form;
    WhenColourDialogOpens([](QColorDialog* d) {
        EXPECT_EQ(d->currentColor(), QColor(206, 231, 255));  // opens at the key in the box
        d->setCurrentColor(QColor(1, 2, 3));
        d->accept();
    });
    QTest::mouseClick(f.Preview1->KeyButton, Qt::LeftButton);
    EXPECT_EQ(f.Edit4->text(), "1,2,3");
    WhenColourDialogOpens([](QColorDialog* d) {
        d->setCurrentColor(QColor(9, 9, 9));
        d->reject();
    });
    QTest::mouseClick(f.Preview1->KeyButton, Qt::LeftButton);
    EXPECT_EQ(f.Edit4->text(), "1,2,3");
}

// After a run the preview can show the chosen picture as saved; a picture the
// run did not save says so.
TEST(Preview, AfterARunShowsThePictureAsSaved)
{
    TPreviewForm p;
    TForm1& f = p.Form;
    EXPECT_FALSE(f.Preview1->SavedBox->isEnabled());
    ASSERT_TRUE(RunToTheEnd(f));
    EXPECT_TRUE(f.Preview1->SavedBox->isEnabled());
    ASSERT_TRUE(p.Settled());
    f.Preview1->Picker->setCurrentText("b.jpg");
    ASSERT_TRUE(p.Settled());
    f.Preview1->SavedBox->setChecked(true);
    EXPECT_EQ(f.Preview1->Info->text(), "As saved: 160 × 90 pixels");
    EXPECT_EQ(f.Preview1->View->Image().size(), QSize(160, 90));
    std::remove((p.Dir / "out/b.jpg").c_str());
    f.Preview1->SavedBox->setChecked(false);
    f.Preview1->SavedBox->setChecked(true);
    EXPECT_EQ(f.Preview1->Info->text(), "Not saved by the last run.");
    // Any change brings back the preview of the controls.
    f.Edit5->setText("100");
    ASSERT_TRUE(p.Settled());
    EXPECT_FALSE(f.Preview1->SavedBox->isChecked());
    EXPECT_EQ(f.Preview1->Info->text().toStdString(), "100 × 56 pixels, shrink");
}

}  // namespace
