#include "clustering/rowkernels.h"

#include "clustering/nearest.h"
#include "clustering/rows.h"

#include <algorithm>
#include <limits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FEKM_X86_KERNELS 1
#endif

// As nearest.cpp: the vector paths do the portable path's operations lane by lane, in the same
// order, without fused multiply-add, so every path gives the same bits. They compare squared
// distances and take the root of the winner's; a lane where another centre's squared distance lies
// within kRootReach of the smallest could tie with it after the root, and the portable rule
// settles that point.

namespace {

constexpr double kNoneYet = Nearest().distance;
// Two squared distances with one rounded root lie less than 2^-50 apart relative to the smaller;
// this reach covers that with room to spare (see nearest.cpp).
constexpr double kRootReach = 1.0 + 0x1p-48;

Nearest nearestRow(const double *row, int d, const double *centres, int k)
{
    double squares[kMaxRunClusters];
    for (int j = 0; j < k; ++j)
        squares[j] = squaredRowDistance(row, centres + qsizetype(j) * d, d);
    return settleEqualRoots(squares, nearest(k, [&](int j) { return squares[j]; }));
}

void assignPortable(const double *rows, qint64 count, int d, const double *centres, int k, int *index,
                    double *dist)
{
    for (qint64 i = 0; i < count; ++i) {
        const Nearest best = nearestRow(rows + i * d, d, centres, k);
        index[i] = best.index;
        dist[i] = best.distance;
    }
}

// D > 0: the number of coordinates known when compiled, so that a point's additions unroll.
// distances may be null: the distances are then not summed.
template <int D>
void addRowsPortable(const double *rows, qint64 count, int d, const int *index, const double *dist,
                     double *sums, double *counts, double *distances)
{
    const int dims = D > 0 ? D : d;
    for (qint64 i = 0; i < count; ++i) {
        const int c = index[i];
        double *sum = sums + qsizetype(c) * dims;
        const double *p = rows + i * dims;
        for (int j = 0; j < dims; ++j)
            sum[j] += p[j];
        counts[c] += 1.0;
        if (distances)
            distances[c] += dist[i];
    }
}

#ifdef FEKM_X86_KERNELS

void settleLanes(quint64 doubt, const double *rows, int d, const double *centres, int k, int *index,
                 double *dist)
{
    for (; doubt != 0; doubt &= doubt - 1) {
        const int lane = __builtin_ctzll(doubt);
        const Nearest best = nearestRow(rows + qsizetype(lane) * d, d, centres, k);
        index[lane] = best.index;
        dist[lane] = best.distance;
    }
}

// The points of a block, coordinate by coordinate: soa[c * width + lane].
inline void transpose(const double *rows, int d, int width, double *soa)
{
    for (int lane = 0; lane < width; ++lane) {
        const double *p = rows + qsizetype(lane) * d;
        for (int c = 0; c < d; ++c)
            soa[qsizetype(c) * width + lane] = p[c];
    }
}

#define FEKM_AVX512 __attribute__((target("avx512f,avx512vl,fma")))

// x - c rounded once, whether by the adder or as x * 1 + (-c) by the multiply-add unit, which
// rounds once too: the bits are the same. Zen 4 has two of each unit; giving half of the
// subtractions to the multiply-add units spreads the work over all four.

// One centre's squared distances against the smallest so far. The minimum keeps the smallest so
// far for a NaN or an equal value, as the strict compare that moves the index does; beside it goes
// the next smallest (an equal value counts, a NaN never does).
FEKM_AVX512 inline void take8(__m512d &best, __m512d &second, __m256i &bestIndex, __m512d squares, int j)
{
    const __mmask8 closer = _mm512_cmp_pd_mask(best, squares, _CMP_GT_OQ); // false for NaN
    second = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, best, squares), second);
    best = _mm512_maskz_min_pd(0xFF, squares, best);
    bestIndex = _mm256_mask_mov_epi32(bestIndex, closer, _mm256_set1_epi32(j));
}

