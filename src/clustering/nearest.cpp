#include "clustering/nearest.h"

#include <QtGlobal>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FEKM_X86_KERNELS 1
#endif

// The vector paths do the same operations as the portable one, lane by lane and in the same order
// (the core is built without fused multiply-add), and the square root is correctly rounded on
// every path, so all of them give the same bits.

namespace {

constexpr double kNoneYet = Nearest().distance; // where every search starts

// A square root is correctly rounded and never decreasing, so the smallest squared distance has the
// smallest distance. But a larger squared distance can have the same rounded root, a tie that the
// lower index wins. Two squared distances with one root lie less than 2^-50 apart relative to the
// smaller (subnormal ones share a root only just below the smallest normal double, two steps apart
// at most, which this reach covers), so only a centre within kRootReach of the smallest squared
// distance can tie with it. Rounding the reach, or its overflow to +infinity, only widens it.
constexpr double kRootReach = 1.0 + 0x1p-48;

Nearest nearestBySquares(const Point &p, const Point *centres, int k)
{
    double squares[kMaxClusters];
    for (int j = 0; j < k; ++j)
        squares[j] = squaredDistance(p.x, p.y, centres[j].x, centres[j].y);
    return settleEqualRoots(squares, nearest(k, [&](int j) { return squares[j]; }));
}

void assignNearestPortable(const Point *points, qsizetype count, const Point *centres, int k, int *index,
                           double *dist)
{
    for (qsizetype i = 0; i < count; ++i) {
        const Nearest best = nearestBySquares(points[i], centres, k);
        index[i] = best.index;
        dist[i] = best.distance;
    }
}

void classifyPortable(const Point *points, qsizetype count, const CaEntry *row, int k, int *index,
                      unsigned char *doubt)
{
    for (qsizetype i = 0; i < count; ++i) {
        double d[kMaxClusters];
        for (int c = 0; c < k; ++c)
            d[c] = distance(points[i].x, points[i].y, row[c].x, row[c].y);
        const int b = nearest(k, [&](int c) { return d[c]; }).index;
        bool boundary = false;
        for (int j = 0; j < k && !boundary; ++j)
            boundary = j != b && d[j] - d[b] <= row[j].radius + row[b].radius;
        index[i] = b;
        doubt[i] = boundary;
    }
}

// Neighbouring points mostly share a cluster, so a run of them is summed in registers and stored
// once, without a trip through memory between two additions.
void addToClusterSumsPortable(const Point *p, qsizetype count, const int *index, const double *dist,
                              CaStat *sums, double *distanceSums)
{
    qsizetype i = 0;
    while (i < count) {
        const int c = index[i];
        CaStat s = sums[c];
        double d = distanceSums[c];
        for (; i < count && index[i] == c; ++i) {
            d += dist[i];
            s.sumX += p[i].x;
            s.sumY += p[i].y;
            s.count += 1.0;
        }
        sums[c] = s;
        distanceSums[c] = d;
    }
}

#ifdef FEKM_X86_KERNELS

// The points in doubt (set bits of doubt) of the vectors of points that start at points[0].
void settleLanes(unsigned doubt, const Point *points, const Point *centres, int k, int *index, double *dist)
{
    for (; doubt != 0; doubt &= doubt - 1) {
        const int lane = __builtin_ctz(doubt);
        const Nearest best = nearestBySquares(points[lane], centres, k);
        index[lane] = best.index;
        dist[lane] = best.distance;
    }
}

// Four points at a time: x and y in lane order.
__attribute__((target("avx2"))) inline void load4(const Point *p, __m256d &x, __m256d &y)
{
    const __m256d a = _mm256_loadu_pd(&p[0].x); // x0 y0 x1 y1
    const __m256d b = _mm256_loadu_pd(&p[2].x); // x2 y2 x3 y3
    x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
    y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
}

__attribute__((target("avx2"))) inline __m256d distance4(__m256d x, __m256d y, double cx, double cy)
{
    const __m256d dx = _mm256_sub_pd(x, _mm256_set1_pd(cx));
    const __m256d dy = _mm256_sub_pd(y, _mm256_set1_pd(cy));
    return _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
}

__attribute__((target("avx2"))) inline __m256d squares4(__m256d x, __m256d y, double cx, double cy)
{
    const __m256d dx = _mm256_sub_pd(x, _mm256_set1_pd(cx));
    const __m256d dy = _mm256_sub_pd(y, _mm256_set1_pd(cy));
    return _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
}

// The nearest centre by squared distance of V vectors of points at once. Each vector's smallest
// squared distance so far is a chain of minimums through the centres whose latency bounds the
// search, so two vectors go side by side; GCC keeps them in registers only when the loops over them
// are unrolled. The minimum keeps the smallest so far for a NaN or an equal value, as the strict
// compare that moves the index does. Beside it goes the next smallest (an equal value counts, a
// NaN never does). A lane is in doubt when that lies within reach of the smallest, as it does
// wherever a lower index can tie with the winner (and where two centres are equally near), and the
// portable rule settles it.
template <int V>
__attribute__((target("avx2"))) inline void nearestOfVectors4(const Point *points, const Point *centres,
                                                              int k, int *index, double *dist)
{
    __m256d x[V], y[V], best[V], second[V], bestIndex[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        load4(points + 4 * v, x[v], y[v]);
        best[v] = _mm256_set1_pd(kNoneYet);
        second[v] = best[v];
        bestIndex[v] = _mm256_setzero_pd();
    }
    for (int j = 0; j < k; ++j) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m256d squares = squares4(x[v], y[v], centres[j].x, centres[j].y);
            const __m256d closer = _mm256_cmp_pd(best[v], squares, _CMP_GT_OQ); // false for NaN
            second[v] = _mm256_min_pd(_mm256_max_pd(best[v], squares), second[v]);
            best[v] = _mm256_min_pd(squares, best[v]);
            bestIndex[v] = _mm256_blendv_pd(bestIndex[v], _mm256_set1_pd(j), closer);
        }
    }
    unsigned doubt = 0;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        const __m256d reach = _mm256_mul_pd(best[v], _mm256_set1_pd(kRootReach));
        doubt |= unsigned(_mm256_movemask_pd(_mm256_cmp_pd(second[v], reach, _CMP_LE_OQ))) << (4 * v);
        _mm256_storeu_pd(dist + 4 * v, _mm256_sqrt_pd(best[v]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(index + 4 * v), _mm256_cvtpd_epi32(bestIndex[v]));
    }
    if (doubt != 0)
        settleLanes(doubt, points, centres, k, index, dist);
}

