// Long runs: a run stopped by the user ends as a run of its whole passes would have ended; Stop,
// Esc and closing the window during runs with latency; the progress in the status bar; the
// duration split into computing, reading and drawing; the FEKM rules menu.
#include "testsupport.h"

#include "canvas/centremarkers.h"
#include "canvas/marks.h"
#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <functional>

namespace {

// Where a core run is stopped: at the start of a pass (or before FEKM's scan or one of its exact
// steps), during the read of a pass (or of the scan), or within a pass once enough points are
// assigned.
enum Where { AtStart, InRead, WithinPass, BeforeScan, InScanRead, BeforeStep };

// Hooks that record what a run reports and stop it at one place; K-means and FEKM alike.
class Stopper : public FekmHooks
{
public:
    // The defaults fit K-means, whose positions are matched at cycle 0; FEKM's rows pass a cycle
    // counted from 1. Of the other numbers each place reads only its own: `at` is a pass or a
    // count of exact steps, and `assigned` matters for WithinPass alone.
    Stopper(Where where, int at, qint64 assigned = 0, int cycle = 0)
        : where(where)
        , at(at)
        , assigned(assigned)
        , cycle(cycle)
    {}
    // No position has pass -1, so the condition for AtStart never holds and the run goes to its
    // own end. The tests use such a run as the reference for the stopped ones.
    static Stopper never() { return Stopper(AtStart, -1); }

    // Lines are joined without a separator, as they bring their own line feeds; normalized() and
    // the searches for "row: 3\n" count on that.
    void log(const QString &line) override { trace += line; }
    // This call gets no position, so it judges by the one progress() recorded last. It cannot end
    // the run itself: it sets the flag, and the run learns of it from the next hook that returns a
    // bool.
    void readPoints(qint64) override
    {
        // A sample pass and a scan can both be under way within one cycle, so the scanning flag
        // has to tell the two kinds of read apart. InScanRead ignores `at`, as the cycle alone
        // picks the scan.
        if (last.cycle == cycle && ((where == InRead && !last.scanning && last.pass == at) ||
                                    (where == InScanRead && last.scanning)))
            stopped = true; // the window's wait, cut short
    }
    double radiusFactor() override { return f; }
    // Each call replaces the list, so after the run it holds the centres the points were last
    // coloured by. The tests compare these with the centres the run returned.
    void colourByNearest(const Point *centres, int k) override { coloured.assign(centres, centres + k); }
    // Every update is kept in order: steps[0] holds the centres after the first update, steps[i -
    // 1] those after update i. The full run's list is where the tests look up what a stopped run
    // should have reached.
    void centresUpdated(const Point *centres, int k) override { steps.emplace_back(centres, centres + k); }
    // Records every position, also those that don't stop the run, because readPoints() depends on
    // it. Once set, `stopped` is never cleared, so every later call returns false as well.
    bool progress(const RunPosition &p) override
    {
        last = p;
        if (!stopped && p.cycle == cycle) {
            switch (where) {
            case AtStart:
                // passPoints == 0 limits this to the report at the start of a pass; reports from
                // within the same pass carry a larger count and belong to WithinPass.
                stopped = !p.scanning && p.pass == at && p.passPoints == 0;
                break;
            case WithinPass:
                // The comparison is >= because reports come only now and then: with `assigned`
                // 4096 the first report at or above 4,096 points stops the run, whatever its exact
                // count.
                stopped = !p.scanning && p.pass == at && p.passPoints >= assigned;
                break;
            case BeforeScan:
                stopped = p.scanning;
                break;
            case BeforeStep:
                // The sample run also reports pass 0 with no points assigned, so position alone
                // can't tell it from an exact step. sampleDone, set by the cycle's scan, makes the
                // difference.
                stopped = !p.scanning && p.pass == 0 && p.steps == at && p.passPoints == 0 && sampleDone;
                break;
            default:
                break;
            }
        }
        // Set after the switch, from the first scanning report on; the reports that follow with
        // scanning off then count as exact steps.
        if (p.scanning)
            sampleDone = true;
        return !stopped;
    }
    void showMarks(const PointMarks &) override {}
    // Clears sampleDone so that the sample run of a following cycle isn't taken for exact steps.
    // Like progress(), it passes a stop on to the run by returning false.
    bool processEvents() override
    {
        sampleDone = false;
        return !stopped;
    }
    bool borderPause(const PointMarks &) override { return !stopped; }

