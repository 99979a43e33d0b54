// The K-means run through the window: its trace, its tables, its marks on the points, and its
// centres against an independent brute-force Lloyd.
#include "testsupport.h"

#include "canvas/marks.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace {

// Plain Lloyd written from scratch: squared distances, first minimum wins, an empty cluster
// stays put. Returns the centres at the start of every pass and the final ones.
struct Reference {
    // Entry r holds the centres pass r measured against, so it lines up with row r of the window's
    // caTable.
    std::vector<std::vector<Point>> passStarts;
    // Taken in the same pass as passStarts[r], from distances to those centres and not to the
    // updated ones; an empty cluster has 0.
    std::vector<std::vector<double>> radii;
    // The centres after the last update. They equal the last passStarts entry only when that pass
    // moved nothing.
    std::vector<Point> final;
    // Cluster of each point as measured against the last passStarts entry, not against final.
    std::vector<int> lastAssignment;
};

// Each pass assigns every point, then moves the centres, and the loop ends at the first pass that
// moves nothing or after budget passes. The centres come by value, so the caller's seeds stay as
// they were.
Reference lloyd(const std::vector<Point> &points, std::vector<Point> centres, double f, int budget)
{
    Reference ref;
    const size_t k = centres.size();
    for (int pass = 0; pass < budget; ++pass) {
        ref.passStarts.push_back(centres);
        std::vector<double> sx(k), sy(k), n(k), dsum(k);
        ref.lastAssignment.assign(points.size(), 0);
        for (size_t i = 0; i < points.size(); ++i) {
            size_t best = 0;
            double bestSq = INFINITY;
            for (size_t j = 0; j < k; ++j) {
                const double dx = points[i].x - centres[j].x, dy = points[i].y - centres[j].y;
                // Strictly less keeps the lower index on a tie.
                if (dx * dx + dy * dy < bestSq) {
                    bestSq = dx * dx + dy * dy;
                    best = j;
                }
            }
            ref.lastAssignment[i] = int(best);
            sx[best] += points[i].x;
            sy[best] += points[i].y;
            n[best] += 1;
            // The radius is built from true distances, so the root is taken here although the
            // comparison uses squares.
            dsum[best] += std::sqrt(bestSq);
        }
        bool moved = false;
        std::vector<double> radius(k, 0.0);
        for (size_t j = 0; j < k; ++j) {
            // Skipping an empty cluster avoids 0/0 and leaves its centre in place with radius 0.
            if (n[j] == 0)
                continue;
            // f times the root of the mean distance. For points at distances 0 and 2 with f = 2: 2
            // * sqrt(2 / 2) = 2.
            radius[j] = f * std::sqrt(dsum[j] / n[j]);
            const Point next{sx[j] / n[j], sy[j] / n[j]};
            // Compared exactly, with no tolerance: the loop goes on while any coordinate still
            // changes in its last bit.
            moved = moved || next.x != centres[j].x || next.y != centres[j].y;
            centres[j] = next;
        }
        ref.radii.push_back(radius);
        // Tested after the radii are stored, so the pass that confirms the centres counts as a row
        // too.
        if (!moved)
            break;
    }
    ref.final = centres;
    return ref;
}

