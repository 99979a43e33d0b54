#include "shell/mainwindow.h"

#include "canvas/marks.h"
#include "canvas/mygraphicsitem.h"
#include "clustering/kmeans.h"
#include "clustering/nearest.h"

void MainWindow::seedMeans(int k, const QList<QGraphicsItem *> &items)
{
    const int n = items.size();
    if (n == 0 || k <= 0)
        return;
    Q_ASSERT(k <= kMaxClusters);
    for (int i = 0; i < k; ++i) {
        const auto *point = static_cast<const MyGraphicsItem *>(items[seedPosition(n, k, i)]);
        means[i] = {point->x, point->y};
    }
}

double MainWindow::distance(double x1, double y1, double x2, double y2)
{
    return ::distance(x1, y1, x2, y2);
}

void MainWindow::paintClusters(int k, QList<QGraphicsItem *> items, const Point *centres)
{
    for (QGraphicsItem *item : items) {
        auto *point = static_cast<MyGraphicsItem *>(item);
        markItem(point, nearestCentre(point->x, point->y, centres, k).index);
    }
}
