// The same bits on any number of threads: each run on 2, 3 and 8 threads against the same run on
// one, in one array and in blocks as a streamed file hands them out (8 threads on fewer cores
// too: which thread sums which piece changes from run to run; the bits must not).
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/parallel.h"
#include "clustering/runhooks.h"
#include "clustering/rows.h"
#include "clustering/seeding.h"
#include "rowblocks.h"

#include <QRandomGenerator64>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using Rows = std::vector<double>;

namespace {

// Points around a few centres; rounded to a grid so that equal distances (ties) are common.
Rows blobs(qint64 n, int d)
{
    // The fixed seed gives the same points for the same n and d every time, so a failing case can
    // be run again on identical data.
    QRandomGenerator64 random(29);
    Rows centres(size_t(6) * d);
    for (double &c : centres)
        c = random.bounded(1000.0) - 500.0;
    Rows points(size_t(n) * d);
    for (qint64 i = 0; i < n; ++i) {
        const int g = int(random.bounded(6));
        // Dividing by 4 and rounding puts a coordinate on a whole number: a centre at 100 with an
        // offset of 150.5 gives 62.625, stored as 63. The offsets span 300, so a blob covers only
        // about 76 values in each dimension and many of the points coincide.
        for (int j = 0; j < d; ++j)
            points[size_t(i * d + j)] = std::round((centres[size_t(g * d + j)] + random.bounded(300.0)) / 4.0);
    }
    return points;
}

class CountingHooks : public RowHooks
{
public:
    void readPoints(qint64 count, bool sample) override { (sample ? sampleReads : reads) += count; }
    qint64 reads = 0;
    qint64 sampleReads = 0;
};

// Each value picks a path through outcome(). The first four share runKMeansRows() at its end and
// differ only in exactSums, bounded and radius.
enum class Run {
    PointOrder,
    Exact,
    ExactWithRadii,
    Bounded,
    FekmSpecified,
    FekmUnitFree,
    Seeding,
    WindowPointOrder, // the window's own 2-D K-means, its radii f x sqrt(mean distance)
    WindowExact,      // and with the unit-free rules' exact sums
};

// What the window's K-means hands out besides its result: the centres after each pass.
class WindowHooks : public RunHooks
{
public:
    void log(const QString &) override {}
    void readPoints(qint64 count) override { reads += count; }
    double radiusFactor() override { return 2.0; }
    void colourByNearest(const Point *, int) override {}
    // Appends x and y of each centre, so a pass adds 2k values, 10 for k = 5. A difference in an
    // early pass shows even if later passes arrive at the same centres.
    void centresUpdated(const Point *centres, int k) override
    {
        for (int j = 0; j < k; ++j)
            passCentres.insert(passCentres.end(), {centres[j].x, centres[j].y});
    }
    qint64 reads = 0;
    Rows passCentres;
};

// Copies the bytes, so the result outlives the local vectors and tables it is taken from.
// Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 count as different.
QByteArray bitsOf(const void *values, size_t bytes)
{
    return QByteArray(static_cast<const char *>(values), qsizetype(bytes));
}

QByteArray bitsOf(const Rows &values)
{
    return bitsOf(values.data(), values.size() * sizeof(double));
}

// Everything a run gives, as bytes that compare to the bit.
QByteArray outcome(Run run, const RowSource &points, const Rows &values, const Rows &initial, int k)
{
    const qint64 n = points.size();
    const int d = points.dims();
    CountingHooks hooks;
    // The draws are constants, so the thread count is all that differs between two seeding runs.
    if (run == Run::Seeding) {
        const Rows draws{0.1, 0.5, 0.9, 0.999};
        Rows centres(size_t(k) * d);
        return QByteArray::number(kMeansPlusPlusRows(points, k, 17, draws.data(), centres.data())) + bitsOf(centres);
    }
    if (run == Run::WindowPointOrder || run == Run::WindowExact) {
        // The whole caTable goes into the outcome, including any entries the run doesn't write, so
        // both runs must start from equal tables; make_unique value-initialises them.
        const auto tables = std::make_unique<ClusterTables>();
        // Writes all 2k coordinates through the address of the first x, which relies on Point
        // being just two adjacent doubles, x then y. The casts below rely on the same layout, so
        // this branch needs d = 2.
        std::copy(initial.begin(), initial.end(), &tables->means[0].x);
        WindowHooks window;
        std::vector<int> labels(size_t(n), -2);
        Rows centres(size_t(k) * 2);
        const int passes = runKMeans(reinterpret_cast<const Point *>(values.data()), n, k, *tables, window, RunClock(),
                                     labels.data(), reinterpret_cast<Point *>(centres.data()),
                                     run == Run::WindowExact ? CaRadius::ExactStandardError : CaRadius::SqrtMeanDistance);
        return QStringLiteral("passes %1 reads %2 ").arg(passes).arg(window.reads).toUtf8() + bitsOf(centres) +
               bitsOf(window.passCentres) + bitsOf(&tables->caTable[0][0], sizeof(tables->caTable)) +
               bitsOf(labels.data(), labels.size() * sizeof(int));
    }
    if (run == Run::FekmSpecified || run == Run::FekmUnitFree) {
        RowFekmParams params;
        params.k = k;
        params.rules = run == Run::FekmUnitFree ? FekmRules::UnitFree : FekmRules::Original;
        // The default factor depends on the rules, so they must be set first.
        params.f = defaultRadiusFactor(params.rules);
        const RowFekmResult r = runFekmRows(points, initial.data(), params, hooks);
        // Both the reads the result reports and those the hooks counted go in, so a change in
        // either one shows.
        return QStringLiteral("end %1 cycles %2 steps %3 reads %4 %5 %6 %7 boundary %8 %9 ")
                   .arg(int(r.end)).arg(r.cycles).arg(r.steps).arg(r.reads).arg(r.sampleReads)
                   .arg(hooks.reads).arg(hooks.sampleReads).arg(r.boundaryPoints).arg(r.boundaryPointsMax)
                   .toUtf8() +
               bitsOf(r.centres);
    }
    RowKMeansParams params;
    params.k = k;
    params.keepCaRows = true;
    params.exactSums = run != Run::PointOrder;
    params.bounded = run == Run::Bounded;
    // PointOrder and ExactWithRadii take the mean-distance radii, so ExactWithRadii differs from
    // Exact in the radius alone and from PointOrder in the sums alone.
    params.radius = run == Run::Exact || run == Run::Bounded ? CaRadius::StandardError : CaRadius::SqrtMeanDistance;
    std::vector<int> labels(size_t(n), -2);
    const RowKMeansResult r = runKMeansRows(points, initial.data(), params, hooks, labels.data());
    return QStringLiteral("passes %1 settled %2 reads %3 %4 ").arg(r.passes).arg(r.settled).arg(r.reads).arg(hooks.reads)
               .toUtf8() +
           bitsOf(r.centres) + bitsOf(r.passCentres) + bitsOf(r.caRows) +
           bitsOf(labels.data(), labels.size() * sizeof(int));
}

} // namespace

