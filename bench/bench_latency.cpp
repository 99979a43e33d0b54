// The simulated read latency: time blocked over one pass against points x latency, beside the
// naive way of sleeping once per point.
#include "benchsupport.h"

#include "shell/mainwindow.h"

#include <QApplication>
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

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    preferOffscreen();
    QApplication app(argc, argv);
    const auto window = std::make_unique<MainWindow>();
    auto *latency = window->findChild<QSpinBox *>("spinBox_2");

    constexpr qint64 n = 1000;
    std::printf("chargeReads: one pass of %lld points, measured / (n x L), goal 0.98..1.02\n", n);
    std::printf("%8s %8s %10s %10s %10s\n", "L (us)", "passes", "min", "median", "max");
    for (int l : {1, 5, 10, 100, 1000}) {
        latency->setValue(l);
        const int passes = l >= 1000 ? 3 : l >= 100 ? 10 : 50;
        std::vector<double> ratios;
        for (int i = 0; i < passes; ++i)
            ratios.push_back(microsecondsOf([&] { window->chargeReads(n); }) / double(n * l));
        const Spread s = spread(ratios);
        std::printf("%8d %8d %10.4f %10.4f %10.4f\n", l, passes, s.min, s.median, s.max);
    }
    latency->setValue(0);
    std::printf("L = 0: a pass blocks %.2f us (no wait at all)\n\n",
                microsecondsOf([&] { window->chargeReads(n); }));

    constexpr int naiveN = 200;
    std::printf("naive: one sleep per point, %d points, measured / (n x L)\n", naiveN);
    std::printf("%8s %16s %16s\n", "L (us)", "sleep_for", "QThread::usleep");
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
    return 0;
}
