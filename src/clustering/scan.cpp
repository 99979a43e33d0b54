// The boundary scan: every point against every CA row, either computed in full or, where the
// bounds carried from the row before decide it, without a distance.
#include "clustering/fekm.h"

#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FEKM_X86_KERNELS 1
#endif

namespace {

constexpr int kRed = 0; // palette colour 0
constexpr qsizetype kChunk = 1024;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Every row's verdict on a chunk of points is found together; the sums and the list are then
// filled point by point, in the order a point-by-point scan fills them. classify(p, m, nearestOf,
// doubtOf, stride) writes row r's verdicts at r * stride.
template <typename Classify>
qsizetype scanWith(const PointSource &points, int k, ClusterTables &tables, int *colour, qsizetype capacity,
                   Classify &&classify)
{
    const int rows = tables.caTableRows;
    tables.boundaryCount = 0;
    tables.boundaryPoints.clear();
    tables.boundaryRows.clear();
    for (int r = 0; r < rows; ++r)
        std::fill(tables.caStats[r], tables.caStats[r] + k, CaStat{});

    const qsizetype chunk = std::min(points.size(), kChunk);
    std::vector<int> nearestOf(size_t(chunk * rows));
    std::vector<unsigned char> doubtOf(nearestOf.size());
    qsizetype read = 0;
    points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
        for (qsizetype start = 0; start < count; start += kChunk) {
            const qsizetype m = std::min(kChunk, count - start);
            const Point *p = block + start;
            classify(p, m, nearestOf.data(), doubtOf.data(), chunk);
            for (qsizetype i = 0; i < m; ++i) {
                ++read;
                bool stored = false;
                for (int r = 0; r < rows; ++r) {
                    const qsizetype at = r * chunk + i;
                    int *mark = colour ? colour + first + start + i : nullptr;
                    if (!doubtOf[size_t(at)]) {
                        CaStat &s = tables.caStats[r][nearestOf[size_t(at)]];
                        s.sumX += p[i].x;
                        s.sumY += p[i].y;
                        s.count += 1.0;
                        if (mark)
                            *mark = kBlackMark;
                        continue;
                    }
                    if (!stored) {
                        if (capacity > 0 && tables.boundaryCount == capacity)
                            return false;
                        tables.boundaryPoints.push_back(p[i]);
                        tables.boundaryRows.emplace_back();
                        ++tables.boundaryCount;
                        stored = true;
                    }
                    tables.boundaryRows.back().set(r);
                    if (mark)
                        *mark = kRed;
                }
            }
        }
        return true;
    });
    return read;
}

// The distances of count points to the k centres of a row: d[j * stride + i]. Same operations as
// distance() on every path, so the same bits.
void rowDistancesPortable(const Point *p, qsizetype count, const CaEntry *row, int k, double *d,
                          qsizetype stride)
{
    for (int j = 0; j < k; ++j) {
        for (qsizetype i = 0; i < count; ++i)
            d[j * stride + i] = distance(p[i].x, p[i].y, row[j].x, row[j].y);
    }
}

#ifdef FEKM_X86_KERNELS
__attribute__((target("avx2"))) void rowDistancesAvx2(const Point *p, qsizetype count, const CaEntry *row,
                                                      int k, double *d, qsizetype stride)
{
    qsizetype i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a = _mm256_loadu_pd(&p[i].x);     // x0 y0 x1 y1
        const __m256d b = _mm256_loadu_pd(&p[i + 2].x); // x2 y2 x3 y3
        const __m256d x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const __m256d y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
        for (int j = 0; j < k; ++j) {
            const __m256d dx = _mm256_sub_pd(x, _mm256_set1_pd(row[j].x));
            const __m256d dy = _mm256_sub_pd(y, _mm256_set1_pd(row[j].y));
            _mm256_storeu_pd(d + j * stride + i,
                             _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy))));
        }
    }
    for (int j = 0; j < k; ++j) {
        for (qsizetype t = i; t < count; ++t)
            d[j * stride + t] = distance(p[t].x, p[t].y, row[j].x, row[j].y);
    }
}
#endif

