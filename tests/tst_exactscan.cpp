// The unit-free rules' scan and exact steps: the scan that carries verdicts across rows gives the
// plain per-row scan's results to the bit, points held in doubt included, and every sum, of a row
// or of a step, is the exact sum of its points rounded once, checked against an independent
// summation.
#include "clustering/exactscan.h"
#include "clustering/nearest.h"
#include "rowblocks.h"

#include <QRandomGenerator>
#include <omp.h>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shewchuk's expansion of exact partial sums, rounded once from the top (the method of Python's
// math.fsum); finite terms whose sum does not overflow.
double oracleSum(const std::vector<double> &terms)
{
    std::vector<double> partials;
    for (double x : terms) {
        size_t used = 0;
        for (double y : partials) {
            if (std::abs(x) < std::abs(y))
                std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            if (lo != 0.0)
                partials[used++] = lo;
            x = hi;
        }
        partials.resize(used);
        partials.push_back(x);
    }
    if (partials.empty())
        return 0.0;
    size_t n = partials.size();
    double hi = partials[--n];
    double lo = 0.0;
    while (n > 0) {
        const double x = hi;
        const double y = partials[--n];
        hi = x + y;
        lo = y - (hi - x);
        if (lo != 0.0)
            break;
    }
    // Half-way cases: the partials below decide the direction.
    if (n > 0 && ((lo < 0.0 && partials[n - 1] < 0.0) || (lo > 0.0 && partials[n - 1] > 0.0))) {
        const double y = lo * 2.0;
        const double x = hi + y;
        if (y == x - hi)
            hi = x;
    }
    return hi;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double dist(const double *p, const double *c, int d)
{
    double s = 0.0;
    for (int i = 0; i < d; ++i)
        s += (p[i] - c[i]) * (p[i] - c[i]);
    return std::sqrt(s);
}

// A CA table of `rows` rows drifting from one set of centres towards another, each row's move a
// fraction of the one before, with radii that grow and shrink: what the sample runs write.
struct Table {
    int rows, k, d;
    std::vector<double> values; // rows x k x (d + 1)
    CaView view() const { return {values.data(), rows, k, d, qsizetype(k) * (d + 1)}; }
    double *entry(int r, int j) { return values.data() + (qsizetype(r) * k + j) * (d + 1); }
};

Table drifting(QRandomGenerator &random, int rows, int k, int d, double scale, double radius)
{
    Table t{rows, k, d, std::vector<double>(size_t(rows * k * (d + 1)))};
    std::vector<double> from(size_t(k * d)), to(size_t(k * d));
    for (double &v : from)
        v = random.bounded(5000.0) * scale;
    for (double &v : to)
        v = random.bounded(5000.0) * scale;
    for (int r = 0; r < rows; ++r) {
        const double w = std::pow(0.6, r);
        for (int j = 0; j < k; ++j) {
            for (int i = 0; i < d; ++i)
                t.entry(r, j)[i] = to[size_t(j * d + i)] + w * (from[size_t(j * d + i)] - to[size_t(j * d + i)]);
            t.entry(r, j)[d] = radius * scale * (1.0 + 0.3 * std::sin(r + j));
        }
    }
    return t;
}

// Points around the table's last centres, plus points far and near, some exactly on a centre.
std::vector<double> pointsAround(QRandomGenerator &random, const Table &t, int n, double scale)
{
    std::vector<double> points(size_t(n) * size_t(t.d));
    for (int i = 0; i < n; ++i) {
        const int j = int(random.bounded(t.k));
        for (int c = 0; c < t.d; ++c) {
            const double centre = t.values[size_t(((t.rows - 1) * t.k + j) * (t.d + 1) + c)];
            points[size_t(i * t.d + c)] = i % 97 == 0 ? centre : centre + (random.bounded(1600.0) - 800.0) * scale;
        }
    }
    return points;
}

// The plain scan in its simplest form, for the sums and list to be checked against: every point
// against every row in full, members of each row's cluster gathered for the oracle. The scans hold
// some points in doubt from a row on to the last: heldFrom gives that row (or the rows) for each
// point in doubt somewhere, in point order, and held counts those it was not in doubt in every
// row after, while misplaced counts those it gave a row where the point is not in doubt.
struct Reference {
    std::vector<std::vector<double>> members; // [(r * k + c) * d + i]: the coordinates summed
    std::vector<qint64> counts;
    std::vector<double> listPoints;
    std::vector<std::vector<int>> listRows;
    int held = 0;
    int misplaced = 0;
};

// Per point of a scan's list, the first of the rows it is in doubt in up to the last (the rows
// when it is not in doubt in the last).
std::vector<int> heldRows(const BoundaryRowList &list, int rows)
{
    std::vector<int> from;
    for (qint64 b = 0; b < list.size(); ++b) {
        int r = rows;
        while (r > 0 && list.inRow(b, r - 1))
            --r;
        from.push_back(r);
    }
    return from;
}

Reference referenceScan(const std::vector<double> &points, const Table &t, const std::vector<int> &heldFrom)
{
    const int d = t.d, k = t.k;
    const qint64 n = qint64(points.size()) / d;
    Reference ref;
    ref.members.resize(size_t(t.rows * k * d));
    ref.counts.assign(size_t(t.rows * k), 0);
    size_t next = 0; // the next point in doubt's entry of heldFrom
    for (qint64 p = 0; p < n; ++p) {
        const double *x = points.data() + p * d;
        std::vector<int> rowsInDoubt, nearestAt;
        for (int r = 0; r < t.rows; ++r) {
            const double *row = t.values.data() + size_t(r * k * (d + 1));
            std::vector<double> ds(static_cast<size_t>(k));
            for (int j = 0; j < k; ++j)
                ds[size_t(j)] = dist(x, row + j * (d + 1), d);
            const int b = nearest(k, [&](int j) { return ds[size_t(j)]; }).index;
            bool doubt = false;
            for (int j = 0; j < k; ++j)
                doubt = doubt || (j != b && ds[size_t(j)] - ds[size_t(b)] <= row[j * (d + 1) + d] + row[b * (d + 1) + d]);
            nearestAt.push_back(doubt ? -1 : b);
        }
        const int held = std::any_of(nearestAt.begin(), nearestAt.end(), [](int b) { return b < 0; }) &&
                                 next < heldFrom.size()
                             ? heldFrom[next++]
                             : t.rows;
        if (held < t.rows && nearestAt[size_t(held)] >= 0)
            ++ref.misplaced;
        if (std::any_of(nearestAt.begin() + std::min(held, t.rows), nearestAt.end(), [](int b) { return b >= 0; }))
            ++ref.held;
        for (int r = 0; r < t.rows; ++r) {
            const int b = nearestAt[size_t(r)];
            if (b < 0 || r >= held) {
                rowsInDoubt.push_back(r);
                continue;
            }
            ++ref.counts[size_t(r * k + b)];
            for (int i = 0; i < d; ++i)
                ref.members[size_t((r * k + b) * d + i)].push_back(x[i]);
        }
        if (!rowsInDoubt.empty()) {
            ref.listPoints.insert(ref.listPoints.end(), x, x + d);
            ref.listRows.push_back(rowsInDoubt);
        }
    }
    return ref;
}

struct Scanned {
    ExactRowSums sums;
    BoundaryRowList list;
    std::vector<int> colour;
    qint64 read = 0;
};

template <typename Scan>
Scanned scanWith(Scan scan, const std::vector<double> &points, const Table &t, qint64 capacity)
{
    Scanned s;
    const qint64 n = qint64(points.size()) / t.d;
    s.colour.assign(size_t(n), 7);
    s.read = scan(RowArray(points.data(), n, t.d), t.view(), s.sums, s.list, s.colour.data(), capacity);
    return s;
}

// Two scans agree to the bit: every row sum, count, boundary point, row bit and mark.
void compareScans(const Scanned &a, const Scanned &b)
{
    QCOMPARE(a.read, b.read);
    QCOMPARE(a.sums.counts, b.sums.counts);
    QCOMPARE(a.sums.sums.size(), b.sums.sums.size());
    for (size_t i = 0; i < a.sums.sums.size(); ++i)
        QVERIFY2(sameBits(a.sums.sums[i].value(), b.sums.sums[i].value()), qPrintable(QString::number(i)));
    QCOMPARE(a.list.points.size(), b.list.points.size());
    QVERIFY(a.list.points.empty() ||
            std::memcmp(a.list.points.data(), b.list.points.data(), a.list.points.size() * sizeof(double)) == 0);
    QCOMPARE(a.list.rowBits, b.list.rowBits);
    QCOMPARE(a.colour, b.colour);
}

std::vector<double> scaled(std::vector<double> v, double s)
{
    for (double &x : v)
        x *= s;
    return v;
}

} // namespace

