#include "shell/mainwindow.h"

#include "canvas/marks.h"
#include "canvas/mygraphicsscene.h"
#include "clustering/fekm.h"
#include "clustering/logtext.h"
#include "clustering/runhooks.h"
#include "shell/itempoints.h"
#include "shell/mythread.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QSettings>

namespace {

// A line of the final centres, as the core logs them (through the translator).
bool isCentreLine(const QString &line)
{
    const QString format = QCoreApplication::translate("MainWindow", "Cluster Center[%1]: %2 , %3");
    return line.startsWith(format.left(format.indexOf(QLatin1String("%1"))));
}

} // namespace

void MainWindow::on_pushButton_3_clicked()
{
    if (runInProgress)
        return;
    // The run restarts from the centres it reaches; the next run should start where this one did.
    const int k = ui->spinBox->value();
    Point saved[kMaxClusters];
    std::copy(means, means + k, saved);
    // A copy (shared, so free): the run processes events, and its list must not move under it.
    const ScenePoints points = scenePoints();
    fekm(k, points);
    std::copy(saved, saved + k, means);
}

void MainWindow::fekm(int k, const ScenePoints &points)
{
    const RunClock clock;
    ui->plainTextEdit->clear();
    const Point *coordinates = points.coordinates();
    const qsizetype n = points.size();
    FekmSummary summary;
    summary.k = k;
    std::copy(means, means + k, summary.start);

    summary.rules = currentRules;

    class WindowHooks : public FekmHooks
    {
    public:
        WindowHooks(MainWindow &window, const ScenePoints &points, int k, FekmSummary &summary)
            : window(window)
            , points(points)
            , k(k)
            , summary(summary)
        {}
        void log(const QString &line) override
        {
            if (window.closeRequested)
                return; // a window going away gets no more lines
            // A run stopped in its sample run has no centres of its own: the sample's are not
            // shown as if they were.
            if (window.runStopped() && !window.run.scanned && isCentreLine(line))
                return;
            // Split as the duration was taken: before this line reaches the pane.
            if (const auto logged = loggedDuration(line, "FEKM :: Süre: %1 ms\n")) {
                summary.ms = *logged;
                summary.durations = window.runDurations(*logged);
            }
            window.fekmTracePending += line;
        }
        void readPoints(qint64 count) override { window.chargeReads(count); }
        double radiusFactor() override { return window.ui->doubleSpinBox->value(); }
        void colourByNearest(const Point *centres, int k) override
        {
            if (window.closeRequested)
                return; // a window going away need not be painted
            // The colours and the rings on screen at once, before the panel. A run stopped in its
            // sample run has no centres of its own to ring.
            const DrawingTime drawing(window);
            window.paintClusters(k, points, centres);
            const bool own = !window.runStopped() || window.run.scanned;
            window.scene->setCentreMarkers(CentreMarkers::Ring, own ? centres : nullptr, own ? k : 0);
            window.showPointsNow();
        }
        bool progress(const RunPosition &at) override { return window.runPoint(at); }
        bool processEvents() override
        {
            // Within a cycle the centres it started from stay in means; a restart writes them.
            const DrawingTime drawing(window);
            window.scene->setCentreMarkers(CentreMarkers::Ring, window.means, k);
            window.processRunEvents();
            return !window.runStopped();
        }
        bool borderPause(const PointMarks &marks) override
        {
            if (window.ui->spinBox_2->value() != 0 || !window.ui->checkBox->isChecked())
                return true;
            const DrawingTime drawing(window); // the pause is there to show the marks
            showMarks(marks);
            if (!processEvents())
                return false;
            // A second on the marks, with events every 40 ms, cut short by a stop.
            for (int slice = 0; slice < 25 && !window.runStopped(); ++slice) {
                MyThread::usleep(40000);
                window.processRunEvents();
            }
            return !window.runStopped();
        }
        void showMarks(const PointMarks &marks) override
        {
            const DrawingTime drawing(window);
            points.setClusters(marks.cluster.data());
            window.markPoints(points, marks.colour.data());
        }

    private:
        MainWindow &window;
        const ScenePoints &points;
        int k;
        FekmSummary &summary;
    } hooks(*this, points, k, summary);

    PointMarks marks;
    FekmParams params;
    params.boundaryCapacity = currentRules == FekmRules::Original ? kMaxBoundaryPoints : 0;
    params.rules = currentRules;
    beginRun(true, n);
    summary.result = runFekm(coordinates, n, k, *this, hooks, clock, marks, params);
    summary.scanned = run.scanned;
    addDrawingUntilShown(summary.ms, summary.durations);
    flushFekmTrace(); // the rest of the trace, after the run's time as K-means' whole trace
    if (summary.result.end == FekmEnd::Stopped && !summary.scanned && !closeRequested)
        logFekm(tr("FEKM :: Kullanıcı durdurdu: örnek çalıştırmada, ilk taramadan önce") + QLatin1Char('\n'));
    endRun();
    if (closeRequested)
        return;
    // The run paints its final colours; the cluster marks still have to reach the items.
    if (qsizetype(marks.cluster.size()) == n)
        points.setClusters(marks.cluster.data());

    if (n == 0)
        return; // nothing ran: the line and the markers stay as they were

    summary.points = fingerprintOf(coordinates, n);
    if (summary.finished()) {
        summary.sse = sumOfSquaredDistances(coordinates, n, summary.result.centres, k);
        scene->setCentreMarkers(CentreMarkers::Ring, summary.result.centres, k);
    } else if (summary.result.end == FekmEnd::Stopped && summary.scanned) {
        // Stopped in a cycle, it coloured the points by the centres it had reached: they are shown.
        scene->setCentreMarkers(CentreMarkers::Ring, summary.result.centres, k);
    } else {
        scene->setCentreMarkers(CentreMarkers::Ring, nullptr, 0); // no final centres to show
    }
    comparison.setFekm(std::move(summary));
    showComparison();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings().setValue(QStringLiteral("geometry"), saveGeometry());
    if (runInProgress)
        closeRequested = true; // the run ends at its next event point
    QMainWindow::closeEvent(event);
}

void MainWindow::restoreWindowGeometry()
{
    restoreGeometry(QSettings().value(QStringLiteral("geometry")).toByteArray());
}
