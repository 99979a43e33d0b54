#pragma once

// The unit-free rules' scan and exact steps, on points of any number of dimensions: every sum is
// the exact sum of its terms, rounded once, so it does not depend on the order the points were
// added or removed in.

#include "clustering/exactsum.h"
#include "clustering/rows.h"
#include "clustering/unsetvector.h"

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// A CA table of any size: rows x k entries of d coordinates and a radius; entry (r, j) starts at
// base + r * rowStride + j * (d + 1). The window's caTable (CaEntry: x, y, radius) is one with d 2.
struct CaView {
    const double *base = nullptr;
    int rows = 0;
    int k = 0;
    int d = 0;
    qsizetype rowStride = 0;
    const double *entry(int r, int j) const { return base + r * rowStride + qsizetype(j) * (d + 1); }
    double radius(int r, int j) const { return entry(r, j)[d]; }
};

// Per CA row and cluster: the exact sums of the coordinates and the count of the points that are
// not in doubt there and have that cluster's centre nearest.
struct ExactRowSums {
    int rows = 0;
    int k = 0;
    int d = 0;
    std::vector<ExactSum> sums;  // [(r * k + c) * d + coordinate]
    std::vector<qint64> counts; // [r * k + c]
    void reset(int rows, int k, int d);
    ExactSum *sumsOf(int r, int c) { return sums.data() + (qsizetype(r) * k + c) * d; }
    const ExactSum *sumsOf(int r, int c) const { return sums.data() + (qsizetype(r) * k + c) * d; }
    qint64 &countOf(int r, int c) { return counts[size_t(qsizetype(r) * k + c)]; }
    qint64 countOf(int r, int c) const { return counts[size_t(qsizetype(r) * k + c)]; }
};

// The points in doubt in some CA row, in scan order, with their rows as bits.
struct BoundaryRowList {
    int d = 0;
    int words = 1;                // 64-bit words of row bits per point
    UnsetVector<double> points;   // row-major, d per point
    UnsetVector<quint64> rowBits; // words per point
    void reset(int d, int rows);
    qint64 size() const { return d == 0 ? 0 : qint64(points.size()) / d; }
    const double *point(qint64 b) const { return points.data() + b * d; }
    bool inRow(qint64 b, int r) const { return (rowBits[size_t(b * words + r / 64)] >> (r % 64)) & 1u; }
};

// One scan of all points against every CA row: a point counts in the exact sums of its nearest
// centre of a row or, where the radii leave its side of the border in doubt, is a boundary point of
// that row (stored once however many rows). A point found in doubt is held in doubt from that row
// to the last: the exact steps place it there, for less than its verdicts would cost. colour (OUT,
// may be null): per point, 0 (red) when in doubt in the last row, kBlackMark otherwise. Returns the
// points read: fewer than n when the list overflowed its capacity (0: no limit); the scan stops at
// that point, which still counts in the rows before its first row in doubt. exactScan computes a
// point again only where the moves and radius changes since its last verdict could overturn it;
// plainExactScan computes every point against every row; both give the same results to the bit.
qint64 exactScan(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list,
                 int *colour, qint64 capacity);
qint64 plainExactScan(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list,
                      int *colour, qint64 capacity);
// As exactScan with no limit on the list, which it leaves in the parts its threads filled: joined in
// order, they are exactScan's list. The exact steps read the parts as they are.
qint64 exactScanInParts(const RowSource &points, const CaView &ca, ExactRowSums &sums,
                        std::vector<BoundaryRowList> &parts, int *colour = nullptr);

// The exact steps' sums, carried from step to step: the row's sums plus each boundary point of the
// row at its nearest current centre. Only what changes from one step to the next is moved, and
// only the row's own boundary points are visited: those that enter or leave it where the rows
// change, and those whose bounds cannot keep their centre.
class ExactStepSums
{
public:
    ExactStepSums(const ExactRowSums &rowSums, const BoundaryRowList &list);
    // Over a list in parts, joined in order.
    ExactStepSums(const ExactRowSums &rowSums, const std::vector<BoundaryRowList> &parts);
    // One step on CA row `row` from centres (k x d): next (OUT, k x d) is each cluster's exact
    // sum rounded once over its count; a centre without points keeps its position.
    void step(int row, const double *centres, double *next);
    qint64 size() const { return count; } // boundary points

private:
    // Takes the lists' points, joined in order, and their rows.
    void place(const std::vector<const BoundaryRowList *> &lists);
    // Moves boundary point b from its cluster to cluster `to` (below 0: out of the sums) in into and
    // countsInto (k x d and k).
    void moveTo(qint64 b, int to, ExactSum *into, qint64 *countsInto);
    // Among b in [first, end) (first a multiple of 64): the points of row `from` (below 0: none)
    // not in the step's row leave the sums, and the row's points go to their nearest centres,
    // moving them in into and countsInto (k x d and k).
    void settle(qint64 first, qint64 end, int from, const double *centres, bool fresh, ExactSum *into,
                qint64 *countsInto);
    // Keeps b's bounds from its distances to its centre (best) and to the nearest other (second).
    void keepBounds(qint64 b, double best, double second);

    const double *point(qint64 b) const { return points.data() + b * rowSums.d; }
    // Row r's boundary points: bit b % 64 of word b / 64.
    const quint64 *pointsOf(int r) const { return rowMap.data() + size_t(qint64(r) * pointWords); }

    const ExactRowSums &rowSums;
    qint64 count = 0; // boundary points
    // The boundary points in the order of their first row in doubt: a point's number b below is
    // its place in this order. Per row, the bits of its points (pointsOf), pointWords words a row.
    UnsetVector<double> points;
    UnsetVector<quint64> rowMap;
    qint64 pointWords = 0;
    int row = -1;
    std::vector<ExactSum> sums;  // [c * d + coordinate]
    std::vector<qint64> counts; // [c]
    // Per thread of the team, what its share of a step moved (as sums and counts), merged into
    // them at the step's end; empty with one thread.
    std::vector<ExactSum> threadSums;
    std::vector<qint64> threadCounts;
    UnsetVector<int> cluster;   // per boundary point: its cluster in the sums, -1 outside the row
    // Per boundary point, bounds kept so that a step loosens them without writing them: its distance
    // to that centre is at most upper + moved[its centre], to any other at least lower - travel.
    UnsetVector<double> upper;
    UnsetVector<double> lower;
    UnsetVector<qint64> open; // the row's points the bounds leave open in a step (m entries, and 8 of room)
    std::vector<double> previous; // the centres of the step before (k x d)
    std::vector<double> move;     // how far each centre moved since then
    std::vector<double> moved;    // how far each centre moved in all the steps
    std::vector<double> apart;    // half each centre's distance to the nearest other one
    double travel = 0.0;          // the largest moves added up (and what the bounds lose to rounding)
};
