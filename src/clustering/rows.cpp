#include "clustering/rows.h"

#include "clustering/boundedpass.h"
#include "clustering/exactmeans.h"
#include "clustering/fekmcycles.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/rowkernels.h"
#include "clustering/rowscan.h"
#include "clustering/slaborder.h"
#include "clustering/unsetvector.h"

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kChunk = 2048; // points whose nearest centres are found together
// Points a pass hands out to its threads at once: the threads meet after each slab, so a slab is
// large (few meetings to wait for on a busy machine). Its points of progress follow it.
constexpr qint64 kSlab = 512 * kChunk;

bool planeKernels(int d, int k)
{
    return d == 2 && k <= kMaxClusters;
}

const Point *asPoints(const double *rows)
{
    return reinterpret_cast<const Point *>(rows);
}

// Adds cluster c's points of the slab's m rows to its sums s (d coordinate sums, the count, the
// distance sum and the sum of squared distances), in point order.
template <int D>
void addCluster(const double *rows, int dims, const double *dist, const SlabOrder &order, qint64 m, int c,
                double *s, bool distances, bool squares)
{
    const int d = D > 0 ? D : dims;
    double x = s[0], y = D == 2 ? s[1] : 0.0, count = s[d], distance = s[d + 1], square = s[d + 2];
    order.forEachOf(c, m, [&](qint64 i) {
        if constexpr (D == 2) {
            x += rows[2 * i];
            y += rows[2 * i + 1];
        } else {
            for (int j = 0; j < d; ++j)
                s[j] += rows[i * d + j];
        }
        count += 1.0;
        if (distances)
            distance += dist[i];
        if (squares)
            square += dist[i] * dist[i];
    });
    if constexpr (D == 2) {
        s[0] = x;
        s[1] = y;
    }
    s[d] = count;
    s[d + 1] = distance;
    s[d + 2] = square;
}

