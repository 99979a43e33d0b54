#include "clustering/rowkernels.h"

#include "clustering/nearest.h"
#include "clustering/rows.h"

#include <algorithm>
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
    const Nearest bySquares = nearest(k, [&](int j) { return squares[j]; });
    const double root = std::sqrt(bySquares.distance);
    const double reach = bySquares.distance * kRootReach;
    for (int j = 0; j < bySquares.index; ++j) {
        if (squares[j] <= reach && std::sqrt(squares[j]) == root)
            return {j, root};
    }
    return {bySquares.index, root};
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

#define FEKM_AVX512 __attribute__((target("avx512f,avx512vl")))

// V vectors of eight points against the centres, two centres at a time, so that four chains of
// additions run side by side; each centre's squared distance adds its terms in coordinate order.
template <int V>
FEKM_AVX512 void nearestOfBlock8(const double *rows, int d, const double *centres, int k, double *soa,
                                 int *index, double *dist)
{
    constexpr int W = 8 * V;
    transpose(rows, d, W, soa);
    __m512d best[V], second[V];
    __m256i bestIndex[V];
    for (int v = 0; v < V; ++v) {
        best[v] = _mm512_set1_pd(kNoneYet);
        second[v] = best[v];
        bestIndex[v] = _mm256_setzero_si256();
    }
    const auto take = [&](int v, __m512d squares, int j) FEKM_AVX512 {
        const __mmask8 closer = _mm512_cmp_pd_mask(best[v], squares, _CMP_GT_OQ); // false for NaN
        second[v] = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, best[v], squares), second[v]);
        best[v] = _mm512_maskz_min_pd(0xFF, squares, best[v]);
        bestIndex[v] = _mm256_mask_mov_epi32(bestIndex[v], closer, _mm256_set1_epi32(j));
    };
    int j = 0;
    for (; j + 2 <= k; j += 2) {
        const double *c0 = centres + qsizetype(j) * d;
        const double *c1 = c0 + d;
        __m512d s0[V], s1[V];
        for (int v = 0; v < V; ++v)
            s0[v] = s1[v] = _mm512_setzero_pd();
        for (int c = 0; c < d; ++c) {
            const __m512d a = _mm512_set1_pd(c0[c]);
            const __m512d b = _mm512_set1_pd(c1[c]);
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const __m512d x = _mm512_load_pd(soa + qsizetype(c) * W + 8 * v);
                const __m512d da = _mm512_sub_pd(x, a);
                const __m512d db = _mm512_sub_pd(x, b);
                s0[v] = _mm512_add_pd(s0[v], _mm512_mul_pd(da, da));
                s1[v] = _mm512_add_pd(s1[v], _mm512_mul_pd(db, db));
            }
        }
        for (int v = 0; v < V; ++v) {
            take(v, s0[v], j);
            take(v, s1[v], j + 1);
        }
    }
    for (; j < k; ++j) {
        const double *c0 = centres + qsizetype(j) * d;
        __m512d s0[V];
        for (int v = 0; v < V; ++v)
            s0[v] = _mm512_setzero_pd();
        for (int c = 0; c < d; ++c) {
            const __m512d a = _mm512_set1_pd(c0[c]);
            for (int v = 0; v < V; ++v) {
                const __m512d da = _mm512_sub_pd(_mm512_load_pd(soa + qsizetype(c) * W + 8 * v), a);
                s0[v] = _mm512_add_pd(s0[v], _mm512_mul_pd(da, da));
            }
        }
        for (int v = 0; v < V; ++v)
            take(v, s0[v], j);
    }
    quint64 doubt = 0;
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
    qint64 i = 0;
    for (; i + 16 <= count; i += 16)
        nearestOfBlock8<2>(rows + i * d, d, centres, k, soa.data(), index + i, dist + i);
    for (; i + 8 <= count; i += 8)
        nearestOfBlock8<1>(rows + i * d, d, centres, k, soa.data(), index + i, dist + i);
    assignAvx2(rows + i * d, count - i, d, centres, k, index + i, dist + i);
}

#endif // FEKM_X86_KERNELS

} // namespace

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
