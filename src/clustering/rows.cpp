#include "clustering/rows.h"

#include "clustering/exactmeans.h"
#include "clustering/nearest.h"
#include "clustering/rowkernels.h"
#include "clustering/rowscan.h"

#include <algorithm>

namespace {

constexpr qint64 kChunk = 2048; // points whose nearest centres are found together
constexpr int kMaxCycles = 50;
constexpr int kMaxExactSteps = 50; // per cycle under the original rules
constexpr double kSettled = 0.1;   // a total centre move of at most this settles (original rules)

bool planeKernels(int d, int k)
{
    return d == 2 && k <= kMaxClusters;
}

const Point *asPoints(const double *rows)
{
    return reinterpret_cast<const Point *>(rows);
}

// The sums of one pass, per cluster: each added in point order, or exact (the same bits in any
// order).
struct PassSums {
    PassSums(int k, int d, bool exact)
        : k(k)
        , d(d)
        , exact(exact)
        , plane(!exact && planeKernels(d, k))
        , coordinates(plane || exact ? 0 : size_t(k) * d)
        , counts(plane || exact ? 0 : size_t(k))
        , distances(exact ? 0 : size_t(k))
        , squares(exact ? 0 : size_t(k))
        , exactDistances(exact ? size_t(k) : 0)
        , exactSquares(exact ? size_t(k) : 0)
    {
        if (exact)
            exactSums.reset(k, d);
    }
    void clear()
    {
        std::fill(std::begin(planeSums), std::end(planeSums), CaStat{});
        std::fill(coordinates.begin(), coordinates.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0.0);
        std::fill(distances.begin(), distances.end(), 0.0);
        std::fill(squares.begin(), squares.end(), 0.0);
        if (exact) {
            exactSums.reset(k, d);
            for (ExactSum &sum : exactDistances)
                sum.clear();
            for (ExactSum &sum : exactSquares)
                sum.clear();
        }
    }
    // withDistances: the radii are wanted; withSquares: as the standard error.
    void add(const double *rows, qint64 m, const int *index, const double *dist, bool withDistances,
             bool withSquares)
    {
        if (exact) {
            exactSums.add(rows, m, index);
            for (qint64 i = 0; withDistances && i < m; ++i)
                exactDistances[size_t(index[i])].add(dist[i]);
            for (qint64 i = 0; withSquares && i < m; ++i)
                exactSquares[size_t(index[i])].add(dist[i] * dist[i]);
            return;
        }
        if (plane) {
            addToClusterSums(asPoints(rows), m, index, dist, k, planeSums, distances.data());
        } else {
            addRowsToSums(rows, m, d, index, dist, coordinates.data(), counts.data(),
                          withDistances ? distances.data() : nullptr);
        }
        if (withSquares) {
            for (qint64 i = 0; i < m; ++i)
                squares[size_t(index[i])] += dist[i] * dist[i];
        }
    }
    double count(int c) const
    {
        if (exact)
            return double(exactSums.counts[size_t(c)]);
        return plane ? planeSums[c].count : counts[size_t(c)];
    }
    double distanceSum(int c) const { return exact ? exactDistances[size_t(c)].value() : distances[size_t(c)]; }
    double squareSum(int c) const { return exact ? exactSquares[size_t(c)].value() : squares[size_t(c)]; }
    // The mean of cluster c into centre (d entries); only for a cluster with members.
    void mean(int c, double *centre) const
    {
        if (exact) {
            exactSums.mean(c, centre);
            return;
        }
        if (plane) {
            centre[0] = planeSums[c].sumX / planeSums[c].count;
            centre[1] = planeSums[c].sumY / planeSums[c].count;
            return;
        }
        const double *sum = coordinates.data() + qsizetype(c) * d;
        for (int j = 0; j < d; ++j)
            centre[j] = sum[j] / counts[size_t(c)];
    }