// V vectors of eight points against the centres, two centres at a time, so that four chains of
// additions run side by side; each centre's squared distance adds its terms in coordinate order.
// Eight points' coordinates c0 .. c0 + 7 (fewer at the end of a row) into soa, eight lanes per
// coordinate at soa[c * width].
FEKM_AVX512 __attribute__((always_inline)) inline void transpose8x8(const double *rows, int d, int c0,
                                                                    int width, double *soa)
{
    const int count = std::min(8, d - c0);
    const __mmask8 mask = __mmask8((1u << count) - 1);
    const qsizetype at = qsizetype(c0) * width;
#define FEKM_ROW(l) _mm512_maskz_loadu_pd(mask, rows + qsizetype(l) * d + c0)
    const __m512d r0 = FEKM_ROW(0), r1 = FEKM_ROW(1), r2 = FEKM_ROW(2), r3 = FEKM_ROW(3);
    const __m512d r4 = FEKM_ROW(4), r5 = FEKM_ROW(5), r6 = FEKM_ROW(6), r7 = FEKM_ROW(7);
#undef FEKM_ROW
    // t: pairs of points side by side; u: fours; then the eight points of one coordinate.
    const __m512d t0 = _mm512_maskz_unpacklo_pd(0xFF, r0, r1), t1 = _mm512_maskz_unpackhi_pd(0xFF, r0, r1);
    const __m512d t2 = _mm512_maskz_unpacklo_pd(0xFF, r2, r3), t3 = _mm512_maskz_unpackhi_pd(0xFF, r2, r3);
    const __m512d t4 = _mm512_maskz_unpacklo_pd(0xFF, r4, r5), t5 = _mm512_maskz_unpackhi_pd(0xFF, r4, r5);
    const __m512d t6 = _mm512_maskz_unpacklo_pd(0xFF, r6, r7), t7 = _mm512_maskz_unpackhi_pd(0xFF, r6, r7);
    const __m512d u0 = _mm512_maskz_shuffle_f64x2(0xFF, t0, t2, 0x88); // coordinates 0 and 4
    const __m512d u1 = _mm512_maskz_shuffle_f64x2(0xFF, t0, t2, 0xDD); // 2 and 6
    const __m512d u2 = _mm512_maskz_shuffle_f64x2(0xFF, t1, t3, 0x88); // 1 and 5
    const __m512d u3 = _mm512_maskz_shuffle_f64x2(0xFF, t1, t3, 0xDD); // 3 and 7
    const __m512d u4 = _mm512_maskz_shuffle_f64x2(0xFF, t4, t6, 0x88);
    const __m512d u5 = _mm512_maskz_shuffle_f64x2(0xFF, t4, t6, 0xDD);
    const __m512d u6 = _mm512_maskz_shuffle_f64x2(0xFF, t5, t7, 0x88);
    const __m512d u7 = _mm512_maskz_shuffle_f64x2(0xFF, t5, t7, 0xDD);
    _mm512_store_pd(soa + at, _mm512_maskz_shuffle_f64x2(0xFF, u0, u4, 0x88));
    if (count > 1)
        _mm512_store_pd(soa + at + width, _mm512_maskz_shuffle_f64x2(0xFF, u2, u6, 0x88));
    if (count > 2)
        _mm512_store_pd(soa + at + 2 * width, _mm512_maskz_shuffle_f64x2(0xFF, u1, u5, 0x88));
    if (count > 3)
        _mm512_store_pd(soa + at + 3 * width, _mm512_maskz_shuffle_f64x2(0xFF, u3, u7, 0x88));
    if (count > 4)
        _mm512_store_pd(soa + at + 4 * width, _mm512_maskz_shuffle_f64x2(0xFF, u0, u4, 0xDD));
    if (count > 5)
        _mm512_store_pd(soa + at + 5 * width, _mm512_maskz_shuffle_f64x2(0xFF, u2, u6, 0xDD));
    if (count > 6)
        _mm512_store_pd(soa + at + 6 * width, _mm512_maskz_shuffle_f64x2(0xFF, u1, u5, 0xDD));
    if (count > 7)
        _mm512_store_pd(soa + at + 7 * width, _mm512_maskz_shuffle_f64x2(0xFF, u3, u7, 0xDD));
}

