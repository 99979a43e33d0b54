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

// The sums of a K-means pass under the unit-free rules, order-free as ExactClusterSums, with what
// the standard error needs: per cluster the exact sum of its members' squared distances from a
// reference point fixed for the run (the run's starting centre), each distance squared as the one
// rule squares it. From those the squared distances from any centre follow without a distance per
// point, so a pass that revisits only the points that change cluster gives the same bits as one
// that adds every point.
class ExactPassSums
{
public:
    // k clusters of d coordinates, references (k x d) copied; spread: keep the squared distances.
    void reset(int k, int d, const double *references, bool spread);
    void clear(); // no members; the references stay
    void add(const double *row, int c);
    void remove(const double *row, int c);
    void add(const double *rows, qint64 m, const int *labels);
    // Every point added to part (the same k, d and references) or removed from it, taken over:
    // part is left empty. Only the clusters that changed there cost anything.
    void take(ExactPassSums &part);
    // The same for every part (each as `part` above), in any order: the same bits.
    void take(std::vector<ExactPassSums> &parts);
    // That take's clusters share, share + shares, ...: shares 0 to shares - 1, on as many threads
    // at once, make the whole take.
    void takeShare(std::vector<ExactPassSums> &parts, int share, int shares);
    qint64 count(int c) const { return sums.counts[size_t(c)]; }
    bool mean(int c, double *centre) const { return sums.mean(c, centre); }
    // Sum over cluster c's members of their squared distances from `from` (d entries), rounded
    // from the exact sums: |x - z|^2 - 2 (from - z) . (x - z) + |from - z|^2 over the members,
    // with z the reference, which keeps the cancellation to the distance between from and z.
    double squaredDistanceSum(int c, const double *from) const;

private:
    double squaredOffset(const double *row, int c) const;
    void takeCluster(ExactPassSums &part, int c);

    ExactClusterSums sums;
    bool keepSpread = false;
    std::vector<double> references; // k x d
    std::vector<ExactSum> spread;   // [c]
    std::vector<char> changed;      // [c]: a point was added or removed since clear()
};
