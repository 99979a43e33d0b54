// Runs on points of any number of dimensions: K-means against a brute-force Lloyd written here,
// the 2-D runs against the window's, every kernel path against the portable one, FEKM against
// the window's FEKM and against K-means.
#include "testsupport.h"

#include "clustering/fekm.h"
#include "clustering/fekmcycles.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/rowkernels.h"
#include "clustering/rows.h"
#include "clustering/runhooks.h"

#include <QRandomGenerator64>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using Rows = std::vector<double>;
// Qt Test passes table columns through QVariant, so a type used in addColumn and QFETCH has to be
// known to the meta-type system. Rows is row-major: coordinate c of point i sits at i * d + c, and
// the number of points is recovered as size / d.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(FekmRules)
Q_DECLARE_METATYPE(RadiusRule)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Points around `groups` centres in d dimensions; integer coordinates (grid) make equal distances
// common.
Rows blobs(quint64 seed, qint64 n, int d, int groups, bool grid)
{
    // The generator is seeded by the caller, so a data row yields the same points on each run. The
    // order of the draws is part of that: all centres first, then for each point its group
    // followed by d spreads. Changing the order changes every data set below.
    QRandomGenerator64 random(seed);
    Rows centres(size_t(groups) * d);
    for (double &c : centres)
        c = random.bounded(1000.0) - 500.0;
    Rows points(size_t(n) * d);
    for (qint64 i = 0; i < n; ++i) {
        // Groups are drawn at random rather than filled in turn, so their sizes differ and
        // neighbouring rows usually belong to different groups.
        const int g = int(random.bounded(groups));
        for (int j = 0; j < d; ++j) {
            const double spread = random.bounded(120.0) - 60.0;
            const double v = centres[size_t(g) * d + j] + spread;
            // Centres lie within 500 of zero and the spread within 60, so grid values are whole
            // numbers from -70 to 70; 100.0, for example, becomes 12.5 and rounds to 13. Squared
            // distances between such points are exact integers, which is what makes real ties
            // possible.
            points[size_t(i * d + j)] = grid ? std::round(v / 8.0) : v;
        }
    }
    return points;
}

Rows seeds(const Rows &points, int d, int k)
{
    const qint64 n = qint64(points.size()) / d;
    Rows out;
    for (int i = 0; i < k; ++i) {
        // The plane tests take their starting centres from seedPosition too. The position is used
        // as a row number here, so it has to lie in 0 to n - 1.
        const qint64 at = seedPosition(n, k, i);
        out.insert(out.end(), points.begin() + at * d, points.begin() + (at + 1) * d);
    }
    return out;
}

// Lloyd's K-means as plainly as it can be written: every distance a root of the squared
// differences added in coordinate order, a strictly smaller distance wins, sums in point order.
struct Lloyd {
    int passes = 0;
    bool settled = false;
    // Holds k * d values per pass, the centres after that pass's update. A row of caRows holds the
    // centres the pass started from, so row r + 1 there repeats the centres of pass r here.
    Rows passCentres;
    // Holds k * (d + 1) values per pass: for each centre its d coordinates, then its radius.
    Rows caRows;
    Rows centres;
    // The assignment of the last pass, made against the centres that pass started from and not
    // against its updated centres.
    std::vector<int> labels;
};

// The centres are taken by value because each pass overwrites them; the caller's starting centres
// stay as they were for the run under test. The returned vectors use the same layout as
// RowKMeansResult, so the two can be compared as raw bytes.
Lloyd lloyd(const Rows &points, int d, Rows centres, int k, int maxPasses, double f)
{
    const qint64 n = qint64(points.size()) / d;
    Lloyd out;
    out.labels.assign(size_t(n), -1);
    for (int pass = 0; pass < maxPasses; ++pass) {
        Rows sums(size_t(k) * d, 0.0), counts(size_t(k), 0.0), distances(size_t(k), 0.0);
        for (qint64 i = 0; i < n; ++i) {
            // A point whose distances are all NaN or infinite beats nothing and stays with centre
            // 0, adding an infinite distance to that cluster. The tested code has to place such
            // points the same way.
            double best = kInf;
            int at = 0;
            for (int j = 0; j < k; ++j) {
                double square = 0.0;
                for (int c = 0; c < d; ++c) {
                    const double diff = points[size_t(i * d + c)] - centres[size_t(j * d + c)];
                    square = square + diff * diff;
                }
                // The roots are compared, not the squares. Two different squares can round to one
                // root, and then the lower index must win although its square may be the larger
                // one.
                if (std::sqrt(square) < best) {
                    best = std::sqrt(square);
                    at = j;
                }
            }
            out.labels[size_t(i)] = at;
            for (int c = 0; c < d; ++c)
                sums[size_t(at * d + c)] += points[size_t(i * d + c)];
            counts[size_t(at)] += 1.0;
            distances[size_t(at)] += best;
        }
        // Starting from a copy lets a cluster without points keep its centre. Its count of 0 would
        // otherwise be a divisor.
        Rows next = centres;
        double moved = 0.0;
        for (int j = 0; j < k; ++j) {
            // The row is written before the update, so it pairs the radius with the centre from
            // which the distances were measured. With f 2 and two members at distances 3 and 5,
            // the mean is 4, its root 2 and the radius 4.
            out.caRows.insert(out.caRows.end(), centres.begin() + j * d, centres.begin() + (j + 1) * d);
            out.caRows.push_back(counts[size_t(j)] > 0.0 ? f * std::sqrt(distances[size_t(j)] / counts[size_t(j)])
                                                         : 0.0);
            if (counts[size_t(j)] > 0.0) {
                for (int c = 0; c < d; ++c)
                    next[size_t(j * d + c)] = sums[size_t(j * d + c)] / counts[size_t(j)];
            }
            double square = 0.0;
            for (int c = 0; c < d; ++c) {
                const double diff = centres[size_t(j * d + c)] - next[size_t(j * d + c)];
                square += diff * diff;
            }
            moved += std::sqrt(square);
        }
        centres = next;
        out.passCentres.insert(out.passCentres.end(), centres.begin(), centres.end());
        ++out.passes;
        // Written as a negated comparison so that a NaN movement ends the run as well: NaN > 0.0
        // is false. A test for moved == 0.0 would carry on to the pass budget with NaN centres.
        if (!(moved > 0.0)) {
            out.settled = true;
            break;
        }
    }
    out.centres = centres;
    return out;
}