// The sums of one pass, per cluster: each added in point order, or exact (the same bits in any
// order, and the standard error's from the exact sums of squared distances from the run's start).
struct PassSums {
    // spread: the exact standard error is wanted (from initial, the run's starting centres).
    PassSums(int k, int d, bool exact, const double *initial, bool spread)
        : k(k)
        , d(d)
        , exact(exact)
        , plane(!exact && planeKernels(d, k))
        , coordinates(plane || exact ? 0 : size_t(k) * d)
        , counts(plane || exact ? 0 : size_t(k))
        , distances(exact ? 0 : size_t(k))
        , squares(exact ? 0 : size_t(k))
        , exactDistances(exact && !spread ? size_t(k) : 0)
    {
        if (exact)
            exactSums.reset(k, d, initial, spread);
    }
    void clear()
    {
        std::fill(std::begin(planeSums), std::end(planeSums), CaStat{});
        std::fill(coordinates.begin(), coordinates.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0.0);
        std::fill(distances.begin(), distances.end(), 0.0);
        std::fill(squares.begin(), squares.end(), 0.0);
        if (exact) {
            exactSums.clear();
            for (ExactSum &sum : exactDistances)
                sum.clear();
        }
    }
    // withDistances: the radii are wanted; withSquares: as the standard error (point-order sums).
    void add(const double *rows, qint64 m, const int *index, const double *dist, bool withDistances,
             bool withSquares)
    {
        if (exact) {
            exactSums.add(rows, m, index);
            for (qint64 i = 0; withDistances && !exactDistances.empty() && i < m; ++i)
                exactDistances[size_t(index[i])].add(dist[i]);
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
    // As add (in point order only), on the threads: each takes a cluster at a time and adds its
    // points in point order, found through order, so every sum has add's bits. A thread sums its
    // cluster apart from the others' (neighbouring clusters' sums share cache lines) and puts the
    // sums back after.
    void addByCluster(const double *rows, qint64 m, const double *dist, const SlabOrder &order,
                      bool withDistances, bool withSquares)
    {
        Q_ASSERT(!exact);
        const int stride = d + 3;
        // The plane's kernels add the distances always, the others only where wanted.
        const bool withDist = plane || withDistances;
        forEachPiece(k, 1, [&](int, qint64 begin, qint64) {
            const int c = int(begin);
            std::vector<double> own(static_cast<size_t>(stride));
            double *s = own.data();
            if (plane) {
                s[0] = planeSums[c].sumX;
                s[1] = planeSums[c].sumY;
            } else {
                std::copy_n(coordinates.begin() + qsizetype(c) * d, d, s);
            }
            s[d] = plane ? planeSums[c].count : counts[size_t(c)];
            s[d + 1] = distances[size_t(c)];
            s[d + 2] = squares[size_t(c)];
            if (d == 2)
                addCluster<2>(rows, d, dist, order, m, c, s, withDist, withSquares);
            else
                addCluster<0>(rows, d, dist, order, m, c, s, withDist, withSquares);
            if (plane) {
                planeSums[c] = {s[0], s[1], s[2]};
            } else {
                std::copy_n(s, d, coordinates.begin() + qsizetype(c) * d);
                counts[size_t(c)] = s[d];
            }
            distances[size_t(c)] = s[d + 1];
            squares[size_t(c)] = s[d + 2];
        });
    }
    // Takes over the exact sums of a part of the pass (another thread's), which is left empty.
    void take(PassSums &part)
    {
        Q_ASSERT(exact && part.exact);
        exactSums.take(part.exactSums);
        for (size_t c = 0; c < exactDistances.size(); ++c) {
            exactDistances[c].add(part.exactDistances[c]);
            part.exactDistances[c].clear();
        }
    }
    double count(int c) const
    {
        if (exact)
            return double(exactSums.count(c));
        return plane ? planeSums[c].count : counts[size_t(c)];
    }
    double distanceSum(int c) const { return exact ? exactDistances[size_t(c)].value() : distances[size_t(c)]; }
    // The sum of the squared distances of cluster c's members from `from`, the centre they were
    // assigned to.
    double squareSum(int c, const double *from) const
    {
        return exact ? exactSums.squaredDistanceSum(c, from) : squares[size_t(c)];
    }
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
    ExactPassSums exactSums;
    std::vector<ExactSum> exactDistances;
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
    // Written on the threads by each slab before it is read.
    UnsetVector<int> chunkIndex(size_t(std::min(n, kSlab)));
    UnsetVector<double> chunkDistance(chunkIndex.size());
    const bool standardError = params.radius == CaRadius::StandardError;
    const bool spread = params.keepCaRows && standardError;
    const bool withDistances = params.keepCaRows && !standardError;
    PassSums sums(k, d, params.exactSums, initial, spread);
    // Exact sums need no pass to add every point: bounds find the points that change cluster,
    // unless the radii want every distance.
    const int threads = threadCount();
    std::unique_ptr<BoundedPasses> bounds;
    if (params.exactSums && params.bounded && !withDistances)
        bounds = std::make_unique<BoundedPasses>(n, k, d, threads);
    // Each thread keeps its part of a pass's exact sums (or, with bounds, the moves of its
    // points) apart, taken over after the pass. Sums in point order are added after the slab, a
    // cluster a thread, each in point order, unless one thread does it all.
    std::vector<PassSums> partSums;
    std::vector<ExactPassSums> partMoves;
    // Sums in point order on more than one thread: where each slab's clusters lie.
    const std::unique_ptr<SlabOrder> order =
        !params.exactSums && threads > 1 ? std::make_unique<SlabOrder>(k, std::min(n, kSlab), kChunk, threads)
                                         : nullptr;
    for (int thread = 0; params.exactSums && threads > 1 && thread < threads; ++thread) {
        if (bounds) {
            partMoves.emplace_back();
            partMoves.back().reset(k, d, initial, spread);
        } else {
            partSums.emplace_back(k, d, true, initial, spread);
        }
    }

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
        if (bounds)
            bounds->startPass(previous.data());
        else
            sums.clear();
        hooks.readPoints(n, false);
        result.reads += n;
        if (!hooks.progress({pass, 0})) {
            result.stopped = true; // the read was cut short; nothing of this pass is kept
            break;
        }
        qint64 assigned = 0;
        points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
            for (qint64 start = 0; start < count; start += kSlab) {
                const qint64 m = std::min(kSlab, count - start);
                const double *p = block + start * d;
                const int threadsUsed = threadsFor(m, kChunk);
                int *index = chunkIndex.data();
                double *distance = chunkDistance.data();
                const auto assignPiece = [&](int thread, qint64 begin, qint64 end) {
                    if (bounds) {
                        ExactPassSums &moves = threadsUsed == 1 ? sums.exactSums : partMoves[size_t(thread)];
                        bounds->assign(p + begin * d, first + start + begin, end - begin, moves, index + begin,
                                       thread);
                        return;
                    }
                    PassSums *into = threadsUsed == 1       ? &sums
                                     : params.exactSums ? &partSums[size_t(thread)]
                                                        : nullptr;
                    // Rows of more than two coordinates are summed while the kernel's reads of them
                    // are still in the cache.
                    const qint64 piece = sums.plane || !into ? end - begin : std::max<qint64>(64, 32768 / (8 * d));
                    for (qint64 at = begin; at < end; at += piece) {
                        const qint64 size = std::min(piece, end - at);
                        assignNearestRows(p + at * d, size, d, previous.data(), k, index + at, distance + at);
                        if (into)
                            into->add(p + at * d, size, index + at, distance + at, withDistances, spread);
                    }
                    if (!into)
                        order->sortPiece(begin, end, index);
                };
                // Bounds kept from pass to pass stay on the core that has them: a sample run's
                // pass of 10^5 points on 8 cores took 53 us so, 64 with the pieces handed out as
                // threads came free. The threads' moves are then merged on the team, a cluster a
                // thread: merged by one thread after the pieces, those of 15 threads and 10
                // clusters took 19 us a pass of the sample run (10^5 points, 2-D); on the team
                // they take 1 us, and the pieces 10 us more.
                if (bounds)
                    forEachPieceKept(m, kChunk, assignPiece, [&](int thread, int team) {
                        if (threadsUsed > 1)
                            sums.exactSums.takeShare(partMoves, thread, team);
                    });
                else
                    forEachPiece(m, kChunk, assignPiece);
                if (threadsUsed > 1 && !params.exactSums) {
                    if (order->placing())
                        sums.addByCluster(p, m, distance, *order, withDistances, spread);
                    else
                        sums.add(p, m, index, distance, withDistances, spread);
                    order->slabDone(m);
                }
                if (labels)
                    std::copy(index, index + m, labels + first + start);
                assigned = first + start + m;
                // A point of progress after every chunk of the slab: the same points for any thread count.
                for (qint64 at = start; at < start + m; at += kChunk) {
                    const qint64 done = first + std::min(at + kChunk, start + m);
                    if (done < n && !hooks.progress({pass, done})) {
                        result.stopped = true;
                        return false;
                    }
                }
            }
            return true;
        });
        if (result.stopped) {
            dropPass(pass, assigned);
            break;
        }
        for (PassSums &part : partSums)
            sums.take(part);

