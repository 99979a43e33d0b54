// The vector paths of the distance work against the portable one: the same assignments, doubts,
// sums, centres and log lines, bit for bit, on data made to find a difference.
#include "testsupport.h"

#include "clustering/boundedpass.h"
#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

Q_DECLARE_METATYPE(Point)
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
    double radiusFactor() override { return f; }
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
    double f = 2.0;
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
    out.marks.assign(marks.colour.begin(), marks.colour.end());
    out.marks.insert(out.marks.end(), marks.cluster.begin(), marks.cluster.end());
    out.tables = bytesOf(*tables);
    return out;
}

// A CA table as a sample run leaves it: K-means over every tenth point from the given centres,
// under either radius rule.
void sampleTable(ClusterTables &tables, const std::vector<Point> &points, const std::vector<Point> &seeds,
                 CaRadius radius, double f)
{
    std::vector<Point> sample;
    for (size_t i = 0; i < points.size(); i += 10)
        sample.push_back(points[i]);
    std::copy(seeds.begin(), seeds.end(), tables.means);
    Recorder hooks;
    hooks.f = f;
    Point centres[kMaxClusters];
    runKMeans(sample.data(), qsizetype(sample.size()), int(seeds.size()), tables, hooks, RunClock(), nullptr,
              centres, radius);
}

// A table of many rows whose centres drift a long way and whose radii grow and shrink, so that
// the bounds carried from row to row must give way.
void driftingTable(ClusterTables &tables, const std::vector<Point> &seeds, int rows, double spread)
{
    tables.caTableRows = rows;
    for (int r = 0; r < rows; ++r) {
        for (size_t j = 0; j < seeds.size(); ++j) {
            const double t = double(rows - r) / rows;
            tables.caTable[r][j] = {seeds[j].x + spread * t * t * std::cos(double(j)),
                                    seeds[j].y + spread * t * std::sin(3.0 * double(j)),
                                    spread * (0.02 + 0.01 * ((r + int(j)) % 5))};
        }
    }
}

// What a scan leaves behind, as bytes: the sums of every row, the boundary list, the marks and
// the number of points read.
QByteArray scanBytes(const ClusterTables &t, const std::vector<int> &colour, qsizetype read)
{
    QByteArray out(reinterpret_cast<const char *>(&t.caStats), sizeof t.caStats);
    out.append(reinterpret_cast<const char *>(&t.boundaryCount), sizeof t.boundaryCount);
    out.append(reinterpret_cast<const char *>(t.boundaryPoints.data()), int(t.boundaryPoints.size() * sizeof(Point)));
    out.append(reinterpret_cast<const char *>(t.boundaryRows.data()),
               int(t.boundaryRows.size() * sizeof(BoundaryRows)));
    out.append(reinterpret_cast<const char *>(colour.data()), int(colour.size() * sizeof(int)));
    out.append(reinterpret_cast<const char *>(&read), sizeof read);
    return out;
}

std::vector<Point> scaled(std::vector<Point> points, double factor)
{
    for (Point &p : points)
        p = {p.x * factor, p.y * factor};
    return points;
}

std::vector<Point> seedsOf(const std::vector<Point> &points, int k)
{
    std::vector<Point> seeds;
    for (int i = 0; i < k; ++i)
        seeds.push_back(points[size_t(seedPosition(qsizetype(points.size()), k, i))]);
    return seeds;
}

// Squared distances that differ with one square root. From the origin, (a, 0) lies at a^2 and
// (a, 1) at a^2 + 1, whose root rounds down to a for a from 2^26 on; (a - 1, d) with d^2 = 2a + 1
// lies at a^2 + 2, whose root rounds up. All of it exact in doubles, scaled by 2^-20 to the scene's
// size and moved next to a point of it.
constexpr double kA = 67129284; // (11587^2 - 1) / 2
constexpr double kStep = 0x1p-20;
constexpr Point kTiePoint{1000, 2000};
constexpr Point kSmallest{kTiePoint.x + kA * kStep, kTiePoint.y};                        // a^2
constexpr Point kSameRoot{kTiePoint.x + kA * kStep, kTiePoint.y + kStep};                // a^2 + 1
constexpr Point kOtherRoot{kTiePoint.x + (kA - 1) * kStep, kTiePoint.y + 11587 * kStep}; // a^2 + 2

