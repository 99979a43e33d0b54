// The vector paths of the distance work against the portable one: the same assignments, doubts,
// sums, centres and log lines, bit for bit, on data made to find a difference.
#include "testsupport.h"

#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <QTest>

#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(std::vector<Point>)

namespace {

class Recorder : public FekmHooks
{
public:
    void log(const QString &line) override
    {
        static const QRegularExpression times("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\n$|Süre: \\d+ ms");
        if (!line.contains(times))
            lines += line;
    }
    void readPoints(qint64 count) override { reads += count; }
    double radiusFactor() override { return 2.0; }
    void colourByNearest(const Point *, int) override {}
    void centresUpdated(const Point *centres, int k) override
    {
        bits.append(QByteArray(reinterpret_cast<const char *>(centres), int(sizeof(Point)) * k));
    }
    void showMarks(const PointMarks &) override {}
    bool processEvents() override { return true; }
    bool borderPause(const PointMarks &) override { return true; }

    QString lines;
    QByteArray bits;
    qint64 reads = 0;
};

// Everything a run leaves behind, as bytes.
struct Outcome {
    QString lines;
    QByteArray bits;
    std::vector<int> cluster;
    std::vector<int> marks;
    QByteArray tables;
};

QByteArray bytesOf(const ClusterTables &t)
{
    QByteArray out(reinterpret_cast<const char *>(&t.caTable), sizeof t.caTable);
    out.append(reinterpret_cast<const char *>(&t.caStats), sizeof t.caStats);
    out.append(reinterpret_cast<const char *>(t.boundaryPoints.data()), int(t.boundaryPoints.size() * sizeof(Point)));
    out.append(reinterpret_cast<const char *>(t.boundaryRows.data()),
               int(t.boundaryRows.size() * sizeof(BoundaryRows)));
    return out;
}

Outcome runBoth(const std::vector<Point> &points, int k, const std::vector<Point> &seeds)
{
    Outcome out;
    const auto tables = std::make_unique<ClusterTables>();
    std::copy(seeds.begin(), seeds.end(), tables->means);
    Recorder kmeans;
    out.cluster.assign(points.size(), -1);
    Point centres[kMaxClusters];
    runKMeans(points.data(), qsizetype(points.size()), k, *tables, kmeans, RunClock(), out.cluster.data(), centres);
    Recorder fekm;
    PointMarks marks;
    // A small boundary list, so that some runs also overflow it.
    runFekm(points.data(), qsizetype(points.size()), k, *tables, fekm, RunClock(), marks, {500, 10});
    out.lines = kmeans.lines + fekm.lines;
    out.bits = kmeans.bits + fekm.bits;
    out.marks = marks.colour;
    out.marks.insert(out.marks.end(), marks.cluster.begin(), marks.cluster.end());
    out.tables = bytesOf(*tables);
    return out;
}

std::vector<Point> seedsOf(const std::vector<Point> &points, int k)
{
    std::vector<Point> seeds;
    for (int i = 0; i < k; ++i)
        seeds.push_back(points[size_t(seedPosition(qsizetype(points.size()), k, i))]);
    return seeds;
}

} // namespace

class TestKernels : public QObject
{
    Q_OBJECT

private slots:
    void init() { setKernelPath(KernelPath::Portable); }
    void cleanupTestCase() { setKernelPath(KernelPath::Avx512); }