void rowDistances(const Point *p, qsizetype count, const CaEntry *row, int k, double *d, qsizetype stride)
{
#ifdef FEKM_X86_KERNELS
    if (kernelPath() != KernelPath::Portable)
        return rowDistancesAvx2(p, count, row, k, d, stride);
#endif
    rowDistancesPortable(p, count, row, k, d, stride);
}

// A row whose centres are finite and whose radii are finite and not negative: only there do the
// bounds below hold.
bool clean(const CaEntry *row, int k)
{
    for (int j = 0; j < k; ++j) {
        if (!std::isfinite(row[j].x) || !std::isfinite(row[j].y) || !(row[j].radius >= 0.0) ||
            !std::isfinite(row[j].radius))
            return false;
    }
    return true;
}

// Bounds carried from CA row to CA row, as exact accelerated K-means carries them from pass to
// pass. A point computed in full against row r has its nearest centre b, an upper bound on its
// distance to b and its slack: the least, over the other centres j, of
// d(j) - d(b) - R(j) - R(b); positive means not a boundary point. From row r to r + 1 a distance
// changes by at most its centre's move, and the radii by their difference, so the slack falls by
// at most L(b) + L(j), L = move + growth of the radius. While what is left is positive by a margin
// far wider than the rounding of the distances, of the slack's own arithmetic and of the moves,
// the full computation on the rounded distances would make the same decision: nearest b, not a
// boundary point. Every margin is relative to the magnitudes involved, so the decisions do not
// depend on the data's units.
class BoundedClassifier
{
public:
    BoundedClassifier(const ClusterTables &tables, int k)
        : tables(tables)
        , k(k)
        , rows(tables.caTableRows)
        , steps(size_t(std::max(rows, 1)))
        , distances(size_t(k * kChunk))
    {
        cleanRow.assign(size_t(rows), false);
        for (int r = 0; r < rows; ++r) {
            cleanRow[size_t(r)] = clean(tables.caTable[r], k);
            double rMax = 0.0;
            for (int j = 0; j < k; ++j)
                rMax = std::max(rMax, tables.caTable[r][j].radius);
            steps[size_t(r)].maxRadius = rMax;
        }
        for (int r = 1; r < rows; ++r) {
            RowStep &s = steps[size_t(r)];
            s.carried = cleanRow[size_t(r)] && cleanRow[size_t(r - 1)];
            const CaEntry *now = tables.caTable[r];
            const CaEntry *before = tables.caTable[r - 1];
            double largest = -kInfinity, second = -kInfinity, sizeMax = 0.0;
            for (int j = 0; j < k; ++j) {
                const double move = distance(now[j].x, now[j].y, before[j].x, before[j].y);
                const double growth = now[j].radius - before[j].radius;
                s.move[j] = move;
                s.loss[j] = move + growth;
                sizeMax = std::max(sizeMax, move + std::abs(growth));
                if (s.loss[j] > largest) {
                    second = largest;
                    largest = s.loss[j];
                    s.largestAt = j;
                } else if (s.loss[j] > second) {
                    second = s.loss[j];
                }
                s.carried = s.carried && std::isfinite(s.loss[j]);
            }
            s.largest = largest;
            s.second = k > 1 ? second : 0.0;
            s.size = 2.0 * sizeMax;
        }
        if (rows > 0)
            steps[0].carried = false;
    }

    void operator()(const Point *p, qsizetype m, int *nearestOf, unsigned char *doubtOf, qsizetype stride)
    {
        for (int r = 0; r < rows; ++r) {
            int *index = nearestOf + r * stride;
            unsigned char *doubt = doubtOf + r * stride;
            const RowStep &s = steps[size_t(r)];
            todo.clear();
            if (!s.carried) {
                for (qsizetype i = 0; i < m; ++i)
                    todo.push_back(int(i));
            } else {
                for (qsizetype i = 0; i < m; ++i) {
                    Carried &c = carried[i];
                    const int b = c.best;
                    const double slack = c.slack - (s.loss[b] + (b == s.largestAt ? s.second : s.largest));
                    const double upper = c.upper + s.move[b];
                    const double size = c.size + s.size;
                    if (slack > kMargin * (size + upper + 4.0 * s.maxRadius)) {
                        index[i] = b;
                        doubt[i] = 0;
                        c = {b, slack, upper, size};
                    } else {
                        todo.push_back(int(i));
                    }
                }
            }
            computeInFull(p, r, index, doubt);
        }
    }

private:
    // Far above the rounding of everything the bounds add up over at most 64 rows.
    static constexpr double kMargin = 1e-10;
    // Below this a distance's square may lose its relative precision: no bound is carried.
    static constexpr double kSmallest = 1e-130;

