// How soon the window answers. First the preview of a 12-megapixel photograph:
// from a change of the corner until the new preview is shown. Then, while a batch
// of 12-megapixel photographs runs on its worker: a timer's lateness, a click on the progress pane
// from the moment it is posted until the pane has it, and a repaint of the pane from update() until
// it has painted. Probes go out every 25 ms from the click on Go! until the run
// has ended. Offscreen; never run as a test.
//
//   build-bench/window_latency [PICTURES] [JOBS]   (default 6 pictures, one job per core)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "app/Unit1.h"
#include "io/FileSystem.h"

namespace {

// Records when the watched widget gets the event type it waits for.
class TArrival : public QObject {
public:
    TArrival(QEvent::Type Type, const QElapsedTimer& Clock) : type_(Type), clock_(Clock) {}
    qint64 Sent = -1;           // nanoseconds on Clock; -1: nothing outstanding
    std::vector<double> Waits;  // milliseconds

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == type_ && Sent >= 0) {
            Waits.push_back(double(clock_.nsecsElapsed() - Sent) / 1e6);
            Sent = -1;
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QEvent::Type type_;
    const QElapsedTimer& clock_;
};

// A 24-bit bottom-up bitmap of Side x Side: a ring in the colour key's colour
// around a solid mark, as a logo is drawn.
bool WriteLogo(const std::string& Path, int Side)
{
    const int stride = (Side * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + size_t(stride) * size_t(Side), 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put(2, uint32_t(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(Side), 4);
    put(22, uint32_t(Side), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            uint8_t* p = &file[54 + size_t(y) * size_t(stride) + size_t(x) * 3];
            const int dx = 2 * x - Side, dy = 2 * y - Side;
            const bool mark = dx * dx + dy * dy < Side * Side / 2;
            p[0] = mark ? 40 : 255, p[1] = mark ? 60 : 231, p[2] = mark ? 200 : 206;  // B, G, R
        }
    FILE* f = std::fopen(Path.c_str(), "wb");
    const bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (f) std::fclose(f);
    return ok;
}

void Report(const char* What, std::vector<double> Waits)
{
    if (Waits.empty()) {
        std::printf("%-28s no probes\n", What);
        return;
    }
    std::sort(Waits.begin(), Waits.end());
    auto at = [&](double q) {
        return Waits[std::min(Waits.size() - 1, size_t(q * double(Waits.size())))];
    };
    std::printf("%-28s %6zu %8.2f %8.2f %8.2f\n", What, Waits.size(), at(0.5), at(0.99),
                Waits.back());
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const int jobs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;

    char pattern[] = "/tmp/quorvia-latency-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern, in = dir + "/in", out = dir + "/out";
    CreateFolderPath(in);
    const int w = 4000, h = 3000;
    for (int i = 0; i < pictures; ++i) {
        const std::vector<uint8_t> rgb = bench::PhotoRgb(w, h, unsigned(i + 1));
        const std::vector<uint8_t> jpeg = MakeJpegFromRows(rgb.data(), w, h, JCS_RGB, 3, 92);
        FILE* f = std::fopen((in + "/p" + std::to_string(i) + ".jpg").c_str(), "wb");
        if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) return 1;
        std::fclose(f);
    }

    {
        if (!WriteLogo(dir + "/logo.bmp", 96)) return 1;
        TForm1 form(dir);
        form.show();
        form.Edit1->setText(QString::fromStdString(in));
        form.Edit2->setText(QString::fromStdString(out));
        form.Edit3->setText(QString::fromStdString(dir + "/logo.bmp"));
        form.Edit5->setText("640");
        form.RadioButton1->setChecked(true);
        static_cast<QSpinBox*>(form.MoreControls[1])->setValue(jobs);

        QElapsedTimer clock;
        clock.start();

        // The preview: from a change of the corner until the new preview is shown,
        // the wait for further changes included.
        std::vector<double> previews;
        if (!QTest::qWaitFor([&] { return form.PreviewSettled(); }, 60000)) return 1;
        for (int i = 0; i < 8; ++i) {
            const qint64 changed = clock.nsecsElapsed();
            form.ComboBox1->setCurrentIndex((i + 1) % 4);
            if (!QTest::qWaitFor([&] { return form.PreviewSettled(); }, 60000)) return 1;
            previews.push_back(double(clock.nsecsElapsed() - changed) / 1e6);
        }

        TArrival click(QEvent::MouseButtonPress, clock), paint(QEvent::Paint, clock);
        QWidget* pane = form.Memo1->viewport();
        pane->installEventFilter(&click);
        pane->installEventFilter(&paint);
        std::vector<double> late;

        constexpr int ProbeMs = 25;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        qint64 due = 0;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (due > 0) late.push_back(std::max(0.0, double(now - due) / 1e6));
            due = now + qint64(ProbeMs) * 1000000;
            if (click.Sent < 0) {
                click.Sent = now;
                const QPointF at(5, 5);
                QCoreApplication::postEvent(
                    pane, new QMouseEvent(QEvent::MouseButtonPress, at, pane->mapToGlobal(at),
                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(
                    pane, new QMouseEvent(QEvent::MouseButtonRelease, at, pane->mapToGlobal(at),
                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            }
            if (paint.Sent < 0) {
                paint.Sent = clock.nsecsElapsed();
                pane->update();
            }
        });

        const qint64 start = clock.nsecsElapsed();
        form.Button4->click();
        probe.start(ProbeMs);
        while (form.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = double(clock.nsecsElapsed() - start) / 1e9;
        probe.stop();

        std::printf(
            "window_latency: %d pictures of %d x %d (%.1f MP) to 640 wide with the logo, "
            "%s, run %.2f s (%.0f ms per picture)\n",
            pictures, w, h, double(w) * h / 1e6,
            jobs ? ("--jobs " + std::to_string(jobs)).c_str() : "one job per core", seconds,
            seconds * 1000 / pictures);
        std::printf("%-28s %6s %8s %8s %8s   (ms)\n", "", "probes", "median", "p99", "max");
        Report("timer lateness", late);
        Report("click on the pane handled", click.Waits);
        Report("pane repainted", paint.Waits);
        Report("preview after a change", previews);
        std::printf("%s\n%s", form.SummaryLabel->text().toStdString().c_str(),
                    form.Memo2->toPlainText().toStdString().c_str());
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
