// Takes the README's pictures of the window, on a display of its own (run under
// Xvfb by scripts/screenshots.sh): the preview of a picture with the logo, the
// window mid-run with Stop, and the "More Options" tab. Each is taken with ImageMagick's `import`
// of the window alone.
//
// Usage: quorvia-window-shots OUT_DIR EXAMPLE_DIR
//   EXAMPLE_DIR is the bundled example (quorvia-make-example): its pictures,
//   copied many times over, make a run long enough to be caught halfway.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/Preview.h"
#include "app/Unit1.h"

namespace {

QString outDir;

// Paints the window now and takes it into OUT_DIR/Name.
bool Shot(QWidget& Window, const QString& Name)
{
    Window.repaint();
    QCoreApplication::processEvents();
    const QString file = outDir + "/" + Name;
    const int status = QProcess::execute("import", {"-window", QString::number(Window.winId()),
                                                    "-strip", "-colors", "256", "PNG8:" + file});
    std::printf("%s %s\n", status == 0 ? "took" : "could not take", file.toLocal8Bit().constData());
    return status == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvia-window-shots OUT_DIR EXAMPLE_DIR\n");
        return 64;
    }
    outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QDir example(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir work;
    const QString in = work.path() + "/holiday", out = work.path() + "/web";
    QDir().mkpath(in);
    // The example's pictures twelve times over, under camera-like names, and its
    // broken file once, so that the error pane has its line.
    const QStringList pictures =
        QDir(example.filePath("source")).entryList(QDir::Files, QDir::Name);
    int n = 0;
    for (int round = 0; round < 12; ++round)
        for (const QString& name : pictures) {
            if (name == "broken.jpg") continue;
            QFile::copy(example.filePath("source/" + name),
                        in + QString("/IMG_%1.jpg").arg(++n, 4, 10, QChar('0')));
        }
    QFile::copy(example.filePath("source/broken.jpg"), in + "/IMG_0000.jpg");

    bool ok = true;
    {
        TForm1 form(work.path().toStdString());
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) return 1;
        // As typed in, the start of each path in view.
        SetEditText(form.Edit1, in.toStdString());
        SetEditText(form.Edit2, out.toStdString());
        SetEditText(form.Edit3, example.filePath("logo.bmp").toStdString());
        form.Edit5->setText("800");
        form.RadioButton1->setChecked(true);
        form.ComboBox1->setCurrentIndex(3);

        // The preview, larger than the designed window so that the picture shows.
        const QSize designed = form.size();
        const QList<int> split = form.Splitter2->sizes();
        form.resize(900, 620);
        form.Splitter2->setSizes({380, 240});
        if (!QTest::qWaitFor([&] { return form.PreviewSettled(); }, 60000)) return 1;
        form.Preview1->Picker->setCurrentText("IMG_0002.jpg");
        if (!QTest::qWaitFor([&] { return form.PreviewSettled(); }, 60000)) return 1;
        ok = Shot(form, "window-preview.png") && ok;
        form.resize(designed);
        form.Splitter2->setSizes(split);

        // Mid-run: a third of the way, with the panes and the bar as they are then.
        bool taken = false;
        QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
            if (taken || v < form.ProgressBar1->maximum() / 3) return;
            taken = true;
            ok = Shot(form, "window-running.png") && ok;
        });
        form.Button4->click();
        while (form.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ok = ok && taken;

        form.PageControl1->setCurrentIndex(1);
        ok = Shot(form, "window-more-options.png") && ok;
        form.PageControl1->setCurrentIndex(0);
        // What the settings file would get is of no interest here.
        form.AppDir = work.path().toStdString();
    }
    return ok ? 0 : 1;
}
