#pragma once

// K-means passes that skip what cannot change, as Hamerly's exact K-means does: per point, an
// upper bound on its distance to its own centre and a lower bound on the distance to any other,
// loosened by the centres' moves from pass to pass; a point's distances are computed only where
// the bounds cannot decide, and only a point that changes cluster is moved in the sums. With exact
// (order-free) sums the passes give the bits of plain passes that add every point.

#include "clustering/exactmeans.h"
#include "clustering/unsetvector.h"

#include <QtGlobal>

#include <vector>

// A row's nearest centre (k x d centres) by the one rule, with its distance (best) and the least
// distance to any other centre (second; +infinity when there is none).
int nearestWithSecond(const double *row, const double *centres, int k, int d, double &best, double &second);
// The most coordinates nearestWithSecondRows takes.
constexpr int kMostBatchedDims = 64;
// The points a batch for nearestWithSecondRows holds at d coordinates: a multiple of 8 whose
// columns fill at most kBatchedValues doubles, so that they stay in the first-level cache.
constexpr int kBatchedValues = 4096;
constexpr int batchedRows(int d)
{
    return d <= 16 ? 256 : kBatchedValues / d / 8 * 8;
}
static_assert(batchedRows(16) * 16 <= kBatchedValues && batchedRows(kMostBatchedDims) >= 8);
// The same for m points of d coordinates (at most kMostBatchedDims; coordinate c of point i at
// columns[c * stride + i]) into index, best and second (OUT, m each), on the widest vector unit
// the processor has; the same bits.
void nearestWithSecondRows(const double *columns, qsizetype stride, int d, int m, const double *centres, int k,
                           int *index, double *best, double *second);

class BoundedPasses
{
public:
    // parts: how many threads may call assign at once, each with its own part index.
    BoundedPasses(qint64 n, int k, int d, int parts = 1);
    // Before each pass: the centres (k x d) it assigns the points to.
    void startPass(const double *centres);
    // Rows first .. first + m - 1 of the points: each one's nearest centre by the one rule into
    // labels (OUT, m entries), and into sums, which hold every point of the pass before (nothing
    // before the first pass): a point that changes cluster is moved there. Threads may assign
    // rows of their own at once, each with its own part (below the constructor's parts) and sums
    // (whose moves add up to those of one thread's).
    void assign(const double *rows, qint64 first, qint64 m, ExactPassSums &sums, int *labels, int part = 0);
    // Points whose distances were computed in this pass so far.
    qint64 computed() const;

private:
    int k;
    int d;
    bool fresh = true; // no bounds yet: every point is computed
    // Filled on the threads, which so touch the pages first: the bounds are first written by the
    // first pass, which computes every point.
    UnsetVector<int> cluster;     // per point, its centre in the pass before
    UnsetVector<double> upper;    // per point, its distance to that centre, at most
    UnsetVector<double> lower;    // per point, its distance to any other centre, at least
    std::vector<double> centres;  // the pass's centres (k x d)
    std::vector<double> move;     // per centre, how far it moved since the pass before
    std::vector<double> apart;    // per centre, half its distance to the nearest other centre
    std::vector<double> otherMove; // per centre, the largest move of the other centres
    double travel = 0.0;          // the largest moves added up over the passes: what bounds lose to rounding
    struct Part {
        std::vector<int> open;     // per point of a block: the points the bounds leave open
        std::vector<double> bound; // per point of a block: the distance its own must stay below
        qint64 computed = 0;
    };
    std::vector<Part> parts;
};
