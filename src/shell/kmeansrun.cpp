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
    kMeans(ui->spinBox->value(), scene->items());
}

void MainWindow::kMeans(int k, const QList<QGraphicsItem *> &items)
{
    const RunClock clock;
    ui->plainTextEdit_2->clear();
    const std::vector<Point> points = coordinatesOf(items);
    std::vector<int> cluster(points.size(), -1);

    class WindowHooks : public RunHooks
    {
    public:
        WindowHooks(MainWindow &window, const QList<QGraphicsItem *> &items, const std::vector<int> &cluster)
            : window(window)
            , items(items)
            , cluster(cluster)
        {}
        void log(const QString &line) override { window.logKMeans(line); }
        void readPoints(qint64 count) override { window.chargeReads(count); }
        double radiusFactor() override { return window.ui->doubleSpinBox->value(); }
        void colourByNearest(const Point *centres, int k) override
        {
            for (qsizetype i = 0; i < items.size(); ++i)
                static_cast<MyGraphicsItem *>(items[i])->cluster = cluster[i];
            window.paintClusters(k, items, centres);
        }

    private:
        MainWindow &window;
        const QList<QGraphicsItem *> &items;
        const std::vector<int> &cluster;
    } hooks(*this, items, cluster);

    Point centres[kMaxClusters];
    runKMeans(points.data(), qsizetype(points.size()), k, *this, hooks, clock, cluster.data(), centres);
}
