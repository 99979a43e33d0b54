#pragma once

// Per-cluster sums of a K-means pass that do not depend on the order or the grouping of the
// points: each coordinate's sum is exact and rounded once when a centre is read, so partial sums
// of blocks (on other threads or machines) merge into the same bits as one pass over all points.

#include "clustering/exactsum.h"

#include <QtGlobal>

#include <vector>

struct ExactClusterSums {
    int k = 0;
    int d = 0;
    std::vector<ExactSum> sums; // [c * d + coordinate]
    std::vector<qint64> counts; // [c]

    void reset(int k, int d);
    // m rows of d coordinates, row i into cluster labels[i].
    void add(const double *rows, qint64 m, const int *labels);
    void add(const ExactClusterSums &other);
    // Cluster c's centre (OUT, d entries): each coordinate's exact sum rounded once, over the
    // count. False, and centre untouched, for a cluster without members.
    bool mean(int c, double *centre) const;
};

// One block of a K-means pass: each row's nearest centre by the one rule (labels: OUT, m entries,
// may be null) added to sums (which must have been reset to k and d).
void addNearestToSums(const double *rows, qint64 m, const double *centres, ExactClusterSums &sums,
                      int *labels = nullptr);