// Relative tolerance of 1e-9, but absolute below magnitude 1, so values near zero don't demand
// exact equality. At coordinates near 1e9 it allows a difference of about 1. A NaN on either side
// makes it false.
bool close(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace

// Every test builds its own MainWindow, so no table, log or seed carries over. The seeds must be
// in w.means before kMeans runs, set by hand or by seedMeans.
class TestKMeans : public QObject
{
    Q_OBJECT

private slots:
    // Pass 0 splits the points into {0, 2} and {10, 12} and moves both centres by 1, to 1 and 11.
    // Pass 1 finds the same split, changes nothing and ends the run with two rows.
    void workedExample()
    {
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, {{0, 0}, {2, 0}, {10, 0}, {12, 0}});
        w.means[0] = {0, 0};
        w.means[1] = {10, 0};
        // Leftover statistics in a row the run will use; the count of 0 checked below shows that
        // the run clears them.
        w.caStats[1][1] = {5, 5, 5};

        w.kMeans(2, items);

        const QStringList expected = {
            "<time>", "Başlangıç Süre: N ms", "Initial Means: x: 0 y: 0", "Initial Means: x: 10 y: 0",
            "row: 0", "Mean: x: 1 y: 0", "Mean: x: 11 y: 0", "Mean change: 2",
            "row: 1", "Mean: x: 1 y: 0", "Mean: x: 11 y: 0", "Mean change: 0",
            "", "K-means Süre: N ms", "Nokta Sayısı: 4", "Iterasyon Sayısı: 2",
            "", "Cluster Center[0]: 1 , 0", "Cluster Center[1]: 11 , 0", "<time>", ""};
        QCOMPARE(kMeansLines(w), expected);
        QCOMPARE(w.caTableRows, 2);
        // The radii are 2 in both rows: distances 0 and 2 in pass 0, then 1 and 1 in pass 1, each
        // have mean 1, and 2 * sqrt(1) = 2.
        const CaEntry rows[2][2] = {{{0, 0, 2}, {10, 0, 2}}, {{1, 0, 2}, {11, 0, 2}}};
        for (int r = 0; r < 2; ++r) {
            for (int j = 0; j < 2; ++j) {
                QCOMPARE(w.caTable[r][j].x, rows[r][j].x);
                QCOMPARE(w.caTable[r][j].y, rows[r][j].y);
                QCOMPARE(w.caTable[r][j].radius, rows[r][j].radius);
                QCOMPARE(w.caStats[r][j].count, 0.0);
            }
        }
        const int clusters[] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(point(items[i])->cluster, clusters[i]);
            QCOMPARE(point(items[i])->brush().color(), clusterPalette[clusters[i]]);
            QCOMPARE(point(items[i])->pen().color(), clusterPalette[clusters[i]]);
        }
        // The run works on its own centres: the seeds are still 0 and 10 although the result is 1
        // and 11.
        QCOMPARE(w.means[0].x, 0.0);
        QCOMPARE(w.means[1].x, 10.0);
    }

    // With no points the run must leave the tables of an earlier run alone, so recognisable values
    // are planted first.
    void emptyListLogsOnlyTheStartTime()
    {
        MainWindow w;
        w.caTableRows = 3;
        w.caTable[0][0] = {7, 8, 9};
        w.kMeans(2, {});
        QCOMPARE(kMeansLines(w), QStringList({"<time>", ""}));
        QCOMPARE(w.caTableRows, 3);
        QCOMPARE(w.caTable[0][0].radius, 9.0);
    }

    // 1 and 11 are already the means of their pairs, so the first pass moves nothing and is also
    // the last.
    void seedsThatAreTheMeansStopAfterOnePass()
    {
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, {{0, 0}, {2, 0}, {10, 0}, {12, 0}});
        w.means[0] = {1, 0};
        w.means[1] = {11, 0};
        w.kMeans(2, items);
        QCOMPARE(w.caTableRows, 1);
        QVERIFY(kMeansLines(w).contains("Mean change: 0"));
        QVERIFY(kMeansLines(w).contains("Iterasyon Sayısı: 1"));
    }

    // The point at 5 is equally far from both seeds. Joining index 0 gives means 2.5 and 10;
    // joining index 1 would give 0 and 7.5.
    void tiesJoinTheLowerIndex()
    {
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, {{5, 0}, {0, 0}, {10, 0}});
        w.means[0] = {0, 0};
        w.means[1] = {10, 0};
        w.kMeans(2, items);
        QCOMPARE(kMeansLines(w).at(5), QString("Mean: x: 2.5 y: 0"));
        QCOMPARE(kMeansLines(w).at(6), QString("Mean: x: 10 y: 0"));
    }

    // f scales the radii and nothing else; a second run repeats the first; means stay.
    void runsRepeatAndFOnlyScalesRadii()
    {
        MainWindow w;
        const std::vector<Point> data = clickData(7, 3);
        const QList<QGraphicsItem *> items = addItems(w, data);
        w.seedMeans(5, items);
        const Point seeds = w.means[4];
        auto *f = w.findChild<QDoubleSpinBox *>("doubleSpinBox");

        w.kMeans(5, items);
        const QStringList first = kMeansLines(w);
        const int rows = w.caTableRows;
        // Copied out because the next runs overwrite the table.
        std::vector<CaEntry> radiiAt2(w.caTable[0], w.caTable[0] + 5);

        w.kMeans(5, items);
        QCOMPARE(kMeansLines(w), first);

        f->setValue(5.0);
        w.kMeans(5, items);
        // The log must match even with f at 5, since f may not reach the assignments or the
        // centres.
        QCOMPARE(kMeansLines(w), first);
        QCOMPARE(w.caTableRows, rows);
        for (int j = 0; j < 5; ++j) {
            QCOMPARE(w.caTable[0][j].x, radiiAt2[j].x);
            // The radius is linear in f, so going from 2 to 5 multiplies it by 2.5.
            QVERIFY(close(w.caTable[0][j].radius, radiiAt2[j].radius * 2.5));
        }
        QCOMPARE(w.means[4].x, seeds.x);
        QCOMPARE(w.means[4].y, seeds.y);
    }

    void matchesBruteForceLloyd_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("k");
        QTest::addColumn<double>("scale");
        for (int k = 2; k <= 10; ++k)
            QTest::addRow("seed %d k %d", 100 + k, k) << quint32(100 + k) << 1 + k % 4 << k << 1.0;
        QTest::newRow("one click k 10") << quint32(5) << 1 << 10 << 1.0;
        QTest::newRow("many clicks k 7") << quint32(6) << 9 << 7 << 1.0;
        // Every distance far beyond the scene's: the nearest centre still wins.
        QTest::newRow("coordinates in the billions k 5") << quint32(7) << 6 << 5 << 1e6;
    }
    void matchesBruteForceLloyd()
    {
        QFETCH(quint32, seed);
        QFETCH(int, clicks);
        QFETCH(int, k);
        QFETCH(double, scale);
        MainWindow w;
        std::vector<Point> data = clickData(seed, clicks);
        for (Point &p : data)
            p = {p.x * scale, p.y * scale};
        const QList<QGraphicsItem *> items = addItems(w, data);
        w.seedMeans(k, items);
        // The reference starts from the very seeds the window will use, with the same pass limit
        // and an f of 2.0.
        const Reference ref = lloyd(data, std::vector<Point>(w.means, w.means + k), 2.0, kMaxPasses);

        w.kMeans(k, items);

        // Equal row counts mean both stopped at the same pass; a mismatch ends the test here,
        // before the loops index the reference by r.
        QCOMPARE(w.caTableRows, int(ref.passStarts.size()));
        for (int r = 0; r < w.caTableRows; ++r) {
            for (int j = 0; j < k; ++j) {
                QVERIFY2(close(w.caTable[r][j].x, ref.passStarts[r][j].x), qPrintable(QString("row %1").arg(r)));
                QVERIFY(close(w.caTable[r][j].y, ref.passStarts[r][j].y));
                QVERIFY(close(w.caTable[r][j].radius, ref.radii[r][j]));
            }
        }
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(point(items[i])->cluster, ref.lastAssignment[i]);
        const QStringList lines = kMeansLines(w);
        for (int j = 0; j < k; ++j) {
            // The final centres are compared as logged text. QString's default of six significant
            // digits hides rounding differences in the last bits.
            const QString centre = QString("Cluster Center[%1]: %2 , %3").arg(j).arg(ref.final[j].x).arg(ref.final[j].y);
            QVERIFY2(lines.contains(centre), qPrintable(centre));
        }
    }

    // Data sets that keep moving past fifty passes: the budget stops them.
    void fiftyPassesAtMost_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("k");
        QTest::newRow("seed 128 k 6") << quint32(128) << 6;
        QTest::newRow("seed 146 k 5") << quint32(146) << 5;
        QTest::newRow("seed 176 k 6") << quint32(176) << 6;
        QTest::newRow("seed 83 k 5") << quint32(83) << 5;
    }
    void fiftyPassesAtMost()
    {
        QFETCH(quint32, seed);
        QFETCH(int, k);
        MainWindow w;
        const std::vector<Point> data = clickData(seed, 3);
        const QList<QGraphicsItem *> items = addItems(w, data);
        w.seedMeans(k, items);
        // The far larger budget lets the reference run on past the window's limit.
        const Reference unbounded = lloyd(data, std::vector<Point>(w.means, w.means + k), 2.0, 1000);
        // Guards the data itself: a set that settled within the limit would not exercise the stop.
        QVERIFY2(unbounded.passStarts.size() > size_t(kMaxPasses), "the data must still move at pass 50");

        w.kMeans(k, items);

        // A literal 50, so a changed kMaxPasses fails here.
        QCOMPARE(w.caTableRows, 50);
        const QStringList lines = kMeansLines(w);
        QStringList rows = lines.filter(QRegularExpression("^row: "));
        QCOMPARE(rows.size(), 50);
        QCOMPARE(rows.first(), QString("row: 0"));
        QCOMPARE(rows.last(), QString("row: 49"));
        QVERIFY(lines.contains("Iterasyon Sayısı: 50"));
        // A last change other than 0 shows that the limit ended the run, not convergence.
        QVERIFY(!lines.filter("Mean change:").last().endsWith(": 0"));
    }

    // Every click puts points right on its press position, so equal seeds happen.
    void equalSeedsStayFinite_data()
    {
        QTest::addColumn<int>("k");
        QTest::newRow("k 2") << 2;
        QTest::newRow("k 10") << 10;
    }
    // With all seeds equal, every tie goes to index 0 and the other clusters start out empty.
    // Their means would be 0/0 if not skipped, so the log and the tables are searched for
    // non-finite numbers.
    void equalSeedsStayFinite()
    {
        QFETCH(int, k);
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, clickData(3, 2));
        for (int j = 0; j < k; ++j)
            w.means[j] = {point(items[0])->x, point(items[0])->y};
        w.kMeans(k, items);
        QVERIFY(w.caTableRows >= 1 && w.caTableRows <= 50);
        QVERIFY(!hasNonNumber(kMeansLines(w)));
        for (int r = 0; r < w.caTableRows; ++r) {
            for (int j = 0; j < k; ++j)
                QVERIFY(std::isfinite(w.caTable[r][j].x) && std::isfinite(w.caTable[r][j].radius));
        }
        for (QGraphicsItem *item : items)
            QVERIFY(point(item)->cluster >= 0 && point(item)->cluster < k);
    }

    // Neither the items nor k are passed here: the click has to collect the four points from the
    // scene and supply k itself.
    void buttonRunsOnTheSceneWithK()
    {
        MainWindow w;
        addItems(w, {{0, 0}, {2, 0}, {10, 0}, {12, 0}});
        w.means[0] = {0, 0};
        w.means[1] = {10, 0};
        w.findChild<QPushButton *>("pushButton_2")->click();
        QVERIFY(kMeansLines(w).contains("Nokta Sayısı: 4"));
        QVERIFY(kMeansLines(w).contains("Cluster Center[1]: 11 , 0"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestKMeans)
#include "tst_kmeans.moc"
