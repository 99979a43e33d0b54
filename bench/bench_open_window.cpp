// Open Points into the window: a 10^6-point CSV and the same points as .npy, through
// MainWindow::openPoints, then the window's first paint (offscreen) and a render of every point
// (Export Picture). Time by phase, the memory the open adds at its peak, beside the goals
// (the open with its first paint: CSV 2 s, .npy 0.5 s).
#include "benchsupport.h"

#include "canvas/mygraphicsscene.h"
#include "data/pointfile.h"
#include "peakmemory.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
    // The first paint after the open, at the view's starting zoom of 100 %.
    const double paint = secondsOf([&] { window->grab(); });
    const long peakKb = peakKnown ? statusKb("VmHWM") - before : -1;
    const double again = secondsOf([&] { window->grab(); });
    const double all = secondsOf([&] { message = window->exportPicture(path + ".png"); });
    if (window->findChild<MyGraphicsScene *>()->items().size() != kPoints || !message.isEmpty()) {
        std::fprintf(stderr, "not every point arrived: %s\n", qPrintable(message));
        return 1;
    }
    std::printf("%-5s %6.1f %7.3f %7.3f %7.3f %10.3f %6.1f %6.2f %7.3f %9.3f %8s\n",
                qPrintable(QFileInfo(path).suffix()), double(QFileInfo(path).size()) / 1e6, readSeconds, open,
                paint, open + paint, goal, (open + paint) / goal, again, all,
                peakKb < 0 ? "?" : QByteArray::number(peakKb / 1024).constData());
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
    std::printf("%-5s %6s %7s %7s %7s %10s %6s %6s %7s %9s %8s\n", "file", "MB", "read s", "open s",
                "paint s", "open+paint", "goal s", "/goal", "again s", "all pts s", "peak MB");
    std::fflush(stdout);
    for (const auto &[name, goal] : {std::pair{"points.csv", "2.0"}, std::pair{"points.npy", "0.5"}}) {
        const QString path = dir.filePath(name);
        if (const QString message = writePointsFile(path, points); !message.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            return 1;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {path, goal});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    std::printf(
        "read: the reader alone; open: openPoints (read, items, seeding); paint: the window's first\n"
        "paint; again: a second paint; all pts: every point drawn into the exported picture (and its\n"
        "PNG); peak: the memory that the open and the first paint added at their highest.\n"
        "This machine: %.2f us per 4 KiB page of memory touched the first time.\n",
        microsecondsPerNewPage());
    return 0;
}