// D > 0: the number of coordinates known when compiled, so that the loops over them unroll and the
// block's coordinates stay in registers from centre to centre.
template <int V, int D = 0>
FEKM_AVX512 void nearestOfBlock8(const double *rows, int d, const double *centres, const double *negated,
                                 int k, double *soa, int *index, double *dist)
{
    if constexpr (D > 0)
        d = D;
    constexpr int W = 8 * V;
    for (int v = 0; v < V; ++v) {
        for (int c0 = 0; c0 < d; c0 += 8)
            transpose8x8(rows + qsizetype(8 * v) * d, d, c0, W, soa + 8 * v);
    }
    __m512d best[V], second[V];
    __m256i bestIndex[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        best[v] = _mm512_set1_pd(kNoneYet);
        second[v] = best[v];
        bestIndex[v] = _mm256_setzero_si256();
    }
    const __m512d one = _mm512_set1_pd(1.0);
    int j = 0;
    for (; j + 2 <= k; j += 2) {
        const double *c0 = centres + qsizetype(j) * d;
        const double *c1 = c0 + d;
        const double *n0 = negated + qsizetype(j) * d;
        const double *n1 = n0 + d;
        __m512d s0[V], s1[V];
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            s0[v] = s1[v] = _mm512_setzero_pd();
        int c = 0;
        // Even coordinates subtract on the multiply-add units, odd ones on the adders.
        for (; c + 2 <= d; c += 2) {
            const __m512d na = _mm512_set1_pd(n0[c]), nb = _mm512_set1_pd(n1[c]);
            const __m512d a = _mm512_set1_pd(c0[c + 1]), b = _mm512_set1_pd(c1[c + 1]);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const __m512d x = _mm512_load_pd(soa + qsizetype(c) * W + 8 * v);
                const __m512d da = _mm512_fmadd_pd(x, one, na);
                const __m512d db = _mm512_fmadd_pd(x, one, nb);
                s0[v] = _mm512_add_pd(s0[v], _mm512_mul_pd(da, da));
                s1[v] = _mm512_add_pd(s1[v], _mm512_mul_pd(db, db));
                const __m512d y = _mm512_load_pd(soa + qsizetype(c + 1) * W + 8 * v);
                const __m512d ea = _mm512_sub_pd(y, a);
                const __m512d eb = _mm512_sub_pd(y, b);
                s0[v] = _mm512_add_pd(s0[v], _mm512_mul_pd(ea, ea));
                s1[v] = _mm512_add_pd(s1[v], _mm512_mul_pd(eb, eb));
            }
        }
        if (c < d) {
            const __m512d na = _mm512_set1_pd(n0[c]), nb = _mm512_set1_pd(n1[c]);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const __m512d x = _mm512_load_pd(soa + qsizetype(c) * W + 8 * v);
                const __m512d da = _mm512_fmadd_pd(x, one, na);
                const __m512d db = _mm512_fmadd_pd(x, one, nb);
                s0[v] = _mm512_add_pd(s0[v], _mm512_mul_pd(da, da));
                s1[v] = _mm512_add_pd(s1[v], _mm512_mul_pd(db, db));
            }
        }
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            take8(best[v], second[v], bestIndex[v], s0[v], j);
            take8(best[v], second[v], bestIndex[v], s1[v], j + 1);
        }
    }
    for (; j < k; ++j) {
        const double *c0 = centres + qsizetype(j) * d;
        __m512d s0[V];
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            s0[v] = _mm512_setzero_pd();
        for (int c = 0; c < d; ++c) {
            const __m512d a = _mm512_set1_pd(c0[c]);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const __m512d da = _mm512_sub_pd(_mm512_load_pd(soa + qsizetype(c) * W + 8 * v), a);
                s0[v] = _mm512_add_pd(s0[v], _mm512_mul_pd(da, da));
            }
        }
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            take8(best[v], second[v], bestIndex[v], s0[v], j);
    }
    quint64 doubt = 0;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        const __m512d reach = _mm512_mul_pd(best[v], _mm512_set1_pd(kRootReach));
        doubt |= quint64(_mm512_cmp_pd_mask(second[v], reach, _CMP_LE_OQ)) << (8 * v);
        _mm512_storeu_pd(dist + 8 * v, _mm512_maskz_sqrt_pd(0xFF, best[v]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(index + 8 * v), bestIndex[v]);
    }
    if (doubt != 0)
        settleLanes(doubt, rows, d, centres, k, index, dist);
}

#define FEKM_AVX2 __attribute__((target("avx2")))