        // A cluster that received no point keeps its centre, with radius 0.
        const size_t rowAt = result.caRows.size();
        if (params.keepCaRows)
            result.caRows.resize(rowAt + size_t(k) * (d + 1), 0.0);
        const auto settleCluster = [&](int j) {
            double *centre = centres.data() + qsizetype(j) * d;
            double radius = 0.0;
            const double count = sums.count(j);
            if (count > 0.0) {
                // sqrt(sum of squares) / count is RMS / sqrt(count), and exact under any power of two.
                const double *start = previous.data() + qsizetype(j) * d;
                if (params.keepCaRows)
                    radius = standardError ? params.f * std::sqrt(sums.squareSum(j, start)) / count
                                           : params.f * std::sqrt(sums.distanceSum(j) / count);
                sums.mean(j, centre);
            }
            if (params.keepCaRows) {
                double *entry = result.caRows.data() + rowAt + size_t(j) * (d + 1);
                std::copy(previous.begin() + qsizetype(j) * d, previous.begin() + qsizetype(j + 1) * d,
                          entry);
                entry[d] = radius;
            }
        };
        // Exact sums are read on the threads, a cluster each, where they are many: 50 clusters of
        // 32 coordinates took one thread 34 us a pass.
        if (params.exactSums && threads > 1 && kd >= 512) {
            forEachPiece(k, 1, [&](int, qint64 begin, qint64 end) {
                for (qint64 j = begin; j < end; ++j)
                    settleCluster(int(j));
            });
        } else {
            for (int j = 0; j < k; ++j)
                settleCluster(j);
        }
        if (params.keepPassCentres)
            result.passCentres.insert(result.passCentres.end(), centres.begin(), centres.end());
        if (labels)
            lastStart = previous;
        ++pass;
        if (centresSettled(previous.data(), centres.data(), k, d, params.tolerance)) {
            result.settled = true;
            break;
        }
    }
    result.passes = pass;
    if (result.stopped && pass == 0 && labels)
        std::fill(labels, labels + n, -1);
    return result;
}

bool centresSettled(const double *before, const double *after, int k, int d, double tolerance)
{
    if (!(totalMove(before, after, k, d) > 0.0))
        return true;
    if (!(tolerance > 0.0))
        return false;
    double squares = 0.0;
    for (int j = 0; j < k; ++j)
        squares += squaredRowDistance(before + qsizetype(j) * d, after + qsizetype(j) * d, d);
    return squares <= tolerance;
}

