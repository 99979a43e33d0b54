#pragma once

// The nearest-centre search and the distance on rows of any number of coordinates. The distance
// is the root of the sum of the squared differences added in coordinate order, so every path
// (portable, AVX2, AVX-512) gives the same bits; the kernel path is the one nearest.h chooses.

#include <QtGlobal>

#include <cmath>

inline double squaredRowDistance(const double *a, const double *b, int d)
{
    double sum = 0.0;
    for (int c = 0; c < d; ++c) {
        const double diff = a[c] - b[c];
        sum += diff * diff;
    }
    return sum;
}

inline double rowDistance(const double *a, const double *b, int d)
{
    return std::sqrt(squaredRowDistance(a, b, d));
}

// Half of each centre's distance to its nearest other one (OUT apart, k entries), 0 where that is
// not finite (no other centre, or none at a finite distance): a point nearer to its centre than
// that has no nearer one. Each pair's distance is computed once: it is symmetric to the bit.
void halfNearestOther(const double *centres, int k, int d, double *apart);

// Each of count rows (d coordinates each) against k centres (k x d): the index of its nearest
// centre by the one rule (OUT index) and the distance to it (OUT distance), count entries each.
void assignNearestRows(const double *rows, qint64 count, int d, const double *centres, int k, int *index,
                       double *distance);

// Adds each of count rows to the sums of its cluster (IN index and distance, count entries each),
// in point order: its coordinates to sums (k x d), 1 to counts and its distance to distances
// (may be null: no distances summed). Every path adds the same values in the same order.
void addRowsToSums(const double *rows, qint64 count, int d, const int *index, const double *distance,
                   double *sums, double *counts, double *distances);