__attribute__((target("avx2"))) void assignNearestAvx2(const Point *points, qsizetype count,
                                                       const Point *centres, int k, int *index, double *dist)
{
    qsizetype i = 0;
    for (; i + 8 <= count; i += 8)
        nearestOfVectors4<2>(points + i, centres, k, index + i, dist + i);
    for (; i + 4 <= count; i += 4)
        nearestOfVectors4<1>(points + i, centres, k, index + i, dist + i);
    assignNearestPortable(points + i, count - i, centres, k, index + i, dist + i);
}

__attribute__((target("avx2"))) void classifyAvx2(const Point *points, qsizetype count, const CaEntry *row,
                                                  int k, int *index, unsigned char *doubt)
{
    qsizetype i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256d x, y;
        load4(points + i, x, y);
        __m256d d[kMaxClusters];
        __m256d best = _mm256_set1_pd(kNoneYet);
        __m256d bestIndex = _mm256_setzero_pd();
        __m256d bestRadius = _mm256_set1_pd(row[0].radius);
        for (int j = 0; j < k; ++j) {
            d[j] = distance4(x, y, row[j].x, row[j].y);
            const __m256d closer = _mm256_cmp_pd(best, d[j], _CMP_GT_OQ);
            best = _mm256_blendv_pd(best, d[j], closer);
            bestIndex = _mm256_blendv_pd(bestIndex, _mm256_set1_pd(j), closer);
            bestRadius = _mm256_blendv_pd(bestRadius, _mm256_set1_pd(row[j].radius), closer);
        }
        __m256d boundary = _mm256_setzero_pd();
        for (int j = 0; j < k; ++j) {
            const __m256d other = _mm256_cmp_pd(bestIndex, _mm256_set1_pd(j), _CMP_NEQ_OQ);
            const __m256d gap = _mm256_sub_pd(d[j], best);
            const __m256d radii = _mm256_add_pd(_mm256_set1_pd(row[j].radius), bestRadius);
            boundary = _mm256_or_pd(boundary, _mm256_and_pd(other, _mm256_cmp_pd(gap, radii, _CMP_LE_OQ)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(index + i), _mm256_cvtpd_epi32(bestIndex));
        const int bits = _mm256_movemask_pd(boundary);
        for (int lane = 0; lane < 4; ++lane)
            doubt[i + lane] = (bits >> lane) & 1;
    }
    classifyPortable(points + i, count - i, row, k, index + i, doubt + i);
}

#define FEKM_AVX512 __attribute__((target("avx512f,avx512vl")))

// Eight points at a time: x and y in lane order.
FEKM_AVX512 inline void load8(const Point *p, __m512d &x, __m512d &y)
{
    const __m512d a = _mm512_loadu_pd(&p[0].x);
    const __m512d b = _mm512_loadu_pd(&p[4].x);
    x = _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
    y = _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
}

FEKM_AVX512 inline __m512d distance8(__m512d x, __m512d y, double cx, double cy)
{
    const __m512d dx = _mm512_sub_pd(x, _mm512_set1_pd(cx));
    const __m512d dy = _mm512_sub_pd(y, _mm512_set1_pd(cy));
    // The zero-masking form with every lane set: GCC 12 warns on the plain one's undefined source.
    return _mm512_maskz_sqrt_pd(0xFF, _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)));
}

