// FEKM against K-means on click-like data: full reads of the data, boundary points, and the
// simulated read time of each at one latency, side by side.
#include "benchsupport.h"

#include "clustering/exactscan.h"
#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/runhooks.h"
#include "compare/comparerun.h"
#include "compare/generate.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kLatencyUs = 10; // simulated, per point read: counted, not slept

// Collects the figures of one run through the hooks that runKMeans and runFekm call. The counts
// only grow and are not reset, so each measured run needs a Counter of its own. It keeps a
// reference to the tables, which must outlive it.
class Counter : public FekmHooks
{
public:
    Counter(double f, const ClusterTables &tables)
        : f(f)
        , tables(tables)
    {}
    // Overflow is recognised by the text of the log line and stays set once seen. If the wording
    // of that message changes, this match must change with it, or overflowed runs will be printed
    // with a boundary count and a ratio.
    void log(const QString &line) override { overflow = overflow || line.contains("Error too much"); }
    void readPoints(qint64 count) override { reads += count; }
    // The runs take f from here rather than as an argument, so the factor given to the constructor
    // decides the radii.
    double radiusFactor() override { return f; }
    // Nothing is drawn in a benchmark: the two display hooks stay empty, so they add no drawing
    // work to the measured times.
    void colourByNearest(const Point *, int) override {}
    void showMarks(const PointMarks &) override {}
    // The scans column is the number of calls to this hook, so it stands for full scans only as
    // long as the run makes one call per scan.
    bool processEvents() override
    {
        ++scans;
        return true;
    }
    // Reads the count left in the shared tables at each pause and keeps the largest. For pauses at
    // 120, 340 and 90 boundary points the result is 340.
    bool borderPause(const PointMarks &) override
    {
        boundary = std::max(boundary, tables.boundaryCount);
        return true;
    }

    double f;
    const ClusterTables &tables;
    qint64 reads = 0;
    int scans = 0;
    int boundary = 0;
    bool overflow = false;
};

// The boundary scan's time per point and CA row: every point against every row on the portable
// and the widest path, and with the bounds carried from row to row, against sample CA tables of
// click-like data under both rule sets.
void scanPerPointAndRow()
{
    // Must be read before the first setKernelPath below, since that call changes what kernelPath()
    // returns.
    const KernelPath widest = kernelPath();
    std::printf("Boundary scan, time per point and CA row: full scan portable and %s, bounded scan %s "
                "(capacity unlimited), and the unit-free rules' exact scan\n",
                kernelPathName(widest), kernelPathName(widest));
    std::printf("%9s %3s %9s %5s %9s | %10s %10s %10s %10s | %8s %8s %8s\n", "points", "k", "rules", "rows",
                "boundary", "portable", "vector", "bounded", "exact", "vec/port", "bnd/vec", "exa/vec");
    for (qsizetype n : {qsizetype(100000), qsizetype(1000000)}) {
        const std::vector<Point> points = clickLikeData(n);
        for (int k : {2, 5, 10}) {
            for (FekmRules rules : {FekmRules::Original, FekmRules::UnitFree}) {
                auto tables = std::make_unique<ClusterTables>();
                // The starting means go into the tables, which is where runKMeans gets them: its
                // centres argument is passed in uninitialised.
                seedMeans(*tables, points, k);
                std::vector<Point> sample;
                // Takes each tenth point. With n = 100000, i ends at 9999 and the last index is
                // 99990, so the index stays inside the data.
                for (qsizetype i = 0; i < n / 10; ++i)
                    sample.push_back(points[size_t(i * 10)]);
                Counter hooks(defaultRadiusFactor(rules), *tables);
                std::vector<int> cluster(sample.size());
                Point centres[kMaxClusters];
                // Run for what it leaves in the tables: the CA rows that the scans below are timed
                // against. The cluster numbers and centres are not used afterwards. The radius
                // kind has to match the rule set whose default f the hooks hold.
                runKMeans(sample.data(), qsizetype(sample.size()), k, *tables, hooks, RunClock(),
                          cluster.data(), centres,
                          rules == FekmRules::UnitFree ? CaRadius::StandardError
                                                       : CaRadius::SqrtMeanDistance);
                // One slot per timed scan, filled in order by p: 0 full scan portable, 1 full scan
                // on the widest path, 2 bounded scan, 3 exact scan. The columns and ratios printed
                // below rely on this order.
                double ns[4];
                int p = 0;
                ExactRowSums sums;
                BoundaryRowList list;
                // A view straight into the table, without a copy. Each cluster takes 3 doubles,
                // and the last value is the distance between rows: the table's rows have room for
                // kMaxClusters clusters, so stepping by 3 * k would read the wrong cells whenever
                // k is smaller.
                const CaView ca{&tables->caTable[0][0].x, tables->caTableRows, k, 2, 3 * kMaxClusters};
                // The widest path is listed three times because p, not the path, selects which
                // scan runs. Adding or moving an entry means changing the tests on p and the size
                // of ns as well.
                for (KernelPath path : {KernelPath::Portable, widest, widest, widest}) {
                    setKernelPath(path);
                    double best = 1e300;
                    for (int repeat = 0; repeat < 2; ++repeat) { // the best of two: the machine is shared
                        QElapsedTimer t;
                        t.start();
                        // The exact scan reads the points as n rows of 2 doubles starting at the
                        // first x, which requires Point to be exactly x followed by y.
                        if (p < 2)
                            fullBoundaryScan(points.data(), n, k, *tables, nullptr, 0);
                        else if (p == 2)
                            boundaryScan(points.data(), n, k, *tables, nullptr, 0);
                        else
                            exactScan(RowArray(&points[0].x, n, 2), ca, sums, list, nullptr, 0);
                        best = std::min(best, double(t.nsecsElapsed()));
                    }
                    // Divides by points times CA rows, so that tables of different length compare.
                    // 40 ms for 1,000,000 points and 5 rows is 40e6 / 5e6 = 8 ns.
                    ns[p++] = best / double(n * tables->caTableRows);
                }
                // Each ratio is the older time over the newer, so above 1 means a gain: 8 ns
                // portable and 2 ns vector print 4.00x. The bounded and exact scans are both
                // compared with the vector full scan. The boundary count is the one in the tables;
                // the exact scan puts its results in sums and list instead.
                std::printf("%9lld %3d %9s %5d %9d | %8.2fns %8.2fns %8.2fns %8.2fns | %7.2fx %7.2fx %7.2fx\n",
                            static_cast<long long>(n), k, rulesWord(rules), tables->caTableRows,
                            tables->boundaryCount, ns[0], ns[1], ns[2], ns[3], ns[0] / ns[1], ns[1] / ns[2],
                            ns[1] / ns[3]);
            }
        }
    }
    // The kernel path outlives this function, and main goes on to time whole runs after it. The
    // loop already ends on the widest path; setting it here keeps that true if the list of paths
    // changes.
    setKernelPath(widest);
    std::printf("\n");
}