// Comparing bytes is stricter than == in one way and looser in another: 0.0 and -0.0 differ, while
// NaNs with the same bits count as equal. The check for empty vectors comes first because data()
// may then be null, which memcmp must not be given.
bool sameBits(const Rows &a, const Rows &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Ends a run at its stopAt-th point of progress (never when negative); counts the reads.
class StopHooks : public RowHooks
{
public:
    explicit StopHooks(int stopAt = -1)
        : stopAt(stopAt)
    {}
    // Sample reads and full reads go to separate counters, since FEKM reports the two separately
    // in its result.
    void readPoints(qint64 count, bool sample) override { (sample ? sampleReads : reads) += count; }
    bool progress(const RunPosition &) override
    {
        // Once stopped is set the short circuit leaves calls alone, so calls ends at the number of
        // questions up to and including the one refused. With stopAt 3 three calls return true,
        // the fourth returns false and calls stays 4. With -1 the comparison does not match, as
        // calls counts up from 0.
        stopped = stopped || calls++ == stopAt;
        return !stopped;
    }
    int stopAt;
    // The counters belong to the object, not to a run: a second run with the same hooks adds to
    // them and carries on towards stopAt. Tests that compare counts or stops need fresh hooks, or
    // must check before the next run.
    int calls = 0;
    bool stopped = false;
    qint64 reads = 0;
    qint64 sampleReads = 0;
};

// The window's hooks, with the same stop and the centres of every pass.
class WindowHooks : public FekmHooks
{
public:
    explicit WindowHooks(int stopAt = -1, double f = 2.0)
        : stopAt(stopAt)
        , f(f)
    {}
    void log(const QString &) override {}
    // One counter for all reads, because this interface does not tell a sample read from a full
    // one. It has to be compared with the sum of the two counters in StopHooks.
    void readPoints(qint64 count) override { reads += count; }
    double radiusFactor() override { return f; }
    void colourByNearest(const Point *, int) override {}
    void centresUpdated(const Point *centres, int k) override
    {
        // Appends x and y centre by centre, pass by pass, which is the layout of
        // RowKMeansResult::passCentres for d 2.
        for (int j = 0; j < k; ++j)
            passCentres.insert(passCentres.end(), {centres[j].x, centres[j].y});
    }
    bool progress(const RunPosition &) override
    {
        // The same counting as in StopHooks, so that equal stopAt values refuse the same question
        // and the two values of calls can be compared.
        stopped = stopped || calls++ == stopAt;
        return !stopped;
    }
    void showMarks(const PointMarks &) override {}
    bool processEvents() override { return true; }
    bool borderPause(const PointMarks &) override { return true; }

    int stopAt;
    double f;
    int calls = 0;
    bool stopped = false;
    qint64 reads = 0;
    Rows passCentres;
};

Rows rowsOf(const std::vector<Point> &points)
{
    Rows out;
    for (const Point &p : points)
        out.insert(out.end(), {p.x, p.y});
    return out;
}

// Squared distances that differ with one square root (see tst_kernels): from the point, a^2 and
// a^2 + 1 share a root, a^2 + 2 does not. In every other coordinate the point and the centres
// agree, so the tie holds in any number of dimensions.
constexpr double kA = 67129284;
// A power of two, so scaling the offsets by it is exact and adding them to the small base
// coordinates loses no bits.
constexpr double kStep = 0x1p-20;

Rows rootTiePoints(int d, int count)
{
    Rows points;
    for (int i = 0; i < count; ++i) {
        // Points 1, 4, 7 and so on have 510 as their first coordinate and the others 10. Only the
        // points at 10 meet the tie; the remaining coordinates are the same for all points.
        for (int c = 0; c < d; ++c)
            points.push_back(c == 0 ? 10.0 + (i % 3 == 1 ? 500.0 : 0.0) : double(c) * 0.5);
    }
    return points;
}

Rows rootTieCentres(int d)
{
    // In units of kStep squared the three centres lie at a^2 + 1, a^2 and a^2 + 2 from a point at
    // 10; for the last, (a - 1)^2 + 11587^2 is a^2 - 2a + 1 + 134258569, and 2a is 134258568.
    // Centres 0 and 1 therefore share a root and centre 0 wins by its index, whereas a comparison
    // of squares would pick centre 1.
    const double offsets[3][2] = {{kA * kStep, kStep}, {kA * kStep, 0.0}, {(kA - 1) * kStep, 11587 * kStep}};
    Rows centres;
    for (const auto &offset : offsets) {
        for (int c = 0; c < d; ++c) {
            const double base = c == 0 ? 10.0 : double(c) * 0.5;
            // The first offset goes to coordinate 0 and the second to coordinate 1. With a single
            // dimension there is no coordinate 1 and the second offset is dropped, so the tie
            // needs d of at least 2.
            centres.push_back(base + (c == 0 ? offset[0] : c == std::min(1, d - 1) && d > 1 ? offset[1] : 0.0));
        }
    }
    return centres;
}

} // namespace

// Qt Test finds the tests through the private slots and pairs each name() with its name_data():
// the latter fills a table and the former runs once per row, reading the columns by name with
// QFETCH. A column's name and type have to match in both places, and a failed check returns from
// the test function at once.
class TestRows : public QObject
{
    Q_OBJECT

private slots:
    // The kernel path is shared by the whole process and outlives the test that sets it. A failed
    // check in kernelPathsAgree can return while the portable or the AVX2 path is still selected;
    // this runs after the last test.
    void cleanupTestCase() { setKernelPath(KernelPath::Avx512); }

    void kMeansIsLloyd_data()
    {
        QTest::addColumn<Rows>("points");
        QTest::addColumn<int>("d");
        QTest::addColumn<Rows>("initial");
        QTest::addColumn<int>("maxPasses");

        const auto add = [](const char *name, const Rows &points, int d, int k, int maxPasses) {
            // The starting centres are rows of the data itself, so k has to stay within the number
            // of points. Rows that need other centres call newRow directly.
            QTest::newRow(name) << points << d << seeds(points, d, k) << maxPasses;
        };
        add("d 1, k 4", blobs(1, 1001, 1, 5, false), 1, 4, 50);
        add("d 1, k 9, grid", blobs(2, 777, 1, 9, true), 1, 9, 50);
        add("d 2, k 30 (past the 2-D kernels)", blobs(3, 1203, 2, 25, false), 2, 30, 80);
        add("d 3, k 10", blobs(4, 2049, 3, 8, false), 3, 10, 50);
        add("d 3, k 100, grid", blobs(5, 1531, 3, 60, true), 3, 100, 100);
        add("d 8, k 7", blobs(6, 999, 8, 7, false), 8, 7, 50);
        add("d 8, k 100", blobs(7, 1500, 8, 40, false), 8, 100, 60);
        add("d 65, k 13", blobs(8, 611, 65, 10, false), 65, 13, 50);
        add("d 65, k 100, grid", blobs(9, 1111, 65, 30, true), 65, 100, 50);
        add("d 8, pass budget 3", blobs(10, 1001, 8, 12, false), 8, 12, 3);
        // All finite points go to the one centre, so the first pass moves it to their mean and the
        // second adds up the same points in the same order and moves nothing.
        add("d 3, one centre", blobs(11, 101, 3, 4, false), 3, 1, 50);
        Rows nonFinite = blobs(12, 301, 3, 5, false);
        // Index 3 * 40 + 1 is coordinate 1 of point 40. All distances of that point are NaN, so it
        // falls to centre 0, whose next centre and movement become NaN, and the reference run
        // counts as settled after its first pass.
        nonFinite[3 * 40 + 1] = kNaN;
        nonFinite[3 * 41 + 2] = kInf;
        nonFinite[3 * 299] = -kInf;
        add("d 3, NaN and infinite rows", nonFinite, 3, 5, 50);
        QTest::newRow("d 5, equal roots") << rootTiePoints(5, 45) << 5 << rootTieCentres(5) << 50;
    }

