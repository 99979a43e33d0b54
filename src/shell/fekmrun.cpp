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
    const QList<QGraphicsItem *> items = scene->pointItems();
    fekm(k, items);
    std::copy(saved, saved + k, means);
}

void MainWindow::fekm(int k, const QList<QGraphicsItem *> &items)
{
    const RunClock clock;
    ui->plainTextEdit->clear();
    const std::vector<Point> points = coordinatesOf(items);
    FekmSummary summary;
    summary.k = k;
    std::copy(means, means + k, summary.start);

    summary.rules = currentRules;

    class WindowHooks : public FekmHooks
    {
    public:
        WindowHooks(MainWindow &window, const QList<QGraphicsItem *> &items, int k, FekmSummary &summary)
            : window(window)
            , items(items)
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
            const DrawingTime drawing(window);
            window.logFekm(line);
        }
        void readPoints(qint64 count) override { window.chargeReads(count); }
        double radiusFactor() override { return window.ui->doubleSpinBox->value(); }
        void colourByNearest(const Point *centres, int k) override
        {
            if (!window.closeRequested) // a window going away need not be painted
                window.paintClusters(k, items, centres);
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
            for (qsizetype i = 0; i < items.size(); ++i)
                static_cast<MyGraphicsItem *>(items[i])->cluster = marks.cluster[size_t(i)];
            window.markPoints(items, marks.colour.data());
        }

    private:
        MainWindow &window;
        const QList<QGraphicsItem *> &items;
        int k;
        FekmSummary &summary;
    } hooks(*this, items, k, summary);

    PointMarks marks;
    FekmParams params;
    params.boundaryCapacity = currentRules == FekmRules::Original ? kMaxBoundaryPoints : 0;
    params.rules = currentRules;
    beginRun(true, qsizetype(points.size()));
    summary.result = runFekm(points.data(), qsizetype(points.size()), k, *this, hooks, clock, marks, params);
    summary.scanned = run.scanned;
    if (summary.result.end == FekmEnd::Stopped && !summary.scanned && !closeRequested)
        logFekm(tr("FEKM :: Kullanıcı durdurdu: örnek çalıştırmada, ilk taramadan önce") + QLatin1Char('\n'));
    endRun();
    if (closeRequested)
        return;
    // The run paints its final colours; the cluster marks still have to reach the items.
    for (size_t i = 0; i < marks.cluster.size(); ++i)
        static_cast<MyGraphicsItem *>(items[qsizetype(i)])->cluster = marks.cluster[i];

    if (points.empty())
        return; // nothing ran: the line and the markers stay as they were

    summary.points = fingerprintOf(points.data(), qsizetype(points.size()));
    if (summary.finished()) {
        summary.sse =
            sumOfSquaredDistances(points.data(), qsizetype(points.size()), summary.result.centres, k);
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
