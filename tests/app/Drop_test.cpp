// Folders and logos dropped on the window: a folder fills the destination box
// when dropped there, and anywhere else the source box; a BMP or PNG fills the logo box;
// anything else, and anything during a run, is refused.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "../TestUtil.h"
#include "AppTestUtil.h"
#include "io/FileSystem.h"

namespace {

// Drags Paths over Target and drops them there as the window system would:
// true when the drag was taken and the drop accepted.
bool Drop(QWidget* Target, const std::vector<std::string>& Paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : Paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
    const QPoint at = Target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    return drop.isAccepted();
}

TEST(Drop, FoldersAndLogosFillTheirBoxes)
{
    TTempDir d;
    TForm1 f(d.Path());
    f.show();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    CreateFolderPath(d / "Photos 2024");
    CreateFolderPath(d / "web");
    WriteText(d / "Mark.BMP", "any");
    WriteText(d / "mark.png", "any");
    WriteText(d / "notes.txt", "any");
    WriteText(d / "a.jpg", "any");
    const std::string before1 = "/before/source", before2 = "/before/dest",
                      before3 = "/before/logo.bmp";

    const struct {
        const char* Case;
        QWidget* Target;
        std::vector<std::string> Paths;
        bool Taken;
        QLineEdit* Filled;  // with the path, the other boxes unchanged
    } cases[] = {
        {"folder on Source", f.Edit1, {d / "Photos 2024"}, true, f.Edit1},
        {"folder on Dest", f.Edit2, {d / "web"}, true, f.Edit2},
        {"BMP on Logo", f.Edit3, {d / "Mark.BMP"}, true, f.Edit3},
        {"PNG on Logo", f.Edit3, {d / "mark.png"}, true, f.Edit3},
        {"folder on the window", &f, {d / "Photos 2024"}, true, f.Edit1},
        {"folder on the width box", f.Edit5, {d / "web"}, true, f.Edit1},
        {"a path written oddly is cleaned", f.Edit2, {d / "web/../web/"}, true, f.Edit2},
        {"folder on Logo", f.Edit3, {d / "web"}, true, f.Edit1},
        {"text file on Logo", f.Edit3, {d / "notes.txt"}, false, nullptr},
        {"picture on Source", f.Edit1, {d / "a.jpg"}, false, nullptr},
        {"logo on the window", &f, {d / "Mark.BMP"}, false, nullptr},
        {"logo that does not exist", f.Edit3, {d / "gone.bmp"}, false, nullptr},
        {"two folders", f.Edit1, {d / "web", d / "Photos 2024"}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        SetEditText(f.Edit1, before1);
        SetEditText(f.Edit2, before2);
        SetEditText(f.Edit3, before3);
        EXPECT_EQ(Drop(c.Target, c.Paths), c.Taken);
        const std::string dropped =
            QDir::cleanPath(QString::fromStdString(c.Paths.front())).toStdString();
        EXPECT_EQ(f.Edit1->text().toStdString(), c.Filled == f.Edit1 ? dropped : before1);
        EXPECT_EQ(f.Edit2->text().toStdString(), c.Filled == f.Edit2 ? dropped : before2);
        EXPECT_EQ(f.Edit3->text().toStdString(), c.Filled == f.Edit3 ? dropped : before3);
        if (c.Filled) {
            EXPECT_EQ(QApplication::focusWidget(), c.Filled);
        }
    }
}

TEST(Drop, NothingIsTakenDuringARun)
{
    TTempDir d;
    TForm1 f(d.Path());
    f.show();
    CreateFolderPath(d / "web");
    CreateFolderPath(d / "in");
    WriteTestJpeg(d / "in/a.jpg", 64, 48);
    f.Edit1->setText(QString::fromStdString(d / "in"));
    f.Edit2->setText(QString::fromStdString(d / "out"));
    f.Edit3->setText("");
    // From the click on, until the run has ended.
    bool refused = false;
    QObject::connect(f.Button4, &QPushButton::clicked, [&] {
        if (f.Running()) refused = !Drop(&f, {d / "web"}) && !Drop(f.Edit2, {d / "web"});
    });
    ASSERT_TRUE(RunToTheEnd(f));
    EXPECT_TRUE(refused);
    EXPECT_EQ(f.Edit1->text().toStdString(), d / "in");
    EXPECT_EQ(f.Edit2->text().toStdString(), d / "out");
    EXPECT_TRUE(Drop(&f, {d / "web"}));  // and taken again after it
}

}  // namespace
