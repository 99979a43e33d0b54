// Opening a point file of 10^6 points, CSV against .npy: the best of three reads and the peak
// memory each adds, beside the goals. The files are read straight after being written, so from
// the page cache: the figures are the readers' own cost, not the disk's.
#include "data/pointfile.h"
#include "peakmemory.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

double secondsOf(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    constexpr size_t n = 1'000'000;
    // Coordinates over the 5000 x 5000 scene with all their digits, the longest text a real
    // data set gives.
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> coordinate(0.0, 5000.0);
    std::vector<Point> points(n);
    for (Point &p : points)
        p = {coordinate(random), coordinate(random)};

    QTemporaryDir dir;
    std::printf("Open a file of %zu points (best of 3, files in the page cache); peak = the most memory "
                "the read added\n",
                n);
    std::printf("%-6s %9s %10s %10s %8s %10s %12s\n", "file", "size MB", "write s", "read s", "goal s",
                "read/goal", "peak MB");
    const bool peakKnown = resetPeak();
    for (const auto &[name, goal] : {std::pair{"points.csv", 2.0}, std::pair{"points.npy", 0.5}}) {
        const QString path = dir.filePath(name);
        QString message;
        const double write = secondsOf([&] { message = writePointsFile(path, points); });
        if (!message.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            return 1;
        }
        double best = 1e9;
        long peakKb = -1;
        for (int run = 0; run < 3; ++run) {
            std::vector<Point> read;
            const long before = statusKb("VmRSS");
            if (peakKnown)
                resetPeak();
            best = std::min(best, secondsOf([&] { message = readPointsFile(path, read); }));
            if (peakKnown)
                peakKb = std::max(peakKb, statusKb("VmHWM") - before);
            if (!message.isEmpty() || read.size() != n) {
                std::fprintf(stderr, "%s\n", qPrintable(message));
                return 1;
            }
        }
        std::printf("%-6s %9.1f %10.3f %10.3f %8.1f %10.2f %12s\n", name + 7,
                    double(QFileInfo(path).size()) / 1e6, write, best, goal, best / goal,
                    peakKb < 0 ? "?" : std::to_string(peakKb / 1024).c_str());
    }
    std::printf("The points alone take %.1f MB; a mapped file's pages count as memory while it is read.\n",
                double(n * sizeof(Point)) / 1e6);
    return 0;
}
