#pragma once

// What FEKM on rows needs of one rule set: its scan of all points against the CA rows and its
// exact steps from what the scan kept. Inside the core only.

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
    virtual qint64 scan(const RowSource &points, const RowCaTable &ca, qint64 capacity) = 0;
    virtual qint64 boundaryCount() const = 0;
    // One exact step on CA row `row` of the last scan from centres (k x d) into next (k x d); a
    // centre without points keeps its position.
    virtual void step(int row, const double *centres, double *next) = 0;
};

// The original rules: each row's sums and each step's sums add their points in point order.
std::unique_ptr<RowScanSteps> pointOrderScanSteps(int k, int d);
// The unit-free rules: exact sums, so the order does not matter.
std::unique_ptr<RowScanSteps> exactScanSteps(int k, int d);
