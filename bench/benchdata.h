#pragma once

// Click-like data for the benchmarks: batches of 700 points of range 2000 around random presses
// in the 5000 x 5000 scene, newest first, as the scene lists them.

#include "canvas/pointrandom.h"
#include "canvas/scatter.h"
#include "clustering/clustertables.h"

#include <vector>

inline std::vector<Point> clickLikeData(qsizetype n, quint32 seed = 1, int perClick = 700, int range = 2000)
{
    PointRandom random(seed);
    std::vector<Point> points;
    points.reserve(size_t(n));
    while (qsizetype(points.size()) < n) {
        const QPointF at(random.draw() % 5000, random.draw() % 5000);
        for (const QPointF &p : scatterPoints(random, perClick, range, at)) {
            if (qsizetype(points.size()) < n)
                points.push_back({p.x(), p.y()});
        }
    }
    return {points.rbegin(), points.rend()};
}

// The centres the window would seed: evenly spaced positions of the list.
inline void seedMeans(ClusterTables &tables, const std::vector<Point> &points, int k)
{
    const size_t stride = points.size() / size_t(k);
    for (int i = 0; i < k; ++i)
        tables.means[i] = points[size_t(i) * stride];
}
