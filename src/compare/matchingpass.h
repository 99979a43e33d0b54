#pragma once

#include "clustering/clustertables.h"

#include <algorithm>
#include <cmath>

// The one rule by which the window and fekm-compare name the K-means pass that FEKM's final
// centres equal.

// Two coordinates are the same to 1e-9 of their size (absolutely, below 1): runs that sum in a
// different order may differ in the last bits.
inline bool sameCoordinate(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// The first K-means pass (counted from 1) whose centres equal the given ones, coordinate by
// coordinate; 0 when none does. passCentres holds the coordinates of the centres after every
// pass, `values` (k x d) per pass.
inline int firstMatchingPass(const double *passCentres, int passes, qsizetype values, const double *centres)
{
    for (int pass = 1; pass <= passes; ++pass) {
        const double *at = passCentres + size_t(pass - 1) * size_t(values);
        if (std::equal(centres, centres + values, at, sameCoordinate))
            return pass;
    }
    return 0;
}

// The same for the window's 2-D centres, k per pass.
inline int firstMatchingPass(const Point *passCentres, int passes, int k, const Point *centres)
{
    return firstMatchingPass(&passCentres->x, passes, 2 * qsizetype(k), &centres->x);
}