    int k;
    int d;
    bool exact;
    bool plane;
    CaStat planeSums[kMaxClusters] = {};
    std::vector<double> coordinates; // k x d
    std::vector<double> counts;
    std::vector<double> distances; // the sum of the member distances
    std::vector<double> squares;   // the sum of their squares (standard error only)
    ExactClusterSums exactSums;
    std::vector<ExactSum> exactDistances;
    std::vector<ExactSum> exactSquares;
};

double totalMove(const double *before, const double *after, int k, int d)
{
    double total = 0.0;
    for (int j = 0; j < k; ++j)
        total += rowDistance(before + qsizetype(j) * d, after + qsizetype(j) * d, d);
    return total;
}

} // namespace

RowKMeansResult runKMeansRows(const RowSource &points, const double *initial, const RowKMeansParams &params,
                              RowHooks &hooks, int *labels)
{
    const int k = params.k;
    const int d = points.dims();
    Q_ASSERT(k >= 1 && k <= kMaxRunClusters && d >= 1 && d <= kMaxDims);
    const qint64 n = points.size();
    const qsizetype kd = qsizetype(k) * d;
    RowKMeansResult result;
    result.centres.assign(initial, initial + kd);
    if (n == 0)
        return result;

    std::vector<double> &centres = result.centres;
    std::vector<double> previous(size_t(kd), 0.0);
    std::vector<int> chunkIndex(size_t(std::min(n, kChunk)));
    std::vector<double> chunkDistance(chunkIndex.size());
    PassSums sums(k, d, params.exactSums);
    const bool standardError = params.radius == CaRadius::StandardError;

    // A stop within a pass drops that pass: the labels of the points it assigned are put back to
    // those of the last whole pass, found again from that pass's starting centres.
    std::vector<double> lastStart(labels ? size_t(kd) : 0);
    const auto dropPass = [&](int pass, qint64 assigned) {
        if (!labels || assigned == 0 || pass == 0)
            return;
        points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
            for (qint64 start = 0; start < count && first + start < assigned; start += kChunk) {
                const qint64 m = std::min({kChunk, count - start, assigned - first - start});
                assignNearestRows(block + start * d, m, d, lastStart.data(), k, labels + first + start,
                                  chunkDistance.data());
            }
            return first + count < assigned;
        });
    };

    int pass = 0;
    for (int budget = params.maxPasses; budget > 0; --budget) {
        if (!hooks.progress({pass, 0})) {
            result.stopped = true;
            break;
        }
        std::copy(centres.begin(), centres.end(), previous.begin());
        sums.clear();
        hooks.readPoints(n, false);
        result.reads += n;
        if (!hooks.progress({pass, 0})) {
            result.stopped = true; // the read was cut short; nothing of this pass is kept
            break;
        }
        qint64 assigned = 0;
        points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
            for (qint64 start = 0; start < count; start += kChunk) {
                const qint64 m = std::min(kChunk, count - start);
                const double *p = block + start * d;
                // Rows of more than two coordinates are summed while the kernel's reads of them
                // are still in the cache.
                const qint64 piece = sums.plane ? m : std::max<qint64>(64, 32768 / (8 * d));
                for (qint64 at = 0; at < m; at += piece) {
                    const qint64 size = std::min(piece, m - at);
                    assignNearestRows(p + at * d, size, d, previous.data(), k, chunkIndex.data() + at,
                                      chunkDistance.data() + at);
                    sums.add(p + at * d, size, chunkIndex.data() + at, chunkDistance.data() + at,
                             params.keepCaRows && !standardError, params.keepCaRows && standardError);
                }
                if (labels)
                    std::copy(chunkIndex.begin(), chunkIndex.begin() + m, labels + first + start);
                assigned = first + start + m;
                if (assigned < n && !hooks.progress({pass, assigned})) {
                    result.stopped = true;
                    return false;
                }
            }
            return true;
        });
        if (result.stopped) {
            dropPass(pass, assigned);
            break;
        }

        // A cluster that received no point keeps its centre, with radius 0.
        const size_t rowAt = result.caRows.size();
        if (params.keepCaRows)
            result.caRows.resize(rowAt + size_t(k) * (d + 1), 0.0);
        for (int j = 0; j < k; ++j) {
            double *centre = centres.data() + qsizetype(j) * d;
            double radius = 0.0;
            const double count = sums.count(j);
            if (count > 0.0) {
                // sqrt(sum of squares) / count is RMS / sqrt(count), and exact under any power of two.
                radius = standardError ? params.f * std::sqrt(sums.squareSum(j)) / count
                                       : params.f * std::sqrt(sums.distanceSum(j) / count);
                sums.mean(j, centre);
            }
            if (params.keepCaRows) {
                double *entry = result.caRows.data() + rowAt + size_t(j) * (d + 1);
                std::copy(previous.begin() + qsizetype(j) * d, previous.begin() + qsizetype(j + 1) * d,
                          entry);
                entry[d] = radius;
            }
        }
        if (params.keepPassCentres)
            result.passCentres.insert(result.passCentres.end(), centres.begin(), centres.end());
        if (labels)
            lastStart = previous;
        ++pass;
        if (!(totalMove(previous.data(), centres.data(), k, d) > 0.0)) {
            result.settled = true;
            break;
        }
    }
    result.passes = pass;
    if (result.stopped && pass == 0 && labels)
        std::fill(labels, labels + n, -1);
    return result;
}

