#include "clustering/boundedpass.h"

#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/rowkernels.h"
#include "clustering/rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Far above the rounding of the distances and of the moves a bound adds up.
constexpr double kMargin = 1e-10;
// Distances this small lose their relative precision to underflow: an absolute margin covers them.
constexpr double kTiny = 1e-150;
// Beyond this factor of the smallest square no other square's root can round to the smallest's
// root (settleEqualRoots' own reach, which this covers).
constexpr double kRootReachOfSquares = 1.0 + 0x1p-47;

template <int D>
double squaredDistanceOf(const double *p, const double *c, int d)
{
    if constexpr (D > 0)
        d = D;
    return squaredRowDistance(p, c, d);
}

// A point's nearest centre by the one rule, with its distance and the least distance to any other
// centre.
template <int D>
int nearestTwo(const double *p, const double *centres, int k, int d, double &best, double &second)
{
    if constexpr (D > 0)
        d = D;
    Q_ASSERT(k >= 1);
    double q[kMaxRunClusters];
    q[0] = squaredDistanceOf<D>(p, centres, d);
    Nearest bySquares;
    if (bySquares.distance > q[0])
        bySquares = {0, q[0]};
    for (int j = 1; j < k; ++j) {
        q[j] = squaredDistanceOf<D>(p, centres + qsizetype(j) * d, d);
        if (bySquares.distance > q[j])
            bySquares = {j, q[j]};
    }
    const Nearest found = settleEqualRoots(q, bySquares);
    best = found.distance;
    double next = kInfinity;
    for (int j = 0; j < k; ++j) {
        if (j != found.index && q[j] < next)
            next = q[j];
    }
    second = std::sqrt(next);
    return found.index;
}

// The pass over a block, in three sweeps so that the processor need not guess which points the
// bounds settle: the bounds of every point, then its own distance for those they leave open, then
// every distance for those that is not enough for.
template <int D>
void assignRows(const double *rows, qint64 first, qint64 m, int k, int d, bool fresh, const double *centres,
                const double *move, const double *apart, const double *otherMove, double travel, int *cluster,
                double *upper, double *lower, ExactPassSums &sums, int *labels, int *open, double *bound,
                qint64 &computed)
{
    if constexpr (D > 0)
        d = D;
    qint64 opened = 0;
    for (qint64 i = 0; i < m; ++i) {
        const qint64 at = first + i;
        const int was = cluster[at];
        labels[i] = was;
        if (fresh) {
            open[opened++] = int(i);
            continue;
        }
        const double u = upper[at] + move[was];
        const double l = lower[at] - otherMove[was];
        upper[at] = u;
        lower[at] = l;
        // No other centre can come nearer than b (at least 0, finite with two centres or more),
        // less a margin far above what the bounds lose to rounding.
        const double b = std::max(l, apart[was]);
        const double edge = b - (kMargin * (u + b + travel) + kTiny);
        bound[i] = edge;
        open[opened] = int(i);
        opened += u < edge ? 0 : 1;
    }
    qint64 left = 0;
    if (fresh) {
        left = opened;
    } else {
        // Its own distance, tightened, may still decide.
        for (qint64 o = 0; o < opened; ++o) {
            const int i = open[o];
            const qint64 at = first + i;
            const double own = std::sqrt(squaredDistanceOf<D>(rows + i * d, centres + qsizetype(cluster[at]) * d, d));
            upper[at] = own;
            open[left] = i;
            left += own < bound[i] - kMargin * own ? 0 : 1;
        }
    }
    computed += left;
    // Every distance, in batches, on the vector unit where the rows are short enough.
    constexpr int kBatch = batchedRows(1);
    const int batch = d <= kMostBatchedDims ? batchedRows(d) : kBatch;
    double columns[kBatchedValues], best[kBatch], second[kBatch];
    int found[kBatch];
    for (qint64 o = 0; o < left; o += batch) {
        const int m = int(std::min<qint64>(batch, left - o));
        if (d <= kMostBatchedDims) {
            for (int t = 0; t < m; ++t) {
                for (int c = 0; c < d; ++c)
                    columns[c * batch + t] = rows[open[o + t] * d + c];
            }
            nearestWithSecondRows(columns, batch, d, m, centres, k, found, best, second);
        } else {
            for (int t = 0; t < m; ++t)
                found[t] = nearestTwo<D>(rows + open[o + t] * d, centres, k, d, best[t], second[t]);
        }
        for (int t = 0; t < m; ++t) {
            const int i = open[o + t];
            const qint64 at = first + i;
            const double *p = rows + i * d;
            const int was = cluster[at];
            const int now = found[t];
            upper[at] = best[t];
            // A distance that overflowed bounds nothing.
            lower[at] = std::isfinite(second[t]) ? second[t] : -kInfinity;
            labels[i] = now;
            if (now != was) {
                if (was >= 0)
                    sums.remove(p, was);
                sums.add(p, now);
                cluster[at] = now;
            }
        }
    }
}

} // namespace