FEKM_AVX512 inline __m512d squares8(__m512d x, __m512d y, double cx, double cy)
{
    const __m512d dx = _mm512_sub_pd(x, _mm512_set1_pd(cx));
    const __m512d dy = _mm512_sub_pd(y, _mm512_set1_pd(cy));
    return _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
}

// The same, eight points a vector.
template <int V>
FEKM_AVX512 inline void nearestOfVectors8(const Point *points, const Point *centres, int k, int *index,
                                          double *dist)
{
    __m512d x[V], y[V], best[V], second[V];
    __m256i bestIndex[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        load8(points + 8 * v, x[v], y[v]);
        best[v] = _mm512_set1_pd(kNoneYet);
        second[v] = best[v];
        bestIndex[v] = _mm256_setzero_si256();
    }
    for (int j = 0; j < k; ++j) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m512d squares = squares8(x[v], y[v], centres[j].x, centres[j].y);
            const __mmask8 closer = _mm512_cmp_pd_mask(best[v], squares, _CMP_GT_OQ);
            second[v] = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, best[v], squares), second[v]);
            best[v] = _mm512_maskz_min_pd(0xFF, squares, best[v]);
            bestIndex[v] = _mm256_mask_mov_epi32(bestIndex[v], closer, _mm256_set1_epi32(j));
        }
    }
    unsigned doubt = 0;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        const __m512d reach = _mm512_mul_pd(best[v], _mm512_set1_pd(kRootReach));
        doubt |= unsigned(_mm512_cmp_pd_mask(second[v], reach, _CMP_LE_OQ)) << (8 * v);
        _mm512_storeu_pd(dist + 8 * v, _mm512_maskz_sqrt_pd(0xFF, best[v]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(index + 8 * v), bestIndex[v]);
    }
    if (doubt != 0)
        settleLanes(doubt, points, centres, k, index, dist);
}

FEKM_AVX512 void assignNearestAvx512(const Point *points, qsizetype count, const Point *centres, int k,
                                     int *index, double *dist)
{
    qsizetype i = 0;
    for (; i + 16 <= count; i += 16)
        nearestOfVectors8<2>(points + i, centres, k, index + i, dist + i);
    for (; i + 8 <= count; i += 8)
        nearestOfVectors8<1>(points + i, centres, k, index + i, dist + i);
    assignNearestAvx2(points + i, count - i, centres, k, index + i, dist + i);
}