    void kMeansIsLloyd()
    {
        QFETCH(Rows, points);
        QFETCH(int, d);
        QFETCH(Rows, initial);
        QFETCH(int, maxPasses);
        const int k = int(initial.size()) / d;
        const qint64 n = qint64(points.size()) / d;
        // The factor 2.0 is given to the reference only. The params below leave f and the radius
        // rule at their defaults, so the check of caRows also pins those defaults.
        const Lloyd expected = lloyd(points, d, initial, k, maxPasses, 2.0);

        RowKMeansParams params;
        params.k = k;
        params.maxPasses = maxPasses;
        params.keepCaRows = true;
        StopHooks hooks;
        // No run writes -2, and the reference starts from -1, so a label that was left unwritten
        // shows up as a difference.
        std::vector<int> labels(size_t(n), -2);
        const RowKMeansResult run = runKMeansRows(RowArray(points.data(), n, d), initial.data(), params, hooks,
                                                  labels.data());
        QCOMPARE(run.passes, expected.passes);
        QCOMPARE(run.settled, expected.settled);
        // Each pass reads every point exactly once. This has to be checked before the second run
        // below, which adds its reads to the same hooks.
        QCOMPARE(hooks.reads, qint64(run.passes) * n);
        QCOMPARE(labels, expected.labels);
        QVERIFY(sameBits(run.passCentres, expected.passCentres));
        QVERIFY(sameBits(run.caRows, expected.caRows));
        QVERIFY(sameBits(run.centres, expected.centres));

        // Without the CA rows the radii's sums are skipped; nothing else changes.
        params.keepCaRows = false;
        const RowKMeansResult bare = runKMeansRows(RowArray(points.data(), n, d), initial.data(), params, hooks);
        QCOMPARE(bare.passes, run.passes);
        QVERIFY(bare.caRows.empty());
        QVERIFY(sameBits(bare.passCentres, run.passCentres));
    }

    // With exact sums a pass does not depend on the order of the points: the rows shuffled give
    // the same passes and centres to the bit, and each point keeps its cluster.
    void exactKMeansIgnoresOrder_data()
    {
        QTest::addColumn<Rows>("points");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("k");

        QTest::newRow("d 2, k 8") << blobs(60, 4001, 2, 8, false) << 2 << 8;
        QTest::newRow("d 3, k 30, grid") << blobs(61, 3001, 3, 20, true) << 3 << 30;
        QTest::newRow("d 9, k 5") << blobs(62, 2003, 9, 6, false) << 9 << 5;
    }

    void exactKMeansIgnoresOrder()
    {
        QFETCH(Rows, points);
        QFETCH(int, d);
        QFETCH(int, k);
        const qint64 n = qint64(points.size()) / d;
        // Both runs start from centres taken from the unshuffled rows. Seeding the shuffled rows
        // by position would pick other points and so start a different run.
        const Rows initial = seeds(points, d, k);
        std::vector<qint64> order(static_cast<size_t>(n));
        for (qint64 i = 0; i < n; ++i)
            order[size_t(i)] = i;
        QRandomGenerator64 random(7);
        std::shuffle(order.begin(), order.end(), random);
        Rows shuffled(points.size());
        // Row i of the shuffled data is row order[i] of the original; the same table is needed at
        // the end to match up the labels.
        for (qint64 i = 0; i < n; ++i)
            std::copy_n(points.begin() + order[size_t(i)] * d, d, shuffled.begin() + i * d);

        RowKMeansParams params;
        params.k = k;
        params.maxPasses = 200;
        // Sums in point order would round differently after the shuffle: in doubles (1e16 + 1) -
        // 1e16 gives 0, but (1e16 - 1e16) + 1 gives 1. A difference in one last bit is enough to
        // fail the comparisons of bits.
        params.exactSums = true;
        params.keepCaRows = true;
        params.radius = CaRadius::StandardError;
        StopHooks hooks;
        std::vector<int> labels(static_cast<size_t>(n)), shuffledLabels(static_cast<size_t>(n));
        const RowKMeansResult run = runKMeansRows(RowArray(points.data(), n, d), initial.data(), params, hooks,
                                                  labels.data());
        const RowKMeansResult other = runKMeansRows(RowArray(shuffled.data(), n, d), initial.data(), params,
                                                    hooks, shuffledLabels.data());
        QVERIFY(run.settled);
        QCOMPARE(other.passes, run.passes);
        QVERIFY(sameBits(other.passCentres, run.passCentres));
        QVERIFY(sameBits(other.caRows, run.caRows));
        // If order[0] is 17, the first shuffled point is original point 17, so its label must
        // equal labels[17].
        for (qint64 i = 0; i < n; ++i)
            QCOMPARE(shuffledLabels[size_t(i)], labels[size_t(order[size_t(i)])]);
    }

