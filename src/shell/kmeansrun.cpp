#include "shell/mainwindow.h"

#include "canvas/mygraphicsscene.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/runhooks.h"
#include "shell/itempoints.h"
#include "ui_mainwindow.h"

void MainWindow::on_pushButton_2_clicked()
{
    if (runInProgress)
        return;
    // A copy (shared, so free): the run processes events, and its list must not move under it.
    const ScenePoints points = scenePoints();
    kMeans(ui->spinBox->value(), points);
}

void MainWindow::kMeans(int k, const ScenePoints &points)
{
    const RunClock clock;
    ui->plainTextEdit_2->clear();
    const Point *coordinates = points.coordinates();
    const qsizetype n = points.size();
    std::vector<int> cluster(size_t(n), -1);
    KMeansSummary summary;
    summary.k = k;
    std::copy(means, means + k, summary.start);

    class WindowHooks : public RunHooks
    {
    public:
        WindowHooks(MainWindow &window, const ScenePoints &points, const std::vector<int> &cluster,
                    KMeansSummary &summary)
            : window(window)
            , points(points)
            , cluster(cluster)
            , summary(summary)
        {}
        // Its trace reaches the pane in one piece at the end, which shows the same text for a
        // fraction of the cost of an append per line.
        void log(const QString &line) override
        {
            trace += line;
            if (const auto ms = loggedDuration(line, "K-means Süre: %1 ms\n")) {
                summary.ms = *ms;
                summary.durations = window.runDurations(*ms);
            }
        }
        void readPoints(qint64 count) override { window.chargeReads(count); }
        double radiusFactor() override { return window.ui->doubleSpinBox->value(); }
        void colourByNearest(const Point *centres, int k) override
        {
            if (window.closeRequested)
                return; // the window is going away: no need to paint it
            // The colours and the crosses on screen at once, before the pane and the panel.
            const DrawingTime drawing(window);
            points.setClusters(cluster.data());
            window.paintClusters(k, points, centres);
            window.scene->setCentreMarkers(CentreMarkers::Cross, centres, k);
            window.showPointsNow();
        }
        void centresUpdated(const Point *centres, int k) override
        {
            summary.passCentres.insert(summary.passCentres.end(), centres, centres + k);
        }
        bool progress(const RunPosition &at) override { return window.runPoint(at); }

        QString trace;

    private:
        MainWindow &window;
        const ScenePoints &points;
        const std::vector<int> &cluster;
        KMeansSummary &summary;
    } hooks(*this, points, cluster, summary);

    beginRun(false, n);
    summary.passes = runKMeans(coordinates, n, k, *this, hooks, clock, cluster.data(), summary.centres);
    summary.stopped = stopRequested;
    summary.reads = run.read;
    addDrawingUntilShown(summary.ms, summary.durations);
    endRun();
    if (closeRequested)
        return;
    logKMeans(hooks.trace);
    if (n == 0)
        return; // nothing ran: the line and the markers stay as they were

    summary.points = fingerprintOf(coordinates, n);
    summary.sse = sumOfSquaredDistances(coordinates, n, summary.centres, k);
    scene->setCentreMarkers(CentreMarkers::Cross, summary.centres, k);
    comparison.setKMeans(std::move(summary));
    showComparison();
}