template <int V>
FEKM_AVX2 void nearestOfBlock4(const double *rows, int d, const double *centres, int k, double *soa,
                               int *index, double *dist)
{
    constexpr int W = 4 * V;
    transpose(rows, d, W, soa);
    __m256d best[V], second[V], bestIndex[V];
    for (int v = 0; v < V; ++v) {
        best[v] = _mm256_set1_pd(kNoneYet);
        second[v] = best[v];
        bestIndex[v] = _mm256_setzero_pd();
    }
    const auto take = [&](int v, __m256d squares, int j) FEKM_AVX2 {
        const __m256d closer = _mm256_cmp_pd(best[v], squares, _CMP_GT_OQ); // false for NaN
        second[v] = _mm256_min_pd(_mm256_max_pd(best[v], squares), second[v]);
        best[v] = _mm256_min_pd(squares, best[v]);
        bestIndex[v] = _mm256_blendv_pd(bestIndex[v], _mm256_set1_pd(j), closer);
    };
    int j = 0;
    for (; j + 2 <= k; j += 2) {
        const double *c0 = centres + qsizetype(j) * d;
        const double *c1 = c0 + d;
        __m256d s0[V], s1[V];
        for (int v = 0; v < V; ++v)
            s0[v] = s1[v] = _mm256_setzero_pd();
        for (int c = 0; c < d; ++c) {
            const __m256d a = _mm256_set1_pd(c0[c]);
            const __m256d b = _mm256_set1_pd(c1[c]);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const __m256d x = _mm256_load_pd(soa + qsizetype(c) * W + 4 * v);
                const __m256d da = _mm256_sub_pd(x, a);
                const __m256d db = _mm256_sub_pd(x, b);
                s0[v] = _mm256_add_pd(s0[v], _mm256_mul_pd(da, da));
                s1[v] = _mm256_add_pd(s1[v], _mm256_mul_pd(db, db));
            }
        }
        for (int v = 0; v < V; ++v) {
            take(v, s0[v], j);
            take(v, s1[v], j + 1);
        }
    }
    for (; j < k; ++j) {
        const double *c0 = centres + qsizetype(j) * d;
        __m256d s0[V];
        for (int v = 0; v < V; ++v)
            s0[v] = _mm256_setzero_pd();
        for (int c = 0; c < d; ++c) {
            const __m256d a = _mm256_set1_pd(c0[c]);
            for (int v = 0; v < V; ++v) {
                const __m256d da = _mm256_sub_pd(_mm256_load_pd(soa + qsizetype(c) * W + 4 * v), a);
                s0[v] = _mm256_add_pd(s0[v], _mm256_mul_pd(da, da));
            }
        }
        for (int v = 0; v < V; ++v)
            take(v, s0[v], j);
    }
    quint64 doubt = 0;
    for (int v = 0; v < V; ++v) {
        const __m256d reach = _mm256_mul_pd(best[v], _mm256_set1_pd(kRootReach));
        doubt |= quint64(_mm256_movemask_pd(_mm256_cmp_pd(second[v], reach, _CMP_LE_OQ))) << (4 * v);
        _mm256_storeu_pd(dist + 4 * v, _mm256_sqrt_pd(best[v]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(index + 4 * v), _mm256_cvtpd_epi32(bestIndex[v]));
    }
    if (doubt != 0)
        settleLanes(doubt, rows, d, centres, k, index, dist);
}

// The transposed block, aligned for the vector loads.
struct Soa {
    explicit Soa(qsizetype doubles)
        : storage(size_t(doubles + 8))
    {}
    double *data()
    {
        const auto at = reinterpret_cast<quintptr>(storage.data());
        return storage.data() + ((64 - at % 64) % 64) / sizeof(double);
    }
    std::vector<double> storage;
};

FEKM_AVX2 void assignAvx2(const double *rows, qint64 count, int d, const double *centres, int k, int *index,
                          double *dist)
{
    Soa soa(qsizetype(d) * 8);
    qint64 i = 0;
    for (; i + 8 <= count; i += 8)
        nearestOfBlock4<2>(rows + i * d, d, centres, k, soa.data(), index + i, dist + i);
    for (; i + 4 <= count; i += 4)
        nearestOfBlock4<1>(rows + i * d, d, centres, k, soa.data(), index + i, dist + i);
    assignPortable(rows + i * d, count - i, d, centres, k, index + i, dist + i);
}

FEKM_AVX512 void assignAvx512(const double *rows, qint64 count, int d, const double *centres, int k,
                              int *index, double *dist)
{
    Soa soa(qsizetype(d) * 16);
    std::vector<double> negated(size_t(k) * d);
    for (size_t at = 0; at < negated.size(); ++at)
        negated[at] = -centres[at];
    qint64 i = 0;
    // The block after next is asked for ahead: the transposition reads eight rows at a time, an
    // order the hardware's prefetcher follows less well than a plain sweep.
    const qint64 ahead = 32 * qint64(d);
    const qint64 end = count * d;
    for (; i + 16 <= count; i += 16) {
        for (qint64 at = i * d + ahead; at < std::min(i * d + ahead + 16 * d, end); at += 8)
            _mm_prefetch(reinterpret_cast<const char *>(rows + at), _MM_HINT_T0);
        if (d == 3)
            nearestOfBlock8<2, 3>(rows + i * d, d, centres, negated.data(), k, soa.data(), index + i,
                                  dist + i);
        else
            nearestOfBlock8<2>(rows + i * d, d, centres, negated.data(), k, soa.data(), index + i, dist + i);
    }
    for (; i + 8 <= count; i += 8)
        nearestOfBlock8<1>(rows + i * d, d, centres, negated.data(), k, soa.data(), index + i, dist + i);
    assignAvx2(rows + i * d, count - i, d, centres, k, index + i, dist + i);
}

