// Open Points into the window, as .npy files of 10^6 and 10^7 click-like points (or the counts
// given as arguments): the memory an opened point holds, the open to its first paint against one
// plain read of the file, K-means from the end of its last pass to its colours on screen, and the
// frames of a pan and a zoom, beside the goals (48 bytes a point; open with its first paint in
// 0.5 s and in twice the read; colours 0.3 s after the last pass; a frame in 50 ms). Offscreen
// unless QT_QPA_PLATFORM says otherwise; each file in a process of its own, so that the memory
// figures are its own.
#include "benchsupport.h"

#include "data/pointfile.h"
#include "peakmemory.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double millisecondsOf(const std::function<void()> &f)
{
    return microsecondsOf(f) / 1000.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : "?";
}

// One file into a new window; prints a row.
int openOne(const QString &path, qsizetype count)
{
    // The reader alone: what one plain read of the file costs.
    std::vector<Point> read;
    const double readMs = millisecondsOf([&] { readPointsFile(path, read); });
    read = {};

    const auto window = std::make_unique<MainWindow>();
    // The duration is read off the pane's Turkish line, whatever language the locale chose.
    window->setLanguage(MainWindow::Language::Turkish);
    window->resize(1200, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    auto *view = window->findChild<QGraphicsView *>("graphicsView");
    const long before = statusKb("VmRSS");
    const bool peakKnown = resetPeak();
    QString message;
    const double openMs = millisecondsOf([&] { message = window->openPoints(path); });
    if (!message.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    const double paintMs = millisecondsOf([&] { view->viewport()->repaint(); });
    const long peakKb = peakKnown ? statusKb("VmHWM") - before : -1;
    const double bytesPerPoint = double(statusKb("VmRSS") - before) * 1024.0 / double(count);

    // K-means with 8 clusters: its logged duration ends with its last pass; what follows until
    // the view has painted the colours is the wait for the colours.
    window->findChild<QSpinBox *>("spinBox")->setValue(8);
    const double runMs = millisecondsOf([&] {
        window->findChild<QPushButton *>("pushButton_2")->click();
        view->viewport()->repaint();
    });
    static const QRegularExpression logged("K-means Süre: (\\d+) ms");
    const QString pane = window->findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText();
    const double loggedMs = logged.match(pane).captured(1).toDouble();

    // Frames: a pan of 100 pixels each way, and the zoom slider between 150 % and 100 %.
    std::vector<double> pans, zooms;
    QScrollBar *bar = view->horizontalScrollBar();
    auto *slider = window->findChild<QSlider *>("horizontalSlider");
    slider->setValue(150);
    QApplication::processEvents();
    for (int i = 0; i < 6; ++i) {
        pans.push_back(millisecondsOf([&] {
            bar->setValue(bar->value() + (i % 2 ? -100 : 100));
            view->viewport()->repaint();
        }));
        zooms.push_back(millisecondsOf([&] {
            slider->setValue(i % 2 ? 150 : 100);
            view->viewport()->repaint();
        }));
    }
    const double pan = median(pans), zoom = median(zooms);
    std::printf("%10lld %6.1f %7.1f %7.1f %7.1f %9.1f %6.2f %7.2f %5.1f %7s %7.0f %7.0f %8.1f %6.2f %6.1f %6.1f "
                "%5.2f  %s\n",
                static_cast<long long>(count), double(QFile(path).size()) / 1e6, readMs, openMs, paintMs,
                openMs + paintMs, (openMs + paintMs) / readMs, (openMs + paintMs) / 500.0, bytesPerPoint,
                peakKb < 0 ? "?" : QByteArray::number(double(peakKb) / 1024.0, 'f', 0).constData(), runMs,
                loggedMs, runMs - loggedMs, (runMs - loggedMs) / 300.0, pan, zoom, std::max(pan, zoom) / 50.0,
                qPrintable(loadAverage()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    preferOffscreen();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1].endsWith(".npy")) // a child: FILE COUNT
        return openOne(arguments[1], arguments[2].toLongLong());

    std::vector<qsizetype> counts;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        counts.push_back(arguments[i].toLongLong());
    if (counts.empty())
        counts = {1'000'000, 10'000'000};
    QTemporaryDir dir;
    std::printf("Open Points (.npy of click-like points) into a new 1200 x 900 window, %s, the file in the page "
                "cache\n",
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%10s %6s %7s %7s %7s %9s %6s %7s %5s %7s %7s %7s %8s %6s %6s %6s %5s  %s\n", "points", "MB",
                "read ms", "open ms", "paint", "open+pnt", "/read", "/0.5 s", "B/pt", "peakMB", "kmeans", "logged",
                "colours", "/0.3 s", "pan ms", "zoom", "/50", "load");
    std::fflush(stdout);
    for (qsizetype count : counts) {
        const QString path = dir.filePath(QString("points-%1.npy").arg(count));
        if (const QString message = writePointsFile(path, clickLikeData(count)); !message.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            return 1;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {path, QString::number(count)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
        QFile::remove(path);
    }
    std::printf(
        "read: one plain read of the file (readPointsFile); open: openPoints; paint: the view's first paint,\n"
        "every point in view; /read: open and paint against the read (goal 2); /0.5 s: against 0.5 s;\n"
        "B/pt: the memory the open and the paint left in use, per point (goal 48); peak: the most they added;\n"
        "kmeans: the click on K-Means to the view painted (8 clusters); logged: its duration as the pane gives\n"
        "it, which ends with its last pass; colours: the rest, from the last pass to the colours painted\n"
        "(goal 0.3 s); pan: a frame after a scroll of 100 pixels at 150 %%; zoom: a frame after the slider\n"
        "moved between 100 %% and 150 %% (medians of 6; goal 50 ms).\n");
    return 0;
}