    Where where;
    int at;
    qint64 assigned;
    int cycle;
    double f = 2.0;
    bool stopped = false;
    bool sampleDone = false; // in FEKM: the cycle's sample run is over
    // Written by progress() and read by readPoints(); until the first report it holds a default
    // position.
    RunPosition last;
    QString trace;
    std::vector<Point> coloured;
    std::vector<std::vector<Point>> steps;
};

// Starts the core runs from the k positions that seedPosition() picks out of the points. Two runs
// prepared this way start from identical centres, which the bitwise comparisons between a full and
// a stopped run need.
void seedLikeTheWindow(ClusterTables &tables, const std::vector<Point> &points, int k)
{
    for (int i = 0; i < k; ++i)
        tables.means[i] = points[size_t(seedPosition(qsizetype(points.size()), k, i))];
}

// A trace with its time stamps and durations taken out.
QString normalized(QString trace)
{
    // With the multiline option ^ and $ match at each line's ends, so only a line that is nothing
    // but a time stamp is replaced, and digits inside other lines stay. Without this step two
    // traces of the same run would differ by their clock readings.
    static const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$", QRegularExpression::MultilineOption);
    static const QRegularExpression duration("Süre: \\d+ ms");
    return trace.replace(stamp, "<time>").replace(duration, "Süre: N ms");
}

// Compares the bytes and allows no rounding: a stopped run has to do the same arithmetic as the
// full one, not merely come close. The size is checked first, so memcmp never reads past the end
// of `a`.
bool samePoints(const std::vector<Point> &a, const Point *b, int k)
{
    return int(a.size()) == k && std::memcmp(a.data(), b, sizeof(Point) * size_t(k)) == 0;
}

// The label must exist, as the pointer is used unchecked.
QString child(MainWindow &w, const char *label)
{
    return w.findChild<QLabel *>(label)->text();
}

// The split a part of the comparison line shows: computing, reading, drawing and the total.
struct Split {
    // The -1 defaults mark a line that did not parse. They also fail the sum check in
    // windowStop(), as three times -1 is -3 and not the total's -1.
    qint64 total = -1, computing = -1, reading = -1, drawing = -1;
};

// Reads the first split found in the text. The figures have dots for thousands, so "1.234 ms (30
// computing, 1.200 reading, 4 drawing)" gives total 1234, computing 30, reading 1200 and drawing
// 4.
Split splitOf(const QString &part)
{
    const QRegularExpressionMatch m =
        QRegularExpression("([0-9.]+) ms \\(([0-9.]+) computing, ([0-9.]+) reading, ([0-9.]+) drawing\\)").match(part);
    if (!m.hasMatch())
        return {};
    // Plain toLongLong() would refuse "1.234"; the Turkish number format takes the dot as a group
    // separator. The window under test therefore has to be in Turkish.
    const QLocale locale = MainWindow::numberLocale(MainWindow::Language::Turkish);
    return {locale.toLongLong(m.captured(1)), locale.toLongLong(m.captured(2)), locale.toLongLong(m.captured(3)),
            locale.toLongLong(m.captured(4))};
}

} // namespace