void nearestRows(const double *points, qint64 n, int d, const double *centres, int k, int *labels,
                 double *distances)
{
    std::vector<double> scratch(distances ? 0 : size_t(std::min(n, kChunk)));
    for (qint64 start = 0; start < n; start += kChunk) {
        const qint64 m = std::min(kChunk, n - start);
        assignNearestRows(points + start * d, m, d, centres, k, labels + start,
                          distances ? distances + start : scratch.data());
    }
}

namespace {

// The sample run's view of the run: its reads are the sample's, its progress the cycle's.
class SampleHooks : public RowHooks
{
public:
    SampleHooks(RowHooks &outer, const RowFekmResult &run)
        : outer(outer)
        , run(run)
    {}
    void readPoints(qint64 count, bool) override
    {
        reads += count;
        outer.readPoints(count, true);
    }
    bool progress(const RunPosition &at) override
    {
        return outer.progress({at.pass, at.passPoints, run.cycles, run.steps});
    }

    qint64 reads = 0;

private:
    RowHooks &outer;
    const RowFekmResult &run;
};

enum class CycleEnd { Settled, StepBudget, Restart, Stopped };

// Exact steps following the CA rows; stepsLeft is reset per cycle under the original rules and
// shared by all cycles under the unit-free ones, which settle only when no centre moves.
CycleEnd exactSteps(const RowCaTable &ca, RowScanSteps &scan, RowHooks &hooks, std::vector<double> &centres,
                    std::vector<double> &means, RowFekmResult &result, int &stepsLeft, bool unitFree)
{
    const int rows = ca.rows;
    const int k = ca.k;
    const int d = ca.d;
    if (rows == 0)
        return CycleEnd::Settled; // no row to step on: finish with the centres as they are
    std::vector<double> previous(centres.size());
    int row = -1;
    while (stepsLeft > 0) {
        if (!hooks.progress({0, 0, result.cycles, result.steps}))
            return CycleEnd::Stopped;
        ++result.steps;
        --stepsLeft;
        if (row < rows - 1)
            ++row;
        previous.swap(centres);
        scan.step(row, previous.data(), centres.data());
        const double change = totalMove(previous.data(), centres.data(), k, d);
        if (!(change > (unitFree ? 0.0 : kSettled)))
            return CycleEnd::Settled;
        // Unit-free: the last step of the budget ends the run where K-means' last pass ends it.
        if (unitFree && stepsLeft == 0)
            return CycleEnd::StepBudget;
        // Checked against the next row's centres, or the last row's once the rows run out; a NaN
        // distance counts as leaving the radius.
        const int check = row < rows - 1 ? row + 1 : row;
        for (int c = 0; c < k; ++c) {
            if (rowDistance(centres.data() + qsizetype(c) * d, ca.centre(check, c), d) <= ca.radius(check, c))
                continue;
            means = centres;
            return CycleEnd::Restart;
        }
    }
    return CycleEnd::StepBudget;
}

} // namespace