    // A run whose passes compute only the points the bounds cannot settle, and move only the
    // points that change cluster, gives a plain run's passes, labels, centres and CA rows (the
    // standard error's radii included) to the bit, also where it is stopped within a pass.
    void boundedPassesArePlain_data()
    {
        QTest::addColumn<Rows>("points");
        QTest::addColumn<int>("d");
        QTest::addColumn<Rows>("initial");
        QTest::addColumn<int>("stopAt");

        const auto add = [](const char *name, const Rows &points, int d, int k, int stopAt = -1) {
            QTest::newRow(name) << points << d << seeds(points, d, k) << stopAt;
        };
        add("d 1, k 6", blobs(70, 3001, 1, 4, false), 1, 6);
        add("d 2, k 10, more centres than groups", blobs(71, 5003, 2, 6, false), 2, 10);
        add("d 2, k 40, grid", blobs(72, 4001, 2, 30, true), 2, 40);
        add("d 3, k 12, grid", blobs(73, 3001, 3, 8, true), 3, 12);
        add("d 8, k 20", blobs(74, 2003, 8, 12, false), 8, 20);
        add("d 2, one centre", blobs(75, 501, 2, 3, false), 2, 1);
        add("d 2, k 9, stopped in the third pass", blobs(76, 9001, 2, 5, false), 2, 9, 13);
        Rows far = blobs(77, 3001, 2, 7, false);
        // Near 1e7 neighbouring doubles are about 1.9e-9 apart, and near its square, 1e14, about
        // 0.016. Bounds have to allow for that much rounding, or they settle a point that the
        // plain pass would move.
        for (double &v : far)
            v += 1e7;
        add("d 2, k 9, far from the origin", far, 2, 9);
        Rows huge = blobs(78, 1001, 3, 5, false);
        huge[3 * 40 + 1] = 1e300; // its squared distances overflow
        huge[3 * 41 + 2] = -1e300;
        add("d 3, huge rows", huge, 3, 6);
        Rows nonFinite = blobs(79, 1001, 3, 5, false);
        nonFinite[3 * 40 + 1] = kNaN; // its cluster's centre turns NaN: the run settles in one pass
        nonFinite[3 * 41 + 2] = kInf;
        add("d 3, NaN and infinite rows", nonFinite, 3, 6);
        // These rows bring their own centres, so they bypass add and have to give the stop column
        // themselves.
        QTest::newRow("d 5, equal roots") << rootTiePoints(5, 45) << 5 << rootTieCentres(5) << -1;
        QTest::newRow("d 2, equal roots") << rootTiePoints(2, 45) << 2 << rootTieCentres(2) << -1;
    }