// Qt Test runs the slots in the order they are declared, each once per row of its _data slot. The
// first tests drive runKMeans() and runFekm() directly through a Stopper, windowStop() drives a
// whole window, and the text tests fill a Comparison by hand. rulesMenu() comes last and leaves a
// stored setting behind.
class TestLongRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // windowStop() and the first window of rulesMenu() expect the original rules, which a
        // choice stored by an earlier run of the program would override.
        QSettings().remove("fekmRules");
    }
    // rulesMenu() ends with a stored choice; removing it keeps it from reaching other programs
    // that share these settings.
    void cleanupTestCase() { QSettings().remove("fekmRules"); }

    // K-means stopped in pass i leaves the tables, the clusters, the centres and the colours that
    // a run of i passes leaves: those of the full run up to pass i.
    void kMeansStop_data()
    {
        // `where` travels as an int and is cast back to the enum in the test, which spares
        // registering the enum as a metatype. `pass` is both the pass to stop in, counted from 0,
        // and the number of whole passes that must remain.
        QTest::addColumn<int>("where");
        QTest::addColumn<int>("pass");
        QTest::addColumn<qint64>("assigned");
        QTest::addColumn<bool>("clusters");
        QTest::newRow("before the first pass") << int(AtStart) << 0 << qint64(0) << true;
        QTest::newRow("in the first pass's read") << int(InRead) << 0 << qint64(0) << true;
        QTest::newRow("within the first pass") << int(WithinPass) << 0 << qint64(2048) << true;
        QTest::newRow("before pass 3") << int(AtStart) << 3 << qint64(0) << true;
        QTest::newRow("in pass 3's read") << int(InRead) << 3 << qint64(0) << true;
        QTest::newRow("within pass 3") << int(WithinPass) << 3 << qint64(4096) << true;
        // Here the run gets a null cluster array, so the check of each point's cluster is skipped
        // while all other checks stay the same.
        QTest::newRow("within pass 3, no clusters asked") << int(WithinPass) << 3 << qint64(2048) << false;
    }
    void kMeansStop()
    {
        QFETCH(int, where);
        QFETCH(int, pass);
        QFETCH(qint64, assigned);
        QFETCH(bool, clusters);
        const std::vector<Point> points = clickData(7, 25); // 5,000 points: three chunks a pass
        const auto n = qsizetype(points.size());
        constexpr int k = 4;
        // A value the run would not write by itself: a 7 still there afterwards shows a row that
        // was left alone, a 0 one that the run cleared.
        const CaStat untouched{7.0, 7.0, 7.0};
        // Both runs get their tables from this one function, so any difference between them comes
        // from the stop alone.
        const auto prepare = [&](ClusterTables &tables) {
            seedLikeTheWindow(tables, points, k);
            for (auto &row : tables.caStats)
                std::fill(std::begin(row), std::end(row), untouched);
        };

        auto full = std::make_unique<ClusterTables>();
        prepare(*full);
        Stopper fullHooks = Stopper::never();
        Point fullCentres[kMaxClusters];
        const int fullPasses = runKMeans(points.data(), n, k, *full, fullHooks, RunClock(), nullptr, fullCentres);
        // The stop must fall before the last pass, or the stopped run could not be told from one
        // that simply ended. For pass 3 the full run has to take at least 5 passes.
        QVERIFY2(fullPasses > pass + 1, qPrintable(QString("the full run takes %1 passes").arg(fullPasses)));

        auto tables = std::make_unique<ClusterTables>();
        prepare(*tables);
        Stopper hooks(Where(where), pass, assigned);
        // Prefilled with -7, which is no cluster and not the run's own "none" either. A run
        // stopped in its first pass must have replaced it with -1.
        std::vector<int> cluster(size_t(n), -7);
        Point centres[kMaxClusters];
        const int passes = runKMeans(points.data(), n, k, *tables, hooks, RunClock(),
                                     clusters ? cluster.data() : nullptr, centres);

        QVERIFY(hooks.stopped);
        // The pass that was cut short doesn't count: a stop in pass 3, counted from 0, returns 3
        // for the whole passes 0, 1 and 2.
        QCOMPARE(passes, pass);
        QCOMPARE(tables->caTableRows, pass);
        // The rows of the whole passes equal the full run's byte for byte, and their statistics
        // have been cleared to 0, so no 7 is left in them.
        for (int r = 0; r < pass; ++r) {
            QVERIFY(std::memcmp(tables->caTable[r], full->caTable[r], sizeof(CaEntry) * k) == 0);
            for (int j = 0; j < k; ++j)
                QVERIFY(tables->caStats[r][j].count == 0.0 && tables->caStats[r][j].sumX == 0.0);
        }
        for (int j = 0; j < k; ++j)
            QCOMPARE(tables->caStats[pass][j].count, untouched.count); // the dropped pass's row
        // After no whole pass the centres are still the seeds. Otherwise steps[pass - 1] of the
        // full run holds them: for pass 3 that is steps[2], the third update.
        const Point *reached = pass == 0 ? tables->means : fullHooks.steps[size_t(pass - 1)].data();
        QVERIFY(std::memcmp(centres, reached, sizeof(Point) * k) == 0);
        QVERIFY(samePoints(hooks.coloured, reached, k));
        // The dropped pass must not report an update either, so there is exactly one per whole
        // pass.
        QCOMPARE(int(hooks.steps.size()), pass);

        // Each point's cluster is its nearest centre at the start of the last whole pass.
        if (clusters) {
            // A row of caTable holds the centres its pass started from, so the last whole pass is
            // row pass - 1: for pass 3, row 2. The centres reached would be wrong here, since no
            // whole pass has assigned the points to them.
            Point starts[kMaxClusters];
            for (int j = 0; j < k && pass > 0; ++j)
                starts[j] = {full->caTable[pass - 1][j].x, full->caTable[pass - 1][j].y};
            for (qsizetype i = 0; i < n; ++i) {
                // With no whole pass there is no assignment to keep, so every point has to report
                // -1.
                const int expected = pass == 0 ? -1 : nearestCentre(points[size_t(i)].x, points[size_t(i)].y, starts, k).index;
                QCOMPARE(cluster[size_t(i)], expected);
            }
        }
        QVERIFY(hooks.trace.contains(QString("Kullanıcı durdurdu: geçiş %1\n").arg(pass)));
        QVERIFY(hooks.trace.contains(QString("Iterasyon Sayısı: %1\n").arg(pass)));
        // Up to the stop, the trace is the full run's.
        const QString stoppedTrace = normalized(hooks.trace);
        // Both traces go through normalized() first, since their stamps and durations differ from
        // run to run.
        const QString atStop = stoppedTrace.left(stoppedTrace.indexOf("Kullanıcı durdurdu"));
        // The dropped pass may already have written its "row:" heading, which is cut off here as
        // well. If it hasn't, indexOf() gives -1 and left(-1) keeps the whole text, which then
        // ends before that row anyway.
        const QString beforePass = atStop.left(atStop.indexOf(QString("row: %1\n").arg(pass)));
        QVERIFY(normalized(fullHooks.trace).startsWith(beforePass));
        // One "Mean change" per whole pass. This also guards the prefix check above, which an
        // empty string would pass.
        QCOMPARE(int(beforePass.count("Mean change")), pass);
    }

    // FEKM stopped in a cycle ends on the centres reached, named in its pane.
    void fekmStop_data()
    {
        // A -1 in `at` or `steps` stands for the number of exact steps in the first cycle, which
        // is known only after the full run and is filled in there.
        QTest::addColumn<int>("where");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<int>("steps"); // exact steps done when it stops
        QTest::newRow("in the first sample run") << int(AtStart) << 1 << 1 << 0;
        QTest::newRow("before the first scan") << int(BeforeScan) << 0 << 1 << 0;
        QTest::newRow("in the first scan's read") << int(InScanRead) << 0 << 1 << 0;
        // Step counts start at 0, so `at` 1 is the moment when one step is done and the second has
        // not begun.
        QTest::newRow("before the second exact step") << int(BeforeStep) << 1 << 1 << 1;
        QTest::newRow("in the second sample run") << int(AtStart) << 1 << 2 << -1;
        // The count of steps goes on across cycles: before the second cycle's first step it still
        // equals the first cycle's total, and the centres reached are those of the first cycle's
        // last step.
        QTest::newRow("before the second cycle's steps") << int(BeforeStep) << -1 << 2 << -1;
    }
    void fekmStop()
    {
        QFETCH(int, where);
        QFETCH(int, at);
        QFETCH(int, cycle);
        QFETCH(int, steps);
        const std::vector<Point> points = clickData(11, 5, 200, 100); // 3 cycles, 4 steps in the first
        const auto n = qsizetype(points.size());
        constexpr int k = 3;
        auto full = std::make_unique<ClusterTables>();
        seedLikeTheWindow(*full, points, k);
        Stopper fullHooks = Stopper::never();
        PointMarks marks;
        // The reference run, whose trace and updates all the checks below lean on. Its marks are
        // of no interest, so the stopped run reuses the same object.
        const FekmResult whole = runFekm(points.data(), n, k, *full, fullHooks, RunClock(), marks);
        QVERIFY2(whole.cycles >= 2, "the run needs a second cycle");

        // The steps of the first cycle: those the full run made before its first restart.
        const int firstCycleSteps = int(fullHooks.trace.left(fullHooks.trace.indexOf("Restarting")).count("\nrow: "));
        QVERIFY2(firstCycleSteps >= 2, "the first cycle needs two exact steps");
        if (steps < 0)
            steps = firstCycleSteps;
        // Only the BeforeStep row with -1 needs this; AtStart and the scan places keep the number
        // from their row.
        if (where == BeforeStep && at < 0)
            at = firstCycleSteps;

        auto tables = std::make_unique<ClusterTables>();
        seedLikeTheWindow(*tables, points, k);
        // A copy of the start, taken before the run gets the tables, so the comparison doesn't
        // depend on what the run does to them.
        const std::vector<Point> seeds(tables->means, tables->means + k);
        Stopper hooks(Where(where), at, 0, cycle);
        const FekmResult result = runFekm(points.data(), n, k, *tables, hooks, RunClock(), marks);

        QCOMPARE(result.end, FekmEnd::Stopped);
        QCOMPARE(result.cycles, cycle);
        QCOMPARE(result.steps, steps);
        // A stop in a sample run or a scan falls back on the centres of the last exact step, or on
        // the seeds if there was none; the sample's own centres don't count as reached.
        const Point *reached = steps == 0 ? seeds.data() : fullHooks.steps[size_t(steps - 1)].data();
        QVERIFY(std::memcmp(result.centres, reached, sizeof(Point) * k) == 0);
        QVERIFY(samePoints(hooks.coloured, reached, k));
        QVERIFY2(hooks.trace.contains(QString("FEKM :: Kullanıcı durdurdu: İterasyon %1, adım %2\n").arg(cycle).arg(steps)),
                 qPrintable(hooks.trace));
        QVERIFY(hooks.trace.contains(QString("FEKM :: Tekrar Tarama Sayısı: %1\n").arg(cycle)));
        // Up to the stop, the trace is the full run's.
        const QString stoppedTrace = normalized(hooks.trace);
        // Everything before the stop line must be the start of the full run's trace, down to the
        // character once stamps and durations are evened out.
        QVERIFY(normalized(fullHooks.trace).startsWith(stoppedTrace.left(stoppedTrace.indexOf("FEKM :: Kullanıcı"))));
    }

    // Stop, Esc or closing the window during a run with latency, pressed from a timer while the
    // run waits: the progress shows, input that changes the data is ignored, the run ends where
    // it was, the pane and the line say so, and the points show the centres reached.
    void windowStop_data()
    {
        // Two kinds of run times three ways to stop give six rows, and the border pause adds a
        // seventh that has no latency to wait in.
        QTest::addColumn<bool>("fekm");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("borderPause"); // no latency: FEKM's second on its marks
        for (const bool fekm : {false, true}) {
            for (const char *how : {"Stop", "Esc", "close"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(fekm ? "FEKM" : "K-means", how)))
                    << fekm << QString(how) << false;
        }
        QTest::newRow("FEKM in its border pause, Esc") << true << "Esc" << true;
    }
    void windowStop()
    {
        QFETCH(bool, fekm);
        QFETCH(QString, how);
        QFETCH(bool, borderPause);
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // Esc is sent as a key press to the window, so it has to be the active one before the run
        // starts.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *scene = w.findChild<MyGraphicsScene *>();
        QVector<QPointF> clicked;
        for (const Point &p : clickData(11, 10, 300)) // 3,000 points
            clicked << QPointF(p.x, p.y);
        // The points go in as clicked ones, and seedMeans() then sets the starting centres from
        // the scene's items; it needs the points to be there already.
        w.addPoints(clicked);
        constexpr int k = 3;
        constexpr int latency = 500; // 1.5 s a pass of all points, 0.15 s a pass of FEKM's sample
        w.findChild<QSpinBox *>("spinBox")->setValue(k);
        w.seedMeans(k, scene->pointItems());
        // Exactly one source of waiting is on: either the latency or the pause on the border
        // marks. The timer below fires during that wait.
        w.findChild<QSpinBox *>("spinBox_2")->setValue(borderPause ? 0 : latency);
        w.findChild<QCheckBox *>("checkBox")->setChecked(borderPause);
        auto *bar = w.findChild<QProgressBar *>("progressBar");
        auto *stop = w.findChild<QToolButton *>("stopButton");
        auto *rulesMenu = w.findChild<QMenu *>("menuFekmRules");
        QVERIFY(!bar->isVisible() && !stop->isVisible());

        // Failures inside the timer's callback are gathered here and checked after the run. A
        // QVERIFY in the lambda would only return from the lambda, and the run would go on without
        // being stopped.
        QStringList during;
        QElapsedTimer stoppedAt;
        // K-means in its second pass; FEKM in its first sample run or scan (which ends after 1.65 s).
        QTimer::singleShot(borderPause ? 700 : fekm ? 1000 : 2000, &w, [&] {
            // The bar's value is checked for K-means only, which by then has a whole pass behind
            // it: at 2.0 s it is 0.5 s into its second pass of 1.5 s.
            if (!bar->isVisible() || !stop->isVisible() || (!fekm && bar->value() <= 0))
                during << "no progress shown";
            const QString progress = child(w, "progressLabel");
            if (!progress.startsWith(fekm ? "FEKM: cycle 1, " : "K-means: pass 2 of at most 50, "))
                during << "progress: " + progress;
            for (const char *name : {"pushButton", "pushButton_2", "pushButton_3", "spinBox"})
                if (w.findChild<QWidget *>(name)->isEnabled())
                    during << QString("%1 enabled").arg(name);
            if (rulesMenu->isEnabled())
                during << "the rules menu enabled";
            // The FEKM pane shows the trace as far as the run has come.
            const QString pane = w.findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText();
            // In the border pause the boundary count has to be in the pane already; during the
            // latency the heading of cycle 1 is enough.
            if (fekm && !pane.contains(borderPause ? "FEKM :: Boundary count : " : "FEKM :: İterasyon : 1"))
                during << "the FEKM pane behind the run: " + pane.right(80);
            // Three attempts to change something during the run: a press on the view, the button's
            // slot and a menu action. The slot is invoked by name because click() does nothing on
            // a disabled button, so this reaches the slot's own guard.
            press(w, QPointF(2500, 2500));
            QMetaObject::invokeMethod(&w, "on_pushButton_clicked");
            w.findChild<QAction *>("actionUnitFreeRules")->trigger();
            if (scene->pointItems().size() != clicked.size() || w.fekmRules() != FekmRules::Original)
                during << "input changed the data or the rules";
            // Started just before the stop, so that the figure printed after the run covers the
            // whole way out of it.
            stoppedAt.start();
            if (how == "Stop")
                stop->click();
            else if (how == "Esc")
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                w.close();
        });
        // click() returns only when the run has ended. The timer's callback runs inside this call,
        // from the events the run processes while it waits.
        w.findChild<QPushButton *>(fekm ? "pushButton_3" : "pushButton_2")->click();
        QVERIFY2(during.isEmpty(), qPrintable(during.join("; ")));
        qInfo("the run returned %lld ms after the %s", stoppedAt.elapsed(), qPrintable(how)); // a figure, not a check

        QVERIFY(!bar->isVisible() && !stop->isVisible());
        QVERIFY(w.findChild<QPushButton *>("pushButton")->isEnabled() && rulesMenu->isEnabled());
        const QString line = w.comparisonText();
        // With the window closed there are no results to parse, so the test ends here, after
        // checking that the comparison line and the K-means pane stayed empty.
        if (how == "close") {
            // The run ended without finishing its work on a window that is going away.
            QVERIFY(!w.isVisible());
            QCOMPARE(line, QString());
            QCOMPARE(w.findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText(), QString());
            return;
        }
        QVERIFY2(!line.contains(" = K-means pass") && !line.contains("fewer points") && !line.contains("more points"),
                 qPrintable(line)); // no verdict, no read ratio
        // Each kind of run logs its end in its own pane: FEKM in plainTextEdit, K-means in
        // plainTextEdit_2.
        const QStringList pane = paneLines(w, fekm ? "plainTextEdit" : "plainTextEdit_2");
        const QStringList centreLines = pane.filter(QRegularExpression("^Cluster Center\\["));
        QCOMPARE(centreLines.size(), k);
        Point centres[k];
        for (int c = 0; c < k; ++c) {
            const QStringList xy = centreLines[c].section(": ", 1).split(" , ");
            centres[c] = {xy[0].toDouble(), xy[1].toDouble()};
        }
        if (fekm) {
            // The step number after "adım " is reused below, so the pane and the comparison line
            // have to name the same step.
            const QStringList stopped = pane.filter("FEKM :: Kullanıcı durdurdu: İterasyon 1, adım ");
            QCOMPARE(stopped.size(), 1);
            // Stopped before its scan was read, it has read no scan.
            QVERIFY2((line.startsWith("FEKM (original rules): 1 scan, ") ||
                      line.startsWith("FEKM (original rules): 0 scans, 0 + ")) &&
                         line.contains(", stopped by the user at cycle 1, step " + stopped[0].section("adım ", 1) + ", "),
                     qPrintable(line));
            // Its rings stand on the centres it logged, which its colours come from.
            const CentreMarkers &markers = scene->centreMarkers();
            QCOMPARE(markers.size(CentreMarkers::Ring), k);
            // The logged centres are rounded to six digits, so they can't be compared exactly with
            // the rings; 0.01 allows for the rounding.
            for (int c = 0; c < k; ++c)
                QVERIFY(std::hypot(markers.centres(CentreMarkers::Ring)[c].x - centres[c].x,
                                   markers.centres(CentreMarkers::Ring)[c].y - centres[c].y) < 0.01);
        } else {
            const QStringList stopped = pane.filter(QRegularExpression("^Kullanıcı durdurdu: geçiş "));
            QCOMPARE(stopped.size(), 1);
            // The last word of the line is the number of whole passes, at least 1 because the
            // timer fires in the second pass. The table, the comparison line and the clusters are
            // checked against it.
            const int passes = stopped[0].section(' ', -1).toInt();
            QVERIFY(passes >= 1 && passes < 50);
            QCOMPARE(w.caTableRows, passes);
            QVERIFY2(line.startsWith(QString("K-means: %1 pass").arg(passes)) &&
                         line.endsWith(QString(", stopped by the user at pass %1").arg(passes)),
                     qPrintable(line));
            // The reads of the whole passes were waited for at least.
            const Split split = splitOf(line);
            // The three parts have to add up to the total exactly, with no millisecond lost to
            // rounding.
            QCOMPARE(split.computing + split.reading + split.drawing, split.total);
            // One whole pass of 3,000 points at 500 waits 3000 * 500 / 1000 = 1500 ms, so reading
            // must show at least 1499; the 1 allows for rounding. The pass that was cut short can
            // only add to it.
            QVERIFY2(split.reading >= passes * qint64(clicked.size()) * latency / 1000 - 1, qPrintable(line));
            // Each point's cluster from the last whole pass's start.
            Point starts[k];
            // As in kMeansStop(), the clusters belong to the centres the last whole pass started
            // from, while the colours checked below belong to the centres it reached.
            for (int j = 0; j < k; ++j)
                starts[j] = {w.caTable[passes - 1][j].x, w.caTable[passes - 1][j].y};
            for (QGraphicsItem *item : scene->pointItems())
                QCOMPARE(point(item)->cluster, nearestCentre(point(item)->x, point(item)->y, starts, k).index);
        }
        // The points show the centres reached, as logged to six digits: all but a few near a
        // border take the palette colour of their nearest logged centre.
        int differ = 0;
        // The colours come from the exact centres and the check from the rounded ones, so a point
        // almost midway between two centres may come out differently.
        for (QGraphicsItem *item : scene->pointItems()) {
            const int nearest = nearestCentre(point(item)->x, point(item)->y, centres, k).index;
            differ += point(item)->brush().color() != clusterPalette[nearest];
        }
        QVERIFY2(differ <= 3, qPrintable(QString("%1 points do not show their nearest centre").arg(differ)));
    }

    // The line's texts for runs that stopped, ran into their limits or finished, under both rules.
    void lineTexts_data()
    {
        QTest::addColumn<int>("kMeansPasses"); // 0: no K-means run
        QTest::addColumn<bool>("kMeansStopped");
        QTest::addColumn<int>("fekmEnd"); // -1: no FEKM run
        QTest::addColumn<int>("rules");
        QTest::addColumn<QString>("expected");
        // The figures follow from the summaries in lineTexts(): 2 passes of 1,000 points are 2,000
        // reads, and 30 + 1,200 + 4 is 1,234 ms.
        const QString kMeans2 = "K-means: 2 passes, 2,000 reads, 1,234 ms (30 computing, 1,200 reading, 4 drawing), SSE 5";
        const QString fekmDone = "FEKM (original rules): 1 scan, 1,000 + 300 sample reads, 63 ms (1 computing, 0 reading, 62 drawing), SSE 5";
        // The ratio is 2,000 reads against 1,000 + 300, so 1.54, shown as 1.5x. Both runs end on
        // {2, 2}, hence pass 2 and 0 apart.
        QTest::newRow("both finished") << 2 << false << int(FekmEnd::Settled) << int(FekmRules::Original)
                                       << kMeans2 + " · " + fekmDone + " · FEKM read 1.5x fewer points · FEKM = K-means pass 2, final centres 0 apart";
        QTest::newRow("unit-free rules") << 2 << false << int(FekmEnd::Settled) << int(FekmRules::UnitFree)
                                         << kMeans2 + " · FEKM (unit-free rules): 1 scan, 1,000 + 300 sample reads, 63 ms (1 computing, 0 reading, 62 drawing), SSE 5 · FEKM read 1.5x fewer points · FEKM = K-means pass 2, final centres 0 apart";
        // A stopped run takes away both the ratio and the verdict, even though the other run
        // finished.
        QTest::newRow("K-means stopped") << 2 << true << int(FekmEnd::Settled) << int(FekmRules::Original)
                                         << kMeans2 + ", stopped by the user at pass 2 · " + fekmDone;
        QTest::newRow("K-means stopped alone") << 2 << true << -1 << 0 << kMeans2 + ", stopped by the user at pass 2";
        // A stopped FEKM run shows its split but no SSE, although the summary carries one.
        QTest::newRow("FEKM stopped") << 2 << false << int(FekmEnd::Stopped) << int(FekmRules::Original)
                                      << kMeans2 + " · FEKM (original rules): 1 scan, 1,000 + 300 sample reads, stopped by the user at cycle 1, step 2, 63 ms (1 computing, 0 reading, 62 drawing)";
        // A full boundary list leaves no final centres, so the duration and the SSE are dropped
        // too and the verdict gives the reason instead.
        QTest::newRow("FEKM's boundary list full") << 2 << false << int(FekmEnd::BoundaryListFull) << int(FekmRules::Original)
                                                   << kMeans2 + " · FEKM (original rules): 1 scan, 1,000 + 300 sample reads, no final centres · FEKM stopped: boundary list full";
        QTest::newRow("FEKM's boundary list full, alone") << 0 << false << int(FekmEnd::BoundaryListFull) << int(FekmRules::Original)
                                                          << "FEKM (original rules): 1 scan, 1,000 + 300 sample reads, no final centres · FEKM stopped: boundary list full";
        // Ending on the cycle budget still gives centres, so duration, SSE and ratio stay and only
        // the verdict changes.
        QTest::newRow("FEKM's cycle budget") << 2 << false << int(FekmEnd::CycleBudget) << int(FekmRules::Original)
                                             << kMeans2 + " · " + fekmDone + " · FEKM read 1.5x fewer points · FEKM stopped by its cycle budget";
    }
    void lineTexts()
    {
        QFETCH(int, kMeansPasses);
        QFETCH(bool, kMeansStopped);
        QFETCH(int, fekmEnd);
        QFETCH(int, rules);
        QFETCH(QString, expected);
        // The figures as the window writes them in English (a window sets its language's format).
        QLocale::setDefault(MainWindow::numberLocale(MainWindow::Language::English));
        Comparison comparison;
        if (kMeansPasses > 0) {
            KMeansSummary k;
            // Both summaries carry the same pair here, so the runs count as being on the same
            // points; panelTexts() changes the second number to make them differ.
            k.points = {1000, 42};
            k.k = 1;
            k.start[0] = {0, 0};
            k.passCentres = {{1, 1}, {2, 2}};
            k.passes = kMeansPasses;
            k.ms = 1234;
            k.durations = {30, 1200, 4};
            k.stopped = kMeansStopped;
            k.sse = 5;
            k.centres[0] = {2, 2};
            comparison.setKMeans(k);
        }
        if (fekmEnd >= 0) {
            FekmSummary f;
            f.points = {1000, 42};
            f.k = 1;
            f.start[0] = {0, 0};
            // The rules change only the name in the line, "original" or "unit-free"; all other
            // figures stay the same between those rows.
            f.rules = FekmRules(rules);
            f.result.end = FekmEnd(fekmEnd);
            f.result.cycles = 1;
            f.scanned = true;
            f.result.steps = 2;
            f.result.reads = 1000;
            f.result.sampleReads = 300;
            f.result.centres[0] = {2, 2};
            f.ms = 63;
            f.durations = {1, 0, 62};
            f.sse = 5;
            comparison.setFekm(f);
        }
        QCOMPARE(comparison.text(), expected);
    }

    // The panel under the view: a row per run and the sentence that says what matters.
    void panelTexts_data()
    {
        QTest::addColumn<int>("kMeansPasses"); // 0: no K-means run
        QTest::addColumn<bool>("kMeansStopped");
        QTest::addColumn<int>("fekmEnd"); // -1: no FEKM run
        QTest::addColumn<int>("fekmCycles");
        QTest::addColumn<bool>("samePoints");
        QTest::addColumn<QStringList>("kMeansRow");
        QTest::addColumn<QStringList>("fekmRow");
        QTest::addColumn<QString>("sentence");
        const QStringList kMeans2 = {"K-means", "2 passes", "2,000", "30 ms", "1,200 ms", "4 ms", "1,234 ms", "5"};
        const QStringList fekmDone = {"FEKM (original)", "1 scan", "1,000 + 300 sample", "1 ms", "0 ms", "62 ms", "63 ms", "5"};
        // 1,234 / 63 is 19.59, shown as 19.6x. K-means' second pass doesn't move the centre from
        // {1, 1}, so FEKM's {1, 1} is matched with pass 1, the first that had it.
        QTest::newRow("both finished") << 2 << false << int(FekmEnd::Settled) << 1 << true << kMeans2 << fekmDone
                                       << "FEKM finished 19.6x sooner (63 ms against 1,234 ms); FEKM read 1.5x fewer "
                                          "points; FEKM ended on K-means' final centres (pass 1).";
        // Pass 50 ends on {50, 50} after {49, 49}, and FEKM on {51, 51}: both distances are the
        // square root of 2, shown as 1.41. The ratio is 50,000 / 1,300 = 38.46, shown as 38.5x.
        QTest::newRow("K-means at its limit")
            << 50 << false << int(FekmEnd::Settled) << 1 << true
            << QStringList{"K-means", "50 passes, at its limit", "50,000", "30 ms", "1,200 ms", "4 ms", "1,234 ms", "5"}
            << fekmDone
            << "FEKM finished 19.6x sooner (63 ms against 1,234 ms); FEKM read 38.5x fewer points; FEKM went on to "
               "step 51, 1.41 from K-means' last centres; K-means stopped at its 50-pass limit still moving (its last "
               "pass moved a centre 1.41).";
        QTest::newRow("FEKM overflowed") << 2 << false << int(FekmEnd::BoundaryListFull) << 1 << true << kMeans2
                                         << QStringList{"FEKM (original)", "1 scan, boundary list full", "1,000 + 300 sample", "", "", "", "", ""}
                                         << "FEKM stopped: boundary list full. The unit-free rules (FEKM rules menu) keep every boundary point.";
        QTest::newRow("K-means stopped") << 2 << true << int(FekmEnd::Settled) << 1 << true
                                         << QStringList{"K-means", "2 passes, stopped", "2,000", "30 ms", "1,200 ms", "4 ms", "1,234 ms", "5"}
                                         << fekmDone << "K-means was stopped at pass 2: nothing to compare.";
        // An empty list means that no K-means row is expected. With 0 cycles no scan was begun, so
        // the row names the sample run instead of a number of scans.
        QTest::newRow("FEKM stopped in its sample run")
            << 0 << false << int(FekmEnd::Stopped) << 0 << true << QStringList()
            << QStringList{"FEKM (original)", "stopped in its sample run", "0 + 300 sample", "1 ms", "0 ms", "62 ms", "63 ms", ""}
            << "FEKM was stopped in its sample run, before its first scan: nothing to compare.";
        QTest::newRow("FEKM stopped in a cycle")
            << 2 << false << int(FekmEnd::Stopped) << 1 << true << kMeans2
            << QStringList{"FEKM (original)", "1 scan, stopped", "1,000 + 300 sample", "1 ms", "0 ms", "62 ms", "63 ms", ""}
            << "FEKM was stopped in cycle 1: nothing to compare.";
        // The rows of both runs are still shown in full; only the sentence refuses the comparison.
        QTest::newRow("different points") << 2 << false << int(FekmEnd::Settled) << 1 << false << kMeans2 << fekmDone
                                          << "The runs read different points: nothing to compare.";
    }
    void panelTexts()
    {
        QFETCH(int, kMeansPasses);
        QFETCH(bool, kMeansStopped);
        QFETCH(int, fekmEnd);
        QFETCH(int, fekmCycles);
        QFETCH(bool, samePoints);
        QFETCH(QStringList, kMeansRow);
        QFETCH(QStringList, fekmRow);
        QFETCH(QString, sentence);
        Comparison comparison;
        if (kMeansPasses > 0) {
            KMeansSummary k;
            k.points = {1000, 42};
            k.k = 1;
            k.start[0] = {0, 0};
            for (int pass = 1; pass <= kMeansPasses; ++pass) // each pass moves the centre, the last settles
                k.passCentres.push_back(pass < kMeansPasses || kMeansPasses == kMaxPasses ? Point{double(pass), double(pass)}
                                                                                            : Point{double(pass - 1), double(pass - 1)});
            k.passes = kMeansPasses;
            k.ms = 1234;
            k.durations = {30, 1200, 4};
            k.stopped = kMeansStopped;
            k.sse = 5;
            k.centres[0] = k.passCentres.back();
            comparison.setKMeans(k);
        }
        if (fekmEnd >= 0) {
            FekmSummary f;
            // The number of points is the same in both cases; the second value alone decides
            // whether the runs read the same points.
            f.points = {1000, samePoints ? 42u : 43u};
            f.k = 1;
            f.start[0] = {0, 0};
            f.rules = FekmRules::Original;
            f.result.end = FekmEnd(fekmEnd);
            f.result.cycles = fekmCycles;
            f.scanned = fekmCycles > 0;
            // At the pass limit FEKM is given one step more, 51, and the centre {51, 51}, where
            // K-means would have been one pass later. Otherwise it ends on {1, 1}, the centre
            // K-means settled on.
            f.result.steps = kMeansPasses == kMaxPasses ? kMaxPasses + 1 : 2;
            f.result.reads = fekmCycles * 1000;
            f.result.sampleReads = 300;
            f.result.centres[0] = kMeansPasses == kMaxPasses ? Point{51, 51} : Point{1, 1};
            f.ms = 63;
            f.durations = {1, 0, 62};
            f.sse = 5;
            comparison.setFekm(f);
        }
        const std::vector<ComparisonRow> rows = comparison.rows();
        // rows() has a row only for a run that was set, K-means first. Empty expectations are
        // skipped without moving `at`, so a FEKM run alone is expected as row 0.
        QStringList expected[2] = {kMeansRow, fekmRow};
        size_t at = 0;
        for (const QStringList &row : expected) {
            if (row.isEmpty())
                continue;
            // Checked before the access, so a missing row fails the test and doesn't read past the
            // end of the vector.
            QVERIFY(at < rows.size());
            const ComparisonRow &r = rows[at++];
            QCOMPARE(QStringList({r.name, r.steps, r.reads, r.computing, r.reading, r.drawing, r.total, r.sse}), row);
        }
        // After the loop `at` is the number of rows compared, so this finds any row beyond the
        // expected ones.
        QCOMPARE(rows.size(), at);
        QCOMPARE(comparison.sentence(), sentence);
    }

    // A FEKM run stopped before its first scan was read has read no scan: it says "0 scans",
    // not the cycle it was in.
    void stoppedBeforeItsFirstScanRead()
    {
        FekmSummary f;
        f.points = {1000, 42};
        f.k = 1;
        f.result.end = FekmEnd::Stopped;
        f.result.cycles = 1;
        f.scanned = true;
        // Cycle 1 had begun its scan, but none of its points were read. The number of scans has to
        // follow from these reads, as the cycle count alone would give "1 scan".
        f.result.reads = 0;
        f.result.sampleReads = 300;
        Comparison comparison;
        comparison.setFekm(f);
        QCOMPARE(comparison.rows().at(0).steps, QString("0 scans, stopped"));
        QVERIFY2(comparison.text().startsWith("FEKM (original rules): 0 scans, 0 + 300 sample reads, stopped by the user at cycle 1"),
                 qPrintable(comparison.text()));
    }

    // The rules menu: a choice sets f to the rules' own start and is remembered for the next
    // start; a FEKM run under the unit-free rules keeps every boundary point and says so.
    void rulesMenu()
    {
        {
            // This window lives in a scope of its own and is gone before the next one is made, so
            // the choice can reach the second only through the stored settings.
            MainWindow w;
            QCOMPARE(w.fekmRules(), FekmRules::Original);
            QVERIFY(w.findChild<QAction *>("actionOriginalRules")->isChecked());
            auto *f = w.findChild<QDoubleSpinBox *>("doubleSpinBox");
            QCOMPARE(f->value(), defaultRadiusFactor(FekmRules::Original));
            // Triggering the action must also uncheck the other one and replace the value of f, as
            // the two rules start from different values.
            w.findChild<QAction *>("actionUnitFreeRules")->trigger();
            QCOMPARE(w.fekmRules(), FekmRules::UnitFree);
            QCOMPARE(f->value(), defaultRadiusFactor(FekmRules::UnitFree));
            QVERIFY(!w.findChild<QAction *>("actionOriginalRules")->isChecked());
        }
        MainWindow w;
        QCOMPARE(w.fekmRules(), FekmRules::UnitFree);
        QVERIFY(w.findChild<QAction *>("actionUnitFreeRules")->isChecked());
        QCOMPARE(w.findChild<QDoubleSpinBox *>("doubleSpinBox")->value(), defaultRadiusFactor(FekmRules::UnitFree));

        // Points whose scan overflows 2,000 boundary points under the original rules at f 99.99.
        QVector<QPointF> clicked;
        for (const Point &p : clickData(435, 4, 700, 100))
            clicked << QPointF(p.x, p.y);
        w.addPoints(clicked);
        // Set after the rules are in place, because choosing rules resets f to their own start.
        w.findChild<QDoubleSpinBox *>("doubleSpinBox")->setValue(99.99);
        w.findChild<QPushButton *>("pushButton_3")->click();
        const QStringList pane = fekmLines(w);
        QVERIFY(pane.filter("Error too much boundary points").isEmpty());
        // More than 2,000 boundary points without the error line above shows that the original
        // rules' limit doesn't apply. A missing count line would give -1 and fail here.
        QVERIFY(logged(pane, "FEKM :: Boundary count : ") > 2000);
        QVERIFY2(w.comparisonText().startsWith("FEKM (unit-free rules): "), qPrintable(w.comparisonText()));

        // The way back has to overwrite both the 99.99 set by hand and the stored choice, for
        // which the original rules are saved as "specified".
        w.findChild<QAction *>("actionOriginalRules")->trigger();
        QCOMPARE(w.findChild<QDoubleSpinBox *>("doubleSpinBox")->value(), 2.0);
        QCOMPARE(QSettings().value("fekmRules").toString(), QString("specified"));
    }

private:
    // Returns the number right after the prefix in the first line that starts with it, up to the
    // next space: "FEKM :: Boundary count : 2345" gives 2345. -1 means no such line; text that is
    // no number gives 0.
    static qint64 logged(const QStringList &lines, const QString &prefix)
    {
        for (const QString &line : lines)
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).section(' ', 0, 0).toLongLong();
        return -1;
    }
};

// Supplies main() with the application object that the windows need. The test class is declared in
// this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestLongRuns)
#include "tst_longruns.moc"