void nearestRows(const double *points, qint64 n, int d, const double *centres, int k, int *labels,
                 double *distances)
{
    std::vector<double> scratch(distances ? 0 : size_t(threadsFor(n, kChunk)) * size_t(std::min(n, kChunk)));
    forEachPiece(n, kChunk, [&](int thread, qint64 begin, qint64 end) {
        assignNearestRows(points + begin * d, end - begin, d, centres, k, labels + begin,
                          distances ? distances + begin : scratch.data() + thread * kChunk);
    });
}

namespace {

// The sample run's view of the run: its reads are the sample's, its progress the cycle's.
class SampleHooks : public RowHooks
{
public:
    explicit SampleHooks(RowHooks &outer)
        : outer(outer)
    {}
    void readPoints(qint64 count, bool) override
    {
        reads += count;
        outer.readPoints(count, true);
    }
    bool progress(const RunPosition &at) override
    {
        return outer.progress({at.pass, at.passPoints, run->cycles, run->steps});
    }

    qint64 reads = 0;
    const RowFekmResult *run = nullptr;

private:
    RowHooks &outer;
};

// K-means on the sample rows, each pass's CA row kept.
class RowSampleRun final : public FekmSampleRun
{
public:
    RowSampleRun(const RowSource &sampleRows, const RowFekmParams &params, RowHooks &hooks)
        : sampleRows(sampleRows)
        , hooks(hooks)
    {
        const bool unitFree = params.rules == FekmRules::UnitFree;
        sampleParams.k = params.k;
        sampleParams.maxPasses = params.maxPasses;
        sampleParams.f = params.f;
        sampleParams.radius = unitFree ? CaRadius::StandardError : CaRadius::SqrtMeanDistance;
        sampleParams.keepPassCentres = false;
        sampleParams.keepCaRows = true;
        sampleParams.exactSums = unitFree;
    }
    void run(const double *means, int passes, RowCaTable &ca, const RowFekmResult &at) override
    {
        hooks.run = &at;
        sampleParams.maxPasses = passes;
        RowKMeansResult run = runKMeansRows(sampleRows, means, sampleParams, hooks);
        ca.rows = run.passes;
        ca.values.swap(run.caRows);
    }
    qint64 reads() const override { return hooks.reads; }

private:
    const RowSource &sampleRows;
    RowKMeansParams sampleParams;
    SampleHooks hooks;
};

} // namespace

RowFekmResult runFekmWithScan(const RowSource &points, const double *initial, const RowFekmParams &params,
                              RowScanSteps &scan, RowHooks &hooks)
{
    const qint64 stride = params.stride;
    Q_ASSERT(stride >= 1);
    const int d = points.dims();
    const qint64 sampleSize = points.size() / stride;
    UnsetVector<double> sample(size_t(sampleSize * d));
    qint64 taken = 0;
    points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
        // The block's sample points, copied on the threads (a million of them took one thread 15 ms).
        const qint64 from = (first + stride - 1) / stride * stride - first;
        const qint64 m = from < count ? std::min((count - from + stride - 1) / stride, sampleSize - taken) : 0;
        double *to = sample.data() + taken * d;
        forEachPiece(m, qint64(1) << 14, [&](int, qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                std::copy_n(block + (from + i * stride) * d, d, to + i * d);
        });
        taken += m;
        return taken < sampleSize;
    });
    return runFekmOnSample(RowArray(sample.data(), sampleSize, d), points.size(), initial, params, scan, hooks);
}

RowFekmResult runFekmRows(const RowSource &points, const double *initial, const RowFekmParams &params,
                          RowHooks &hooks)
{
    const std::unique_ptr<RowScanSteps> scan = params.rules == FekmRules::UnitFree
                                                   ? exactScanSteps(points, params.k)
                                                   : pointOrderScanSteps(points, params.k);
    return runFekmWithScan(points, initial, params, *scan, hooks);
}

RowFekmResult runFekmOnSample(const RowSource &sampleRows, qint64 n, const double *initial,
                              const RowFekmParams &params, RowScanSteps &scan, RowHooks &hooks)
{
    const int d = sampleRows.dims();
    Q_ASSERT(params.k >= 1 && params.k <= kMaxRunClusters && d >= 1 && d <= kMaxDims);
    RowSampleRun sample(sampleRows, params, hooks);
    FekmCycleEvents nothingShown;
    return runFekmCycles(n, d, initial, params, sample, scan, hooks, nothingShown);
}