    void boundedPassesArePlain()
    {
        QFETCH(Rows, points);
        QFETCH(int, d);
        QFETCH(Rows, initial);
        QFETCH(int, stopAt);
        const int k = int(initial.size()) / d;
        const qint64 n = qint64(points.size()) / d;
        RowKMeansParams params;
        params.k = k;
        params.maxPasses = 200;
        params.exactSums = true;
        params.keepCaRows = true;
        params.radius = CaRadius::StandardError;
        params.f = 1.5;
        // Both runs share one set of params, with only bounded changed in between. The hooks are
        // made anew for each run, so the stop counter starts at 0 and the two runs are refused at
        // the same question.
        const auto runWith = [&](bool bounded, std::vector<int> &labels) {
            params.bounded = bounded;
            labels.assign(size_t(n), -2);
            StopHooks hooks(stopAt);
            return runKMeansRows(RowArray(points.data(), n, d), initial.data(), params, hooks, labels.data());
        };
        std::vector<int> plainLabels, boundedLabels;
        const RowKMeansResult plain = runWith(false, plainLabels);
        const RowKMeansResult bounded = runWith(true, boundedLabels);
        // Keeps the comparison from being empty: bounds carried from one pass to the next matter
        // only from the second pass on. Data with a NaN is exempt, as it ends after one pass.
        QVERIFY(plain.passes > 1 || std::any_of(points.begin(), points.end(), [](double v) { return std::isnan(v); }));
        QCOMPARE(bounded.passes, plain.passes);
        QCOMPARE(bounded.settled, plain.settled);
        QCOMPARE(bounded.stopped, plain.stopped);
        // In a stopped run, points that were not reached would still hold -2, so this also demands
        // that both runs wrote labels for the same points.
        QCOMPARE(boundedLabels, plainLabels);
        QVERIFY(sameBits(bounded.passCentres, plain.passCentres));
        QVERIFY(sameBits(bounded.caRows, plain.caRows));
        QVERIFY(sameBits(bounded.centres, plain.centres));

        // The radius from exact sums is the standard error of point-order sums, up to rounding.
        params.exactSums = false;
        std::vector<int> orderLabels;
        const RowKMeansResult order = runWith(false, orderLabels);
        // Only the first pass is compared, because both runs enter it with identical centres;
        // later the two ways of adding can give centres that differ in their last bits. A run
        // stopped before finishing a pass has no row to read, hence the condition on passes.
        for (int j = 0; j < k && plain.passes > 0; ++j) {
            // An entry is d coordinates followed by the radius, so with d 2 the radius of centre 1
            // is at 1 * 3 + 2 = 5.
            const double exact = plain.caRows[size_t(j * (d + 1) + d)];
            const double expected = order.caRows[size_t(j * (d + 1) + d)];
            // The tolerance is relative. Two infinite radii fail it because their difference is
            // NaN, so equality is accepted separately, and NaN against NaN needs a clause of its
            // own since it equals nothing.
            QVERIFY2(std::abs(exact - expected) <= 1e-9 * expected || (std::isnan(exact) && std::isnan(expected)) ||
                         exact == expected,
                     qPrintable(QString("centre %1: %2 against %3").arg(j).arg(exact, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
    }

    // The same runs and the nearest centres of the same points on every kernel path.
    void kernelPathsAgree_data()
    {
        QTest::addColumn<Rows>("points");
        QTest::addColumn<Rows>("centres");
        QTest::addColumn<int>("d");

        for (int d : {1, 3, 5, 8, 13, 65}) {
            // The count is 123, seven blocks of 16 and 11 points over, so a path that works in
            // blocks of 4, 8 or 16 points has a remainder to handle. Dimensions 3, 5, 13 and 65
            // leave a remainder in the same way. Odd dimensions use grid data and so bring ties.
            const Rows points = blobs(20 + d, 16 * 7 + 11, d, 6, d % 2 == 1);
            QTest::addRow("d %d, k 6", d) << points << seeds(points, d, 6) << d;
            QTest::addRow("d %d, k 33", d) << points << seeds(points, d, 33) << d;
        }
        const Rows plane = blobs(40, 301, 2, 10, true);
        QTest::newRow("d 2, k 17, grid") << plane << seeds(plane, 2, 17) << 2;
        for (int d : {2, 4, 9})
            QTest::addRow("d %d, equal roots", d) << rootTiePoints(d, 37) << rootTieCentres(d) << d;
        Rows odd = blobs(41, 67, 4, 3, false);
        odd[4 * 5] = kNaN;
        odd[4 * 17 + 3] = kInf;
        odd[4 * 33 + 1] = 1e300;
        QTest::newRow("d 4, NaN, infinite and huge") << odd << seeds(odd, 4, 3) << 4;
        Rows nanCentres = seeds(odd, 4, 3);
        // Coordinate 1 of centre 0 makes its distance NaN for every point. Comparisons with NaN
        // are false, and vector minimum or compare instructions can treat it differently from
        // scalar code, so the paths have to agree on it explicitly.
        nanCentres[1] = kNaN;
        QTest::newRow("d 4, a NaN centre") << odd << nanCentres << 4;
    }

    void kernelPathsAgree()
    {
        QFETCH(Rows, points);
        QFETCH(Rows, centres);
        QFETCH(int, d);
        const int k = int(centres.size()) / d;
        const qint64 n = qint64(points.size()) / d;
        struct Outcome {
            std::vector<int> index;
            Rows distance;
            RowKMeansResult run;
        };
        // Selects the path first and then runs both the bare search for the nearest centres and a
        // whole K-means, so a difference can be placed: index and distance cover the search, run
        // covers the sums and radii built on it.
        const auto outcome = [&](KernelPath path) {
            setKernelPath(path);
            Outcome out;
            out.index.assign(size_t(n), -1);
            out.distance.assign(size_t(n), 0.0);
            nearestRows(points.data(), n, d, centres.data(), k, out.index.data(), out.distance.data());
            RowKMeansParams params;
            params.k = k;
            params.keepCaRows = true;
            StopHooks hooks;
            out.run = runKMeansRows(RowArray(points.data(), n, d), centres.data(), params, hooks);
            return out;
        };
        const Outcome portable = outcome(KernelPath::Portable);
        // The one rule, straight: index and distance of the portable path.
        for (qint64 i = 0; i < n; ++i) {
            // Ties the portable path to the scalar rule itself. The vector paths are then compared
            // only with the portable one, so without this loop all paths could agree on a wrong
            // answer.
            const Nearest best =
                nearest(k, [&](int j) { return rowDistance(points.data() + i * d, centres.data() + j * d, d); });
            QCOMPARE(portable.index[size_t(i)], best.index);
            QVERIFY(std::memcmp(&portable.distance[size_t(i)], &best.distance, sizeof(double)) == 0);
        }
        for (KernelPath path : {KernelPath::Avx2, KernelPath::Avx512}) {
            const Outcome vector = outcome(path);
            // Whether the processor has the path is known only after setKernelPath has been
            // called, which outcome does; if kernelPath() then names another path, the outcome
            // came from that one. It is discarded with a message and the test does not fail.
            if (kernelPath() != path) {
                qInfo("%s: not on this processor", kernelPathName(path));
                continue;
            }
            QCOMPARE(vector.index, portable.index);
            QVERIFY(sameBits(vector.distance, portable.distance));
            QCOMPARE(vector.run.passes, portable.run.passes);
            QVERIFY(sameBits(vector.run.passCentres, portable.run.passCentres));
            QVERIFY(sameBits(vector.run.caRows, portable.run.caRows));
        }
    }

    // In two dimensions a run gives the window's run to the bit, including where it is stopped.
    void planeIsWindow_data()
    {
        QTest::addColumn<std::vector<Point>>("points");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("standardError");

        const std::vector<Point> clicks = clickData(7, 6);
        QTest::newRow("clicks, k 5") << clicks << 5 << -1 << false;
        QTest::newRow("clicks, k 10, standard error") << clicks << 10 << -1 << true;
        QTest::newRow("many clicks, k 7") << clickData(31, 23, 700, 500) << 7 << -1 << false;
        std::vector<Point> ties;
        // 7 and 5 have no common factor, so the first 35 points are all different and the last six
        // repeat the first six. The data thus holds both equal distances and duplicate points.
        for (int i = 0; i < 41; ++i)
            ties.push_back({double(i % 7), double(i % 5)});
        QTest::newRow("ties on a grid") << ties << 4 << -1 << false;
        std::vector<Point> nonFinite = clickData(9, 3);
        nonFinite[17] = {kNaN, 3.0};
        nonFinite[18] = {kInf, 1.0};
        nonFinite[400] = {-kInf, kNaN};
        QTest::newRow("NaN and infinite points") << nonFinite << 6 << -1 << false;
        const std::vector<Point> big = clickData(11, 20, 1000);
        // With stopAt 0 the very first question is refused.
        QTest::newRow("stopped before the first pass") << big << 5 << 0 << false;
        QTest::newRow("stopped within the first pass") << big << 5 << 3 << false;
        QTest::newRow("stopped within a later pass") << big << 5 << 40 << false;
    }

    void planeIsWindow()
    {
        QFETCH(std::vector<Point>, points);
        QFETCH(int, k);
        QFETCH(int, stopAt);
        QFETCH(bool, standardError);
        const CaRadius radius = standardError ? CaRadius::StandardError : CaRadius::SqrtMeanDistance;
        const qint64 n = qint64(points.size());

        const auto tables = std::make_unique<ClusterTables>();
        // The window's run takes its starting centres from the tables rather than as an argument,
        // so they have to be filled in before the call.
        for (int i = 0; i < k; ++i)
            tables->means[i] = points[size_t(seedPosition(n, k, i))];
        WindowHooks window(stopAt);
        std::vector<int> windowLabels(size_t(n), -2);
        // A fixed array, so k in the data rows must not exceed kMaxClusters.
        Point windowCentres[kMaxClusters];
        const int passes = runKMeans(points.data(), n, k, *tables, window, RunClock(), windowLabels.data(),
                                     windowCentres, radius);

        const Rows rows = rowsOf(points);
        // The starting centres are read back from the tables after the window's run, which relies
        // on runKMeans leaving tables->means as it found them.
        const Rows initial = rowsOf(std::vector<Point>(tables->means, tables->means + k));
        RowKMeansParams params;
        params.k = k;
        params.radius = radius;
        params.keepCaRows = true;
        StopHooks hooks(stopAt);
        std::vector<int> labels(size_t(n), -2);
        const RowKMeansResult run = runKMeansRows(RowArray(rows.data(), n, 2), initial.data(), params, hooks,
                                                  labels.data());
        QCOMPARE(run.passes, passes);
        QCOMPARE(run.stopped, window.stopped);
        // Equal counts mean that both runs ask for permission equally often, which is what lets
        // one stopAt value stop them at the same place.
        QCOMPARE(hooks.calls, window.calls);
        QCOMPARE(hooks.reads, window.reads);
        QCOMPARE(labels, windowLabels);
        QVERIFY(sameBits(run.passCentres, window.passCentres));
        QVERIFY(sameBits(run.centres, rowsOf(std::vector<Point>(windowCentres, windowCentres + k))));
        Rows table;
        // Copies only the rows of the passes made, in the order x, y, radius, to match caRows.
        // With no passes both sides are empty, which sameBits accepts.
        for (int r = 0; r < passes; ++r) {
            for (int j = 0; j < k; ++j)
                table.insert(table.end(), {tables->caTable[r][j].x, tables->caTable[r][j].y, tables->caTable[r][j].radius});
        }
        QVERIFY(sameBits(run.caRows, table));
    }

    // FEKM under the original rules in two dimensions is the window's FEKM.
    void fekmPlaneIsWindow_data()
    {
        QTest::addColumn<std::vector<Point>>("points");
        QTest::addColumn<int>("k");
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<FekmRules>("rules");

        const std::vector<Point> clicks = clickData(7, 6);
        const std::vector<Point> more = clickData(31, 23, 700, 500);
        for (FekmRules rules : {FekmRules::Original, FekmRules::UnitFree}) {
            // Each rule set has its own default factor, so f is taken per rule set and handed to
            // both runs.
            const double f = defaultRadiusFactor(rules);
            // Puts the rules' word in front of the name, so that the two rounds of the loop give
            // distinct row names, and returns the row so that the values can be streamed into it.
            const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s, %s", rulesWord(rules), name); };
            row("clicks, k 5") << clicks << 5 << qint64(2000) << f << -1 << rules;
            row("clicks, k 10, no list limit") << clicks << 10 << qint64(0) << f << -1 << rules;
            // An eighth of the factor shrinks the radii, so centres leave them sooner and cycles
            // have to restart.
            row("many clicks, k 7, restarts") << more << 7 << qint64(0) << f / 8 << -1 << rules;
            row("list overflows") << clicks << 8 << qint64(40) << f << -1 << rules;
            row("stopped in a sample run") << clicks << 5 << qint64(0) << f << 2 << rules;
            row("stopped in the steps") << clicks << 5 << qint64(0) << f << 70 << rules;
        }
    }

    void fekmPlaneIsWindow()
    {
        QFETCH(std::vector<Point>, points);
        QFETCH(int, k);
        QFETCH(qint64, capacity);
        QFETCH(double, f);
        QFETCH(int, stopAt);
        QFETCH(FekmRules, rules);
        const qint64 n = qint64(points.size());

        const auto tables = std::make_unique<ClusterTables>();
        for (int i = 0; i < k; ++i)
            tables->means[i] = points[size_t(seedPosition(n, k, i))];
        // Taken before the run, so the row version starts from the same centres whatever runFekm
        // does to the tables.
        const Rows initial = rowsOf(std::vector<Point>(tables->means, tables->means + k));
        WindowHooks window(stopAt, f);
        const FekmResult expected = runFekm(PointArray(points.data(), n), k, *tables, window, RunClock(), nullptr,
                                            {capacity, 10, rules});

        const Rows rows = rowsOf(points);
        RowFekmParams params;
        params.k = k;
        params.rules = rules;
        params.f = f;
        params.capacity = capacity;
        StopHooks hooks(stopAt);
        const RowFekmResult run = runFekmRows(RowArray(rows.data(), n, 2), initial.data(), params, hooks);
        QCOMPARE(int(run.end), int(expected.end));
        QCOMPARE(run.cycles, expected.cycles);
        QCOMPARE(run.steps, expected.steps);
        QCOMPARE(run.reads, expected.reads);
        QCOMPARE(run.sampleReads, expected.sampleReads);
        // The window's hooks count sample and full reads together, so the two counters are added
        // here; the separate counts are compared through the results above.
        QCOMPARE(hooks.reads + hooks.sampleReads, window.reads);
        QCOMPARE(hooks.calls, window.calls);
        QCOMPARE(run.boundaryPoints, qint64(tables->boundaryCount));
        QVERIFY(sameBits(run.centres, rowsOf(std::vector<Point>(expected.centres, expected.centres + k))));
    }

    // Radius 0 (f 0, which no widening moves) makes every exact step that moves a centre leave
    // its radius, so every cycle restarts after one step: the run still ends on K-means' centres
    // after as many passes, and its end says whether they are K-means' final ones.
    void fekmRestartingEveryCycle_data()
    {
        QTest::addColumn<Rows>("points");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("maxPasses");
        QTest::addColumn<int>("end");

        const Rows clicks = rowsOf(clickData(7, 6));
        // The end is stored as an int because FekmEnd is not among the types declared for the
        // tables at the top.
        QTest::newRow("clicks, k 5: settled") << clicks << 2 << 5 << 50 << int(FekmEnd::Settled);
        QTest::newRow("d 3, k 10: settled") << blobs(61, 6007, 3, 8, false) << 3 << 10 << 50 << int(FekmEnd::Settled);
        QTest::newRow("clicks, k 5: budget of 3 steps") << clicks << 2 << 5 << 3 << int(FekmEnd::StepBudget);
    }

    void fekmRestartingEveryCycle()
    {
        QFETCH(Rows, points);
        QFETCH(int, d);
        QFETCH(int, k);
        QFETCH(int, maxPasses);
        QFETCH(int, end);
        const qint64 n = qint64(points.size()) / d;
        const Rows initial = seeds(points, d, k);
        const RowArray rows(points.data(), n, d);

        RowFekmParams params;
        params.k = k;
        params.maxPasses = maxPasses;
        params.f = 0.0;
        StopHooks hooks;
        const RowFekmResult fekm = runFekmRows(rows, initial.data(), params, hooks);
        QCOMPARE(int(fekm.end), end);
        QCOMPARE(fekm.cycles, fekm.steps); // one step per cycle: every cycle but the last restarted
        QVERIFY(fekm.cycles > 2);
        // Follows from one step per cycle: each cycle reads the full data once and its single step
        // needs no further read of it.
        QCOMPARE(fekm.reads, qint64(fekm.cycles) * n);
        // A cycle's sample run makes no more passes than the steps left to it: maxPasses, then
        // one fewer for each cycle before.
        qint64 samplePasses = 0;
        // With maxPasses 50 and three cycles the bound is 50 + 49 + 48 = 147 passes over the
        // sample. It is an upper bound, since a sample run may settle earlier.
        for (int cycle = 0; cycle < fekm.cycles; ++cycle)
            samplePasses += maxPasses - cycle;
        QVERIFY2(fekm.sampleReads <= samplePasses * (n / params.stride),
                 qPrintable(QString("%1 sample reads").arg(fekm.sampleReads)));

        RowKMeansParams kmeansParams;
        kmeansParams.k = k;
        // K-means gets exactly as many passes as FEKM made steps. Both must then stand at the same
        // centres even where the budget ended the run, and K-means has settled within those passes
        // only if FEKM says it has.
        kmeansParams.maxPasses = fekm.steps;
        kmeansParams.exactSums = true;
        const RowKMeansResult kmeans = runKMeansRows(rows, initial.data(), kmeansParams, hooks);
        QCOMPARE(kmeans.settled, end == int(FekmEnd::Settled));
        QVERIFY(sameBits(fekm.centres, kmeans.centres));
    }

    // The radius rules, and the doubling at each restart.
    void radiusRule_data()
    {
        QTest::addColumn<RadiusRule>("rule");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<double>("expected");

        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("flat, row 9") << RadiusRule::Flat << 9 << 1.5 << 0 << 1.5;
        // Each restart doubles the radius: 1.5 * 2 * 2 = 6.
        QTest::newRow("flat, row 9, 2 restarts") << RadiusRule::Flat << 9 << 1.5 << 2 << 6.0;
        QTest::newRow("sqrt-row, row 0") << RadiusRule::SqrtRow << 0 << 1.5 << 0 << 1.5;
        QTest::newRow("sqrt-row, row 3") << RadiusRule::SqrtRow << 3 << 1.5 << 0 << 3.0;
        // Row 8 is the ninth row, so the factor is the root of 9: 0.25 * 3 * 2 = 1.5. Under the
        // row rule the factor is the row number plus one itself, as in 1.5 * 4 = 6 for row 3.
        QTest::newRow("sqrt-row, row 8, 1 restart") << RadiusRule::SqrtRow << 8 << 0.25 << 1 << 1.5;
        QTest::newRow("row, row 0") << RadiusRule::Row << 0 << 1.5 << 0 << 1.5;
        QTest::newRow("row, row 3") << RadiusRule::Row << 3 << 1.5 << 0 << 6.0;
        QTest::newRow("drift, still centres, row 3") << RadiusRule::Drift << 3 << 1.5 << 0 << 3.0;
        QTest::newRow("a centre without members") << RadiusRule::Row << 7 << 0.0 << 3 << 0.0;
        // The radius is below the smallest normal double, yet the root of 16 multiplies it by 4
        // and 2^-1070 becomes 2^-1068 without loss.
        QTest::newRow("tiny radius, scaled exactly") << RadiusRule::SqrtRow << 15 << 0x1p-1070 << 0 << 0x1p-1068;
        // 2^2000 is itself beyond the range of a double, so the result has to become infinity.
        QTest::newRow("past the largest double") << RadiusRule::SqrtRow << 3 << 1.5 << 2000 << inf;
    }

    void radiusRule()
    {
        QFETCH(RadiusRule, rule);
        QFETCH(int, row);
        QFETCH(double, radius);
        QFETCH(int, restarts);
        QFETCH(double, expected);
        QCOMPARE(ruleRadius(rule, row, radius, restarts), expected);

        // The cycle loop applies it to every entry of a CA table, and to the radii only.
        RowCaTable ca;
        // The table ends with the row under test. Its centres are the same in every row, so under
        // the drift rule nothing moves and the expected value is the one for still centres.
        ca.rows = row + 1;
        ca.k = 2;
        ca.d = 2;
        for (int r = 0; r <= row; ++r)
            ca.values.insert(ca.values.end(), {1.0, 2.0, radius, 3.0, 4.0, 2 * radius});
        widenRadii(ca, rule, restarts);
        QCOMPARE(ca.radius(row, 0), expected);
        // The second entry starts from twice the radius, so a rule that applied the first centre's
        // radius to the whole row would show here.
        QCOMPARE(ca.radius(row, 1), ruleRadius(rule, row, 2 * radius, restarts));
        QCOMPARE(ca.centre(row, 1)[0], 3.0);
        QCOMPARE(ca.centre(row, 1)[1], 4.0);
    }

    // Which centre has left its radius: three centres of one coordinate at 0, 10 and 20 with
    // radii 1, 2 and 3, moved to `moved`. Alone, each must stay inside its own radius; in pairs,
    // no two may pass the sum of theirs. The first centre outside is the one named.
    void centreOutside_data()
    {
        QTest::addColumn<Rows>("moved");
        QTest::addColumn<int>("alone");
        QTest::addColumn<int>("inPairs");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The moves are 0.5, 2 and 3 against radii 1, 2 and 3: a move of exactly the radius still
        // counts as inside. -1 means that no centre is outside.
        QTest::newRow("all inside") << Rows{0.5, 8.0, 23.0} << -1 << -1;
        QTest::newRow("one out, the others well inside") << Rows{1.5, 10.0, 20.0} << 0 << -1;
        // Centres 0 and 1 move 1.5 and 1.4, together 2.9, which is within 1 + 2 = 3. In the next
        // row 1.5 + 1.8 = 3.3 is over, and centre 0 is named.
        QTest::newRow("one out by less than every other's room") << Rows{-1.5, 11.4, 20.0} << 0 << -1;
        QTest::newRow("one out by more than another's room") << Rows{-1.5, 11.8, 20.0} << 0 << 0;
        // Centres 1 and 2 move 2.1 and 3.1, together 5.2 against 5. Each of them paired with the
        // still centre 0 would pass: 2.1 against 3 and 3.1 against 4.
        QTest::newRow("two out") << Rows{0.0, 12.1, 23.1} << 1 << 1;
        // A NaN distance must count as outside, so the check cannot be a plain "greater than",
        // which is false for NaN.
        QTest::newRow("a NaN") << Rows{0.0, nan, 20.0} << 1 << 1;
        QTest::newRow("a NaN after one out") << Rows{1.5, 10.0, nan} << 0 << 0;
    }

    void centreOutside()
    {
        QFETCH(Rows, moved);
        QFETCH(int, alone);
        QFETCH(int, inPairs);
        RowCaTable ca;
        ca.rows = 1;
        ca.k = 3;
        ca.d = 1;
        ca.values = {0.0, 1.0, 10.0, 2.0, 20.0, 3.0};
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::centreOutside(ca, 0, moved.data(), false), alone);
        QCOMPARE(::centreOutside(ca, 0, moved.data(), true), inPairs);

        // One centre has no border to cross.
        ca.k = 1;
        const double far = 5.0;
        QCOMPARE(::centreOutside(ca, 0, &far, false), 0);
        QCOMPARE(::centreOutside(ca, 0, &far, true), -1);
    }

    // The drift rule along a path that speeds up: a centre at x0, x1, x2 in rows 0 to 2 (the
    // other centre still), each row's radius r. Row 2's radius is r x sqrt(doubt): doubt is 3 as
    // under sqrt-row, unless the move before (x1 - x0) was more than r and the move grew, which
    // multiplies row 1's doubt of 2 by the growth squared (at most 4) before adding 1.
    void driftRadius_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("x1");
        QTest::addColumn<double>("x2");
        QTest::addColumn<double>("expected");

        QTest::newRow("still") << 0.5 << 0.0 << 0.0 << 0.5 * std::sqrt(3.0);
        QTest::newRow("steady moves") << 0.5 << 1.0 << 2.0 << 0.5 * std::sqrt(3.0);
        // The moves are 1 and 1.5, a growth of 1.5, and the first exceeds the radius of 0.5. The
        // doubt is 2 * 2.25 + 1 = 5.5.
        QTest::newRow("speeding up") << 0.5 << 1.0 << 2.5 << 0.5 * std::sqrt(2.0 * 1.5 * 1.5 + 1.0);
        // The growth of 5 is cut to 2, which gives 2 * 4 + 1 = 9 and a root of 3.
        QTest::newRow("speeding up, twice at most") << 0.5 << 1.0 << 6.0 << 0.5 * 3.0;
        QTest::newRow("slowing down") << 0.5 << 1.0 << 1.5 << 0.5 * std::sqrt(3.0);
        // The second move is twice the first, but the first, 1.0, is within the radius of 1.5, so
        // the growth is ignored.
        QTest::newRow("moves within the radius") << 1.5 << 1.0 << 3.0 << 1.5 * std::sqrt(3.0);
    }

    void driftRadius()
    {
        QFETCH(double, radius);
        QFETCH(double, x1);
        QFETCH(double, x2);
        QFETCH(double, expected);
        RowCaTable ca;
        ca.rows = 3;
        ca.k = 2;
        ca.d = 2;
        for (double x : {0.0, x1, x2})
            ca.values.insert(ca.values.end(), {x, 0.0, radius, 10.0, 10.0, radius});
        widenRadii(ca, RadiusRule::Drift, 1);
        // The 2.0 comes from the one restart passed to widenRadii. QCOMPARE allows doubles a small
        // relative difference, so the order of the multiplications need not match to the last bit.
        QCOMPARE(ca.radius(2, 0), 2.0 * expected);
        QCOMPARE(ca.radius(2, 1), 2.0 * radius * std::sqrt(3.0));
    }

    // A group of ten points of which the sample holds one: that sample cluster's radius is 0.
    // It takes its row's largest radius, so the run does not restart at every step (it used to,
    // reading more points than K-means).
    void fekmLoneSampleMember()
    {
        Rows points = blobs(80, 600, 2, 3, false);
        QRandomGenerator64 random(81);
        for (int i = 0; i < 10; ++i) {
            // Inserts x at an even index and y right behind it, so the pairs stay aligned. The ten
            // points end up in consecutive rows 295 to 304, far from the blobs, whose coordinates
            // stay within 560 of zero.
            points.insert(points.begin() + 2 * (295 + i), random.bounded(100.0) + 2000.0);
            points.insert(points.begin() + 2 * (295 + i) + 1, random.bounded(100.0) + 2000.0);
        }
        const qint64 n = qint64(points.size()) / 2;
        const int k = 4;
        Rows initial = seeds(points, 2, 3);
        // The fourth centre starts inside the far group, so that group has a cluster of its own
        // from the first pass.
        initial.insert(initial.end(), {2010.0, 2010.0});
        const RowArray rows(points.data(), n, 2);

        RowFekmParams params;
        params.k = k;
        StopHooks hooks;
        const RowFekmResult fekm = runFekmRows(rows, initial.data(), params, hooks);
        RowKMeansParams kmeansParams;
        kmeansParams.k = k;
        kmeansParams.exactSums = true;
        const RowKMeansResult kmeans = runKMeansRows(rows, initial.data(), kmeansParams, hooks);
        QCOMPARE(int(fekm.end), int(FekmEnd::Settled));
        QVERIFY(sameBits(fekm.centres, kmeans.centres));
        // Each restart opens a new cycle, so fewer cycles than steps means that at least one cycle
        // made several steps on a single read of the data.
        QVERIFY2(fekm.cycles < fekm.steps, qPrintable(QString("%1 cycles").arg(fekm.cycles)));
        QVERIFY2(fekm.reads + fekm.sampleReads < qint64(kmeans.passes) * n,
                 qPrintable(QString("%1 + %2 reads").arg(fekm.reads).arg(fekm.sampleReads)));
    }

    // Under the unit-free rules FEKM ends where K-means ends, from the same centres.
    void fekmIsKMeans_data()
    {
        QTest::addColumn<Rows>("points");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("stride");

        QTest::newRow("d 1, k 5") << blobs(50, 5001, 1, 6, false) << 1 << 5 << 10;
        QTest::newRow("d 2, k 25") << blobs(51, 8003, 2, 20, false) << 2 << 25 << 10;
        QTest::newRow("d 3, k 10") << blobs(52, 10007, 3, 8, false) << 3 << 10 << 10;
        QTest::newRow("d 3, k 60, grid") << blobs(53, 9001, 3, 40, true) << 3 << 60 << 5;
        QTest::newRow("d 8, k 12") << blobs(54, 6007, 8, 10, false) << 8 << 12 << 10;
        QTest::newRow("d 8, k 100") << blobs(55, 12011, 8, 50, false) << 8 << 100 << 4;
        QTest::newRow("d 65, k 9") << blobs(56, 3001, 65, 9, false) << 65 << 9 << 10;
        QTest::newRow("d 65, k 40, grid") << blobs(57, 4001, 65, 20, true) << 65 << 40 << 5;
    }

    void fekmIsKMeans()
    {
        QFETCH(Rows, points);
        QFETCH(int, d);
        QFETCH(int, k);
        QFETCH(int, stride);
        const qint64 n = qint64(points.size()) / d;
        const Rows initial = seeds(points, d, k);
        const RowArray rows(points.data(), n, d);

        RowKMeansParams kmeansParams;
        kmeansParams.k = k;
        kmeansParams.maxPasses = 200;
        // K-means and FEKM get separate hooks, so that hooks.reads further down counts FEKM's full
        // reads alone.
        StopHooks kmeansHooks;
        const RowKMeansResult kmeans = runKMeansRows(rows, initial.data(), kmeansParams, kmeansHooks);
        // If K-means had run out of passes there would be no final centres to compare with, and
        // the checks below would mean nothing.
        QVERIFY(kmeans.settled);

        RowFekmParams params;
        params.k = k;
        params.maxPasses = 200;
        params.stride = stride;
        StopHooks hooks;
        const RowFekmResult fekm = runFekmRows(rows, initial.data(), params, hooks);
        QCOMPARE(int(fekm.end), int(FekmEnd::Settled));
        QCOMPARE(hooks.reads, fekm.reads);
        // Both end on the exactly rounded means of the same clusters.
        kmeansParams.exactSums = true;
        // FEKM's centres are compared by bits with this run and only within a tolerance with the
        // first, whose point-order sums carry rounding errors.
        const RowKMeansResult exact = runKMeansRows(rows, initial.data(), kmeansParams, kmeansHooks);
        QVERIFY(sameBits(fekm.centres, exact.centres));
        for (size_t i = 0; i < kmeans.centres.size(); ++i) {
            const double expected = kmeans.centres[i];
            // The tolerance is relative for centres beyond 1 and absolute below, so a coordinate
            // near zero does not demand an impossible accuracy. In the message, index 7 with d 3
            // is centre 2, coordinate 1.
            QVERIFY2(std::abs(fekm.centres[i] - expected) <= 1e-12 * std::max(1.0, std::abs(expected)),
                     qPrintable(QString("centre %1, coordinate %2: %3 against %4")
                                    .arg(i / size_t(d))
                                    .arg(i % size_t(d))
                                    .arg(fekm.centres[i], 0, 'g', 17)
                                    .arg(expected, 0, 'g', 17)));
        }
    }
};

// Supplies main(). The test class is declared in a .cpp file, so the meta-object code generated
// for it has to be included here, after the class.
QTEST_MAIN(TestRows)
#include "tst_rows.moc"