FEKM_AVX512 void classifyAvx512(const Point *points, qsizetype count, const CaEntry *row, int k, int *index,
                                unsigned char *doubt)
{
    qsizetype i = 0;
    for (; i + 8 <= count; i += 8) {
        __m512d x, y;
        load8(points + i, x, y);
        __m512d d[kMaxClusters];
        __m512d best = _mm512_set1_pd(kNoneYet);
        __m256i bestIndex = _mm256_setzero_si256();
        __m512d bestRadius = _mm512_set1_pd(row[0].radius);
        for (int j = 0; j < k; ++j) {
            d[j] = distance8(x, y, row[j].x, row[j].y);
            const __mmask8 closer = _mm512_cmp_pd_mask(best, d[j], _CMP_GT_OQ);
            best = _mm512_mask_mov_pd(best, closer, d[j]);
            bestIndex = _mm256_mask_mov_epi32(bestIndex, closer, _mm256_set1_epi32(j));
            bestRadius = _mm512_mask_mov_pd(bestRadius, closer, _mm512_set1_pd(row[j].radius));
        }
        __mmask8 boundary = 0;
        for (int j = 0; j < k; ++j) {
            const __mmask8 other = _mm256_cmpneq_epi32_mask(bestIndex, _mm256_set1_epi32(j));
            const __m512d gap = _mm512_sub_pd(d[j], best);
            const __m512d radii = _mm512_add_pd(_mm512_set1_pd(row[j].radius), bestRadius);
            boundary |= _mm512_mask_cmp_pd_mask(other, gap, radii, _CMP_LE_OQ);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(index + i), bestIndex);
        for (int lane = 0; lane < 8; ++lane)
            doubt[i + lane] = (boundary >> lane) & 1;
    }
    classifyAvx2(points + i, count - i, row, k, index + i, doubt + i);
}

// The sums of up to 16 clusters in two registers a quantity, lane c for cluster c. Each point adds
// its values to its own lane by a masked add, which leaves every other lane as it is. So there is
// no branch on the cluster, and every lane sees its own additions in point order.
template <bool Wide>
FEKM_AVX512 void addToClusterSumsAvx512(const Point *p, qsizetype count, const int *index, const double *dist,
                                        int k, CaStat *sums, double *distanceSums)
{
    alignas(64) double lanes[4][16] = {};
    for (int c = 0; c < k; ++c) {
        lanes[0][c] = sums[c].sumX;
        lanes[1][c] = sums[c].sumY;
        lanes[2][c] = sums[c].count;
        lanes[3][c] = distanceSums[c];
    }
    __m512d x0 = _mm512_load_pd(lanes[0]), x1 = _mm512_load_pd(lanes[0] + 8);
    __m512d y0 = _mm512_load_pd(lanes[1]), y1 = _mm512_load_pd(lanes[1] + 8);
    __m512d n0 = _mm512_load_pd(lanes[2]), n1 = _mm512_load_pd(lanes[2] + 8);
    __m512d d0 = _mm512_load_pd(lanes[3]), d1 = _mm512_load_pd(lanes[3] + 8);
    const __m512d one = _mm512_set1_pd(1.0);
    for (qsizetype i = 0; i < count; ++i) {
        const unsigned lane = 1u << index[i];
        const __m512d x = _mm512_set1_pd(p[i].x), y = _mm512_set1_pd(p[i].y), d = _mm512_set1_pd(dist[i]);
        const __mmask8 low = __mmask8(lane);
        x0 = _mm512_mask_add_pd(x0, low, x0, x);
        y0 = _mm512_mask_add_pd(y0, low, y0, y);
        n0 = _mm512_mask_add_pd(n0, low, n0, one);
        d0 = _mm512_mask_add_pd(d0, low, d0, d);
        if constexpr (Wide) {
            const __mmask8 high = __mmask8(lane >> 8);
            x1 = _mm512_mask_add_pd(x1, high, x1, x);
            y1 = _mm512_mask_add_pd(y1, high, y1, y);
            n1 = _mm512_mask_add_pd(n1, high, n1, one);
            d1 = _mm512_mask_add_pd(d1, high, d1, d);
        }
    }
    _mm512_store_pd(lanes[0], x0), _mm512_store_pd(lanes[0] + 8, x1);
    _mm512_store_pd(lanes[1], y0), _mm512_store_pd(lanes[1] + 8, y1);
    _mm512_store_pd(lanes[2], n0), _mm512_store_pd(lanes[2] + 8, n1);
    _mm512_store_pd(lanes[3], d0), _mm512_store_pd(lanes[3] + 8, d1);
    for (int c = 0; c < k; ++c) {
        sums[c] = {lanes[0][c], lanes[1][c], lanes[2][c]};
        distanceSums[c] = lanes[3][c];
    }
}