// Lets QTest carry a Run in a data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Run)

class TestThreads : public QObject
{
    Q_OBJECT

    int runtimeCount = 1; // OpenMP's own count, put back after each case

private slots:
    void initTestCase() { runtimeCount = threadCount(); }
    // Runs after every data row, also when a failed check has returned early from the test, so no
    // row's thread count leaks into the next.
    void cleanup() { setThreadCount(runtimeCount); }

    void sameBitsOnAnyThreadCount_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("block"); // rows a block holds; 0: one array
        // The names become part of the row names, which must stay distinct to tell a failing case
        // apart.
        const std::pair<Run, const char *> runs[] = {
            {Run::PointOrder, "k-means in point order"}, {Run::Exact, "k-means exact"},
            {Run::ExactWithRadii, "k-means exact, mean-distance radii"}, {Run::Bounded, "k-means bounded"},
            {Run::FekmSpecified, "fekm specified"}, {Run::FekmUnitFree, "fekm unit-free"},
            {Run::Seeding, "k-means++"}, {Run::WindowPointOrder, "window k-means"},
            {Run::WindowExact, "window k-means exact"}};
        for (const auto &[run, name] : runs) {
            // The window runs on its one array of 2-D points.
            const bool window = run == Run::WindowPointOrder || run == Run::WindowExact;
            // Seven runs get 2 x 3 x 2 = 12 rows each and the two window runs 3 each, 90 in all.
            // Blocks of 20011 split the 50000 points unevenly, into 20011, 20011 and 9978.
            for (int d : {2, 3})
                for (int threads : {2, 3, 8})
                    for (qint64 block : {qint64(0), qint64(20011)})
                        if (!window || (d == 2 && block == 0))
                            QTest::addRow("%s, d %d, %d threads%s", name, d, threads, block ? ", in blocks" : "")
                                << run << d << threads << block;
        }
    }

    void sameBitsOnAnyThreadCount()
    {
        QFETCH(Run, run);
        QFETCH(int, d);
        QFETCH(int, threads);
        QFETCH(qint64, block);
        const qint64 n = 50000;
        const int k = 5;
        const Rows points = blobs(n, d);
        Rows initial;
        // Copies k whole rows of the data as starting centres, shared by both runs.
        for (int i = 0; i < k; ++i) {
            const qint64 at = seedPosition(n, k, i);
            initial.insert(initial.end(), points.begin() + at * d, points.begin() + (at + 1) * d);
        }
        const RowArray whole(points.data(), n, d);
        const RowBlocks blocks(points, d, block);
        // The cast gives both arms of the conditional the common base type; RowBlocks and RowArray
        // have no conversion to each other. The reference copies nothing, so both sources must
        // outlive the runs.
        const RowSource &source = block ? static_cast<const RowSource &>(blocks) : whole;

        setThreadCount(1);
        const QByteArray one = outcome(run, source, points, initial, k);
        setThreadCount(threads);
        // Without this check, a setting that didn't take would compare one thread with one thread
        // and pass.
        QCOMPARE(threadCount(), threads);
        const QByteArray many = outcome(run, source, points, initial, k);
        // The text stands at the front of most outcomes, so a mismatch there prints the differing
        // counts. The full comparison after it covers the raw bytes but can only report that they
        // differ.
        QCOMPARE(many.left(100), one.left(100)); // the counts, readably
        QVERIFY(many == one);
    }
};

// The guiless main creates no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