class TestExactScan : public QObject
{
    Q_OBJECT

private slots:
    void scansAgree_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("offset"); // added to every coordinate: in-order sums lose bits
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("n");
        QTest::newRow("2-D k 2") << 2 << 2 << 20 << 1.0 << 40.0 << 0.0 << 1u << 3000;
        QTest::newRow("2-D k 5") << 2 << 5 << 30 << 1.0 << 25.0 << 0.0 << 2u << 3000;
        QTest::newRow("2-D k 10, wide radii") << 2 << 10 << 50 << 1.0 << 150.0 << 0.0 << 3u << 3000;
        QTest::newRow("2-D k 10, narrow radii") << 2 << 10 << 50 << 1.0 << 2.0 << 0.0 << 4u << 3000;
        QTest::newRow("2-D scale 2^-30") << 2 << 5 << 30 << std::ldexp(1.0, -30) << 25.0 << 0.0 << 5u << 3000;
        QTest::newRow("2-D scale 2^30") << 2 << 5 << 30 << std::ldexp(1.0, 30) << 25.0 << 0.0 << 5u << 3000;
        QTest::newRow("2-D cancellation") << 2 << 4 << 25 << 1.0 << 25.0 << -1e15 << 6u << 3000;
        QTest::newRow("1-D") << 1 << 3 << 15 << 1.0 << 25.0 << 0.0 << 7u << 3000;
        QTest::newRow("3-D") << 3 << 6 << 40 << 1.0 << 30.0 << 0.0 << 8u << 3000;
        QTest::newRow("7-D, 70 rows") << 7 << 9 << 70 << 1.0 << 60.0 << 0.0 << 9u << 3000;
        QTest::newRow("2-D k 16, past the 2-D kernel's centres") << 2 << 16 << 30 << 1.0 << 40.0 << 0.0 << 10u << 3000;
        // Enough points for cells of the lattice to take most of them, at scales where the cells'
        // margins matter.
        QTest::newRow("2-D k 5, 80,000 points") << 2 << 5 << 30 << 1.0 << 10.0 << 0.0 << 11u << 80000;
        QTest::newRow("2-D k 3, 80,000 points at 2^-30") << 2 << 3 << 20 << std::ldexp(1.0, -30) << 10.0 << 0.0 << 12u
                                                        << 80000;
        QTest::newRow("3-D k 4, 80,000 points") << 3 << 4 << 25 << 1.0 << 10.0 << 0.0 << 13u << 80000;
        QTest::newRow("1-D k 3, 20,000 points") << 1 << 3 << 15 << 1.0 << 10.0 << 0.0 << 14u << 20000;
    }

    // The carried scan equals the plain scan, and the plain scan's sums are the oracle's.
    void scansAgree()
    {
        QFETCH(int, d);
        QFETCH(int, k);
        QFETCH(int, rows);
        QFETCH(double, scale);
        QFETCH(double, radius);
        QFETCH(double, offset);
        QFETCH(quint32, seed);
        QFETCH(int, n);
        QRandomGenerator random(seed);
        Table t = drifting(random, rows, k, d, scale, radius);
        std::vector<double> points = pointsAround(random, t, n, scale);
        if (offset != 0.0) {
            for (size_t i = 0; i < points.size(); ++i)
                points[i] += i % 2 ? offset : -offset;
            for (int r = 0; r < rows; ++r)
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < d; ++i)
                        t.entry(r, j)[i] += i % 2 ? offset : -offset;
        }
        const Scanned plain = scanWith(plainExactScan, points, t, 0);
        const KernelPath widest = kernelPath();
        for (KernelPath path : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
            setKernelPath(path);
            const Scanned carried = scanWith(exactScan, points, t, 0);
            compareScans(plain, carried);
        }
        setKernelPath(widest);
        // Any number of threads, more than the chunks of points too, gives the same bits.
        const int threads = omp_get_max_threads();
        for (int count : {1, 2, 3, 8}) {
            omp_set_num_threads(count);
            compareScans(plain, scanWith(exactScan, points, t, 0));
        }
        omp_set_num_threads(threads);

        // The points held in doubt, from rows where they are in doubt; the rest is the oracle's.
        const Reference ref = referenceScan(points, t, heldRows(plain.list, rows));
        QCOMPARE(ref.misplaced, 0);
        QCOMPARE(plain.sums.counts, ref.counts);
        for (size_t i = 0; i < ref.members.size(); ++i)
            QVERIFY2(sameBits(plain.sums.sums[i].value(), oracleSum(ref.members[i])), qPrintable(QString::number(i)));
        QCOMPARE(std::vector<double>(plain.list.points.begin(), plain.list.points.end()), ref.listPoints);
        QCOMPARE(plain.list.size(), qint64(ref.listRows.size()));
        for (qint64 b = 0; b < plain.list.size(); ++b) {
            std::vector<int> inRows;
            for (int r = 0; r < rows; ++r) {
                if (plain.list.inRow(b, r))
                    inRows.push_back(r);
            }
            QCOMPARE(inRows, ref.listRows[size_t(b)]);
        }
        // Both kinds of verdict occur, and points are held in doubt (the case of two centres holds
        // none), or the case tests little.
        QVERIFY(plain.list.size() > 0 && plain.list.size() < qint64(points.size()) / d);
        QVERIFY(k == 2 || ref.held > 0);
    }

    // Rows whose centres or radii the bounds cannot carry, a list that overflows, and points the
    // bounds must not carry (NaN, infinite, on a centre).
    void scansAgreeOnOddTables_data()
    {
        QTest::addColumn<int>("oddity");
        QTest::addColumn<qint64>("capacity");
        QTest::newRow("NaN centre in row 3") << 0 << qint64(0);
        QTest::newRow("negative radius in row 5") << 1 << qint64(0);
        QTest::newRow("infinite radius in row 2") << 2 << qint64(0);
        QTest::newRow("NaN and infinite points") << 3 << qint64(0);
        QTest::newRow("list overflows") << 4 << qint64(40);
        QTest::newRow("list of one") << 4 << qint64(1);
        QTest::newRow("all radii zero") << 5 << qint64(0);
    }

    void scansAgreeOnOddTables()
    {
        QFETCH(int, oddity);
        QFETCH(qint64, capacity);
        QRandomGenerator random(42);
        Table t = drifting(random, 12, 4, 2, 1.0, 30.0);
        std::vector<double> points = pointsAround(random, t, 1000, 1.0);
        switch (oddity) {
        case 0:
            t.entry(3, 1)[0] = kNaN;
            break;
        case 1:
            t.entry(5, 2)[2] = -4.0;
            break;
        case 2:
            t.entry(2, 0)[2] = kInf;
            break;
        case 3:
            points[10] = kNaN;
            points[21] = kInf;
            points[40] = -kInf;
            points[41] = kInf;
            break;
        case 5:
            for (int r = 0; r < t.rows; ++r)
                for (int j = 0; j < t.k; ++j)
                    t.entry(r, j)[2] = 0.0;
            break;
        default:
            break;
        }
        compareScans(scanWith(plainExactScan, points, t, capacity), scanWith(exactScan, points, t, capacity));
        if (capacity > 0) {
            const Scanned s = scanWith(exactScan, points, t, capacity);
            QCOMPARE(s.list.size(), capacity);
            QVERIFY(s.read < qint64(points.size()) / 2);
        }
    }

    // Points read in blocks, sorted so that each block shows only a strip of the data: the scan's
    // lattice gives way to wider ones between blocks, and the results stay the plain scan's.
    void blocksWidenTheLattice()
    {
        QRandomGenerator random(21);
        const Table t = drifting(random, 25, 5, 2, 1.0, 10.0);
        std::vector<double> points = pointsAround(random, t, 60000, 1.0);
        std::vector<std::pair<double, double>> sorted;
        for (size_t i = 0; i < points.size(); i += 2)
            sorted.push_back({points[i], points[i + 1]});
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i) {
            points[2 * i] = sorted[i].first;
            points[2 * i + 1] = sorted[i].second;
        }
        const Scanned plain = scanWith(plainExactScan, points, t, 0);
        for (qint64 block : {qint64(997), qint64(7000)}) {
            Scanned s;
            s.colour.assign(points.size() / 2, 7);
            s.read = exactScan(RowBlocks(points, 2, block), t.view(), s.sums, s.list, s.colour.data(), 0);
            compareScans(plain, s);
        }
    }

    // The same data at 2^e: every row sum is the unscaled one times 2^e, exactly.
    void scaleIdentity()
    {
        QRandomGenerator random(11);
        const Table t = drifting(random, 25, 5, 2, 1.0, 25.0);
        const std::vector<double> points = pointsAround(random, t, 2000, 1.0);
        const Scanned unit = scanWith(exactScan, points, t, 0);
        for (int e : {-30, -7, 13, 30}) {
            const double s = std::ldexp(1.0, e);
            Table big = t;
            big.values = scaled(t.values, s);
            const Scanned run = scanWith(exactScan, scaled(points, s), big, 0);
            QCOMPARE(run.sums.counts, unit.sums.counts);
            QCOMPARE(run.list.rowBits, unit.list.rowBits);
            for (size_t i = 0; i < unit.sums.sums.size(); ++i)
                QVERIFY(sameBits(run.sums.sums[i].value(), unit.sums.sums[i].value() * s));
        }
    }

    // Every step's centres are the oracle's: the exact sum of the row's points not in doubt and
    // of its boundary points at their nearest current centre, rounded once, over the count.
    void stepsAreExact_data()
    {
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("k");
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("count");
        QTest::newRow("2-D k 5") << 2 << 5 << 0.0 << 10 << 2500;
        QTest::newRow("2-D k 8, cancellation") << 2 << 8 << 1e14 << 10 << 2500;
        QTest::newRow("5-D k 6") << 5 << 6 << 0.0 << 10 << 2500;
        QTest::newRow("2-D k 4, rows past a word of row bits") << 2 << 4 << 0.0 << 70 << 2500;
        QTest::newRow("2-D k 5, rows long enough to share among threads") << 2 << 5 << 0.0 << 10 << 60000;
    }

    void stepsAreExact()
    {
        QFETCH(int, d);
        QFETCH(int, k);
        QFETCH(double, offset);
        QFETCH(int, rows);
        QFETCH(int, count);
        QRandomGenerator random(3);
        Table t = drifting(random, rows, k, d, 1.0, 120.0);
        std::vector<double> points = pointsAround(random, t, count, 1.0);
        for (size_t i = 0; i < points.size(); ++i)
            points[i] += i % 2 ? offset : -offset;
        for (int r = 0; r < t.rows; ++r)
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < d; ++i)
                    t.entry(r, j)[i] += i % 2 ? offset : -offset;
        const Scanned s = scanWith(exactScan, points, t, 0);
        const Reference ref = referenceScan(points, t, heldRows(s.list, rows));
        QVERIFY(s.list.size() > 50);

        // The steps share a long row among threads: any number of them gives the oracle's bits,
        // over the list and over the scan's parts of it, which join into that list, with the bound
        // tests on the vector unit or without it.
        const int threads = omp_get_max_threads();
        const KernelPath widest = kernelPath();
        for (auto [parts, kernel] : {std::pair{1, KernelPath::Portable},
                                     {1, widest},
                                     {2, widest},
                                     {3, KernelPath::Portable},
                                     {8, widest}}) {
            omp_set_num_threads(parts);
            setKernelPath(kernel);
            Scanned inParts;
            std::vector<BoundaryRowList> pieces;
            inParts.read = exactScanInParts(RowArray(points.data(), qint64(points.size()) / d, d), t.view(),
                                            inParts.sums, pieces);
            inParts.list.reset(d, rows);
            for (const BoundaryRowList &piece : pieces) {
                inParts.list.points.insert(inParts.list.points.end(), piece.points.begin(),
                                           piece.points.end());
                inParts.list.rowBits.insert(inParts.list.rowBits.end(), piece.rowBits.begin(),
                                            piece.rowBits.end());
            }
            inParts.colour = s.colour; // the parts' scan marks nothing
            compareScans(s, inParts);
            ExactStepSums steps(s.sums, s.list);
            ExactStepSums stepsOverParts(inParts.sums, pieces);
            std::vector<double> centres(t.values.size() / (t.rows * (d + 1)) * d);
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < d; ++i)
                    centres[size_t(j * d + i)] = t.entry(0, j)[i];
            // Rows as the steps follow them: forward, staying on the last, and a jump back.
            std::vector<int> path{0, 1, 2, 3, 3, 5, 9, 9, 9, 4};
            if (rows > 64)
                path.insert(path.end(), {62, 63, 64, 65, 69, 66});
            for (int row : path) {
                std::vector<double> next(centres.size()), overParts(centres.size());
                steps.step(row, centres.data(), next.data());
                stepsOverParts.step(row, centres.data(), overParts.data());
                QVERIFY(std::memcmp(next.data(), overParts.data(), next.size() * sizeof(double)) == 0);
                for (int c = 0; c < k; ++c) {
                    qint64 count = ref.counts[size_t(row * k + c)];
                    std::vector<std::vector<double>> terms(static_cast<size_t>(d));
                    for (int i = 0; i < d; ++i)
                        terms[size_t(i)] = ref.members[size_t((row * k + c) * d + i)];
                    for (qint64 b = 0; b < s.list.size(); ++b) {
                        if (!s.list.inRow(b, row))
                            continue;
                        const double *p = s.list.point(b);
                        std::vector<double> ds(static_cast<size_t>(k));
                        for (int j = 0; j < k; ++j)
                            ds[size_t(j)] = dist(p, centres.data() + j * d, d);
                        if (nearest(k, [&](int j) { return ds[size_t(j)]; }).index != c)
                            continue;
                        ++count;
                        for (int i = 0; i < d; ++i)
                            terms[size_t(i)].push_back(p[i]);
                    }
                    for (int i = 0; i < d; ++i) {
                        const double expected = count > 0 ? oracleSum(terms[size_t(i)]) / double(count)
                                                          : centres[size_t(c * d + i)];
                        QVERIFY2(sameBits(next[size_t(c * d + i)], expected),
                                 qPrintable(QString("row %1 centre %2").arg(row).arg(c)));
                    }
                }
                centres = next;
            }
        }
        omp_set_num_threads(threads);
        setKernelPath(widest);
    }
};

QTEST_GUILESS_MAIN(TestExactScan)
#include "tst_exactscan.moc"
