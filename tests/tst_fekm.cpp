// FEKM: the boundary scan, the exact steps and their restarts, and the claim that matters: its
// exact steps reproduce K-means' passes on all points from the same seeds.
#include "testsupport.h"

#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "canvas/marks.h"
#include "clustering/runhooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsSceneMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Records what a core run reports; serves K-means and FEKM alike.
class Recorder : public FekmHooks
{
public:
    explicit Recorder(double f = 2.0) : f(f) {}
    void log(const QString &line) override { lines += line; }
    void readPoints(qint64 count) override { reads += count; }
    double radiusFactor() override { return f; }
    void colourByNearest(const Point *, int) override {}
    void centresUpdated(const Point *centres, int k) override { steps.emplace_back(centres, centres + k); }
    void showMarks(const PointMarks &) override {}
    bool processEvents() override { return true; }
    bool borderPause(const PointMarks &) override { return true; }

    QStringList traceLines() const
    {
        QStringList out = lines.split('\n');
        for (QString &line : out)
            line.replace(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"), "<time>")
                .replace(QRegularExpression("Süre: \\d+ ms"), "Süre: N ms");
        return out;
    }

    double f;
    QString lines;
    qint64 reads = 0;
    std::vector<std::vector<Point>> steps;
};

void seedLikeTheWindow(ClusterTables &tables, const std::vector<Point> &points, int k)
{
    const size_t stride = points.size() / size_t(k);
    for (int i = 0; i < k; ++i)
        tables.means[i] = points[size_t(i) * stride];
}

bool close(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Equal to 1e-9 relative, at any scale.
bool relativelyClose(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance * std::max(std::abs(a), std::abs(b));
}

// Everything a unit-free run decides, whatever the data's units: K-means' passes, FEKM's end,
// cycles, steps and boundary counts, and the centres of every pass and step.
struct ScaleRun {
    int passes = 0;
    FekmResult fekm;
    QStringList boundaryCounts;
    std::vector<std::vector<Point>> kmeansSteps, fekmSteps;
    QStringList lines;
};

ScaleRun runUnitFree(const std::vector<Point> &points, int k, double f, double scale)
{
    std::vector<Point> p = points;
    for (Point &q : p)
        q = {q.x * scale, q.y * scale};
    ScaleRun out;
    auto tables = std::make_unique<ClusterTables>();
    seedLikeTheWindow(*tables, p, k);
    Recorder kmeans(f);
    Point centres[kMaxClusters];
    out.passes = runKMeans(p.data(), qsizetype(p.size()), k, *tables, kmeans, RunClock(), nullptr, centres);
    Recorder fekm(f);
    PointMarks marks;
    out.fekm = runFekm(p.data(), qsizetype(p.size()), k, *tables, fekm, RunClock(), marks,
                       {0, 10, FekmRules::UnitFree});
    out.lines = fekm.traceLines();
    out.boundaryCounts = out.lines.filter("Boundary count");
    out.kmeansSteps = kmeans.steps;
    out.fekmSteps = fekm.steps;
    return out;
}

// A one-row CA table with the given centres and radii, as a K-means run would leave it.
void oneRow(ClusterTables &tables, std::initializer_list<CaEntry> row)
{
    tables.caTableRows = 1;
    int j = 0;
    for (const CaEntry &e : row)
        tables.caTable[0][j++] = e;
}

} // namespace

class TestFekm : public QObject
{
    Q_OBJECT

private slots:
    void scanWorkedExample()
    {
        auto tables = std::make_unique<ClusterTables>();
        oneRow(*tables, {{0, 0, 1}, {10, 0, 1}});
        const std::vector<Point> points = {{1, 0}, {4, 0}, {6, 0}, {9, 0}, {5, 0}};
        std::vector<int> colour(points.size(), 99);

        QCOMPARE(boundaryScan(points.data(), 5, 2, *tables, colour.data()), qsizetype(5));

        QCOMPARE(tables->caStats[0][0].sumX, 1.0);
        QCOMPARE(tables->caStats[0][0].count, 1.0);
        QCOMPARE(tables->caStats[0][1].sumX, 9.0);
        QCOMPARE(tables->caStats[0][1].count, 1.0);
        QCOMPARE(tables->boundaryCount, 3);
        const double stored[] = {4, 6, 5};
        for (int b = 0; b < 3; ++b) {
            QCOMPARE(tables->boundaryPoints[b].x, stored[b]);
            QVERIFY(tables->boundaryRows[b][0]);
        }
        QCOMPARE(colour, std::vector<int>({kBlackMark, 0, 0, kBlackMark, 0}));
    }

