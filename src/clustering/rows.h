#pragma once

// Runs on points of any number of dimensions, with tables sized by the run: what the command-line
// tool and the Python module drive. The window keeps its 2-D tables (clustertables.h) and runs.
// The rules are the same in every dimension: the Euclidean distance is the root of the sum of the
// squared differences, added in coordinate order; the nearest-centre search starts at +infinity,
// a centre wins only when strictly closer, ties go to the lower index and a NaN never wins.

#include "clustering/fekm.h"
#include "clustering/kmeans.h"
#include "clustering/runhooks.h"

#include <QtGlobal>

#include <functional>
#include <vector>

constexpr int kMaxDims = 1024;
constexpr int kMaxRunClusters = 256;

// Row-major points of d coordinates each, read in order in consecutive blocks.
class RowSource
{
public:
    // visit(block, first, count) gets rows first .. first + count - 1 (count * dims() doubles);
    // false stops the reading.
    using Visit = std::function<bool(const double *block, qint64 first, qint64 count)>;

    virtual ~RowSource() = default;
    virtual qint64 size() const = 0;
    virtual int dims() const = 0;
    // False when visit stopped it or the rows could not be read (the source then knows why).
    virtual bool forEachBlock(const Visit &visit) const = 0;
};

// Rows in one contiguous array: a single block.
class RowArray final : public RowSource
{
public:
    RowArray(const double *values, qint64 n, int d)
        : values(values)
        , n(n)
        , d(d)
    {}
    qint64 size() const override { return n; }
    int dims() const override { return d; }
    bool forEachBlock(const Visit &visit) const override { return n == 0 || visit(values, 0, n); }

private:
    const double *values;
    qint64 n;
    int d;
};

// How a run reaches its caller: the simulated disk and the points of progress. Called on the
// thread that runs it.
class RowHooks
{
public:
    virtual ~RowHooks() = default;
    // The read of count points of the full data (sample: of FEKM's sample).
    virtual void readPoints(qint64 /*count*/, bool /*sample*/) {}
    // As RunHooks::progress: false ends the run there, on the centres reached.
    virtual bool progress(const RunPosition & /*at*/) { return true; }
};

struct RowKMeansParams {
    int k = 5;
    int maxPasses = kMaxPasses;
    double f = 2.0; // the factor of the radii the passes record
    CaRadius radius = CaRadius::SqrtMeanDistance;
    bool keepPassCentres = true; // fill RowKMeansResult::passCentres
    bool keepCaRows = false;     // fill RowKMeansResult::caRows
    // Each centre is its cluster's exact coordinate sums rounded once, over the count (and the
    // radii's sums are exact too): the same bits in any order or grouping of the points, as the
    // unit-free rules' exact steps compute them. Otherwise every sum adds in point order.
    bool exactSums = false;
};

struct RowKMeansResult {
    int passes = 0;
    bool settled = false; // the last pass moved no centre; otherwise the pass budget or a stop ended it
    bool stopped = false;
    qint64 reads = 0;
    std::vector<double> centres;     // k x d: final, or reached when stopped
    std::vector<double> passCentres; // passes x k x d: the centres after each pass
    // passes x k x (d + 1): the centres each pass started from, each followed by its radius from
    // that pass (0 for a centre without members), as FEKM's CA table holds them.
    std::vector<double> caRows;
};

// K-means from initial (k x d) until no centre moves or maxPasses passes are done; labels (OUT,
// n entries, may be null): each point's cluster in the last whole pass.
RowKMeansResult runKMeansRows(const RowSource &points, const double *initial, const RowKMeansParams &params,
                              RowHooks &hooks, int *labels = nullptr);

struct RowFekmParams {
    int k = 5;
    int maxPasses = kMaxPasses; // of the sample runs (so the CA rows); unit-free: exact steps in all
    FekmRules rules = FekmRules::UnitFree;
    double f = defaultRadiusFactor(FekmRules::UnitFree);
    qint64 capacity = 0; // points the boundary list holds; 0: no limit
    int stride = 10;     // the sample is every stride-th point
};

struct RowFekmResult {
    FekmEnd end = FekmEnd::Empty;
    int cycles = 0; // full scans started
    int steps = 0;  // exact steps over all cycles
    qint64 reads = 0;
    qint64 sampleReads = 0;
    qint64 boundaryPoints = 0;    // the last scan's boundary list
    qint64 boundaryPointsMax = 0; // the longest list of any scan
    std::vector<double> centres;  // k x d: final, or reached when stopped
};

// FEKM from initial (k x d) under params.rules.
RowFekmResult runFekmRows(const RowSource &points, const double *initial, const RowFekmParams &params,
                          RowHooks &hooks);

// Each point's nearest centre by the one rule (OUT labels, n entries) and its distance (OUT,
// may be null).
void nearestRows(const double *points, qint64 n, int d, const double *centres, int k, int *labels,
                 double *distances);
