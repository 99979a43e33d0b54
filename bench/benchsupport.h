#pragma once

// What the benchmarks share: the offscreen platform by default, a stopwatch, and click-like data.

#include "canvas/pointrandom.h"
#include "canvas/scatter.h"
#include "clustering/kmeans.h"

#include <QtGlobal>

#include <chrono>
#include <vector>

// Benchmarks that build the window run offscreen unless a platform is asked for.
inline void preferOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Microseconds that f takes.
template <typename F>
double microsecondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Batches of 700 points of range 2000 around random presses in the 5000 x 5000 scene, newest
// first, as the scene lists them.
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
    for (int i = 0; i < k; ++i)
        tables.means[i] = points[size_t(seedPosition(qsizetype(points.size()), k, i))];
}
