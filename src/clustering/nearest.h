#pragma once

#include "clustering/clustertables.h"

#include <cmath>
#include <limits>

inline double squaredDistance(double x1, double y1, double x2, double y2)
{
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return dx * dx + dy * dy;
}

inline double distance(double x1, double y1, double x2, double y2)
{
    return std::sqrt(squaredDistance(x1, y1, x2, y2));
}

struct Nearest {
    int index = 0;
    double distance = std::numeric_limits<double>::infinity();
};

// The one nearest-centre rule: start at +infinity with index 0; a centre wins only when strictly
// closer, so ties go to the lower index, a NaN distance never wins, and index 0 stands when no
// distance wins (every distance NaN or infinite). Any finite distance wins, however large the
// coordinates.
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

// The one rule's centre from the squared distances (k of them) and the nearest of them by
// nearest(): the true distances' winner with its distance, the root of its square.
Nearest settleEqualRoots(const double *squares, Nearest bySquares);

inline Nearest nearestCentre(double x, double y, const Point *centres, int k)
{
    return nearest(k, [&](int j) { return distance(x, y, centres[j].x, centres[j].y); });
}

// The same rule over a block of points, on the widest vector unit the processor has; every path
// gives the same bits as nearestCentre. It compares squared distances and takes the square root
// of the winner's, and of another centre's only where the two roots could round to the same value.
// OUT: index and distance, count entries each.
void assignNearest(const Point *points, qsizetype count, const Point *centres, int k, int *index,
                   double *distance);

// Adds each point to the sums of its cluster (IN index and distance, count entries each), in point
// order: sumX, sumY and count of sums[c], and distanceSums[c]. Every path adds the same values in
// the same order, so the sums come out the same to the bit.
void addToClusterSums(const Point *points, qsizetype count, const int *index, const double *distance, int k,
                      CaStat *sums, double *distanceSums);

// A block of points against one CA row: each point's nearest centre b (OUT index) and whether its
// side of the border is in doubt (OUT doubt, 0 or 1): the gap between its distances to some other
// centre j and to b is no larger than the sum of their radii.
void classifyAgainstRow(const Point *points, qsizetype count, const CaEntry *row, int k, int *index,
                        unsigned char *doubt);

// Which code the two routines above run: the portable loop, or a vector unit's.
enum class KernelPath { Portable, Avx2, Avx512 };
KernelPath kernelPath();
// Forces a path (a test compares them); a path the processor lacks falls back to the portable one.
// FEKM_PORTABLE=1 in the environment starts the program on the portable path.
void setKernelPath(KernelPath path);
const char *kernelPathName(KernelPath path);