// Eight coordinates at a time; each lane is one coordinate's own addition, as in the portable loop.
FEKM_AVX512 void addRowsAvx512(const double *rows, qint64 count, int d, const int *index, const double *dist,
                               double *sums, double *counts, double *distances)
{
    const int whole = d / 8 * 8;
    const __mmask8 tail = __mmask8((1u << (d - whole)) - 1);
    for (qint64 i = 0; i < count; ++i) {
        const int c = index[i];
        double *sum = sums + qsizetype(c) * d;
        const double *p = rows + i * d;
        for (int j = 0; j < whole; j += 8)
            _mm512_storeu_pd(sum + j, _mm512_add_pd(_mm512_loadu_pd(sum + j), _mm512_loadu_pd(p + j)));
        if (tail)
            _mm512_mask_storeu_pd(sum + whole, tail,
                                  _mm512_maskz_add_pd(tail, _mm512_maskz_loadu_pd(tail, sum + whole),
                                                      _mm512_maskz_loadu_pd(tail, p + whole)));
        counts[c] += 1.0;
        if (distances)
            distances[c] += dist[i];
    }
}

#endif // FEKM_X86_KERNELS

} // namespace

void addRowsToSums(const double *rows, qint64 count, int d, const int *index, const double *distance,
                   double *sums, double *counts, double *distances)
{
    // A few coordinates go faster one by one; a masked vector store would hold up the next
    // point's read of the same sums.
    switch (d) {
    case 1:
        return addRowsPortable<1>(rows, count, d, index, distance, sums, counts, distances);
    case 2:
        return addRowsPortable<2>(rows, count, d, index, distance, sums, counts, distances);
    case 3:
        return addRowsPortable<3>(rows, count, d, index, distance, sums, counts, distances);
    case 4:
        return addRowsPortable<4>(rows, count, d, index, distance, sums, counts, distances);
    case 5:
        return addRowsPortable<5>(rows, count, d, index, distance, sums, counts, distances);
    case 6:
        return addRowsPortable<6>(rows, count, d, index, distance, sums, counts, distances);
    case 7:
        return addRowsPortable<7>(rows, count, d, index, distance, sums, counts, distances);
    default:
        break;
    }
#ifdef FEKM_X86_KERNELS
    if (kernelPath() == KernelPath::Avx512)
        return addRowsAvx512(rows, count, d, index, distance, sums, counts, distances);
#endif
    addRowsPortable<0>(rows, count, d, index, distance, sums, counts, distances);
}

void assignNearestRows(const double *rows, qint64 count, int d, const double *centres, int k, int *index,
                       double *dist)
{
    // Two coordinates and at most the window's clusters: the 2-D kernels, whose Point arrays are
    // rows of two doubles.
    if (d == 2 && k <= kMaxClusters)
        return assignNearest(reinterpret_cast<const Point *>(rows), count,
                             reinterpret_cast<const Point *>(centres), k, index, dist);
    switch (kernelPath()) {
#ifdef FEKM_X86_KERNELS
    case KernelPath::Avx512:
        return assignAvx512(rows, count, d, centres, k, index, dist);
    case KernelPath::Avx2:
        return assignAvx2(rows, count, d, centres, k, index, dist);
#endif
    default:
        return assignPortable(rows, count, d, centres, k, index, dist);
    }
}

void halfNearestOther(const double *centres, int k, int d, double *apart)
{
    std::fill(apart, apart + k, std::numeric_limits<double>::infinity());
    for (int c = 0; c < k; ++c) {
        for (int j = c + 1; j < k; ++j) {
            // A NaN distance is never the nearest.
            const double between = rowDistance(centres + qsizetype(c) * d, centres + qsizetype(j) * d, d);
            if (between < apart[c])
                apart[c] = between;
            if (between < apart[j])
                apart[j] = between;
        }
    }
    for (int c = 0; c < k; ++c)
        apart[c] = std::isfinite(apart[c]) ? 0.5 * apart[c] : 0.0;
}
