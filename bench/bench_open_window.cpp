// Open Points into the window: a 10^6-point CSV and the same points as .npy, through
// MainWindow::openPoints, then the window's first paint (offscreen), a repaint at 1 % zoom and a
// render of every point (Export Picture). Time by phase, the memory the open adds at its peak and
// per point, beside the goals (the open with its first paint: CSV 1.5 s, .npy 1.0 s; a repaint at
// 1 % zoom: 0.25 s).
#include "benchsupport.h"

#include "canvas/mygraphicsscene.h"
#include "data/pointfile.h"
#include "peakmemory.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

double secondsOf(const std::function<void()> &f)
{
    return microsecondsOf(f) / 1e6;
}

constexpr qsizetype kPoints = 1'000'000;

// What this machine charges for memory touched the first time, per 4 KiB page: the items of 10^6
// points take hundreds of MB, so this sets much of the open's time.
double microsecondsPerNewPage()
{
    constexpr size_t bytes = size_t(256) << 20;
    std::unique_ptr<char[]> memory;
    const double us = microsecondsOf([&] {
        memory.reset(new char[bytes]);
        for (size_t i = 0; i < bytes; i += 4096)
            memory[i] = char(i);
    });
    volatile char sink = memory[bytes / 2];
    (void)sink;
    return us / double(bytes / 4096);
}

// One file into a new window, in a process of its own so that its peak is its own; prints a row.
int openOne(const QString &path, double goal)
{
    // The reader alone, for comparison: what openPoints adds is the window's part.
    std::vector<Point> read;
    const double readSeconds = secondsOf([&] { readPointsFile(path, read); });
    read = {};

    const auto window = std::make_unique<MainWindow>();
    window->resize(1200, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    const long before = statusKb("VmRSS");
    const bool peakKnown = resetPeak();
    QString message;
    const double open = secondsOf([&] { message = window->openPoints(path); });
    if (!message.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    // The first paint after the open, at the slider's 100 %, where every point is in view.
    const double paint = secondsOf([&] { window->grab(); });
    const long peakKb = peakKnown ? statusKb("VmHWM") - before : -1;
    const long addedKb = statusKb("VmRSS") - before;
    const double again = secondsOf([&] { window->grab(); });
    // At 1 %: the first paint there, then a repaint with nothing changed.
    window->findChild<QSlider *>("horizontalSlider")->setValue(1);
    const double firstAt1 = secondsOf([&] { window->grab(); });
    const double repaintAt1 = secondsOf([&] { window->grab(); });
    window->findChild<QSlider *>("horizontalSlider")->setValue(100);
    // Qt indexes the items when the event loop next runs after the open (or on the first click):
    // its time and memory too.
    const double index = secondsOf([&] { window->findChild<MyGraphicsScene *>()->items(QPointF(0, 0)); });
    const long indexedKb = statusKb("VmRSS") - before;
    const double all = secondsOf([&] { message = window->exportPicture(path + ".png"); });
    if (window->findChild<MyGraphicsScene *>()->items().size() != kPoints || !message.isEmpty()) {
        std::fprintf(stderr, "not every point arrived: %s\n", qPrintable(message));
        return 1;
    }
    constexpr double kRepaintGoal = 0.25;
    std::printf(
        "%-5s %5.1f %6.3f %6.3f %7.3f %10.3f %6.1f %5.2f %7.3f %7.3f %8.4f %5.2f %9.3f %7s %6ld %7.3f %7ld\n",
        qPrintable(QFileInfo(path).suffix()), double(QFileInfo(path).size()) / 1e6, readSeconds, open, paint,
        open + paint, goal, (open + paint) / goal, again, firstAt1, repaintAt1, repaintAt1 / kRepaintGoal,
        all, peakKb < 0 ? "?" : QByteArray::number(peakKb / 1024).constData(), addedKb * 1024 / long(kPoints),
        index, indexedKb * 1024 / long(kPoints));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    preferOffscreen();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3) // a child: FILE GOAL
        return openOne(arguments[1], arguments[2].toDouble());

    const std::vector<Point> points = clickLikeData(kPoints);
    QTemporaryDir dir;
    std::printf(
        "Open Points with %lld click-like points into a new window, offscreen (files in the page cache)\n",
        static_cast<long long>(kPoints));
    std::printf("%-5s %5s %6s %6s %7s %10s %6s %5s %7s %7s %8s %5s %9s %7s %6s %7s %7s\n", "file", "MB",
                "read s", "open s", "paint s", "open+paint", "goal s", "/goal", "again s", "1% s", "again 1%",
                "/0.25", "all pts s", "peak MB", "B/pt", "index s", "B/pt ix");
    std::fflush(stdout);
    for (const auto &[name, goal] : {std::pair{"points.csv", "1.5"}, std::pair{"points.npy", "1.0"}}) {
        const QString path = dir.filePath(name);
        if (const QString message = writePointsFile(path, points); !message.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            return 1;
        }
        // As the program starts by default, then with glibc's heap on huge pages, which a user can
        // ask for: where first-touched memory is dear, that is most of the difference.
        for (const char *tunables : {"", "glibc.malloc.hugetlb=1"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (*tunables)
                environment.insert("GLIBC_TUNABLES", tunables);
            child.setProcessEnvironment(environment);
            std::printf("%s\n", *tunables ? "  with GLIBC_TUNABLES=glibc.malloc.hugetlb=1:" : "  by default:");
            std::fflush(stdout);
            child.start(QCoreApplication::applicationFilePath(), {path, goal});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                return 1;
        }
    }
    std::printf(
        "read: the reader alone; open: openPoints (read, items, seeding); paint: the window's first\n"
        "paint, every point in view; again: a second paint; 1%%: the first paint at 1 %% zoom, and\n"
        "again with nothing changed (goal 0.25 s); all pts: every point drawn into the exported picture\n"
        "(and its PNG); peak: the memory that the open and the first paint added at their highest;\n"
        "B/pt: what the open and the paint left in use, per point; index: Qt's indexing of the items,\n"
        "which follows the open as soon as the event loop runs; B/pt ix: the memory per point after it.\n"
        "This machine: %.2f us per 4 KiB page of memory touched the first time.\n",
        microsecondsPerNewPage());
    return 0;
}
