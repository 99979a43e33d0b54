// FEKM against K-means on click-like data: full reads of the data, boundary points, and the
// simulated read time of each at one latency, side by side.
#include "benchsupport.h"

#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kLatencyUs = 10; // simulated, per point read: counted, not slept

class Counter : public FekmHooks
{
public:
    Counter(double f, const ClusterTables &tables)
        : f(f)
        , tables(tables)
    {}
    void log(const QString &line) override { overflow = overflow || line.contains("Error too much"); }
    void readPoints(qint64 count) override { reads += count; }
    double radiusFactor() override { return f; }
    void colourByNearest(const Point *, int) override {}
    void showMarks(const PointMarks &) override {}
    bool processEvents() override
    {
        ++scans;
        return true;
    }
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

// The boundary scan's time per point and CA row on the portable and the widest path, against
// sample CA tables of click-like data.
void scanPerPointAndRow()
{
    const KernelPath widest = kernelPath();
    std::printf("Boundary scan, time per point and CA row: portable against %s (capacity unlimited)\n",
                kernelPathName(widest));
    std::printf("%9s %3s %5s %9s | %10s %10s %8s\n", "points", "k", "rows", "boundary", "portable", "vector",
                "speed-up");
    for (qsizetype n : {qsizetype(100000), qsizetype(1000000)}) {
        const std::vector<Point> points = clickLikeData(n);
        for (int k : {2, 5, 10}) {
            auto tables = std::make_unique<ClusterTables>();
            seedMeans(*tables, points, k);
            std::vector<Point> sample;
            for (qsizetype i = 0; i < n / 10; ++i)
                sample.push_back(points[size_t(i * 10)]);
            Counter hooks(2.0, *tables);
            std::vector<int> cluster(sample.size());
            Point centres[kMaxClusters];
            runKMeans(sample.data(), qsizetype(sample.size()), k, *tables, hooks, RunClock(), cluster.data(),
                      centres);
            double ns[2];
            int p = 0;
            for (KernelPath path : {KernelPath::Portable, widest}) {
                setKernelPath(path);
                QElapsedTimer t;
                t.start();
                boundaryScan(points.data(), n, k, *tables, nullptr, 0);
                ns[p++] = double(t.nsecsElapsed()) / double(n * tables->caTableRows);
            }
            std::printf("%9lld %3d %5d %9d | %8.2fns %8.2fns %7.2fx\n", static_cast<long long>(n), k,
                        tables->caTableRows, tables->boundaryCount, ns[0], ns[1], ns[0] / ns[1]);
        }
    }
    setKernelPath(widest);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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

                Counter fekm(f, *tables);
                PointMarks marks;
                t.restart();
                runFekm(points.data(), n, k, *tables, fekm, RunClock(), marks);
                const double fekmCpu = double(t.nsecsElapsed()) / 1e6;

                const double kmRead = double(kmeans.reads * kLatencyUs) / 1e3;
                const double fekmRead = double(fekm.reads * kLatencyUs) / 1e3;
                // A run that overflowed its boundary list ended without centres: no ratio.
                const QString boundary = fekm.overflow ? QString("overflow") : QString::number(fekm.boundary);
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
