#pragma once

#include "clustering/clustertables.h"

#include <cmath>

inline double distance(double x1, double y1, double x2, double y2)
{
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

struct Nearest {
    int index = 0;
    double distance = 25000000.0;
};

// The one nearest-centre rule: start at 25000000 with index 0; a centre wins only when strictly
// closer, so ties go to the lower index and a NaN distance never wins.
template <typename DistanceTo>
inline Nearest nearest(int k, DistanceTo distanceTo)
{
    Nearest best;
    for (int j = 0; j < k; ++j) {
        const double d = distanceTo(j);
        if (best.distance > d) {
            best.index = j;
            best.distance = d;
        }
    }
    return best;
}

inline Nearest nearestCentre(double x, double y, const Point *centres, int k)
{
    return nearest(k, [&](int j) { return distance(x, y, centres[j].x, centres[j].y); });
}
