#pragma once

#include "canvas/mygraphicsitem.h"
#include "canvas/pointcloud.h"
#include "clustering/clustertables.h"

#include <QList>

#include <vector>

// The coordinates of the listed point items, in list order: what the clustering core works on.
inline std::vector<Point> coordinatesOf(const QList<QGraphicsItem *> &items)
{
    std::vector<Point> points;
    points.reserve(items.size());
    for (const QGraphicsItem *item : items) {
        const auto *point = static_cast<const MyGraphicsItem *>(item);
        points.push_back({point->x, point->y});
    }
    return points;
}

// The data set that a run, the seeding or the colouring works on, in the item list's order
// (newest first): a list of point items, or a file's cloud. The cloud lends its own array to the
// core; the items' coordinates are copied once.
class ScenePoints
{
public:
    ScenePoints() = default;
    ScenePoints(const QList<QGraphicsItem *> &items) // NOLINT: a list of point items is one
        : items(items)
    {}
    explicit ScenePoints(PointCloud *cloud)
        : cloud(cloud)
    {}

    qsizetype size() const { return cloud ? cloud->size() : items.size(); }
    bool isEmpty() const { return size() == 0; }
    Point at(qsizetype i) const
    {
        if (cloud)
            return cloud->points()[size_t(i)];
        const auto *point = static_cast<const MyGraphicsItem *>(items[i]);
        return {point->x, point->y};
    }
    const Point *coordinates() const
    {
        if (cloud)
            return cloud->points().data();
        if (qsizetype(copy.size()) != items.size())
            copy = coordinatesOf(items);
        return copy.data();
    }
    // One cluster index (or -1) per point.
    void setClusters(const int *cluster) const
    {
        if (cloud) {
            cloud->setClusters(cluster);
            return;
        }
        for (qsizetype i = 0; i < items.size(); ++i)
            static_cast<MyGraphicsItem *>(items[i])->cluster = cluster[i];
    }

    QList<QGraphicsItem *> items;
    PointCloud *cloud = nullptr;

private:
    mutable std::vector<Point> copy;
};