int nearestWithSecond(const double *row, const double *centres, int k, int d, double &best, double &second)
{
    return d == 2 ? nearestTwo<2>(row, centres, k, d, best, second) : nearestTwo<0>(row, centres, k, d, best, second);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Coordinate c of eight points: from registers where d is fixed, else from the columns.
template <int D>
__attribute__((target("avx512f"))) inline __m512d coordinateOf(const __m512d *x, const double *columns,
                                                               qsizetype stride, int c)
{
    if constexpr (D > 0)
        return x[c];
    else
        return _mm512_loadu_pd(columns + c * stride);
}

// Eight points at a time (coordinate c of point i at columns[c * stride + i]), lane by lane the
// operations of nearestTwo: the squares added in coordinate order, the strictly smaller one
// winning. A lane where another centre's square lies within the reach where two roots could round
// alike is left to nearestTwo, which settles such ties by the true distances. Returns the points
// done (a multiple of 8).
template <int D>
__attribute__((target("avx512f"))) int nearestTwoAvx512(const double *columns, qsizetype stride, int d, int m,
                                                        const double *centres, int k, int *index,
                                                        double *best, double *second)
{
    if constexpr (D > 0)
        d = D;
    const __m512d inf = _mm512_set1_pd(kInfinity);
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        __m512d x[D > 0 ? D : 1];
        for (int c = 0; c < D; ++c)
            x[c] = _mm512_loadu_pd(columns + c * stride + i);
        __m512d b = inf, s = inf;
        __m512i at = _mm512_setzero_si512();
        for (int j = 0; j < k; ++j) {
            const double *centre = centres + qsizetype(j) * d;
            __m512d t = _mm512_sub_pd(coordinateOf<D>(x, columns + i, stride, 0), _mm512_set1_pd(centre[0]));
            __m512d q = _mm512_mul_pd(t, t);
            for (int c = 1; c < d; ++c) {
                t = _mm512_sub_pd(coordinateOf<D>(x, columns + i, stride, c), _mm512_set1_pd(centre[c]));
                q = _mm512_add_pd(q, _mm512_mul_pd(t, t));
            }
            const __mmask8 closer = _mm512_cmp_pd_mask(b, q, _CMP_GT_OQ);
            const __mmask8 below = _mm512_cmp_pd_mask(q, s, _CMP_LT_OQ);
            s = _mm512_mask_mov_pd(_mm512_mask_mov_pd(s, below, q), closer, b);
            b = _mm512_mask_mov_pd(b, closer, q);
            at = _mm512_mask_mov_epi64(at, closer, _mm512_set1_epi64(j));
        }
        const __mmask8 tie =
            _mm512_cmp_pd_mask(s, _mm512_mul_pd(b, _mm512_set1_pd(kRootReachOfSquares)), _CMP_LE_OQ);
        alignas(64) long long found[8];
        _mm512_store_si512(found, at);
        _mm512_storeu_pd(best + i, _mm512_maskz_sqrt_pd(0xFF, b));
        _mm512_storeu_pd(second + i, _mm512_maskz_sqrt_pd(0xFF, s));
        for (int lane = 0; lane < 8; ++lane) {
            index[i + lane] = int(found[lane]);
            if ((tie >> lane) & 1) {
                double p[kMostBatchedDims];
                for (int c = 0; c < d; ++c)
                    p[c] = columns[c * stride + i + lane];
                index[i + lane] = nearestTwo<D>(p, centres, k, d, best[i + lane], second[i + lane]);
            }
        }
    }
    return i;
}

} // namespace
#endif

