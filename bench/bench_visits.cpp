// What one visit of a point costs in each part of FEKM under the unit-free rules, against a
// K-means pass over the same points: ns per point for a K-means pass, a sample pass (plain, with
// exact sums, and bounded), the exact scan, and an exact step; the radii are the default rule's at its f.
#include "clustering/exactscan.h"
#include "clustering/fekm.h"
#include "clustering/parallel.h"
#include "clustering/radiusdefault.h"
#include "clustering/rows.h"
#include "clustering/rowscan.h"
#include "compare/generate.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// Processor time of the running thread: other work on the shared machine counts less.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double secondsOf(const std::function<void()> &f)
{
    const double start = threadSeconds();
    f();
    return threadSeconds() - start;
}

// The best of `repeats` timings: the machine is shared.
double bestOf(int repeats, const std::function<void()> &f)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, secondsOf(f));
    return best;
}

QByteArray load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

void run(qint64 n, int k, double f, int repeats)
{
    const std::vector<Point> generated = generateClickPoints(n, 1, 700, 500);
    const double *values = &generated[0].x;
    const RowArray points(values, n, 2);
    std::vector<double> initial;
    for (int i = 0; i < k; ++i) {
        const qint64 at = seedPosition(n, k, i);
        initial.insert(initial.end(), values + at * 2, values + at * 2 + 2);
    }
    RowHooks hooks;

    RowKMeansParams one;
    one.k = k;
    one.maxPasses = 1;
    one.keepPassCentres = false;
    const double pass = bestOf(repeats, [&] { runKMeansRows(points, initial.data(), one, hooks); });

    // The sample run, as FEKM makes it: every tenth point, CA rows with the standard error.
    std::vector<double> sample;
    for (qint64 i = 0; i < n; i += 10)
        sample.insert(sample.end(), values + i * 2, values + i * 2 + 2);
    const RowArray sampleRows(sample.data(), qint64(sample.size()) / 2, 2);
    RowKMeansParams sampleParams;
    sampleParams.k = k;
    sampleParams.f = f;
    sampleParams.radius = CaRadius::StandardError;
    sampleParams.keepPassCentres = false;
    sampleParams.keepCaRows = true;
    sampleParams.maxPasses = kMaxPasses;
    RowKMeansResult sampleRun;
    const double pointOrder = bestOf(repeats, [&] { sampleRun = runKMeansRows(sampleRows, initial.data(), sampleParams, hooks); });
    const int pointOrderPasses = sampleRun.passes;
    sampleParams.exactSums = true;
    sampleParams.bounded = false;
    const double plainExact = bestOf(repeats, [&] { sampleRun = runKMeansRows(sampleRows, initial.data(), sampleParams, hooks); });
    sampleParams.bounded = true;
    const double bounded = bestOf(repeats, [&] { sampleRun = runKMeansRows(sampleRows, initial.data(), sampleParams, hooks); });
    const double samplePoints = double(sampleRows.size()) * sampleRun.passes;

    // The radii the cycles scan with: the default rule's, widened along the rows.
    for (int r = 0; r < sampleRun.passes; ++r) {
        for (int c = 0; c < k; ++c) {
            double &radius = sampleRun.caRows[size_t((r * k + c) * 3 + 2)];
            radius = ruleRadius(kDefaultRadiusRule, r, radius, 0);
        }
    }
    const CaView ca{sampleRun.caRows.data(), sampleRun.passes, k, 2, qsizetype(k) * 3};
    ExactRowSums sums;
    BoundaryRowList list;
    const double scan = bestOf(repeats, [&] { exactScan(points, ca, sums, list, nullptr, 0); });

    // Steps along the rows from the sample's centres, as a cycle makes them.
    std::vector<double> centres(initial), next(initial.size());
    double steps = 0.0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        ExactStepSums stepSums(sums, list);
        centres = initial;
        const double t = secondsOf([&] {
            for (int r = 0; r < ca.rows; ++r) {
                stepSums.step(r, centres.data(), next.data());
                centres.swap(next);
            }
        });
        steps = repeat == 0 ? t : std::min(steps, t);
    }
    const double perStep = steps / std::max(1, ca.rows);

    const double ns = 1e9 / double(n);
    std::printf("%9lld %3d %4g | %6.2f | %5d %5d %7.2f %7.2f %7.2f %6.2fx | %8.2f %6.2fx | %6.2f%% %8.2f %6.2fx\n",
                static_cast<long long>(n), k, f, pass * ns, pointOrderPasses, sampleRun.passes,
                pointOrder * 1e9 / samplePoints, plainExact * 1e9 / samplePoints, bounded * 1e9 / samplePoints,
                bounded * 1e9 / samplePoints / (pass * ns), scan * ns, scan / pass,
                100.0 * double(list.size()) / double(n), perStep * ns, perStep / pass);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The running thread's processor time counts only its own work: the other threads stay out.
    setThreadCount(1);
    std::printf("Visits under the unit-free rules, ns of the thread's processor time per point, 2-D click "
                "data in memory, best of 3 (2 at 10^7); load %s\n",
                load().constData());
    std::printf("K-means: one pass over all points. Sample: every tenth point, whole run to settling, per "
                "point and pass:\npoint order (the old sums), exact sums plain, exact sums bounded (its ratio "
                "to a K-means pass). Scan: the exact scan\nagainst the sample run's rows (ratio to a K-means "
                "pass). Step: one exact step along the rows, over all points (ratio to a K-means pass).\n");
    std::printf("%9s %3s %4s | %6s | %5s %5s %7s %7s %7s %7s | %8s %7s | %7s %8s %7s\n", "points", "k", "f",
                "pass", "pass#", "exa#", "order", "exact", "bounded", "/pass", "scan", "/pass", "list", "step",
                "/pass");
    const QStringList arguments = app.arguments();
    std::vector<qint64> sizes{1'000'000, 10'000'000};
    if (arguments.size() >= 2) {
        sizes.clear();
        for (const QString &n : arguments[1].split(','))
            sizes.push_back(n.toLongLong());
    }
    for (qint64 n : sizes) {
        for (int k : {5, 10}) {
            run(n, k, kDefaultUnitFreeF, n >= 10'000'000 ? 2 : 3);
        }
    }
    std::printf("load after: %s\n", load().constData());
    return 0;
}
