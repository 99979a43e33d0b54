/*
 * Hands the window's distance on to the free function, so both give the same result.
 */
#include "shell/mainwindow.h"

#include "clustering/nearest.h"

void MainWindow::seedMeans(int k, const QList<QGraphicsItem *> &items)
{
    Q_UNUSED(k);
    Q_UNUSED(items);
}

double MainWindow::distance(double x1, double y1, double x2, double y2)
{
    // The leading :: picks the free function; without it this member would call itself without
    // end.
    return ::distance(x1, y1, x2, y2);
}

void MainWindow::paintClusters(int k, QList<QGraphicsItem *> items, const Point *centres)
{
    Q_UNUSED(k);
    Q_UNUSED(items);
    Q_UNUSED(centres);
}

void MainWindow::kMeans(int k, const QList<QGraphicsItem *> &items)
{
    Q_UNUSED(k);
    Q_UNUSED(items);
}

void MainWindow::fekm(int k, const QList<QGraphicsItem *> &items)
{
    Q_UNUSED(k);
    Q_UNUSED(items);
}