    struct RowStep {
        bool carried = false; // the bounds of row r - 1 carry over to row r
        double move[kMaxClusters] = {};
        double loss[kMaxClusters] = {};
        double largest = 0.0, second = 0.0; // the two largest losses
        int largestAt = 0;
        double size = 0.0;      // what the rounding of the moves and losses is relative to
        double maxRadius = 0.0; // the row's largest radius
    };
    struct Carried {
        int best = 0;
        double slack = -kInfinity;
        double upper = 0.0;
        double size = 0.0;
    };

    void computeInFull(const Point *p, int r, int *index, unsigned char *doubt)
    {
        const qsizetype count = qsizetype(todo.size());
        if (count == 0)
            return;
        const CaEntry *row = tables.caTable[r];
        const Point *at = p;
        if (qsizetype(todo.back()) != count - 1) { // not simply every point of the chunk
            gathered.resize(todo.size());
            for (qsizetype t = 0; t < count; ++t)
                gathered[size_t(t)] = p[todo[size_t(t)]];
            at = gathered.data();
        }
        rowDistances(at, count, row, k, distances.data(), kChunk);
        const bool carry = cleanRow[size_t(r)];
        const double maxRadius = steps[size_t(r)].maxRadius;
        for (qsizetype t = 0; t < count; ++t) {
            const int i = todo[size_t(t)];
            const double *d = distances.data() + t; // d[j * kChunk]: the distance to centre j
            // The decision exactly as classifyAgainstRow makes it.
            const int b = nearest(k, [&](int j) { return d[j * kChunk]; }).index;
            const double db = d[b * kChunk];
            bool boundary = false;
            for (int j = 0; j < k && !boundary; ++j)
                boundary = j != b && d[j * kChunk] - db <= row[j].radius + row[b].radius;
            index[i] = b;
            doubt[i] = boundary;
            Carried &c = carried[i];
            c = {b, -kInfinity, db, 0.0};
            if (boundary || !carry)
                continue;
            // A NaN anywhere makes the slack NaN, which no bound passes.
            double slack = kInfinity, smallest = kInfinity;
            for (int j = 0; j < k; ++j) {
                const double dj = d[j * kChunk];
                if (!(dj >= smallest))
                    smallest = dj;
                const double gap = (dj - db) - (row[j].radius + row[b].radius);
                if (j != b && !(gap >= slack))
                    slack = gap;
            }
            if (smallest >= kSmallest) {
                c.slack = slack;
                c.size = db + std::abs(slack) + 4.0 * maxRadius;
            }
        }
    }

    const ClusterTables &tables;
    const int k;
    const int rows;
    std::vector<RowStep> steps;
    std::vector<bool> cleanRow;
    std::vector<double> distances;
    std::vector<int> todo;
    std::vector<Point> gathered;
    Carried carried[kChunk];
};

} // namespace

qsizetype boundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                       qsizetype capacity)
{
    auto classifier = std::make_unique<BoundedClassifier>(tables, k);
    return scanWith(points, k, tables, colour, capacity, *classifier);
}

qsizetype fullBoundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                           qsizetype capacity)
{
    const int rows = tables.caTableRows;
    return scanWith(
        points, k, tables, colour, capacity,
        [&](const Point *p, qsizetype m, int *nearestOf, unsigned char *doubtOf, qsizetype stride) {
            for (int r = 0; r < rows; ++r)
                classifyAgainstRow(p, m, tables.caTable[r], k, nearestOf + r * stride, doubtOf + r * stride);
        });
}