RowFekmResult runFekmRows(const RowSource &points, const double *initial, const RowFekmParams &params,
                          RowHooks &hooks)
{
    const int d = points.dims();
    Q_ASSERT(params.stride >= 1);
    const qint64 n = points.size();

    // Every stride-th point, from the first.
    const qint64 stride = params.stride;
    const qint64 sampleSize = n / stride;
    std::vector<double> sample;
    sample.reserve(size_t(sampleSize * d));
    points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
        for (qint64 i = (first + stride - 1) / stride * stride - first; i < count; i += stride) {
            if (qint64(sample.size()) == sampleSize * d)
                return false;
            sample.insert(sample.end(), block + i * d, block + (i + 1) * d);
        }
        return true;
    });
    const std::unique_ptr<RowScanSteps> scan = params.rules == FekmRules::UnitFree
                                                   ? exactScanSteps(points, params.k)
                                                   : pointOrderScanSteps(points, params.k);
    return runFekmOnSample(RowArray(sample.data(), sampleSize, d), n, initial, params, *scan, hooks);
}

RowFekmResult runFekmOnSample(const RowSource &sampleRows, qint64 n, const double *initial,
                              const RowFekmParams &params, RowScanSteps &scan, RowHooks &hooks)
{
    const int k = params.k;
    const int d = sampleRows.dims();
    Q_ASSERT(k >= 1 && k <= kMaxRunClusters && d >= 1 && d <= kMaxDims);
    RowFekmResult result;
    result.centres.assign(initial, initial + qsizetype(k) * d);
    if (n == 0)
        return result;
    const bool unitFree = params.rules == FekmRules::UnitFree;
    SampleHooks sampleHooks(hooks, result);

    RowKMeansParams sampleParams;
    sampleParams.k = k;
    sampleParams.maxPasses = params.maxPasses;
    sampleParams.f = params.f;
    sampleParams.radius = unitFree ? CaRadius::StandardError : CaRadius::SqrtMeanDistance;
    sampleParams.keepPassCentres = false;
    sampleParams.keepCaRows = true;

    std::vector<double> means = result.centres;
    RowCaTable ca;
    ca.k = k;
    ca.d = d;
    int stepsLeft = unitFree ? params.maxPasses : kMaxExactSteps;
    for (int cyclesLeft = kMaxCycles;;) {
        ++result.cycles;
        result.centres = means; // the centres reached so far

        RowKMeansResult run = runKMeansRows(sampleRows, means.data(), sampleParams, sampleHooks);
        if (!hooks.progress({0, 0, result.cycles, result.steps, true})) {
            result.end = FekmEnd::Stopped; // the sample run was stopped, or the scan is not wanted
            break;
        }
        ca.rows = run.passes;
        ca.values.swap(run.caRows);

        const qint64 read = scan.scan(ca, params.capacity);
        hooks.readPoints(read, false);
        result.reads += read;
        result.boundaryPoints = scan.boundaryCount();
        result.boundaryPointsMax = std::max(result.boundaryPointsMax, result.boundaryPoints);
        if (!hooks.progress({0, read, result.cycles, result.steps, true})) {
            result.end = FekmEnd::Stopped; // within the scan's read
            break;
        }
        if (read < n) {
            result.end = FekmEnd::BoundaryListFull;
            break;
        }

        result.centres = means;
        if (!unitFree)
            stepsLeft = kMaxExactSteps;
        const CycleEnd end = exactSteps(ca, scan, hooks, result.centres, means, result, stepsLeft, unitFree);
        if (end == CycleEnd::Stopped) {
            result.end = FekmEnd::Stopped;
            break;
        }
        if (end != CycleEnd::Restart) {
            result.end = end == CycleEnd::Settled ? FekmEnd::Settled : FekmEnd::StepBudget;
            break;
        }
        if (--cyclesLeft == 0) {
            result.end = FekmEnd::CycleBudget;
            break;
        }
    }
    result.sampleReads = sampleHooks.reads;
    return result;
}
