#pragma once

// What FEKM on rows needs of one rule set: its scan of all points against the CA rows and its
// exact steps from what the scan kept. A caller that keeps the points elsewhere (in blocks on other
// machines, say) gives FEKM a scan of its own.

#include "clustering/rows.h"

#include <memory>
#include <vector>

// A CA table sized by the run: rows x k entries of d coordinates followed by a radius.
struct RowCaTable {
    int rows = 0;
    int k = 0;
    int d = 0;
    std::vector<double> values;
    const double *centre(int r, int j) const { return values.data() + (qsizetype(r) * k + j) * (d + 1); }
    double radius(int r, int j) const { return centre(r, j)[d]; }
};

class RowScanSteps
{
public:
    virtual ~RowScanSteps() = default;
    // One scan of all points against every row of ca. Returns the points read: fewer than n when
    // the boundary list overflowed its capacity (0: no limit).
    virtual qint64 scan(const RowCaTable &ca, qint64 capacity) = 0;
    virtual qint64 boundaryCount() const = 0;
    // One exact step on CA row `row` of the last scan from centres (k x d) into next (k x d); a
    // centre without points keeps its position.
    virtual void step(int row, const double *centres, double *next) = 0;
};

// Scans of `points`, which must outlive the scan object.
// The original rules: each row's sums and each step's sums add their points in point order.
std::unique_ptr<RowScanSteps> pointOrderScanSteps(const RowSource &points, int k);
// The unit-free rules: exact sums, so the order does not matter.
std::unique_ptr<RowScanSteps> exactScanSteps(const RowSource &points, int k);

// FEKM from initial (k x d) over n points of which `sample` holds every params.stride-th (from the
// first), each full scan made by `scan`: runFekmRows once it has taken its sample.
RowFekmResult runFekmOnSample(const RowSource &sample, qint64 n, const double *initial,
                              const RowFekmParams &params, RowScanSteps &scan, RowHooks &hooks);
// FEKM over points as runFekmRows runs it, each full scan made by `scan`: its sample (every
// params.stride-th point, from the first) taken on the threads, then runFekmOnSample.
RowFekmResult runFekmWithScan(const RowSource &points, const double *initial, const RowFekmParams &params,
                              RowScanSteps &scan, RowHooks &hooks);