    // The boundary test: the gap between the two distances against the sum of the radii.
    void boundaryTest_data()
    {
        QTest::addColumn<double>("radius0");
        QTest::addColumn<double>("radius1");
        QTest::addColumn<double>("pointX");
        QTest::addColumn<bool>("boundary");
        QTest::newRow("tie, radii 0") << 0.0 << 0.0 << 5.0 << true;
        QTest::newRow("gap 5, radii 2 and 3") << 2.0 << 3.0 << 2.5 << true;
        QTest::newRow("gap 5, radii 2 and 2.9") << 2.0 << 2.9 << 2.5 << false;
        QTest::newRow("NaN radius") << qQNaN() << 3.0 << 2.5 << false;
    }
    void boundaryTest()
    {
        QFETCH(double, radius0);
        QFETCH(double, radius1);
        QFETCH(double, pointX);
        QFETCH(bool, boundary);
        auto tables = std::make_unique<ClusterTables>();
        oneRow(*tables, {{0, 0, radius0}, {10, 0, radius1}});
        const Point p{pointX, 0};
        int colour = 99;
        boundaryScan(&p, 1, 2, *tables, &colour);
        QCOMPARE(tables->boundaryCount, boundary ? 1 : 0);
        QCOMPARE(tables->caStats[0][0].count, boundary ? 0.0 : 1.0); // nearest is centre 0
        QCOMPARE(colour, boundary ? 0 : kBlackMark);
    }

    // A point in doubt in rows 1 and 3 of four is stored once, counted in rows 0 and 2, and
    // shows its last row's mark.
    void boundaryPointOfSeveralRows()
    {
        auto tables = std::make_unique<ClusterTables>();
        tables->caTableRows = 4;
        const double radius[4] = {0, 5, 0, 5};
        for (int r = 0; r < 4; ++r) {
            tables->caTable[r][0] = {0, 0, radius[r]};
            tables->caTable[r][1] = {10, 0, radius[r]};
        }
        const std::vector<Point> points = {{4, 0}, {1, 0}};
        std::vector<int> colour(2);
        boundaryScan(points.data(), 2, 2, *tables, colour.data());
        QCOMPARE(tables->boundaryCount, 2); // (1, 0): 8 <= 10 in rows 1 and 3 as well
        QCOMPARE(tables->boundaryRows[0][0], false);
        QCOMPARE(tables->boundaryRows[0][1], true);
        QCOMPARE(tables->boundaryRows[0][2], false);
        QCOMPARE(tables->boundaryRows[0][3], true);
        QCOMPARE(tables->caStats[0][0].count, 2.0);
        QCOMPARE(tables->caStats[2][0].count, 2.0);
        QCOMPARE(tables->caStats[1][0].count, 0.0);
        QCOMPARE(colour[0], 0);
    }

    // The scan example carried on: the first exact step leaves centre 0's radius; the next
    // cycle starts from the centres reached and settles. The sample of five points is empty, so
    // both cycles scan against the table set here.
    void runWorkedExample()
    {
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, {{1, 0}, {4, 0}, {6, 0}, {9, 0}, {5, 0}});
        oneRow(w, {{0, 0, 1}, {10, 0, 1}});
        w.means[0] = {0, 0};
        w.means[1] = {10, 0};

        w.fekm(2, items);