void nearestWithSecondRows(const double *columns, qsizetype stride, int d, int m, const double *centres, int k,
                           int *index, double *best, double *second)
{
    Q_ASSERT(d >= 1 && d <= kMostBatchedDims);
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (kernelPath() == KernelPath::Avx512)
        i = d == 2 ? nearestTwoAvx512<2>(columns, stride, d, m, centres, k, index, best, second)
                   : nearestTwoAvx512<0>(columns, stride, d, m, centres, k, index, best, second);
#endif
    for (; i < m; ++i) {
        double p[kMostBatchedDims];
        for (int c = 0; c < d; ++c)
            p[c] = columns[c * stride + i];
        index[i] = nearestWithSecond(p, centres, k, d, best[i], second[i]);
    }
}

BoundedPasses::BoundedPasses(qint64 n, int k, int d, int parts)
    : k(k)
    , d(d)
    , cluster(size_t(n))
    , upper(size_t(n))
    , lower(size_t(n))
    , move(size_t(k), 0.0)
    , apart(size_t(k), 0.0)
    , otherMove(size_t(k), 0.0)
    , parts(size_t(std::max(parts, 1)))
{
    forEachPiece(n, qint64(1) << 16, [&](int, qint64 begin, qint64 end) {
        std::fill(cluster.begin() + begin, cluster.begin() + end, -1);
    });
}

qint64 BoundedPasses::computed() const
{
    qint64 total = 0;
    for (const Part &part : parts)
        total += part.computed;
    return total;
}

void BoundedPasses::startPass(const double *next)
{
    const qsizetype kd = qsizetype(k) * d;
    for (Part &part : parts)
        part.computed = 0;
    if (!centres.empty()) {
        double largest = 0.0, secondLargest = 0.0;
        int largestAt = -1;
        bool finite = true;
        for (int c = 0; c < k; ++c) {
            const double *a = centres.data() + qsizetype(c) * d;
            const double *b = next + qsizetype(c) * d;
            // A centre that kept its bits did not move, even a NaN one (which never wins).
            const double moved = std::memcmp(a, b, sizeof(double) * size_t(d)) == 0 ? 0.0 : rowDistance(a, b, d);
            finite = finite && std::isfinite(moved);
            move[size_t(c)] = moved;
            if (moved > largest) {
                secondLargest = largest;
                largest = moved;
                largestAt = c;
            } else if (moved > secondLargest) {
                secondLargest = moved;
            }
        }
        for (int c = 0; c < k; ++c)
            otherMove[size_t(c)] = c == largestAt ? secondLargest : largest;
        travel += largest;
        // No bound survives a move that is not finite: every point is computed again.
        fresh = !finite || !std::isfinite(travel);
        if (fresh)
            travel = 0.0;
    }
    centres.assign(next, next + kd);
    halfNearestOther(centres.data(), k, d, apart.data());
}

void BoundedPasses::assign(const double *rows, qint64 first, qint64 m, ExactPassSums &sums, int *labels,
                           int partIndex)
{
    Part &part = parts[size_t(partIndex)];
    if (k == 1 && !fresh) {
        std::fill(labels, labels + m, 0); // a lone centre keeps every point
        return;
    }
    if (qint64(part.open.size()) < m) {
        part.open.resize(size_t(m));
        part.bound.resize(size_t(m));
    }
    if (d == 2) {
        assignRows<2>(rows, first, m, k, d, fresh, centres.data(), move.data(), apart.data(), otherMove.data(),
                      travel, cluster.data(), upper.data(), lower.data(), sums, labels, part.open.data(),
                      part.bound.data(), part.computed);
    } else {
        assignRows<0>(rows, first, m, k, d, fresh, centres.data(), move.data(), apart.data(), otherMove.data(),
                      travel, cluster.data(), upper.data(), lower.data(), sums, labels, part.open.data(),
                      part.bound.data(), part.computed);
    }
}