    void samePathsSameBits_data()
    {
        QTest::addColumn<std::vector<Point>>("points");
        QTest::addColumn<std::vector<Point>>("centres");

        const std::vector<Point> clicks = clickData(7, 6);
        QTest::newRow("clicks, k 5") << clicks << seedsOf(clicks, 5);
        QTest::newRow("clicks, k 10") << clicks << seedsOf(clicks, 10);
        const std::vector<Point> more = clickData(31, 23, 700, 500);
        QTest::newRow("many clicks, k 7") << more << seedsOf(more, 7);
        QTest::newRow("equal points") << std::vector<Point>(37, Point{250, 250}) << std::vector<Point>(3, Point{250, 250});
        // Points exactly halfway between two centres: ties go to the lower index on every path.
        std::vector<Point> ties;
        for (int i = 0; i < 41; ++i)
            ties.push_back({0.0, double(i - 20)});
        QTest::newRow("ties") << ties << std::vector<Point>{{-3, 0}, {3, 0}, {0, 100}, {3, 0}};
        std::vector<Point> huge;
        for (int i = 0; i < 29; ++i)
            huge.push_back({1e15 + i * 0.125, -1e15 + (i % 7) * 3.0});
        QTest::newRow("near 1e15") << huge << std::vector<Point>{{1e15, -1e15}, {1e15 + 2, -1e15 + 9}};
        // Far and infinite distances: any finite distance wins; an infinite one never does.
        QTest::newRow("far and infinite") << std::vector<Point>{{1e200, 0}, {-1e200, 1}, {3e7, 0}, {0, 0}, {1, 1}}
                                          << std::vector<Point>{{0, 0}, {1e200, 0}};
        QTest::newRow("below one vector") << std::vector<Point>(clicks.begin(), clicks.begin() + 3) << seedsOf(clicks, 3);
        QTest::newRow("not a multiple of the width")
            << std::vector<Point>(clicks.begin(), clicks.begin() + 1021) << seedsOf(clicks, 4);
    }

    void samePathsSameBits()
    {
        QFETCH(std::vector<Point>, points);
        QFETCH(std::vector<Point>, centres);
        const int k = int(centres.size());
        const qsizetype n = qsizetype(points.size());

        // The kernels alone, against a CA row whose radii make many points doubtful.
        std::vector<CaEntry> row;
        for (int j = 0; j < k; ++j)
            row.push_back({centres[size_t(j)].x, centres[size_t(j)].y, 40.0 * j});
        std::vector<int> index(points.size()), classIndex(points.size());
        std::vector<double> dist(points.size());
        std::vector<unsigned char> doubt(points.size());
        assignNearest(points.data(), n, centres.data(), k, index.data(), dist.data());
        classifyAgainstRow(points.data(), n, row.data(), k, classIndex.data(), doubt.data());
        for (qsizetype i = 0; i < n; ++i) {
            const Nearest best = nearestCentre(points[size_t(i)].x, points[size_t(i)].y, centres.data(), k);
            QCOMPARE(index[size_t(i)], best.index);
            QCOMPARE(std::memcmp(&dist[size_t(i)], &best.distance, sizeof(double)), 0);
        }
        const Outcome portable = runBoth(points, k, centres);

        for (KernelPath path : {KernelPath::Avx2, KernelPath::Avx512}) {
            setKernelPath(path);
            if (kernelPath() != path) {
                qInfo("%s: not on this processor", kernelPathName(path));
                continue;
            }
            std::vector<int> vIndex(points.size(), -7), vClassIndex(points.size(), -7);
            std::vector<double> vDist(points.size());
            std::vector<unsigned char> vDoubt(points.size(), 7);
            assignNearest(points.data(), n, centres.data(), k, vIndex.data(), vDist.data());
            classifyAgainstRow(points.data(), n, row.data(), k, vClassIndex.data(), vDoubt.data());
            QCOMPARE(vIndex, index);
            QCOMPARE(std::memcmp(vDist.data(), dist.data(), dist.size() * sizeof(double)), 0);
            QCOMPARE(vClassIndex, classIndex);
            QCOMPARE(vDoubt, doubt);

            const Outcome vector = runBoth(points, k, centres);
            QCOMPARE(vector.lines, portable.lines);
            QCOMPARE(vector.bits, portable.bits);
            QCOMPARE(vector.cluster, portable.cluster);
            QCOMPARE(vector.marks, portable.marks);
            QCOMPARE(vector.tables, portable.tables);
        }
    }
};

QTEST_MAIN(TestKernels)
#include "tst_kernels.moc"
