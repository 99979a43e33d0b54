/*
 * Picks starting centres from the data points and marks points by their nearest centre. Points
 * come as a list of scene items or as one cloud, and the ScenePoints overloads hand the list to
 * their item overloads when there is no cloud. Seeding fills the first k entries of means;
 * painting uses the centres passed in and builds one mark per point, in point order.
 */
#include "shell/mainwindow.h"

#include "canvas/marks.h"
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "clustering/kmeans.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"

#include <vector>

void MainWindow::seedMeans(int k, const QList<QGraphicsItem *> &items)
{
    const int n = items.size();
    // With no points or no clusters, means keeps its earlier values.
    if (n == 0 || k <= 0)
        return;
    Q_ASSERT(k <= kMaxClusters);
    for (int i = 0; i < k; ++i) {
        // The cast is unchecked, so every item in the list must be a MyGraphicsItem.
        const auto *point = static_cast<const MyGraphicsItem *>(items[seedPosition(n, k, i)]);
        means[i] = {point->x, point->y};
    }
}

void MainWindow::seedMeans(int k, const ScenePoints &points)
{
    if (!points.cloud) {
        seedMeans(k, points.items);
        return;
    }
    const qsizetype n = points.size();
    if (n == 0 || k <= 0)
        return;
    Q_ASSERT(k <= kMaxClusters);
    for (int i = 0; i < k; ++i)
        means[i] = points.at(seedPosition(n, k, i));
}

double MainWindow::distance(double x1, double y1, double x2, double y2)
{
    // Without the leading :: this would call itself without end.
    return ::distance(x1, y1, x2, y2);
}

void MainWindow::paintClusters(int k, QList<QGraphicsItem *> items, const Point *centres)
{
    std::vector<int> marks(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto *point = static_cast<const MyGraphicsItem *>(items[i]);
        marks[size_t(i)] = nearestCentre(point->x, point->y, centres, k).index;
    }
    markPoints(items, marks.data());
}

void MainWindow::paintClusters(int k, const ScenePoints &points, const Point *centres)
{
    if (!points.cloud) {
        paintClusters(k, points.items, centres);
        return;
    }
    const Point *p = points.coordinates();
    std::vector<int> marks(size_t(points.size()));
    // On the threads: each point's mark is its own (10^7 points took one thread about 0.1 s).
    forEachPiece(qint64(marks.size()), qint64(1) << 16, [&](int, qint64 begin, qint64 end) {
        // Each piece writes only marks from begin up to end, so no lock is needed.
        for (qint64 i = begin; i < end; ++i)
            marks[size_t(i)] = nearestCentre(p[i].x, p[i].y, centres, k).index;
    });
    points.cloud->setMarks(marks.data());
}

void MainWindow::markPoints(const ScenePoints &points, const int *marks)
{
    if (points.cloud)
        points.cloud->setMarks(marks);
    else
        markPoints(points.items, marks);
}

void MainWindow::markPoints(const QList<QGraphicsItem *> &items, const int *marks)
{
    // The changes are collected first because the scene is told their number before any item is
    // altered: if only item 1 of three differs, changing is {1} and the count is 1.
    std::vector<qsizetype> changing;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!showsMark(static_cast<const MyGraphicsItem *>(items[i]), marks[i]))
            changing.push_back(i);
    }
    scene->prepareChangeOf(qsizetype(changing.size()));
    for (qsizetype i : changing)
        markItem(static_cast<MyGraphicsItem *>(items[i]), marks[i]);
}