// The point at every lane of the vectors and in their tails, between points of a click.
std::vector<Point> amongOthers(Point p, const std::vector<Point> &others, std::vector<bool> &isP)
{
    std::vector<Point> block;
    for (size_t i = 0; i < 29; ++i) {
        isP.push_back(i % 3 == 0 || i == 28);
        block.push_back(isP.back() ? p : others[i % others.size()]);
    }
    return block;
}

} // namespace

// The batched search for the nearest and second nearest centre gives, on the current path, what
// the one-point search gives: the index and both distances to the bit. rows: m x d.
void compareNearestTwo(const double *rows, int m, int d, const double *centres, int k)
{
    std::vector<double> columns(size_t(m) * size_t(d)), best(static_cast<size_t>(m)), second(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        for (int c = 0; c < d; ++c)
            columns[size_t(c * m + i)] = rows[i * d + c];
    std::vector<int> index(size_t(m), -7);
    nearestWithSecondRows(columns.data(), m, d, m, centres, k, index.data(), best.data(), second.data());
    for (int i = 0; i < m; ++i) {
        double b, s;
        const int j = nearestWithSecond(rows + i * d, centres, k, d, b, s);
        const QByteArray where = QByteArray(kernelPathName(kernelPath())) + ", point " + QByteArray::number(i);
        QVERIFY2(index[size_t(i)] == j, where.constData());
        QVERIFY2(std::memcmp(&best[size_t(i)], &b, sizeof b) == 0, where.constData());
        QVERIFY2(std::memcmp(&second[size_t(i)], &s, sizeof s) == 0, where.constData());
    }
}

void compareNearestTwo(const std::vector<Point> &points, const std::vector<Point> &centres)
{
    compareNearestTwo(&points[0].x, int(points.size()), 2, &centres[0].x, int(centres.size()));
}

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
        // Points whose nearest two centres are a tie of square roots but not of squares.
        std::vector<Point> equalRoots(clicks.begin(), clicks.begin() + 203);
        for (size_t i = 0; i < equalRoots.size(); i += 5)
            equalRoots[i] = kTiePoint;
        QTest::newRow("equal roots, larger square first")
            << equalRoots << std::vector<Point>{kOtherRoot, kSameRoot, kSmallest, clicks[7], clicks[500]};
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
            compareNearestTwo(points, centres);
            if (QTest::currentTestFailed())
                return;

            const Outcome vector = runBoth(points, k, centres);
            QCOMPARE(vector.lines, portable.lines);
            QCOMPARE(vector.bits, portable.bits);
            QCOMPARE(vector.cluster, portable.cluster);
            QCOMPARE(vector.marks, portable.marks);
            QCOMPARE(vector.tables, portable.tables);
        }
    }

    // The nearest centre from squared distances is the true distances' one: a larger squared
    // distance with the smallest one's square root still wins from a lower index, on every path,
    // at every lane and in the tails; the distance written is the winner's, to the bit.
    void squaresPickTheTrueNearest_data()
    {
        QTest::addColumn<Point>("point");
        QTest::addColumn<std::vector<Point>>("centres");
        QTest::addColumn<int>("winner");
        QTest::addColumn<int>("bySquares"); // what comparing squared distances alone picks

        const Point p = kTiePoint;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("equal roots, larger square first")
            << p << std::vector<Point>{kSameRoot, kSmallest} << 0 << 1;
        QTest::newRow("equal roots, larger square last")
            << p << std::vector<Point>{kSmallest, kSameRoot} << 0 << 0;
        QTest::newRow("within reach, another root")
            << p << std::vector<Point>{kOtherRoot, kSameRoot, kSmallest} << 1 << 2;
        const std::vector<Point> ten{{0, 0},     {900, 2100}, {kSmallest.x, 1999}, kSameRoot, {3e3, 3e3},
                                     kOtherRoot, {1e3, 1e3},  kSmallest,           kSameRoot, {2e3, 1e3}};
        QTest::newRow("equal roots among ten") << p << ten << 3 << 7;
        // The smallest squared distance is next to the largest double: an infinite one is within reach.
        const double edge = std::sqrt(std::numeric_limits<double>::max());
        QTest::newRow("reach beyond the largest double")
            << Point{0, 0} << std::vector<Point>{{1e200, 0}, {edge, 0}} << 1 << 1;
        QTest::newRow("not a number before the winner")
            << p << std::vector<Point>{{nan, 0}, kSameRoot, {nan, nan}, kSmallest} << 1 << 3;
        QTest::newRow("not a number, then infinite")
            << Point{1e200, 0} << std::vector<Point>{{nan, 0}, {-1e200, 0}} << 0 << 0;
        QTest::newRow("every distance infinite or not a number")
            << Point{1e200, 0} << std::vector<Point>{{nan, 0}, {-1e200, 0}, {0, 1e200}} << 0 << 0;
    }

    void squaresPickTheTrueNearest()
    {
        QFETCH(Point, point);
        QFETCH(std::vector<Point>, centres);
        QFETCH(int, winner);
        QFETCH(int, bySquares);
        const int k = int(centres.size());
        const Nearest truth = nearestCentre(point.x, point.y, centres.data(), k);
        QCOMPARE(truth.index, winner);
        const auto square = [&](int j) {
            return squaredDistance(point.x, point.y, centres[size_t(j)].x, centres[size_t(j)].y);
        };
        QCOMPARE(nearest(k, square).index, bySquares);

        std::vector<bool> isPoint;
        const std::vector<Point> block = amongOthers(point, clickData(7, 1), isPoint);
        for (KernelPath path : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
            setKernelPath(path);
            if (kernelPath() != path) {
                qInfo("%s: not on this processor", kernelPathName(path));
                continue;
            }
            compareNearestTwo(block, centres);
            if (QTest::currentTestFailed())
                return;
            std::vector<int> index(block.size(), -7);
            std::vector<double> dist(block.size());
            assignNearest(block.data(), qsizetype(block.size()), centres.data(), k, index.data(),
                          dist.data());
            for (size_t i = 0; i < block.size(); ++i) {
                const Nearest best =
                    isPoint[i] ? truth : nearestCentre(block[i].x, block[i].y, centres.data(), k);
                const QByteArray where =
                    QByteArray(kernelPathName(path)) + ", point " + QByteArray::number(qulonglong(i));
                QVERIFY2(index[i] == best.index, where.constData());
                QVERIFY2(std::memcmp(&dist[i], &best.distance, sizeof(double)) == 0, where.constData());
            }
        }
    }

    // The batched search in 1 to 16 dimensions, with points on centres and a centre twice over, on
    // every path (the ties of roots that are not ties of squares: the 2-D tables above).
    void nearestTwoInAnyDimension_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("k");
        for (int d : {1, 3, 5, 16, 17, 64})
            for (int k : {1, 2, 9})
                QTest::newRow(qPrintable(QString("d %1, k %2").arg(d).arg(k))) << d << k;
    }

    void nearestTwoInAnyDimension()
    {
        QFETCH(int, d);
        QFETCH(int, k);
        QRandomGenerator random(uint(d * 31 + k));
        std::vector<double> centres(size_t(k * d)), rows(size_t(203 * d));
        for (double &v : centres)
            v = random.bounded(100.0);
        if (k > 2)
            std::copy(centres.begin(), centres.begin() + d, centres.begin() + 2 * d); // centre 2 is centre 0
        for (int i = 0; i < 203; ++i)
            for (int c = 0; c < d; ++c)
                rows[size_t(i * d + c)] = i % 13 == 0 ? centres[size_t(((i / 13) % k) * d + c)] : random.bounded(100.0);
        for (KernelPath path : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
            setKernelPath(path);
            if (kernelPath() != path)
                continue;
            compareNearestTwo(rows.data(), 203, d, centres.data(), k);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The scan that carries bounds from row to row against the scan that computes every point
    // against every row: the same sums, boundary list, marks and count of points read, bit for
    // bit, on every path, with the list unlimited and with a list that overflows.
    void boundedScanIsTheFullScan_data()
    {
        QTest::addColumn<std::vector<Point>>("points");
        QTest::addColumn<std::vector<Point>>("seeds");
        QTest::addColumn<QString>("table"); // "original f", "unit-free f", "drifting", or a hand-made row

        const std::vector<Point> clicks = clickData(7, 6);
        const std::vector<Point> many = clickData(31, 23, 700, 500);
        for (int k : {2, 5, 10}) {
            for (const char *table : {"original 2", "unit-free 5", "unit-free 0.5", "drifting"})
                QTest::addRow("clicks, k %d, %s", k, table) << clicks << seedsOf(clicks, k) << QString(table);
        }
        QTest::newRow("many clicks, k 7") << many << seedsOf(many, 7) << "unit-free 5";
        QTest::newRow("many clicks, k 10, drifting") << many << seedsOf(many, 10) << "drifting";
        QTest::newRow("equal points") << std::vector<Point>(37, Point{250, 250})
                                      << std::vector<Point>(3, Point{250, 250}) << "drifting";
        std::vector<Point> ties;
        for (int i = 0; i < 41; ++i)
            ties.push_back({0.0, double(i - 20)});
        QTest::newRow("ties") << ties << std::vector<Point>{{-3, 0}, {3, 0}, {0, 100}, {3, 0}} << "drifting";
        std::vector<Point> huge;
        for (int i = 0; i < 2029; ++i)
            huge.push_back({1e15 + (i % 97) * 0.125, -1e15 + (i % 7) * 3.0});
        QTest::newRow("near 1e15") << huge << std::vector<Point>{{1e15, -1e15}, {1e15 + 8, -1e15 + 9}}
                                   << "unit-free 5";
        QTest::newRow("tiny scale") << scaled(clicks, std::ldexp(1.0, -30)) << scaled(seedsOf(clicks, 5), std::ldexp(1.0, -30))
                                    << "drifting";
        QTest::newRow("huge scale") << scaled(clicks, std::ldexp(1.0, 30)) << scaled(seedsOf(clicks, 5), std::ldexp(1.0, 30))
                                    << "unit-free 5";
        std::vector<Point> odd = clicks;
        odd[5] = {qQNaN(), 3};
        odd[77] = {qInf(), 3};
        odd[78] = {-qInf(), qInf()};
        odd[79] = {1e200, -1e200};
        QTest::newRow("NaN and infinite points") << odd << seedsOf(clicks, 4) << "drifting";
        QTest::newRow("NaN radius") << clicks << seedsOf(clicks, 4) << "NaN radius";
        QTest::newRow("infinite radius") << clicks << seedsOf(clicks, 4) << "infinite radius";
        QTest::newRow("NaN centre") << clicks << seedsOf(clicks, 4) << "NaN centre";
        QTest::newRow("negative radius") << clicks << seedsOf(clicks, 4) << "negative radius";
        QTest::newRow("not a multiple of the width")
            << std::vector<Point>(clicks.begin(), clicks.begin() + 1021) << seedsOf(clicks, 3) << "drifting";
        QTest::newRow("below one vector") << std::vector<Point>(clicks.begin(), clicks.begin() + 3)
                                          << seedsOf(clicks, 2) << "drifting";
    }

    void boundedScanIsTheFullScan()
    {
        QFETCH(std::vector<Point>, points);
        QFETCH(std::vector<Point>, seeds);
        QFETCH(QString, table);
        const int k = int(seeds.size());
        const qsizetype n = qsizetype(points.size());
        const auto tables = std::make_unique<ClusterTables>();
        const QStringList words = table.split(' ');
        if (words[0] == "original" || words[0] == "unit-free") {
            sampleTable(*tables, points, seeds, words[0] == "original" ? CaRadius::SqrtMeanDistance : CaRadius::StandardError,
                        words[1].toDouble());
        } else {
            double extent = 0.0; // the seeds' largest coordinate sets the drift's scale
            for (const Point &p : seeds)
                extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
            driftingTable(*tables, seeds, 40, 0.3 * extent);
            CaEntry &e = tables->caTable[7][1];
            if (table == "NaN radius")
                e.radius = qQNaN();
            else if (table == "infinite radius")
                e.radius = qInf();
            else if (table == "NaN centre")
                e.x = qQNaN();
            else if (table == "negative radius")
                e.radius = -e.radius;
        }
        QVERIFY(tables->caTableRows >= 1);

        for (qsizetype capacity : {qsizetype(0), qsizetype(17)}) {
            setKernelPath(KernelPath::Portable);
            std::vector<int> colour(points.size(), 99);
            const qsizetype read = fullBoundaryScan(points.data(), n, k, *tables, colour.data(), capacity);
            const QByteArray reference = scanBytes(*tables, colour, read);
            for (KernelPath path : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
                setKernelPath(path);
                if (kernelPath() != path)
                    continue;
                std::fill(colour.begin(), colour.end(), 99);
                const qsizetype boundedRead = boundaryScan(points.data(), n, k, *tables, colour.data(), capacity);
                QVERIFY2(scanBytes(*tables, colour, boundedRead) == reference,
                         qPrintable(QString("%1, capacity %2: the bounded scan differs").arg(kernelPathName(path)).arg(capacity)));
            }
        }
    }
};

QTEST_MAIN(TestKernels)
#include "tst_kernels.moc"