#endif // FEKM_X86_KERNELS

bool supported(KernelPath path)
{
#ifdef FEKM_X86_KERNELS
    switch (path) {
    case KernelPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    case KernelPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case KernelPath::Portable:
        return true;
    }
#endif
    return path == KernelPath::Portable;
}

KernelPath widestPath()
{
    if (qEnvironmentVariableIntValue("FEKM_PORTABLE") != 0)
        return KernelPath::Portable;
    for (KernelPath path : {KernelPath::Avx512, KernelPath::Avx2}) {
        if (supported(path))
            return path;
    }
    return KernelPath::Portable;
}

KernelPath &activePath()
{
    static KernelPath path = widestPath();
    return path;
}

} // namespace

void assignNearest(const Point *points, qsizetype count, const Point *centres, int k, int *index,
                   double *dist)
{
    switch (activePath()) {
#ifdef FEKM_X86_KERNELS
    case KernelPath::Avx512:
        return assignNearestAvx512(points, count, centres, k, index, dist);
    case KernelPath::Avx2:
        return assignNearestAvx2(points, count, centres, k, index, dist);
#endif
    default:
        return assignNearestPortable(points, count, centres, k, index, dist);
    }
}

void addToClusterSums(const Point *points, qsizetype count, const int *index, const double *dist, int k,
                      CaStat *sums, double *distanceSums)
{
#ifdef FEKM_X86_KERNELS
    if (activePath() == KernelPath::Avx512) {
        if (k <= 8)
            return addToClusterSumsAvx512<false>(points, count, index, dist, k, sums, distanceSums);
        return addToClusterSumsAvx512<true>(points, count, index, dist, k, sums, distanceSums);
    }
#endif
    addToClusterSumsPortable(points, count, index, dist, sums, distanceSums);
}

void classifyAgainstRow(const Point *points, qsizetype count, const CaEntry *row, int k, int *index,
                        unsigned char *doubt)
{
    switch (activePath()) {
#ifdef FEKM_X86_KERNELS
    case KernelPath::Avx512:
        return classifyAvx512(points, count, row, k, index, doubt);
    case KernelPath::Avx2:
        return classifyAvx2(points, count, row, k, index, doubt);
#endif
    default:
        return classifyPortable(points, count, row, k, index, doubt);
    }
}

KernelPath kernelPath()
{
    return activePath();
}

void setKernelPath(KernelPath path)
{
    activePath() = supported(path) ? path : KernelPath::Portable;
}

const char *kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Avx2:
        return "AVX2";
    case KernelPath::Avx512:
        return "AVX-512";
    case KernelPath::Portable:
        break;
    }
    return "portable";
}

Nearest settleEqualRoots(const double *squares, Nearest bySquares)
{
    const double root = std::sqrt(bySquares.distance);
    const double reach = bySquares.distance * kRootReach;
    for (int j = 0; j < bySquares.index; ++j) {
        if (squares[j] <= reach && std::sqrt(squares[j]) == root)
            return {j, root};
    }
    return {bySquares.index, root};
}