// The goals, on the tool's click data (700 points per click, range 500) with no limit on the
// boundary list, each rule set at its own default f: FEKM's compute per cycle against K-means'
// compute for its whole run, and the boundary list's peak and share of the points.
void goals(const std::vector<qint64> &sizes)
{
    std::printf("Goals: FEKM's whole run (sample runs, scans, steps) <= 0.25 x K-means' whole run; points in "
                "memory, best of %s\n",
                "2 below 10^7, 1 at 10^7");
    std::printf("%9s %3s %9s %4s | %6s %9s | %6s %5s %9s %9s %6s %9s | %9s %9s | %7s %s\n", "points", "k",
                "rules", "f", "passes", "KM s", "cycles", "steps", "FEKM s", "s/cycle", "reads", "boundary",
                "list MB", "share", "goal", "end");
    for (qint64 n : sizes) {
        const std::vector<Point> points = generateClickPoints(n, 1, 700, 500);
        const MemoryPoints source(points.data(), n);
        for (int k : {5, 10}) {
            for (FekmRules rules : {FekmRules::Original, FekmRules::UnitFree}) {
                const double f = defaultRadiusFactor(rules);
                RunResult best;
                for (int repeat = 0; repeat < (n < 10'000'000 ? 2 : 1); ++repeat) {
                    RunResult r = compareRun(source, RunSettings{k, f, 0, 10, 0.0, false, rules});
                    // The first repeat supplies the counts, and later ones can only lower the two
                    // times. Each minimum is taken by itself, so the K-means and FEKM times may
                    // come from different repeats.
                    if (repeat == 0) {
                        best = r;
                    } else {
                        best.kmeans.seconds = std::min(best.kmeans.seconds, r.kmeans.seconds);
                        best.fekm.seconds = std::min(best.fekm.seconds, r.fekm.seconds);
                    }
                }
                const KMeansOutcome &km = best.kmeans;
                const FekmOutcome &fe = best.fekm;
                // A run that ends with no cycle counted is divided by 1 instead of 0.
                const double perCycle = fe.seconds / std::max(1, fe.cycles);
                // The figure the goal is judged by: 0.5 s of FEKM against 2.5 s of K-means gives
                // 0.20, within the limit of 0.25.
                const double whole = fe.seconds / km.seconds;
                std::printf(
                    "%9lld %3d %9s %4g | %6d %9.3f | %6d %5d %9.3f %9.3f %5.2fx %9lld | %9.1f %8.2f%% | "
                    "%6.2fx %s\n",
                    static_cast<long long>(n), k, rulesWord(rules), f, km.passes, km.seconds, fe.cycles,
                    fe.steps, fe.seconds, perCycle, double(km.reads) / double(fe.reads + fe.sampleReads),
                    static_cast<long long>(fe.boundaryPointsMax), double(fe.boundaryBytesMax) / 1e6,
                    100.0 * fe.boundaryPointsMax / double(n), whole, fekmEndName(fe.end));
                // Rows can be far apart in time at the large sizes; flushing shows each one at
                // once even when the output goes to a pipe or a file.
                std::fflush(stdout);
            }
        }
    }
    std::printf("(goal: FEKM s over KM s; reads: K-means' points read over FEKM's, sample included)\n\n");
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedBlocks();
    QCoreApplication app(argc, argv);
    // --goals [N,...]: only the goals, at these sizes (default 10^5, 10^6, 10^7).
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("--goals")) {
        std::vector<qint64> sizes{100'000, 1'000'000, 10'000'000};
        if (arguments.size() >= 3) {
            // Sizes given on the command line replace the defaults rather than adding to them.
            sizes.clear();
            for (const QString &n : arguments[2].split(','))
                sizes.push_back(n.toLongLong());
        }
        goals(sizes);
        return 0;
    }
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("--scan")) {
        scanPerPointAndRow();
        return 0;
    }
    // Reached when the first argument is neither switch: the goals, the scan timings and the
    // latency table all run, in that order.
    goals({100'000, 1'000'000, 10'000'000});
    scanPerPointAndRow();
    std::printf("K-means passes against FEKM full scans; simulated latency %lld us per point read\n"
                "(FEKM's reads include its sample runs; boundary = largest boundary list of a scan)\n\n",
                static_cast<long long>(kLatencyUs));
    std::printf("%7s %3s %3s | %6s %10s | %5s %8s %10s | %7s | %9s %9s\n", "points", "k", "f", "passes",
                "read ms", "scans", "boundary", "read ms", "KM/FEKM", "KM cpu ms", "FEKM cpu");
    for (qsizetype n :
         {qsizetype(2000), qsizetype(7000), qsizetype(14000), qsizetype(50000), qsizetype(200000)}) {
        const std::vector<Point> points = clickLikeData(n, quint32(n));
        for (int k : {2, 5, 10}) {
            for (double f : {2.0, 5.0, 10.0}) {
                // Fresh tables for each combination, so no CA rows or counts carry over from the
                // previous one. Within a combination K-means and FEKM share them, K-means first.
                auto tables = std::make_unique<ClusterTables>();
                seedMeans(*tables, points, k);

                Counter kmeans(f, *tables);
                std::vector<int> cluster(points.size());
                Point centres[kMaxClusters];
                QElapsedTimer t;
                t.start();
                const int passes =
                    runKMeans(points.data(), n, k, *tables, kmeans, RunClock(), cluster.data(), centres);
                const double kmCpu = double(t.nsecsElapsed()) / 1e6;

                // A second Counter keeps FEKM's reads apart from those of K-means.
                Counter fekm(f, *tables);
                PointMarks marks;
                t.restart();
                runFekm(points.data(), n, k, *tables, fekm, RunClock(), marks);
                const double fekmCpu = double(t.nsecsElapsed()) / 1e6;

                // Reads times microseconds, over 1e3, gives milliseconds: 84,000 reads at 10 us
                // are 840.0 ms. This time is computed, so it is not part of the CPU columns.
                const double kmRead = double(kmeans.reads * kLatencyUs) / 1e3;
                const double fekmRead = double(fekm.reads * kLatencyUs) / 1e3;
                // A run that overflowed its boundary list ended without centres: no ratio.
                const QString boundary = fekm.overflow ? QString("overflow") : QString::number(fekm.boundary);
                // K-means' read time over FEKM's, so above 1 means FEKM read less: 840 ms against
                // 210 ms prints 4.00. The latency cancels out, which makes this the ratio of
                // points read.
                const QString ratio =
                    fekm.overflow ? QString("-") : QString::number(kmRead / fekmRead, 'f', 2);
                std::printf("%7lld %3d %3.0f | %6d %10.1f | %5d %8s %10.1f | %7s | %9.1f %9.1f\n",
                            static_cast<long long>(n), k, f, passes, kmRead, fekm.scans, qPrintable(boundary),
                            fekmRead, qPrintable(ratio), kmCpu, fekmCpu);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