        const QStringList expected = {
            "<time>", "FEKM :: Başlangıç Süre: N ms", "", "FEKM :: İterasyon : 1",
            "FEKM :: CATableRows : 1", "FEKM :: Boundary count : 3 ",
            "Initial Means: x: 0 y: 0", "Initial Means: x: 10 y: 0",
            "row: 0", "Mean: x: 3.33333 y: 0", "Mean: x: 7.5 y: 0", "Mean change: 5.83333",
            "Radii Error : dist: 3.33333  CA: 1", "Radii Error. Restarting.. ",
            "", "FEKM :: İterasyon : 2", "FEKM :: CATableRows : 1", "FEKM :: Boundary count : 3 ",
            "Initial Means: x: 3.33333 y: 0", "Initial Means: x: 7.5 y: 0",
            "row: 0", "Mean: x: 3.33333 y: 0", "Mean: x: 7.5 y: 0", "Mean change: 0",
            "", "FEKM :: Süre: N ms", "FEKM :: Nokta Sayısı: 5", "FEKM :: Tekrar Tarama Sayısı: 2",
            "", "Cluster Center[0]: 3.33333 , 0", "Cluster Center[1]: 7.5 , 0", "<time>", ""};
        QCOMPARE(fekmLines(w), expected);
        QCOMPARE(w.means[0].x, 10.0 / 3); // the run's restart; the button restores it
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(point(items[i])->cluster, -1); // no sample point
            QCOMPARE(point(items[i])->brush().color(), clusterPalette[i == 2 || i == 3 ? 1 : 0]);
        }
    }

    // Thresholds: a move of exactly 0.1 has settled, a distance equal to the radius stands.
    void thresholds_data()
    {
        QTest::addColumn<double>("secondPoint");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("radiiErrors");
        QTest::newRow("move 0.1 settles") << 0.2 << 0.0 << 1 << 0;
        QTest::newRow("move above 0.1 is checked") << 0.2000001 << 0.0 << 2 << 1;
        QTest::newRow("distance equal to the radius") << 1.0 << 0.5 << 1 << 0;
        QTest::newRow("distance above the radius") << 1.0 << 0.49 << 2 << 1;
    }
    void thresholds()
    {
        QFETCH(double, secondPoint);
        QFETCH(double, radius);
        QFETCH(int, cycles);
        QFETCH(int, radiiErrors);
        auto tables = std::make_unique<ClusterTables>();
        oneRow(*tables, {{0, 0, radius}, {10, 0, radius}});
        tables->means[0] = {0, 0};
        tables->means[1] = {10, 0};
        const std::vector<Point> points = {{0, 0}, {secondPoint, 0}, {10, 0}};
        Recorder hooks;
        PointMarks marks;
        runFekm(points.data(), 3, 2, *tables, hooks, RunClock(), marks);
        const QStringList lines = hooks.traceLines();
        QCOMPARE(lines.filter("İterasyon").size(), cycles);
        QCOMPARE(lines.filter("Radii Error : dist").size(), radiiErrors);
        QVERIFY(lines.contains(QString("FEKM :: Tekrar Tarama Sayısı: %1").arg(cycles)));
    }

    void onlyTheFirstViolationIsLogged()
    {
        auto tables = std::make_unique<ClusterTables>();
        oneRow(*tables, {{0, 0, 0.1}, {10, 0, 0.1}});
        tables->means[0] = {0, 0};
        tables->means[1] = {10, 0};
        const std::vector<Point> points = {{0, 0}, {1, 0}, {10, 0}, {11, 0}};
        Recorder hooks;
        PointMarks marks;
        runFekm(points.data(), 4, 2, *tables, hooks, RunClock(), marks);
        const QStringList lines = hooks.traceLines();
        QCOMPARE(lines.filter("Radii Error : dist").size(), 1);
        QVERIFY(lines.contains("Radii Error : dist: 0.5  CA: 0.1"));
    }

    // The claim: FEKM's exact steps, in order across all cycles, are K-means' passes over all
    // points from the same seeds; small f forces restarts, large f ends in one scan.
    void exactStepsAreKMeansPasses_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("perClick");
        QTest::addColumn<int>("k");
        QTest::addColumn<double>("f");
        for (double f : {2.0, 0.05, 30.0}) {
            for (int k = 2; k <= 10; ++k) {
                for (quint32 seed : {11u, 12u})
                    QTest::addRow("f %g k %d seed %u", f, k, seed) << seed + quint32(k) << 1 + k % 3 << 200 << k << f;
            }
            QTest::addRow("f %g 1400 points", f) << 77u << 2 << 700 << 6 << f;
        }
    }
    void exactStepsAreKMeansPasses()
    {
        QFETCH(quint32, seed);
        QFETCH(int, clicks);
        QFETCH(int, perClick);
        QFETCH(int, k);
        QFETCH(double, f);
        const std::vector<Point> points = clickData(seed, clicks, perClick);
        const qsizetype n = qsizetype(points.size());
        auto tables = std::make_unique<ClusterTables>();
        seedLikeTheWindow(*tables, points, k);
        const std::vector<Point> seeds(tables->means, tables->means + k);

        Recorder kmeans(f);
        std::vector<int> cluster(points.size());
        Point centres[kMaxClusters];
        runKMeans(points.data(), n, k, *tables, kmeans, RunClock(), cluster.data(), centres);

        Recorder fekm(f);
        PointMarks marks;
        runFekm(points.data(), n, k, *tables, fekm, RunClock(), marks);

        const QStringList lines = fekm.traceLines();
        QVERIFY2(!lines.filter("Error too much").size(), "the boundary list overflowed");
        const int cycles = int(lines.filter("FEKM :: İterasyon").size());
        QVERIFY(lines.contains(QString("FEKM :: Tekrar Tarama Sayısı: %1").arg(cycles)));
        // One read of every point per cycle, plus the sample once per pass of each sample run.
        qint64 reads = 0;
        for (const QString &rows : lines.filter("FEKM :: CATableRows : "))
            reads += n + rows.section(": ", -1).toInt() * (n / 10);
        QCOMPARE(fekm.reads, reads);
        const size_t compared = std::min(fekm.steps.size(), kmeans.steps.size());
        QVERIFY(compared >= 1);
        for (size_t s = 0; s < compared; ++s) {
            for (int c = 0; c < k; ++c) {
                QVERIFY2(close(fekm.steps[s][size_t(c)].x, kmeans.steps[s][size_t(c)].x) &&
                             close(fekm.steps[s][size_t(c)].y, kmeans.steps[s][size_t(c)].y),
                         qPrintable(QString("step %1 centre %2: %3 against %4")
                                        .arg(s).arg(c).arg(fekm.steps[s][size_t(c)].x, 0, 'g', 17)
                                        .arg(kmeans.steps[s][size_t(c)].x, 0, 'g', 17)));
            }
        }
        // FEKM stops at a move of 0.1, K-means only at 0: FEKM may stop first, never later.
        if (fekm.steps.size() < kmeans.steps.size())
            QVERIFY(cycles == 50 || lines.filter("Mean change:").last().section(": ", -1).toDouble() <= 0.1);
        else
            QCOMPARE(fekm.steps.size(), kmeans.steps.size());
        // Restarts leave the centres reached in means.
        bool meansMoved = false;
        for (int c = 0; c < k; ++c)
            meansMoved = meansMoved || tables->means[c].x != seeds[size_t(c)].x || tables->means[c].y != seeds[size_t(c)].y;
        QCOMPARE(meansMoved, cycles > 1);
    }

    // Under the unit-free rules the data's units change nothing: the points times 2^e give the
    // same passes, cycles, steps and boundary counts, and every centre times 2^e exactly; and
    // FEKM ends where K-means ends, on its final centres.
    void unitFreeAtAnyScale_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("k");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("exponent");
        const struct {
            const char *name;
            quint32 seed;
            int clicks, k;
            double f;
        } sets[] = {{"k 3, one scan", 5, 3, 3, 5.0},
                    {"k 6, restarts", 9, 4, 6, 0.5},
                    {"k 10, a restart per step", 83, 3, 10, 0.01}};
        for (const auto &set : sets) {
            for (int e : {-30, -7, 0, 13, 30})
                QTest::addRow("%s, 2^%d", set.name, e) << set.seed << set.clicks << set.k << set.f << e;
        }
    }
    void unitFreeAtAnyScale()
    {
        QFETCH(quint32, seed);
        QFETCH(int, clicks);
        QFETCH(int, k);
        QFETCH(double, f);
        QFETCH(int, exponent);
        const std::vector<Point> points = clickData(seed, clicks);
        const double scale = std::ldexp(1.0, exponent);
        const ScaleRun unit = runUnitFree(points, k, f, 1.0);
        const ScaleRun run = runUnitFree(points, k, f, scale);

        QCOMPARE(run.passes, unit.passes);
        QCOMPARE(run.fekm.end, unit.fekm.end);
        QCOMPARE(run.fekm.cycles, unit.fekm.cycles);
        QCOMPARE(run.fekm.steps, unit.fekm.steps);
        QCOMPARE(run.boundaryCounts, unit.boundaryCounts);
        QCOMPARE(run.kmeansSteps.size(), unit.kmeansSteps.size());
        QCOMPARE(run.fekmSteps.size(), unit.fekmSteps.size());
        for (const auto &[scaled, plain] : {std::make_pair(&run.kmeansSteps, &unit.kmeansSteps),
                                            std::make_pair(&run.fekmSteps, &unit.fekmSteps)}) {
            for (size_t s = 0; s < plain->size(); ++s) {
                for (int c = 0; c < k; ++c) {
                    QCOMPARE((*scaled)[s][size_t(c)].x, (*plain)[s][size_t(c)].x * scale);
                    QCOMPARE((*scaled)[s][size_t(c)].y, (*plain)[s][size_t(c)].y * scale);
                }
            }
        }

        // FEKM ends where K-means ends: within the shared budget of 50 steps, on K-means' final
        // centres to 1e-12; it may need a step or two more where its exact sums differ from
        // K-means' in-order ones in the last bit.
        QVERIFY(run.fekm.end == FekmEnd::Settled || run.fekm.end == FekmEnd::StepBudget);
        QVERIFY(run.fekm.steps <= 50);
        QVERIFY(run.fekm.cycles <= run.fekm.steps);
        QCOMPARE(run.fekm.end == FekmEnd::StepBudget, run.passes == kMaxPasses);
        QVERIFY(run.fekm.steps >= run.passes);
        const std::vector<Point> &final = run.kmeansSteps.back();
        for (int c = 0; c < k; ++c) {
            QVERIFY2(relativelyClose(run.fekm.centres[c].x, final[size_t(c)].x, 1e-12) &&
                         relativelyClose(run.fekm.centres[c].y, final[size_t(c)].y, 1e-12),
                     qPrintable(QString("centre %1: %2 against %3").arg(c).arg(run.fekm.centres[c].x, 0, 'g', 17)
                                    .arg(final[size_t(c)].x, 0, 'g', 17)));
        }
        // The pane names the rules once, right after the start-up line.
        QCOMPARE(run.lines.filter("FEKM :: Kurallar : birimden bağımsız").size(), 1);
        QCOMPARE(run.lines.at(2), QString("FEKM :: Kurallar : birimden bağımsız"));
    }

    // The radius of each rule set on a worked example: members at distances 3 and 4 from
    // their centre (RMS sqrt(12.5), mean 3.5), none for the other centre.
    void radiusRules_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<double>("expected");
        QTest::newRow("original: f sqrt(mean distance)") << int(CaRadius::SqrtMeanDistance) << 2.0 * std::sqrt(3.5);
        QTest::newRow("unit-free: f RMS / sqrt(members)") << int(CaRadius::StandardError) << 2.0 * std::sqrt(25.0) / 2.0;
    }
    void radiusRules()
    {
        QFETCH(int, radius);
        QFETCH(double, expected);
        auto tables = std::make_unique<ClusterTables>();
        tables->means[0] = {0, 0};
        tables->means[1] = {100, 100};
        const std::vector<Point> points = {{3, 0}, {0, -4}};
        Recorder hooks(2.0);
        Point centres[kMaxClusters];
        runKMeans(points.data(), 2, 2, *tables, hooks, RunClock(), nullptr, centres, CaRadius(radius));
        QCOMPARE(tables->caTable[0][0].radius, expected);
        QCOMPARE(tables->caTable[0][1].radius, 0.0);
    }

    // The window's CA table, which its views show and its scan reads, holds the radii the rule
    // widened from the sample run's own, and the sample run's centres unchanged; the sample's points
    // keep the clusters of the run's last pass. The sample run skips points by their bounds, and
    // must leave what passes over every point leave.
    void unitFreeTablesHoldTheRule_data()
    {
        QTest::addColumn<int>("rule");
        QTest::newRow("flat") << int(RadiusRule::Flat);
        QTest::newRow("sqrt-row") << int(RadiusRule::SqrtRow);
        QTest::newRow("row") << int(RadiusRule::Row);
    }
    void unitFreeTablesHoldTheRule()
    {
        QFETCH(int, rule);
        const std::vector<Point> points = clickData(12, 6);
        const int k = 5;
        const double f = 200.0; // wide enough for one cycle, so that no restart doubles the radii
        auto tables = std::make_unique<ClusterTables>();
        seedLikeTheWindow(*tables, points, k);
        std::vector<Point> sample;
        for (size_t i = 0; i + 10 <= points.size(); i += 10)
            sample.push_back(points[i]);
        Recorder plain(f);
        Point centres[kMaxClusters];
        std::vector<int> clusters(sample.size());
        runKMeans(sample.data(), qsizetype(sample.size()), k, *tables, plain, RunClock(), clusters.data(),
                  centres, CaRadius::ExactStandardError);
        const int rows = tables->caTableRows;
        std::vector<CaEntry> expected;
        for (int r = 0; r < rows; ++r)
            expected.insert(expected.end(), tables->caTable[r], tables->caTable[r] + k);

        Recorder hooks(f);
        PointMarks marks;
        const FekmResult run = runFekm(points.data(), qsizetype(points.size()), k, *tables, hooks, RunClock(),
                                       marks, {0, 10, FekmRules::UnitFree, RadiusRule(rule)});
        QCOMPARE(run.cycles, 1);
        QCOMPARE(tables->caTableRows, rows);
        QVERIFY(rows > 2);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < k; ++c) {
                const CaEntry &e = expected[size_t(r * k + c)];
                QCOMPARE(tables->caTable[r][c].x, e.x);
                QCOMPARE(tables->caTable[r][c].y, e.y);
                QCOMPARE(tables->caTable[r][c].radius, ruleRadius(RadiusRule(rule), r, e.radius, 0));
            }
        }
        for (size_t i = 0; i < sample.size(); ++i)
            QCOMPARE(marks.cluster[i * 10], clusters[i]);
    }

    // Under the unit-free rules only a step with no move at all settles; a move of 1e-12 is
    // checked against the radii like any other.
    void unitFreeSettlesOnlyWithoutAMove()
    {
        auto tables = std::make_unique<ClusterTables>();
        oneRow(*tables, {{0, 0, 1.0}, {10, 0, 1.0}});
        tables->means[0] = {0, 0};
        tables->means[1] = {10, 0};
        const std::vector<Point> points = {{0, 0}, {2e-12, 0}, {10, 0}};
        for (FekmRules rules : {FekmRules::Original, FekmRules::UnitFree}) {
            Recorder hooks;
            PointMarks marks;
            const FekmResult r = runFekm(points.data(), 3, 2, *tables, hooks, RunClock(), marks, {0, 10, rules});
            QCOMPARE(r.end, FekmEnd::Settled);
            QCOMPARE(r.steps, rules == FekmRules::UnitFree ? 2 : 1);
            QCOMPARE(hooks.traceLines().filter("Kurallar").size(), rules == FekmRules::UnitFree ? 1 : 0);
        }
    }

    // Equal seeds leave centres without points, in the sample runs and in the exact steps alike.
    void equalSeedsStayFinite_data()
    {
        QTest::addColumn<int>("k");
        QTest::newRow("k 2") << 2;
        QTest::newRow("k 10") << 10;
    }
    void equalSeedsStayFinite()
    {
        QFETCH(int, k);
        const std::vector<Point> points = clickData(3, 2);
        auto tables = std::make_unique<ClusterTables>();
        std::fill(tables->means, tables->means + k, points[0]);
        Recorder hooks;
        PointMarks marks;
        runFekm(points.data(), qsizetype(points.size()), k, *tables, hooks, RunClock(), marks);
        const QStringList lines = hooks.traceLines();
        QVERIFY(!hasNonNumber(lines));
        QCOMPARE(lines.filter("Cluster Center[").size(), k);
        for (const std::vector<Point> &step : hooks.steps) {
            for (const Point &c : step)
                QVERIFY(std::isfinite(c.x) && std::isfinite(c.y));
        }
    }

    void fiftyViolatingCyclesEndTheRun()
    {
        // A slowly converging data set and radii far too small: every cycle ends in a restart.
        const std::vector<Point> points = clickData(83, 3);
        auto tables = std::make_unique<ClusterTables>();
        seedLikeTheWindow(*tables, points, 5);
        Recorder hooks(0.01);
        PointMarks marks;
        runFekm(points.data(), qsizetype(points.size()), 5, *tables, hooks, RunClock(), marks);
        const QStringList lines = hooks.traceLines();
        QCOMPARE(lines.filter("FEKM :: İterasyon").size(), 50);
        QCOMPARE(lines.filter("Radii Error. Restarting..").size(), 50);
        QVERIFY(lines.contains("FEKM :: Tekrar Tarama Sayısı: 50"));
        QVERIFY(lines.filter("Cluster Center[").size() == 5);

        // Under the unit-free rules the same restarts share one budget of 50 steps.
        auto unitFree = std::make_unique<ClusterTables>();
        seedLikeTheWindow(*unitFree, points, 5);
        Recorder shared(0.01);
        const FekmResult r = runFekm(points.data(), qsizetype(points.size()), 5, *unitFree, shared, RunClock(), marks,
                                     {0, 10, FekmRules::UnitFree});
        QVERIFY(r.steps <= 50);
        QVERIFY(r.cycles <= r.steps);
        QVERIFY(r.end == FekmEnd::Settled || (r.end == FekmEnd::StepBudget && r.steps == 50));
    }

    // The 2000th boundary point is stored, the 2001st ends the run with nothing after its line;
    // the button still puts back the centres.
    void boundaryListOverflow()
    {
        MainWindow w;
        w.findChild<QDoubleSpinBox *>("doubleSpinBox")->setValue(99.99);
        const QList<QGraphicsItem *> items = addItems(w, clickData(5, 4, 700, 100));
        w.seedMeans(2, items);
        const Point seed = w.means[1];
        QMetaObject::invokeMethod(&w, "on_pushButton_3_clicked");
        const QStringList lines = fekmLines(w);
        QCOMPARE(lines.at(lines.size() - 2), QString("FEKM :: Boundary count : 2000 : Error too much boundary points. "));
        QCOMPARE(lines.last(), QString());
        QCOMPARE(w.boundaryCount, 2000);
        QCOMPARE(w.means[1].x, seed.x);
        QVERIFY(w.findChild<QPushButton *>("pushButton_3")->isEnabled());
    }

    // Through the button: the K-means pane and the centres come back as they were.
    void buttonLeavesMeansAndKMeansPane()
    {
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, clickData(21, 3));
        w.findChild<QSpinBox *>("spinBox")->setValue(4);
        w.seedMeans(4, items);
        w.findChild<QDoubleSpinBox *>("doubleSpinBox")->setValue(0.5); // restarts write the centres
        w.findChild<QPushButton *>("pushButton_2")->click();
        const QString kMeansPane = w.findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText();
        const std::vector<Point> seeds(w.means, w.means + 4);

        w.findChild<QPushButton *>("pushButton_3")->click();

        QVERIFY(fekmLines(w).filter("Radii Error. Restarting..").size() > 0);
        QCOMPARE(w.findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText(), kMeansPane);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(w.means[c].x, seeds[size_t(c)].x);
            QCOMPARE(w.means[c].y, seeds[size_t(c)].y);
        }
        QVERIFY(!hasNonNumber(fekmLines(w)));
        for (QGraphicsItem *item : items) {
            const QColor colour = point(item)->brush().color();
            QVERIFY(std::find(std::begin(clusterPalette), std::begin(clusterPalette) + 4, colour) !=
                    std::begin(clusterPalette) + 4);
        }
    }

    // When the first cycle processes events the points show the reset and the sample: every tenth
    // point red, the others black, none assigned; at the end every point has its final colour.
    void marksAreOnThePointsWhenEventsRun()
    {
        MainWindow w;
        const QList<QGraphicsItem *> items = addItems(w, clickData(8, 1));
        w.seedMeans(3, items);
        bool checked = false;
        QTimer::singleShot(0, &w, [&] {
            for (int i = 0; i < items.size(); ++i) {
                QCOMPARE(point(items[i])->brush().color(), i % 10 == 0 ? QColor(255, 0, 0) : QColor(0, 0, 0));
                QCOMPARE(point(items[i])->pen().color(), point(items[i])->brush().color());
                QCOMPARE(point(items[i])->cluster, -1);
            }
            checked = true;
        });
        w.fekm(3, items);
        QVERIFY(checked);
        for (int i = 0; i < items.size(); ++i) {
            QVERIFY(std::find(clusterPalette, clusterPalette + 3, point(items[i])->brush().color()) != clusterPalette + 3);
            const int cluster = point(items[i])->cluster;
            if (i % 10 == 0) // sample points keep the cluster of the last sample run
                QVERIFY(cluster >= 0 && cluster < 3);
            else
                QCOMPARE(cluster, -1);
        }
    }

    // While the run processes events, input that would change its data is ignored.
    void inputDuringARunIsIgnored()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<QGraphicsItem *> items = addItems(w, clickData(4, 2));
        w.seedMeans(2, items);
        auto *scene = w.findChild<MyGraphicsScene *>();
        bool checked = false;
        QTimer::singleShot(0, &w, [&] {
            for (const char *name : {"pushButton", "pushButton_2", "pushButton_3", "spinBox"})
                QVERIFY(!w.findChild<QWidget *>(name)->isEnabled());
            QMetaObject::invokeMethod(&w, "on_pushButton_clicked");
            QMetaObject::invokeMethod(&w, "on_pushButton_2_clicked");
            QMetaObject::invokeMethod(&w, "on_pushButton_3_clicked");
            QMetaObject::invokeMethod(&w, "on_spinBox_editingFinished");
            QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
            press.setButton(Qt::LeftButton);
            press.setButtonDownScenePos(Qt::LeftButton, QPointF(100, 100));
            QCoreApplication::sendEvent(scene, &press);
            QCOMPARE(scene->items().size(), items.size());
            checked = true;
        });
        const Point seed = w.means[0];
        QMetaObject::invokeMethod(&w, "on_pushButton_3_clicked");
        QVERIFY(checked);
        QCOMPARE(scene->items().size(), items.size());
        QCOMPARE(w.means[0].x, seed.x);
        QCOMPARE(fekmLines(w).filter("Tekrar Tarama").size(), 1);
        for (const char *name : {"pushButton", "pushButton_2", "pushButton_3", "spinBox"})
            QVERIFY(w.findChild<QWidget *>(name)->isEnabled());
    }

    void closingDuringARunEndsIt()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<QGraphicsItem *> items = addItems(w, clickData(4, 2));
        w.seedMeans(2, items);
        QTimer::singleShot(0, &w, [&] { w.close(); });
        QMetaObject::invokeMethod(&w, "on_pushButton_3_clicked");
        QVERIFY(!w.isVisible());
        QVERIFY(fekmLines(w).filter("Tekrar Tarama").isEmpty());
        QVERIFY(w.findChild<QPushButton *>("pushButton_3")->isEnabled());

        // Shown again, the window runs to the end.
        w.show();
        QMetaObject::invokeMethod(&w, "on_pushButton_3_clicked");
        QCOMPARE(fekmLines(w).filter("Tekrar Tarama").size(), 1);
    }
};

QTEST_MAIN(TestFekm)
#include "tst_fekm.moc"
