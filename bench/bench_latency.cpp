// The simulated read latency: time blocked over one pass against points x latency, beside the
// naive way of sleeping once per point; then where the logged durations of K-means and FEKM go,
// split into computing, reading and drawing, on 1,000 clicked points in a shown window.
#include "benchsupport.h"

#include "shell/mainwindow.h"
#include "shell/mythread.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Spread {
    double min, median, max;
};

// The vector is taken by value, so sorting leaves the caller's order alone. It must not be empty,
// since front() and back() need an element. With an even count the median is the upper of the two
// middle values: of 10, index 5, the sixth smallest.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// One run's part of the status line: its logged duration and split, and its points read.
struct Split {
    double total = 0, computing = 0, reading = 0, drawing = 0, reads = 0;
};

// Cuts the status line at its middle dots and takes the first part that contains the run's name.
// When none does, value(0) gives an empty string, neither pattern matches and every field stays 0.
Split splitOf(const QString &line, const QString &run)
{
    const QString part = line.split(QString::fromUtf8(" \u00B7 ")).filter(run).value(0);
    // A default-built QLocale is the one main sets before the runs, US English, so the comma
    // groups thousands and "1,234" reads as 1234. Under a locale with a decimal comma the same
    // text would not give that number.
    const QLocale locale;
    Split s;
    const QRegularExpressionMatch d =
        QRegularExpression("([0-9,]+) ms \\(([0-9,]+) computing, ([0-9,]+) reading, ([0-9,]+) drawing\\)")
            .match(part);
    if (d.hasMatch()) {
        s.total = locale.toDouble(d.captured(1));
        s.computing = locale.toDouble(d.captured(2));
        s.reading = locale.toDouble(d.captured(3));
        s.drawing = locale.toDouble(d.captured(4));
    }
    // K-means: "N reads"; FEKM: "N + M sample reads".
    const QRegularExpressionMatch r =
        QRegularExpression("([0-9,]+)(?: \\+ ([0-9,]+) sample)? reads").match(part);
    // The second group is empty for K-means and counts as 0; for FEKM both are added, so "1,000 +
    // 100 sample reads" gives 1100.
    if (r.hasMatch())
        s.reads =
            locale.toDouble(r.captured(1)) + (r.captured(2).isEmpty() ? 0 : locale.toDouble(r.captured(2)));
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication, which loads its platform plugin while it is constructed.
    preferOffscreen();
    QApplication app(argc, argv);
    const auto window = std::make_unique<MainWindow>();
    auto *latency = window->findChild<QSpinBox *>("spinBox_2");

    // With 1,000 points, a pass at L microseconds per point should block for L milliseconds.
    constexpr qint64 n = 1000;
    std::printf("chargeReads: one pass of %lld points, measured / (n x L), goal 0.98..1.02;\n"
                "beside it one plain wait of n x L (MyThread::usleep), which shows the machine's noise\n",
                n);
    std::printf("%8s %8s %10s %10s %10s %12s %12s\n", "L (us)", "passes", "min", "median", "max",
                "plain median", "plain max");
    for (int l : {1, 5, 10, 100, 1000}) {
        latency->setValue(l);
        // Fewer passes as the wait grows: at 1000 us one pass should take a second, and each is
        // paired with a plain wait as long, so 3 passes already take about 6 s.
        const int passes = l >= 1000 ? 3 : l >= 100 ? 10 : 50;
        std::vector<double> ratios;
        std::vector<double> plain;
        // The two waits alternate, so a slow spell of the machine tends to show in both columns. A
        // ratio of 1 means exactly n x L: 5,000 us at L 5.
        for (int i = 0; i < passes; ++i) {
            ratios.push_back(microsecondsOf([&] { window->chargeReads(n); }) / double(n * l));
            plain.push_back(microsecondsOf([&] { MyThread::usleep(static_cast<unsigned long>(n * l)); }) /
                            double(n * l));
        }
        const Spread s = spread(ratios);
        const Spread p = spread(plain);
        std::printf("%8d %8d %10.4f %10.4f %10.4f %12.4f %12.4f\n", l, passes, s.min, s.median, s.max,
                    p.median, p.max);
    }
    // At L 0 the ratio would divide by zero, so the time is printed in plain microseconds.
    latency->setValue(0);
    std::printf("L = 0: a pass blocks %.2f us (no wait at all)\n\n",
                microsecondsOf([&] { window->chargeReads(n); }));

    constexpr int naiveN = 200;
    std::printf("naive: one sleep per point, %d points, measured / (n x L)\n", naiveN);
    std::printf("%8s %16s %16s\n", "L (us)", "sleep_for", "QThread::usleep");
    // Each sleep's overshoot is paid once per point, so it weighs most at small L: if a 1 us sleep
    // took 50 us, the ratio would be 50.
    for (int l : {1, 10, 100}) {
        const double sleepFor = microsecondsOf([&] {
            for (int i = 0; i < naiveN; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(l));
        });
        const double qthread = microsecondsOf([&] {
            for (int i = 0; i < naiveN; ++i)
                QThread::usleep(l);
        });
        std::printf("%8d %16.2f %16.2f\n", l, sleepFor / (naiveN * l), qthread / (naiveN * l));
    }

    // Five clicks of 200 points (range 100), k 2, as a first use gives them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    window->resize(1000, 700);
    window->show();
    QVector<QPointF> clicked;
    for (const Point &p : clickLikeData(1000, 1, 200, 100))
        clicked << QPointF(p.x, p.y);
    window->addPoints(clicked);
    // As in use: the window has been painted before a run, and between runs.
    const auto settle = [] {
        // Twenty rounds spread over at least 200 ms, so that events posted by earlier events, and
        // short timers, also get their turn.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    };
    settle();
    auto *label = window->findChild<QLabel *>("comparisonLabel");
    std::printf("\nruns on 1,000 clicked points, k 2, window shown (%s): the logged duration split, ms\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("%8s %8s %8s %10s %8s %8s %10s %12s\n", "run", "L (us)", "reads", "logged", "compute",
                "reading", "drawing", "read/(rxL)");
    for (int l : {0, 10, 100}) {
        latency->setValue(l);
        // The name does two jobs: its first letter picks the button, and the whole string finds
        // the run's part in splitOf.
        for (const char *run : {"K-means", "FEKM"}) {
            window->findChild<QPushButton *>(run[0] == 'K' ? "pushButton_2" : "pushButton_3")->click();
            settle();
            const Split s = splitOf(label->text(), run);
            // The last column divides the logged reading time by reads x L, in ms: 12,000 reads at
            // L 10 should take 120 ms, so a logged 121 prints 1.008. At L 0 nothing is expected
            // and a dash stands in. The text behind qPrintable lives until the whole printf
            // statement ends.
            std::printf("%8s %8d %8.0f %10.0f %8.0f %8.0f %10.0f %12s\n", run, l, s.reads, s.total,
                        s.computing, s.reading, s.drawing,
                        l > 0 ? qPrintable(QString::number(s.reading / (s.reads * l / 1000.0), 'f', 3))
                              : "-");
        }
    }
    latency->setValue(0);
    return 0;
}
