/*
 * Runs K-means over a point source from the starting centres in tables.means and keeps, for each
 * completed pass, the centres it started from and their radii as one row of the CA table. A pass
 * assigns points to their nearest centre a slab at a time, adds them to per-cluster sums, and only
 * after the last point turns the sums into radii and new centres. The run ends when no centre
 * moves, the pass budget is spent or the hooks ask for a stop; a pass cut short leaves no row. The
 * closing log lines and colouring follow in each of these cases.
 */
#include "clustering/kmeans.h"

#include "clustering/exactmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/runhooks.h"
#include "clustering/slaborder.h"
#include "clustering/unsetvector.h"

#include <algorithm>
#include <memory>

// Returns the number of completed passes, which is also the number of CA rows written. cluster may
// be null; otherwise it needs room for points.size() entries. With no points it returns 0 before
// it touches centres, cluster or the tables.
int runKMeans(const PointSource &points, int k, ClusterTables &tables, RunHooks &hooks, const RunClock &clock,
              int *cluster, Point *centres, CaRadius radius, int maxPasses)
{
    Q_ASSERT(k >= 1 && k <= kMaxClusters);
    hooks.log(clock.startStamp());
    const qsizetype n = points.size();
    if (n == 0)
        return 0;
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Başlangıç Süre: %1 ms\n"), clock.elapsedMs()));

    Point previous[kMaxClusters];
    for (int i = 0; i < k; ++i) {
        centres[i] = tables.means[i];
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Initial Means: x: %1 y: %2"), centres[i].x,
                          centres[i].y) +
                  '\n');
    }

    // The nearest centres of a chunk of points, found together, then summed in point order. The
    // threads find them a slab at a time; exact sums are kept per thread and taken over after the
    // pass, sums in point order are added after the slab, a cluster a thread.
    constexpr qsizetype kChunk = 2048;
    // 512 x 2048 = 1,048,576 points, so the two buffers below stop growing at about 12 MiB (4 + 8
    // bytes a point) however many points there are.
    constexpr qsizetype kSlab = 512 * kChunk;
    // Written on the threads by each slab before it is read.
    UnsetVector<int> chunkIndex(size_t(std::min(n, kSlab)));
    UnsetVector<double> chunkDistance(chunkIndex.size());
    const bool exact = radius == CaRadius::ExactStandardError;
    ExactPassSums exactSums;
    std::vector<ExactPassSums> partSums(exact && threadCount() > 1 ? size_t(threadCount()) : 0);
    // The centres go in as a flat run of doubles x, y, x, y, so Point has to stay two adjacent
    // doubles with nothing else in it.
    if (exact)
        exactSums.reset(k, 2, &centres[0].x, true);
    for (ExactPassSums &part : partSums)
        part.reset(k, 2, &centres[0].x, true);
    // Null for exact sums or a single thread. The pass dereferences it only where a slab is split
    // over several threads, which relies on threadsFor giving 1 whenever threadCount() is 1.
    const std::unique_ptr<SlabOrder> order =
        !exact && threadCount() > 1
            ? std::make_unique<SlabOrder>(k, std::min(n, kSlab), kChunk, threadCount())
            : nullptr;

    // A stop within a pass drops that pass: the run then leaves what a run of the passes before it
    // leaves. Only the clusters of the points already assigned need to be put back.
    const auto dropPass = [&](int pass, qsizetype assigned) {
        if (!cluster || assigned == 0)
            return;
        if (pass == 0)
            return; // all of them are -1 below
        // The pass before assigned its points against the centres it started from, and those are
        // row pass - 1: a stop in pass 3 repeats the assignment against row 2. centres would give
        // other clusters, since it already holds the means that pass 2 computed.
        Point starts[kMaxClusters];
        for (int j = 0; j < k; ++j)
            starts[j] = {tables.caTable[pass - 1][j].x, tables.caTable[pass - 1][j].y};
        points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
            for (qsizetype start = 0; start < count && first + start < assigned; start += kChunk) {
                // The piece ends at the chunk, the block or the last assigned point, whichever
                // comes first: 5000 assigned points in one block give 2048, 2048 and 904.
                const qsizetype m = std::min({kChunk, count - start, assigned - first - start});
                assignNearest(block + start, m, starts, k, chunkIndex.data(), chunkDistance.data());
                std::copy(chunkIndex.begin(), chunkIndex.begin() + m, cluster + first + start);
            }
            return first + count < assigned;
        });
    };

    int pass = 0;
    bool stopped = false;
    Q_ASSERT(maxPasses >= 1 && maxPasses <= kMaxPasses);
    // pass indexes the CA table directly, so maxPasses must not exceed kMaxPasses.
    for (int budget = maxPasses; budget > 0; --budget) {
        if (!hooks.progress({pass, 0})) {
            stopped = true;
            break;
        }
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "row: %1"), pass) + '\n');
        CaEntry *row = tables.caTable[pass];
        CaStat sums[kMaxClusters] = {};
        double distanceSums[kMaxClusters] = {};
        double squareSums[kMaxClusters] = {}; // only for the standard error
        for (int j = 0; j < k; ++j)
            previous[j] = centres[j];
        if (exact)
            exactSums.clear();

        hooks.readPoints(n);
        if (!hooks.progress({pass, 0})) {
            stopped = true; // the read was cut short; nothing of this pass is kept
            break;
        }
        qsizetype assigned = 0;
        points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
            for (qsizetype start = 0; start < count; start += kSlab) {
                const qsizetype m = std::min(kSlab, count - start);
                const Point *p = block + start;
                int *index = chunkIndex.data();
                double *dist = chunkDistance.data();
                // Decided per slab, so a short last slab may run on one thread after others were
                // split. Both ways add a cluster's points in point order, which keeps the rounding
                // of the sums the same.
                const bool oneThread = threadsFor(m, kChunk) == 1;
                // One thread adds each chunk while it is in the cache (its pieces come in order).
                const auto addInOrder = [&](qsizetype begin, qsizetype end) {
                    addToClusterSums(p + begin, end - begin, index + begin, dist + begin, k, sums, distanceSums);
                    if (radius == CaRadius::StandardError) {
                        for (qsizetype i = begin; i < end; ++i)
                            squareSums[index[i]] += dist[i] * dist[i];
                    }
                };
                forEachPiece(m, kChunk, [&](int thread, qint64 begin, qint64 end) {
                    assignNearest(p + begin, end - begin, centres, k, index + begin, dist + begin);
                    // With several threads each adds to its own part, so no lock is needed; the
                    // parts are joined after the pass.
                    if (exact)
                        (oneThread ? exactSums : partSums[size_t(thread)]).add(&p[begin].x, end - begin, index + begin);
                    else if (oneThread)
                        addInOrder(begin, end);
                    else
                        order->sortPiece(begin, end, index);
                });
                if (!exact && !oneThread) {
                    if (!order->placing()) {
                        addInOrder(0, m);
                    } else {
                        // One cluster per piece, so no two threads write the same sums. Each
                        // starts from the totals of the slabs before and works on local copies,
                        // written back once at the end.
                        forEachPiece(k, 1, [&](int, qint64 c, qint64) {
                            CaStat s = sums[c];
                            double distance = distanceSums[c], square = squareSums[c];
                            order->forEachOf(int(c), m, [&](qint64 i) {
                                s.sumX += p[i].x;
                                s.sumY += p[i].y;
                                s.count += 1.0;
                                distance += dist[i];
                                if (radius == CaRadius::StandardError)
                                    square += dist[i] * dist[i];
                            });
                            sums[c] = s;
                            distanceSums[c] = distance;
                            squareSums[c] = square;
                        });
                    }
                    order->slabDone(m);
                }
                // These are the nearest among the centres the pass started from. If the budget
                // ends the run while centres still move, they may differ from the nearest among
                // the centres returned.
                if (cluster)
                    std::copy(index, index + m, cluster + first + start);
                // Set before progress is asked, so that a stop below makes dropPass restore this
                // whole slab.
                assigned = first + start + m;
                for (qsizetype at = start; at < start + m; at += kChunk) {
                    const qsizetype done = first + std::min(at + kChunk, start + m);
                    // The last point is not reported here: with n = 5000 the calls come at 2048
                    // and 4096. Once every point is assigned, the pass is therefore completed.
                    if (done < n && !hooks.progress({pass, done})) {
                        stopped = true;
                        return false;
                    }
                }
            }
            return true;
        });
        // centres has not changed yet in this pass, so only cluster needs restoring.
        if (stopped) {
            dropPass(pass, assigned);
            break;
        }
        exactSums.take(partSums);

        // The row keeps the centres the pass started from, with their radii. A cluster that
        // received no point keeps its centre, with radius 0.
        const double f = hooks.radiusFactor();
        for (int j = 0; j < k; ++j) {
            tables.caStats[pass][j] = {};
            row[j] = {centres[j].x, centres[j].y, 0.0};
            // In an exact run sums[j].count stays 0, so an empty cluster takes neither branch and
            // keeps its centre.
            if (exact && exactSums.count(j) > 0) {
                const double count = double(exactSums.count(j));
                // Measured about the starting centre, so this must come before mean() replaces it.
                // Four members each at distance 3 give sqrt(36) / 4 = 1.5, times f.
                row[j].radius = f * std::sqrt(exactSums.squaredDistanceSum(j, &centres[j].x)) / count;
                exactSums.mean(j, &centres[j].x);
            } else if (sums[j].count > 0.0) {
                // sqrt(sum of squares) / count is RMS / sqrt(count), and exact under any power of two.
                row[j].radius = radius == CaRadius::StandardError
                                    ? f * std::sqrt(squareSums[j]) / sums[j].count
                                    : f * std::sqrt(distanceSums[j] / sums[j].count);
                centres[j] = {sums[j].sumX / sums[j].count, sums[j].sumY / sums[j].count};
            }
        }

        hooks.centresUpdated(centres, k);
        double total = 0.0;
        for (int j = 0; j < k; ++j) {
            hooks.log(
                logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean: x: %1 y: %2"), centres[j].x, centres[j].y) +
                '\n');
            total += distance(previous[j].x, previous[j].y, centres[j].x, centres[j].y);
        }
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean change: %1"), total) + '\n');
        ++pass;
        // Written as a negation so that a NaN total ends the run too. The pass that moved nothing
        // is already counted: moves in passes 0 and 1 but none in pass 2 give three rows.
        if (!(total > 0.0))
            break;
    }
    tables.caTableRows = pass;
    // No pass was completed, so no earlier assignment exists to go back to.
    if (stopped && pass == 0 && cluster)
        std::fill(cluster, cluster + n, -1);
    if (stopped)
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Kullanıcı durdurdu: geçiş %1"), pass) + '\n');

    hooks.log(QStringLiteral("\n"));
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "K-means Süre: %1 ms\n"), clock.elapsedMs()));
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Nokta Sayısı: %1"), n) + '\n');
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Iterasyon Sayısı: %1"), pass) + '\n');
    hooks.log(QStringLiteral("\n"));
    colourAndReportCentres(centres, k, hooks);
    return pass;
}

void colourAndReportCentres(const Point *centres, int k, RunHooks &hooks)
{
    hooks.colourByNearest(centres, k);
    for (int i = 0; i < k; ++i)
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Cluster Center[%1]: %2 , %3"), i, centres[i].x,
                          centres[i].y) +
                  '\n');
    hooks.log(timeStamp());
}
