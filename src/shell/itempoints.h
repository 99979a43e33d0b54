#pragma once

#include "canvas/mygraphicsitem.h"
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
