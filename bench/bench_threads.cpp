// Runs on one thread against runs on all cores, side by side, on click-like points: a K-means pass
// (in point order and with exact sums), a whole unit-free K-means run and a whole unit-free FEKM
// run, with the figures that say how the passes scale further: the time per point on one thread,
// the merge of a thread's exact sums per pass, and the memory's reading rate.
//     bench_threads [N [K [REPEATS]]]   (default 10^7 points, k 10, best of 3)
#include "clustering/exactmeans.h"
#include "clustering/parallel.h"
#include "clustering/rows.h"
#include "compare/generate.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>

namespace {

double secondsOf(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `repeats` wall times: the machine may be shared.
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

struct Side {
    double one = 0.0;
    double all = 0.0;
};

// f on one thread and on `threads`, each the best of `repeats`.
Side sides(int threads, int repeats, const std::function<void()> &f)
{
    Side side;
    setThreadCount(1);
    side.one = bestOf(repeats, f);
    setThreadCount(threads);
    side.all = bestOf(repeats, f);
    return side;
}

void print(const char *what, const Side &side, double goal)
{
    std::printf("%-34s %10.3f %10.3f %7.2fx", what, side.one, side.all, side.one / side.all);
    if (goal > 0.0)
        std::printf("   goal %.1fx", goal);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedBlocks();
    const qint64 n = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
    const int k = argc > 2 ? std::atoi(argv[2]) : 10;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    const int threads = threadCount();
    const std::vector<Point> generated = generateClickPoints(n, 1, 700, 500);
    const double *values = &generated[0].x;
    const RowArray points(values, n, 2);
    std::vector<double> initial;
    for (int i = 0; i < k; ++i) {
        const qint64 at = seedPosition(n, k, i);
        initial.insert(initial.end(), values + at * 2, values + at * 2 + 2);
    }
    RowHooks hooks;

    std::printf("%lld click-like points, k %d, %d threads against 1, best of %d; load before: %s\n",
                static_cast<long long>(n), k, threads, repeats, load().constData());
    std::printf("%-34s %10s %10s %8s\n", "", "1 thread s", "all s", "ratio");

    std::vector<int> nearestLabels(static_cast<size_t>(n));
    std::vector<double> nearestDistances(static_cast<size_t>(n));
    const Side search = sides(threads, repeats, [&] {
        nearestRows(values, n, 2, initial.data(), k, nearestLabels.data(), nearestDistances.data());
    });
    print("nearest-centre search alone", search, 0.0);
    RowKMeansParams pass;
    pass.k = k;
    pass.maxPasses = 1;
    pass.keepPassCentres = false;
    const Side pointOrder = sides(threads, repeats, [&] { runKMeansRows(points, initial.data(), pass, hooks); });
    print("K-means pass, point order", pointOrder, 0.0);
    pass.exactSums = true;
    pass.bounded = false;
    const Side exactPass = sides(threads, repeats, [&] { runKMeansRows(points, initial.data(), pass, hooks); });
    print("K-means pass, exact sums", exactPass, 1.8);

    RowKMeansParams whole = pass;
    whole.maxPasses = kMaxPasses;
    whole.bounded = true;
    int passes = 0;
    const Side kmeans = sides(threads, 1, [&] { passes = runKMeansRows(points, initial.data(), whole, hooks).passes; });
    std::printf("(%d passes) ", passes);
    print("K-means run, unit-free", kmeans, 0.0);

    RowFekmParams fekm;
    fekm.k = k;
    int cycles = 0;
    const Side fekmRun = sides(threads, 1, [&] { cycles = runFekmRows(points, initial.data(), fekm, hooks).cycles; });
    std::printf("(%d cycles) ", cycles);
    print("FEKM run, unit-free", fekmRun, 1.7);

    // What a core adds to a pass: its share of the points, and one merge of its exact sums at the
    // pass's end (k x 2 coordinate sums and k counts, every cluster changed).
    ExactPassSums into, filled, part;
    into.reset(k, 2, initial.data(), false);
    filled.reset(k, 2, initial.data(), false);
    std::vector<int> labels(65536);
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i] = int(i % size_t(k));
    filled.add(values, qint64(labels.size()), labels.data());
    const int merges = 20000;
    // Taking a part over empties it: the copy that refills it is timed alone and taken off.
    const double copies = bestOf(repeats, [&] {
        for (int i = 0; i < merges; ++i)
            part = filled;
    });
    const double merge = (bestOf(repeats, [&] {
                              for (int i = 0; i < merges; ++i) {
                                  part = filled;
                                  into.take(part);
                              }
                          }) - copies) / merges;
    // One meeting of the threads (a slab's parallel loop with nothing to do): a pass has one per
    // 2^20 points.
    setThreadCount(threads);
    const int meetings = 2000;
    const double meeting = bestOf(repeats, [&] {
                               for (int i = 0; i < meetings; ++i)
                                   forEachPiece(threads, 1, [](int, qint64, qint64) {});
                           }) / meetings;
    // The memory's reading rate on one thread and on all: a pass reads 16 bytes per point.
    volatile double sink = 0.0;
    const Side reading = sides(threads, repeats, [&] {
        double total = 0.0;
        std::vector<double> partial(size_t(threadCount()), 0.0);
        forEachPiece(2 * n, 65536, [&](int thread, qint64 begin, qint64 end) {
            partial[size_t(thread)] += std::accumulate(values + begin, values + end, 0.0);
        });
        for (double s : partial)
            total += s;
        sink = total;
    });
    const double bytes = double(n) * 16.0;
    std::printf("\nper point on one thread: exact pass %.2f ns, point-order pass %.2f ns, of which the search "
                "%.2f ns and the sums in point order (each cluster's one chain of adds) %.2f ns\n",
                1e9 * exactPass.one / double(n), 1e9 * pointOrder.one / double(n), 1e9 * search.one / double(n),
                1e9 * (pointOrder.one - search.one) / double(n));
    std::printf("merge of one thread's exact sums, once a pass: %.2f us; one meeting of %d threads: %.2f us\n",
                1e6 * merge, threads, 1e6 * meeting);
    std::printf("memory read: %.1f GB/s on 1 thread, %.1f GB/s on %d (%.2f and %.2f ns per 16-byte point)\n",
                bytes / reading.one / 1e9, bytes / reading.all / 1e9, threads, 1e9 * reading.one / double(n),
                1e9 * reading.all / double(n));
    std::printf("load after: %s\n", load().constData());
    return 0;
}
