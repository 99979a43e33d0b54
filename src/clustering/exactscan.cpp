// The unit-free rules' scan and exact steps. A verdict on a point (its nearest centre, or in doubt)
// computed against one CA row is carried to the later rows for as long as the centres'
// displacements and the radii's changes since that row cannot overturn it; the point's coordinates enter
// a row's sums once where a run of equal verdicts starts and leave them once where it ends
// (differences over the rows, summed up per row at the end). Every sum is exact, so the order of
// those additions and removals does not show in the bits. A point found in doubt is held in doubt
// to the last row: the exact steps place it there for less than its verdicts would cost.
#include "clustering/exactscan.h"

#include "clustering/boundedpass.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/rowkernels.h"
#include "clustering/verdicts.h"

#include <QtAlgorithms>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kRed = 0; // palette colour 0
// Far above the rounding of the distances and of everything the bounds add up over the rows.
constexpr double kMargin = 1e-10;
// Below this a distance's square may lose its relative precision: no verdict is carried.
constexpr double kSmallest = 1e-130;

// The distance of the one rule in any dimension: the squares added in coordinate order. For d 2
// this is distance(x1, y1, x2, y2) to the bit (0 + a == a).
template <int D>
inline double rowDistance(const double *p, const double *c, int d)
{
    if constexpr (D > 0)
        d = D;
    double s = 0.0;
    for (int i = 0; i < d; ++i) {
        const double t = p[i] - c[i];
        s += t * t;
    }
    return std::sqrt(s);
}

template <int D>
Verdict verdictAt(const double *p, int d, const CaView &ca, int r, double *dist)
{
    const int k = ca.k;
    for (int j = 0; j < k; ++j)
        dist[j] = rowDistance<D>(p, ca.entry(r, j), d);
    Verdict v{0, 0, 0, 0.0, kInfinity, kInfinity, kInfinity};
    const Nearest best = nearest(k, [&](int j) { return dist[j]; });
    const int b = best.index;
    v.best = b;
    v.witness = b;
    v.nearest = best.distance;
    const double rb = ca.radius(r, b);
    for (int j = 0; j < k; ++j) {
        v.smallest = std::min(v.smallest, dist[j]);
        if (j == b)
            continue;
        const double gap = dist[j] - dist[b];
        const double radii = ca.radius(r, j) + rb;
        v.doubt = (v.doubt || gap <= radii) ? 1 : 0;
        if (gap - radii < v.slack) {
            v.slack = gap - radii;
            v.witness = j;
        }
    }
    for (int j = 0; j < k; ++j) {
        if (j != b && j != v.witness)
            v.third = std::min(v.third, dist[j]);
    }
    return v;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define FEKM_EXACT_AVX2 1
// The most coordinates the vector verdicts turn into columns once per group of points.
constexpr int kMostColumnDims = 64;
// Four points at a time, the same operations lane by lane as verdictAt, for any d and k, where
// the 2-D kernel stops at kMaxClusters centres. points: count x d.
__attribute__((target("avx2"))) void verdictsAvx2(const double *points, int count, int d, const CaView &ca, int r,
                                                  Verdict *out, double *dist)
{
    const int k = ca.k;
    __m256d dj[kMaxRunClusters]; // the lanes' distances to centre j
    __m256d columns[kMostColumnDims]; // the four points' coordinates, a vector each, where d allows
    const bool fits = d <= kMostColumnDims;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const double *p = points + qsizetype(i) * d;
        for (int e = 0; fits && e < d; ++e)
            columns[e] = _mm256_set_pd(p[3 * d + e], p[2 * d + e], p[d + e], p[e]);
        for (int j = 0; j < k; ++j) {
            const double *c = ca.entry(r, j);
            __m256d sum = _mm256_setzero_pd();
            for (int e = 0; e < d; ++e) {
                const __m256d x = fits ? columns[e] : _mm256_set_pd(p[3 * d + e], p[2 * d + e], p[d + e], p[e]);
                const __m256d t = _mm256_sub_pd(x, _mm256_set1_pd(c[e]));
                sum = _mm256_add_pd(sum, _mm256_mul_pd(t, t));
            }
            dj[j] = _mm256_sqrt_pd(sum);
        }
        verdictsOfFour(dj, k, ca.entry(r, 0) + d, d + 1, out + i);
    }
    for (; i < count; ++i)
        out[i] = verdictAt<0>(points + qsizetype(i) * d, d, ca, r, dist);
}
#endif

// Eight points at a time on AVX-512, the same operations lane by lane as verdictAt, for rows of at
// most kMostColumnDims coordinates (each eight points' rows turned into columns first).
__attribute__((target("avx512f,avx512vl"))) void verdictsAvx512(const double *points, int count, int d,
                                                                 const CaView &ca, int r, Verdict *out,
                                                                 double *dist)
{
    const int k = ca.k;
    __m512d dj[kMaxRunClusters]; // the lanes' distances to centre j
    alignas(64) double columns[8 * kMostColumnDims];
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const double *p = points + qsizetype(i) * d;
        for (int lane = 0; lane < 8; ++lane)
            for (int at = 0; at < d; ++at)
                columns[at * 8 + lane] = p[lane * d + at];
        for (int j = 0; j < k; ++j) {
            const double *c = ca.entry(r, j);
            __m512d sum = _mm512_setzero_pd();
            for (int at = 0; at < d; ++at) {
                const __m512d t = _mm512_sub_pd(_mm512_load_pd(columns + at * 8), _mm512_set1_pd(c[at]));
                sum = _mm512_add_pd(sum, _mm512_mul_pd(t, t));
            }
            dj[j] = _mm512_maskz_sqrt_pd(0xFF, sum);
        }
        verdictsOfEight(dj, k, ca.entry(r, 0) + d, d + 1, out + i);
    }
    for (; i < count; ++i)
        out[i] = verdictAt<0>(points + qsizetype(i) * d, d, ca, r, dist);
}

#ifdef FEKM_EXACT_AVX2
// The bound test of a step over the row's points of words [firstWord, endWord) of its bits
// (inRow: bit b % 64 of word b / 64), eight at a time, lane by lane the operations of the scalar
// loop in ExactStepSums::settle; the points it leaves open (or that are not placed) are appended to
// open from opened, whose room goes eight entries past them. Up to 16 centres (moved, apart: k
// each) are looked up in registers. Returns the new count of open points.
__attribute__((target("avx512f,avx512vl,popcnt"))) qint64
boundTestAvx512(const quint64 *inRow, qint64 firstWord, qint64 endWord, const int *cluster,
                const double *upper, const double *lower, const double *moved, const double *apart, int k,
                double travel, qint64 *open, qint64 opened)
{
    Q_ASSERT(k <= 16);
    const __mmask8 low = __mmask8((1u << std::min(k, 8)) - 1),
                   high = __mmask8((1u << std::max(k - 8, 0)) - 1);
    const __m512d movedLow = _mm512_maskz_loadu_pd(low, moved),
                  movedHigh = _mm512_maskz_loadu_pd(high, moved + 8);
    const __m512d apartLow = _mm512_maskz_loadu_pd(low, apart),
                  apartHigh = _mm512_maskz_loadu_pd(high, apart + 8);
    const __m512d margin = _mm512_set1_pd(kMargin), least = _mm512_set1_pd(1e-150);
    const __m512d travelled = _mm512_set1_pd(travel);
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (qint64 w = firstWord; w < endWord; ++w) {
        quint64 bits = inRow[w];
        for (qint64 b = w * 64; bits != 0; b += 8, bits >>= 8) {
            const __mmask8 in = __mmask8(bits & 0xff);
            if (in == 0)
                continue;
            const __m256i now = _mm256_maskz_loadu_epi32(in, cluster + b);
            const __mmask8 placed = _mm256_mask_cmpge_epi32_mask(in, now, _mm256_setzero_si256());
            const __m512i at = _mm512_maskz_cvtepi32_epi64(placed, now);
            const __m512d u = _mm512_add_pd(_mm512_maskz_loadu_pd(placed, upper + b),
                                            _mm512_maskz_permutex2var_pd(placed, movedLow, at, movedHigh));
            const __m512d l = _mm512_sub_pd(_mm512_maskz_loadu_pd(placed, lower + b), travelled);
            const __m512d away = _mm512_maskz_permutex2var_pd(placed, apartLow, at, apartHigh);
            // std::max(l, away): away where l < away, else l.
            const __m512d bound = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(l, away, _CMP_LT_OQ), l, away);
            const __m512d slack = _mm512_add_pd(
                _mm512_mul_pd(margin, _mm512_add_pd(_mm512_add_pd(u, bound), travelled)), least);
            const __mmask8 settled =
                _mm512_mask_cmp_pd_mask(placed, u, _mm512_sub_pd(bound, slack), _CMP_LT_OQ);
            const __mmask8 opens = in & ~settled;
            // Compressed in a register and stored whole: a compressing store to memory is slow on some
            // processors, and the lanes past the open ones are scratch.
            _mm512_storeu_si512(open + opened, _mm512_maskz_compress_epi64(
                                                   opens, _mm512_add_epi64(_mm512_set1_epi64(b), lanes)));
            opened += _mm_popcnt_u32(opens);
        }
    }
    return opened;
}
#endif

// The verdicts of count points (count x d) against row r where the 2-D kernel does not serve.
template <int D>
void rowVerdicts(const double *points, int count, int d, const CaView &ca, int r, Verdict *out, double *dist)
{
#ifdef FEKM_EXACT_AVX2
    if (kernelPath() == KernelPath::Avx512 && ca.k <= kMaxRunClusters && d <= kMostColumnDims)
        return verdictsAvx512(points, count, d, ca, r, out, dist);
    if (kernelPath() != KernelPath::Portable && ca.k <= kMaxRunClusters)
        return verdictsAvx2(points, count, d, ca, r, out, dist);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = verdictAt<D>(points + qsizetype(i) * d, d, ca, r, dist);
}

bool cleanRow(const CaView &ca, int r)
{
    for (int j = 0; j < ca.k; ++j) {
        const double *e = ca.entry(r, j);
        for (int i = 0; i < ca.d; ++i) {
            if (!std::isfinite(e[i]))
                return false;
        }
        if (!(e[ca.d] >= 0.0) || !std::isfinite(e[ca.d]))
            return false;
    }
    return true;
}

#ifdef FEKM_EXACT_AVX2
// The lanes of the rows [h, span) among eight from h.
__attribute__((target("avx512f"))) inline __mmask8 rowsFrom(int h, int span)
{
    return span - h >= 8 ? __mmask8(0xff) : __mmask8((1u << (span - h)) - 1);
}

// Carry::until's searches eight rows at a time: how many of the rows 0 .. span - 1 hold, those that
// hold coming first. Lane by lane the comparisons of the scalar search.
__attribute__((target("avx512f"))) int leadingBelowAvx512(const double *loss, int span, double spare)
{
    const __m512d below = _mm512_set1_pd(spare);
    for (int h = 0; h < span; h += 8) {
        const __mmask8 live = rowsFrom(h, span);
        const __mmask8 held =
            _mm512_mask_cmp_pd_mask(live, _mm512_maskz_loadu_pd(live, loss + h), below, _CMP_LT_OQ);
        if (held != live)
            return h + __builtin_ctz(~unsigned(held));
    }
    return span;
}

__attribute__((target("avx512f"))) int leadingDeepAvx512(const double *lossB, const double *lossW,
                                                         const double *movedB, const double *far, int span,
                                                         double depth, double third, double nearest, bool two)
{
    const __m512d deep = _mm512_set1_pd(depth), beyond = _mm512_set1_pd(third),
                  near = _mm512_set1_pd(nearest);
    for (int h = 0; h < span; h += 8) {
        const __mmask8 live = rowsFrom(h, span);
        const __m512d lost =
            _mm512_add_pd(_mm512_maskz_loadu_pd(live, lossB + h), _mm512_maskz_loadu_pd(live, lossW + h));
        __mmask8 held = _mm512_mask_cmp_pd_mask(live, deep, lost, _CMP_GT_OQ);
        if (!two) {
            const __m512d left = _mm512_sub_pd(beyond, _mm512_maskz_loadu_pd(live, far + h));
            const __m512d reach = _mm512_add_pd(near, _mm512_maskz_loadu_pd(live, movedB + h));
            held &= _mm512_mask_cmp_pd_mask(live, left, reach, _CMP_GT_OQ);
        }
        if (held != live)
            return h + __builtin_ctz(~unsigned(held));
    }
    return span;
}
#endif

// How far a verdict carries. From row r to a later row t every distance changes by at most its
// centre's displacement D(j) between the two rows and every radius by its change G(j), so a point
// not in doubt keeps its nearest centre b and stays out of doubt while its slack is larger than
// D(b) + G(b) + max over the others of D(j) + G(j); a point in doubt against its witness w stays in
// doubt while its depth is larger than D(b) - G(b) + D(w) - G(w) and no third centre can come
// nearer than b. Each of these is replaced by its largest value over the rows r + 1 .. t, so that
// it never falls as t grows and the rows a verdict holds for can be counted off a table. While
// what is left beats a margin far wider than the rounding of the distances and of the tables, the
// plain scan would decide the same. Every margin is relative to the magnitudes involved, so the
// decisions do not depend on the data's units.
class Carry
{
public:
    explicit Carry(const CaView &ca)
        : rows(ca.rows)
        , k(ca.k)
        , clean(size_t(rows))
        , segmentEnd(size_t(rows))
    {
        for (int r = 0; r < rows; ++r) {
            clean[size_t(r)] = cleanRow(ca, r);
            for (int j = 0; j < k; ++j)
                maxRadius = std::max(maxRadius, clean[size_t(r)] ? ca.radius(r, j) : 0.0);
        }
        // A segment of rows whose centres and radii are finite, and whose steps are too.
        for (int r = rows - 1; r >= 0; --r) {
            segmentEnd[size_t(r)] = r;
            if (r + 1 < rows && clean[size_t(r)] && clean[size_t(r + 1)])
                segmentEnd[size_t(r)] = segmentEnd[size_t(r + 1)];
        }
        // Tables of rows x k x horizon entries: the horizon keeps them within a few megabytes.
        constexpr qint64 kMostEntries = 1 << 22;
        horizon = int(std::clamp<qint64>(kMostEntries / std::max<qint64>(1, qint64(rows) * k), 1, rows));
        const size_t entries = size_t(rows) * size_t(k) * size_t(horizon);
        slackLoss.resize(entries);
        depthLoss.resize(entries);
        displacement.resize(entries);
        thirdLoss.resize(size_t(rows) * size_t(horizon));
        // A row's tables are its own: the rows are shared among the threads, each row's entries
        // filled (infinite where no verdict carries) by the thread that computes them.
        forEachPiece(rows, 1, [&](int, qint64 begin, qint64 end) {
            for (int r = int(begin); r < int(end); ++r)
                fillRow(ca, r);
        });
    }

    // Whether row r's tables carry a verdict like v at all.
    bool carries(int r, const Verdict &v) const
    {
        return clean[size_t(r)] && v.smallest >= kSmallest && v.nearest < kInfinity && v.slack > -kInfinity &&
               v.slack < kInfinity;
    }
    double largestRadius() const { return maxRadius; }

    // The first row after r at which the verdict v, computed at r, must be computed again
    // (rows when it holds to the end).
    inline __attribute__((always_inline)) int until(int r, const Verdict &v) const
    {
        if (!carries(r, v))
            return r + 1;
        const int span = std::min(segmentEnd[size_t(r)] - r, horizon);
        const double own = kMargin * (2.0 * v.nearest + std::abs(v.slack));
        if (!v.doubt) {
            // The table only grows: its entries below what the point has to spare come first.
            const double spare = v.slack - own;
            const double *loss = slackLoss.data() + entry(r, v.best, 0);
#ifdef FEKM_EXACT_AVX2
            if (wide)
                return r + 1 + leadingBelowAvx512(loss, span, spare);
#endif
            return r + 1 + leadingRows(span, [&](int h) { return loss[h] < spare; });
        }
        const double *lossB = depthLoss.data() + entry(r, v.best, 0);
        const double *lossW = depthLoss.data() + entry(r, v.witness, 0);
        const double *movedB = displacement.data() + entry(r, v.best, 0);
        const double *far = thirdLoss.data() + size_t(r) * size_t(horizon);
        const double depth = -v.slack - own;
        const double third = v.third - kMargin * v.third - own;
#ifdef FEKM_EXACT_AVX2
        if (wide)
            return r + 1 +
                   leadingDeepAvx512(lossB, lossW, movedB, far, span, depth, third, v.nearest, k == 2);
#endif
        return r + 1 + leadingRows(span, [&](int h) {
                   return (depth > lossB[h] + lossW[h]) & (k == 2 || third - far[h] > v.nearest + movedB[h]);
               });
    }

private:
    // How many of the rows 0 .. span - 1 after a verdict hold it, when those that hold come first
    // (every table only grows). Most verdicts hold for a few rows: the rows are tried four at a
    // time, with no chain of dependent loads, until a block holds a row that fails.
    template <typename Holds>
    static int leadingRows(int span, const Holds &holds)
    {
        int h = 0;
        for (; h + 4 <= span; h += 4) {
            const int held = int(holds(h)) + int(holds(h + 1)) + int(holds(h + 2)) + int(holds(h + 3));
            if (held < 4)
                return h + held;
        }
        while (h < span && holds(h))
            ++h;
        return h;
    }

    // Row r's entries of every table.
    void fillRow(const CaView &ca, int r)
    {
        const size_t first = entry(r, 0, 0), end = first + size_t(k) * size_t(horizon);
        std::fill(slackLoss.begin() + qsizetype(first), slackLoss.begin() + qsizetype(end), kInfinity);
        std::fill(depthLoss.begin() + qsizetype(first), depthLoss.begin() + qsizetype(end), kInfinity);
        std::fill(displacement.begin() + qsizetype(first), displacement.begin() + qsizetype(end), kInfinity);
        double *third = thirdLoss.data() + size_t(r) * size_t(horizon);
        std::fill(third, third + horizon, kInfinity);
        std::vector<double> loss(static_cast<size_t>(k)), drop(loss), moved(loss);
        std::vector<double> slackMax(size_t(k), -kInfinity), depthMax(slackMax), movedMax(size_t(k), 0.0);
        const int last = std::min(segmentEnd[size_t(r)], r + horizon);
        double scale = 0.0, farthest = 0.0;
        for (int t = r + 1; t <= last; ++t) {
            double largest = -kInfinity, second = -kInfinity;
            int largestAt = 0;
            bool finite = true;
            for (int j = 0; j < k; ++j) {
                moved[size_t(j)] = rowDistance<0>(ca.entry(t, j), ca.entry(r, j), ca.d);
                const double growth = ca.radius(t, j) - ca.radius(r, j);
                loss[size_t(j)] = moved[size_t(j)] + growth;
                drop[size_t(j)] = moved[size_t(j)] - growth;
                finite = finite && std::isfinite(loss[size_t(j)]) && std::isfinite(drop[size_t(j)]);
                scale = std::max(scale, moved[size_t(j)] + std::abs(growth));
                farthest = std::max(farthest, moved[size_t(j)]);
                if (loss[size_t(j)] > largest) {
                    second = largest;
                    largest = loss[size_t(j)];
                    largestAt = j;
                } else if (loss[size_t(j)] > second) {
                    second = loss[size_t(j)];
                }
            }
            if (!finite)
                break; // the entries from t on stay infinite: no verdict carries past them
            if (k == 1)
                second = 0.0;
            const double rounding = kMargin * (4.0 * maxRadius + 2.0 * scale);
            const int h = t - r - 1;
            for (int j = 0; j < k; ++j) {
                const double l = loss[size_t(j)] + (j == largestAt ? second : largest);
                slackMax[size_t(j)] = std::max(slackMax[size_t(j)], l);
                depthMax[size_t(j)] = std::max(depthMax[size_t(j)], drop[size_t(j)]);
                movedMax[size_t(j)] = std::max(movedMax[size_t(j)], moved[size_t(j)]);
                const size_t at = entry(r, j, h);
                slackLoss[at] = slackMax[size_t(j)] + rounding;
                depthLoss[at] = depthMax[size_t(j)] + 0.5 * rounding;
                displacement[at] = movedMax[size_t(j)] + 0.5 * rounding;
            }
            third[h] = farthest;
        }
    }

    size_t entry(int r, int j, int h) const
    {
        return (size_t(r) * size_t(k) + size_t(j)) * size_t(horizon) + size_t(h);
    }

    int rows;
    int k;
    bool wide = kernelPath() == KernelPath::Avx512; // eight rows a compare
    int horizon = 1; // the rows after r a verdict of row r may carry to, at most
    std::vector<char> clean;
    std::vector<int> segmentEnd; // the last row the rows from r on carry to
    // [r][j][t - r - 1], each the largest over the rows r + 1 .. t, with its share of the margin:
    // what a slack loses with j nearest, what a depth loses by j, j's displacement; and per row
    // pair the largest displacement of any centre.
    UnsetVector<double> slackLoss, depthLoss, displacement, thirdLoss;
    double maxRadius = 0.0;
};

// Sets the bits of rows [from, to) in a point's row bits, a word at a time.
inline void setRowBits(quint64 *bits, int from, int to)
{
    while (from < to) {
        const int w = from / 64, low = from % 64;
        const int high = std::min(to - w * 64, 64); // one past the last bit set in this word
        const quint64 upto = high == 64 ? ~quint64(0) : (quint64(1) << high) - 1;
        bits[w] |= upto & (~quint64(0) << low);
        from = w * 64 + high;
    }
}

// One run of equal verdicts of a point: rows [from, to), its cluster there or -1 in doubt.
struct Span {
    int from;
    int to;
    int cluster;
};

// A lattice of cells over the box of a sample of the data's first block (widened where a later
// block lies mostly outside it), for points of one to three coordinates. A cell's verdicts are computed at its centre and carried along the rows as a
// point's are, with the slack less twice the cell's reach (no point of the cell lies further from
// the centre than that, so none of its distances differs by more): where what is left still beats
// the margin, every point of the cell has the centre's verdict, and that row costs its points
// nothing. Rows where it does not are the cell's open rows, where its points compute their own.
// The points of a cell without open rows are summed per group of cells with the same runs of
// verdicts, so each costs one exact add per coordinate.
class Lattice
{
public:
    static constexpr int kMostDims = 3;
    static constexpr qint64 kPointsPerCell = 64;
    // Past some 65,000 cells their plans cost more than the finer cells save: at 10^7 clicks
    // (156,025 cells at 64 points each) the scans took 3 to 4 % longer, or more.
    static constexpr qint64 kMostCells = qint64(1) << 16;
    // The points whose box the lattice spans, and those that test a later block against it. They
    // lie far apart in memory, each a wait on it: 2^16 of them took 0.6 to 1.6 ms at 10^6 points.
    static constexpr qint64 kBoxSample = qint64(1) << 12;
    static constexpr qint64 kSampledCells = 256; // planned first, to see whether the lattice serves

    // The box of the count points of block (n in all), widened to hold that of `before` if given;
    // empty where it does not serve.
    Lattice(const CaView &ca, const Carry &carry, const double *block, qint64 count, qint64 n,
            const Lattice *before = nullptr)
        : rows(ca.rows)
        , d(ca.d)
    {
        if (d > kMostDims || count == 0 || rows == 0)
            return;
        // The box of a sample of the block, so that the lattice costs no pass over the data; the
        // few points outside it compute their own verdicts.
        double lo[kMostDims], hi[kMostDims];
        std::fill(lo, lo + d, kInfinity);
        std::fill(hi, hi + d, -kInfinity);
        const qint64 step = std::max<qint64>(1, count / kBoxSample);
        for (qint64 i = 0; i < count; i += step) {
            for (int c = 0; c < d; ++c) {
                const double x = block[i * d + c];
                if (std::isfinite(x)) {
                    lo[c] = std::min(lo[c], x);
                    hi[c] = std::max(hi[c], x);
                }
            }
        }
        for (int c = 0; before && !before->empty() && c < d; ++c) {
            lo[c] = std::min(lo[c], before->low[c]);
            hi[c] = std::max(hi[c], before->high[c]);
        }
        const qint64 target = std::clamp<qint64>(n / kPointsPerCell, 1, kMostCells);
        const int side = std::max(1, int(std::pow(double(target), 1.0 / d)));
        cells = 1;
        double reach = 0.0;
        for (int c = 0; c < d; ++c) {
            // Coordinates so large that their squares could overflow leave the lattice unused.
            if (!(lo[c] <= hi[c]) || std::max(std::abs(lo[c]), std::abs(hi[c])) > 1e150) {
                cells = 0;
                return;
            }
            low[c] = lo[c];
            high[c] = hi[c];
            count_[c] = hi[c] > lo[c] ? side : 1;
            width[c] = (hi[c] - lo[c]) / count_[c];
            scale[c] = hi[c] > lo[c] ? count_[c] / (hi[c] - lo[c]) : 0.0;
            stride[c] = cells;
            cells *= count_[c];
            // Half a cell, and what rounding the coordinates' place in it can add.
            const double half = 0.5 * width[c] + 1e-12 * (std::abs(lo[c]) + std::abs(hi[c]) + width[c]);
            reach += half * half;
        }
        reach = std::sqrt(reach) * (1.0 + 1e-12);
        const auto centreOf = [&](qint64 i, double *centre) {
            for (int c = 0; c < d; ++c)
                centre[c] = low[c] + (double((i / stride[c]) % count_[c]) + 0.5) * width[c];
        };

        // A cell saves its points only the rows where it is clear of doubt, and its plan costs
        // about what a point's verdicts do. So the lattice is left unused where a sample of its
        // cells is clear in less than a quarter of their rows: china.jpg's pixels are in 1 to 3 %,
        // the generated clicks in 76 to 95 %.
        {
            const qint64 every = std::max<qint64>(1, cells / kSampledCells);
            std::vector<double> sampled;
            for (qint64 i = 0; i < cells; i += every) {
                sampled.resize(sampled.size() + size_t(d));
                centreOf(i, sampled.data() + sampled.size() - size_t(d));
            }
            const int n = int(sampled.size() / size_t(d));
            // In pieces on the threads: one thread took 0.4 ms for the pixels' 256 cells.
            constexpr int kSampledPiece = 16;
            std::vector<qint64> clearIn(size_t((n + kSampledPiece - 1) / kSampledPiece), 0);
            forEachPiece(n, kSampledPiece, [&](int, qint64 begin, qint64 end) {
                std::vector<Span> planned;
                std::vector<int> runsOfCell(size_t(end - begin));
                plan(ca, carry, sampled.data() + begin * d, int(end - begin), reach, planned,
                     runsOfCell.data());
                for (const Span &span : planned)
                    clearIn[size_t(begin / kSampledPiece)] += span.cluster >= 0 ? span.to - span.from : 0;
            });
            const qint64 clear = std::accumulate(clearIn.begin(), clearIn.end(), qint64(0));
            if (4 * clear < qint64(n) * rows) {
                cells = 0;
                return;
            }
        }

        // Every cell's plan, in pieces of cells shared among the threads.
        const qint64 m = cells;
        UnsetVector<double> centres(size_t(m) * size_t(d));
        // Small pieces: the pixels' 4,096 cells in pieces of 1,024 kept 4 of 15 threads busy.
        constexpr qint64 kPiece = 128;
        std::vector<std::vector<Span>> pieceSpans(size_t((m + kPiece - 1) / kPiece));
        std::vector<int> runs(static_cast<size_t>(m)); // per cell: how many runs it has
        forEachPiece(m, kPiece, [&](int, qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                centreOf(i, centres.data() + i * d);
            plan(ca, carry, centres.data() + begin * d, int(end - begin), reach,
                 pieceSpans[size_t(begin / kPiece)], runs.data() + begin);
        });

        runsFirst.assign(size_t(cells), 0);
        runsEnd.assign(size_t(cells), 0);
        group.assign(size_t(cells), -1);
        std::vector<Span>::const_iterator from;
        const auto sameRuns = [&](auto from, auto to, int g) {
            return std::equal(from, to, spans.begin() + groupFirst[size_t(g)],
                              spans.begin() + groupEnd[size_t(g)], [](const Span &x, const Span &y) {
                                  return x.from == y.from && x.to == y.to && x.cluster == y.cluster;
                              });
        };
        int lastGroup = -1;
        for (qint64 i = 0; i < m; ++i) {
            if (i % kPiece == 0)
                from = pieceSpans[size_t(i / kPiece)].begin();
            const size_t cell = size_t(i);
            const auto to = from + runs[cell];
            if (std::all_of(from, to, [](const Span &s) { return s.cluster >= 0; })) {
                // Mostly the group of the cell before, its neighbour: 156,025 cells looked up
                // one by one took one thread 2.6 ms.
                if (lastGroup >= 0 && sameRuns(from, to, lastGroup)) {
                    group[cell] = lastGroup;
                    from = to;
                    continue;
                }
                std::vector<Span> key(from, to);
                const auto known = groupOfRuns.find(key);
                if (known != groupOfRuns.end()) {
                    group[cell] = known->second;
                } else {
                    group[cell] = int(groupFirst.size());
                    groupOfRuns.emplace(std::move(key), group[cell]);
                    groupFirst.push_back(qint64(spans.size()));
                    spans.insert(spans.end(), from, to);
                    groupEnd.push_back(qint64(spans.size()));
                }
                lastGroup = group[cell];
            } else {
                runsFirst[cell] = qint64(spans.size());
                spans.insert(spans.end(), from, to);
                runsEnd[cell] = qint64(spans.size());
            }
            from = to;
        }
    }

    bool empty() const { return cells == 0; }
    // Whether more than a quarter of a sample of the block lies outside the box: the blocks so far
    // (the first of a file read in blocks, say) showed too little of the data.
    bool missing(const double *block, qint64 count) const
    {
        if (cells == 0 || count == 0)
            return false;
        const qint64 step = std::max<qint64>(1, count / kBoxSample);
        qint64 outside = 0, seen = 0;
        for (qint64 i = 0; i < count; i += step, ++seen)
            outside += place(block + i * d) < 0;
        return 4 * outside > seen;
    }
    // The cell of point p, or -1 outside the lattice.
    int cellOf(const double *p) const { return int(place(p)); }
    // The group of the cell's points, or -1 where the cell has open rows.
    int groupOf(int cell) const { return group[size_t(cell)]; }
    // The cell's runs of rows in order: a cluster, or -1 where the row is open.
    const Span *spansOf(int cell) const { return spans.data() + runsFirst[size_t(cell)]; }
    const Span *spansEnd(int cell) const { return spans.data() + runsEnd[size_t(cell)]; }
    int groups() const { return int(groupFirst.size()); }
    const Span *groupSpans(int g) const { return spans.data() + groupFirst[size_t(g)]; }
    const Span *groupSpansEnd(int g) const { return spans.data() + groupEnd[size_t(g)]; }

private:
    // The runs of m cells (centres m x d) onto spans, cell after cell, each cell's count in runs:
    // the cells due at a row are computed there together, as a chunk's points are.
    static void plan(const CaView &ca, const Carry &carry, const double *centres, int m, double reach,
                     std::vector<Span> &spans, int *runs)
    {
        const int rows = ca.rows, d = ca.d, k = ca.k;
        const double radii = 4.0 * carry.largestRadius();
        std::vector<std::vector<int>> due(static_cast<size_t>(rows));
        due[0].resize(size_t(m));
        for (int i = 0; i < m; ++i)
            due[0][size_t(i)] = i;
        struct Found {
            int cell;
            Span span;
        };
        std::vector<Found> found;
        std::vector<double> gathered, dist(static_cast<size_t>(k));
        std::vector<Verdict> verdict;
        for (int r = 0; r < rows; ++r) {
            const std::vector<int> &todo = due[size_t(r)];
            const int n = int(todo.size());
            gathered.resize(size_t(n) * size_t(d));
            verdict.resize(size_t(n));
            for (int t = 0; t < n; ++t)
                std::copy(centres + qsizetype(todo[size_t(t)]) * d,
                          centres + qsizetype(todo[size_t(t)] + 1) * d, gathered.begin() + qsizetype(t) * d);
            if (d == 2 && k <= kMaxClusters)
                verdicts(reinterpret_cast<const Point *>(gathered.data()), n,
                         reinterpret_cast<const CaEntry *>(ca.entry(r, 0)), k, verdict.data());
            else
                rowVerdicts<0>(gathered.data(), n, d, ca, r, verdict.data(), dist.data());
            for (int t = 0; t < n; ++t) {
                const Verdict &v = verdict[size_t(t)];
                Verdict w = v;
                w.slack = v.slack - 2.0 * reach;
                w.nearest = v.nearest + reach;
                w.smallest = v.smallest - reach;
                const double own = kMargin * (2.0 * w.nearest + std::abs(w.slack) + radii);
                const bool pure = !v.doubt && carry.carries(r, w) && w.slack - own > 0.0;
                // A centre in doubt stays so, and its cell open, for as long as a point's doubt does.
                const int to = pure ? carry.until(r, w) : v.doubt ? carry.until(r, v) : r + 1;
                found.push_back({todo[size_t(t)], {r, to, pure ? v.best : -1}});
                if (to < rows)
                    due[size_t(to)].push_back(todo[size_t(t)]);
            }
            due[size_t(r)] = {};
        }
        // Each cell's runs in row order (found is in row order), equal neighbours joined.
        std::vector<int> place(size_t(m) + 1, 0);
        for (const Found &f : found)
            ++place[size_t(f.cell) + 1];
        for (int i = 0; i < m; ++i)
            place[size_t(i) + 1] += place[size_t(i)];
        std::vector<Span> sorted(found.size());
        for (const Found &f : found)
            sorted[size_t(place[size_t(f.cell)]++)] = f.span;
        size_t at = 0;
        for (int i = 0; i < m; ++i) {
            const size_t end = size_t(place[size_t(i)]);
            const size_t start = spans.size();
            for (; at < end; ++at) {
                if (spans.size() > start && spans.back().cluster == sorted[at].cluster)
                    spans.back().to = sorted[at].to;
                else
                    spans.push_back(sorted[at]);
            }
            runs[i] = int(spans.size() - start);
        }
    }

    qint64 place(const double *p) const
    {
        qint64 cell = 0;
        for (int c = 0; c < d; ++c) {
            const double x = p[c];
            if (!(x >= low[c] && x <= high[c]))
                return -1;
            const qint64 q = std::min<qint64>(qint64((x - low[c]) * scale[c]), count_[c] - 1);
            cell += q * stride[c];
        }
        return cell;
    }

    struct RunsBefore {
        bool operator()(const std::vector<Span> &a, const std::vector<Span> &b) const
        {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(), [](const Span &x, const Span &y) {
                    return std::tie(x.from, x.to, x.cluster) < std::tie(y.from, y.to, y.cluster);
                });
        }
    };

    int rows;
    int d;
    qint64 cells = 0;
    double low[kMostDims] = {}, high[kMostDims] = {}, width[kMostDims] = {}, scale[kMostDims] = {};
    qint64 count_[kMostDims] = {}, stride[kMostDims] = {};
    std::vector<Span> spans;                // the runs of each cell with open rows, and of each group
    std::vector<qint64> runsFirst, runsEnd; // per cell with open rows: its runs in spans
    std::vector<int> group;                 // per cell: its group, or -1 with open rows
    std::vector<qint64> groupFirst, groupEnd;
    std::map<std::vector<Span>, int, RunsBefore> groupOfRuns;
};

// What a scan fills starts empty.
void startScan(const CaView &ca, ExactRowSums &sums, BoundaryRowList &list)
{
    sums.reset(ca.rows, ca.k, ca.d);
    list.reset(ca.d, ca.rows);
}

// The differences over the rows become each row's sums.
void sumUpRows(ExactRowSums &sums)
{
    const qsizetype perRow = qsizetype(sums.k) * sums.d;
    for (int r = 1; r < sums.rows; ++r) {
        ExactSum *now = sums.sums.data() + r * perRow;
        const ExactSum *before = now - perRow;
        for (qsizetype i = 0; i < perRow; ++i)
            now[i].add(before[i]);
        for (int c = 0; c < sums.k; ++c)
            sums.countOf(r, c) += sums.countOf(r - 1, c);
    }
}

// Commits one point's spans: into the row differences and, when it is in doubt anywhere, onto the
// list. False when the list is full: the point then counts only in the rows before its first row
// in doubt, and the scan ends.
bool commitSpans(const double *p, const Span *spans, int count, ExactRowSums &sums, BoundaryRowList &list,
                 qint64 capacity)
{
    const int d = sums.d;
    bool inDoubt = false;
    for (int s = 0; s < count; ++s)
        inDoubt = inDoubt || spans[s].cluster < 0;
    bool full = inDoubt && capacity > 0 && list.size() == capacity;
    quint64 *bits = nullptr;
    if (inDoubt && !full) {
        list.points.insert(list.points.end(), p, p + d);
        list.rowBits.resize(list.rowBits.size() + size_t(list.words), 0);
        bits = list.rowBits.data() + list.rowBits.size() - size_t(list.words);
    }
    for (int s = 0; s < count; ++s) {
        const Span &span = spans[s];
        if (span.cluster < 0) {
            if (full)
                return false;
            setRowBits(bits, span.from, span.to);
            continue;
        }
        ExactSum *in = sums.sumsOf(span.from, span.cluster);
        for (int i = 0; i < d; ++i)
            in[i].add(p[i]);
        ++sums.countOf(span.from, span.cluster);
        if (span.to < sums.rows) {
            ExactSum *out = sums.sumsOf(span.to, span.cluster);
            for (int i = 0; i < d; ++i)
                out[i].subtract(p[i]);
            --sums.countOf(span.to, span.cluster);
        }
    }
    return true;
}

template <int D>
qint64 scanRows(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list,
                int *colour, qint64 capacity, bool bounded)
{
    startScan(ca, sums, list);
    const int rows = ca.rows, d = ca.d;
    if (rows == 0)
        return points.size();
    const Carry carry(ca);
    std::vector<double> dist(static_cast<size_t>(ca.k));
    std::vector<Span> spans(static_cast<size_t>(rows));
    qint64 read = 0;
    points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
        for (qint64 i = 0; i < count; ++i) {
            const double *p = block + i * d;
            int n = 0;
            for (int r = 0; r < rows;) {
                const Verdict v = verdictAt<D>(p, d, ca, r, dist.data());
                // Found in doubt, the point is held in doubt to the last row.
                const int to = v.doubt ? rows : bounded ? carry.until(r, v) : r + 1;
                const int cluster = v.doubt ? -1 : v.best;
                if (n > 0 && spans[size_t(n - 1)].cluster == cluster)
                    spans[size_t(n - 1)].to = to;
                else
                    spans[size_t(n++)] = {r, to, cluster};
                r = to;
            }
            ++read;
            const bool kept = commitSpans(p, spans.data(), n, sums, list, capacity);
            // The mark of the last row the point counts in; a point that found the list full
            // counts in the rows before its first row in doubt, if any.
            if (colour && (kept || spans[0].cluster >= 0))
                colour[first + i] = kept && spans[size_t(n - 1)].cluster < 0 ? kRed : kBlackMark;
            if (!kept)
                return false;
        }
        return true;
    });
    sumUpRows(sums);
    return read;
}

// With no limit on the list, where the sums may take a point's verdicts in any order: a chunk of
// points goes through the rows once, and at each row only the points whose verdicts ran out there
// are computed, together, on the vector unit where the processor has one.
// A point enters a row's sums where its verdict changes to a cluster and leaves where it changes
// away; its rows in doubt become its row bits, and the list takes the chunk's points in order.
// Where the lattice has a plan for a point's cell, the point takes the cell's verdicts and
// computes its own only in the cell's open rows.
template <int D>
class ChunkScan
{
public:
    static constexpr int kChunk = 512;
    // The widest vector's points: the due points of a row are computed in whole vectors.
    static constexpr int kLanes = 8;

    ChunkScan(const CaView &ca, const Carry &carry, const Lattice *lattice, int words)
        : ca(ca)
        , carry(carry)
        , lattice(lattice && !lattice->empty() ? lattice : nullptr)
        , words(words)
        , due(size_t(ca.rows) * kChunk)
        , dueCount(static_cast<size_t>(ca.rows))
        , open(static_cast<size_t>(kChunk))
        , cell(static_cast<size_t>(kChunk))
        , cursor(static_cast<size_t>(kChunk))
        , openEnd(static_cast<size_t>(kChunk))
        , bits(static_cast<size_t>(kChunk * words))
        , gathered(size_t(kChunk + kLanes) * size_t(ca.d))
        , found(static_cast<size_t>(kChunk + kLanes))
        , dist(static_cast<size_t>(ca.k))
    {
        if (this->lattice) {
            groupSums.resize(size_t(this->lattice->groups()) * size_t(ca.d));
            groupCounts.assign(size_t(this->lattice->groups()), 0);
        }
    }

    // The m (at most kChunk) points at p into sums (as differences over the rows) and list;
    // colour (may be null) from the chunk's first point.
    void run(const double *p, int m, ExactRowSums &sums, BoundaryRowList &list, int *colour)
    {
        const int rows = ca.rows, d = ca.d, k = ca.k;
        const bool vector = d == 2 && k <= kMaxClusters;
        std::fill(bits.begin(), bits.begin() + m * words, 0);
        std::fill(dueCount.begin(), dueCount.end(), 0);
        for (int i = 0; i < m; ++i) {
            const double *x = p + qsizetype(i) * d;
            open[size_t(i)] = -1; // in no row's sums yet
            cell[size_t(i)] = lattice ? lattice->cellOf(x) : -1;
            int at = 0;
            if (cell[size_t(i)] < 0) {
                openEnd[size_t(i)] = rows;
            } else if (const int g = lattice->groupOf(cell[size_t(i)]); g >= 0) {
                ExactSum *into = groupSums.data() + qsizetype(g) * d;
                for (int c = 0; c < d; ++c)
                    into[c].add(x[c]);
                ++groupCounts[size_t(g)];
                open[size_t(i)] = (lattice->groupSpansEnd(g) - 1)->cluster;
                continue;
            } else {
                cursor[size_t(i)] = 0;
                at = follow(i, x, sums);
            }
            if (at < rows)
                due[size_t(at) * kChunk + size_t(dueCount[size_t(at)]++)] = i;
        }
        for (int r = 0; r < rows; ++r) {
            const int *todo = due.data() + size_t(r) * kChunk;
            const int n = dueCount[size_t(r)];
            if (n == 0)
                continue;
            // Where every point of the chunk is due, the verdicts are computed in place, in point
            // order, and found by point rather than by place in the list.
            const bool dense = n == m;
            const double *at = p;
            int lanes = n; // the points computed: the due ones, and copies of the last to fill a vector
            if (!dense) {
                const int e = D > 0 ? D : d;
                for (int t = 0; t < n; ++t) {
                    const double *from = p + qsizetype(todo[t]) * e;
                    for (int c = 0; c < e; ++c)
                        gathered[size_t(t * e + c)] = from[c];
                }
                for (; lanes % kLanes != 0; ++lanes)
                    std::copy_n(gathered.begin() + qsizetype(n - 1) * e, e, gathered.begin() + qsizetype(lanes) * e);
                at = gathered.data();
            }
            if (vector)
                verdicts(reinterpret_cast<const Point *>(at), lanes, reinterpret_cast<const CaEntry *>(ca.entry(r, 0)),
                         k, found.data());
            else
                rowVerdicts<D>(at, lanes, d, ca, r, found.data(), dist.data());
            // Most verdicts run out at the next row: that list's length stays in a register.
            int *next = r + 1 < rows ? due.data() + size_t(r + 1) * kChunk : nullptr;
            int nextCount = r + 1 < rows ? dueCount[size_t(r + 1)] : 0;
            for (int t = 0; t < n; ++t) {
                const int i = todo[t];
                const Verdict &v = found[size_t(dense ? i : t)];
                const double *x = p + qsizetype(i) * d;
                if (v.doubt) {
                    // Found in doubt, the point is held in doubt to the last row.
                    enter(i, x, r, -1, sums);
                    setRowBits(bits.data() + qsizetype(i) * words, r, rows);
                    continue;
                }
                int to = std::min(carry.until(r, v), openEnd[size_t(i)]);
                enter(i, x, r, v.best, sums);
                if (to == openEnd[size_t(i)] && cell[size_t(i)] >= 0)
                    to = follow(i, x, sums);
                if (to == r + 1 && next)
                    next[nextCount++] = i;
                else if (to < rows)
                    due[size_t(to) * kChunk + size_t(dueCount[size_t(to)]++)] = i;
            }
            if (next)
                dueCount[size_t(r + 1)] = nextCount;
        }
        for (int i = 0; i < m; ++i) {
            const quint64 *b = bits.data() + qsizetype(i) * words;
            bool inDoubt = false;
            for (int w = 0; w < words; ++w)
                inDoubt = inDoubt || b[w] != 0;
            if (inDoubt) {
                list.points.insert(list.points.end(), p + qsizetype(i) * d, p + qsizetype(i + 1) * d);
                list.rowBits.insert(list.rowBits.end(), b, b + words);
            }
            if (colour)
                colour[i] = open[size_t(i)] < 0 ? kRed : kBlackMark;
        }
    }

    // The points summed per group enter and leave the rows' sums with their group's runs.
    void finish(ExactRowSums &sums) const
    {
        if (!lattice)
            return;
        const int d = ca.d;
        for (int g = 0; g < lattice->groups(); ++g) {
            const qint64 n = groupCounts[size_t(g)];
            if (n == 0)
                continue;
            const ExactSum *sum = groupSums.data() + qsizetype(g) * d;
            for (const Span *s = lattice->groupSpans(g); s != lattice->groupSpansEnd(g); ++s) {
                ExactSum *in = sums.sumsOf(s->from, s->cluster);
                for (int c = 0; c < d; ++c)
                    in[c].add(sum[c]);
                sums.countOf(s->from, s->cluster) += n;
                if (s->to < ca.rows) {
                    ExactSum *out = sums.sumsOf(s->to, s->cluster);
                    for (int c = 0; c < d; ++c)
                        out[c].subtract(sum[c]);
                    sums.countOf(s->to, s->cluster) -= n;
                }
            }
        }
    }

private:
    // Point i (at x) has the verdict `cluster` from row r on: it leaves the sums of the one before.
    void enter(int i, const double *x, int r, int cluster, ExactRowSums &sums)
    {
        const int was = open[size_t(i)];
        if (cluster == was)
            return;
        const int d = ca.d;
        if (was >= 0) {
            ExactSum *out = sums.sumsOf(r, was);
            for (int c = 0; c < d; ++c)
                out[c].subtract(x[c]);
            --sums.countOf(r, was);
        }
        if (cluster >= 0) {
            ExactSum *in = sums.sumsOf(r, cluster);
            for (int c = 0; c < d; ++c)
                in[c].add(x[c]);
            ++sums.countOf(r, cluster);
        }
        open[size_t(i)] = cluster;
    }

    // Point i takes its cell's verdicts from its cursor on up to the cell's next open rows, and
    // returns the first of them (the rows when there are none).
    int follow(int i, const double *x, ExactRowSums &sums)
    {
        const Span *from = lattice->spansOf(cell[size_t(i)]);
        const Span *end = lattice->spansEnd(cell[size_t(i)]);
        const Span *s = from + cursor[size_t(i)];
        for (; s != end && s->cluster >= 0; ++s)
            enter(i, x, s->from, s->cluster, sums);
        if (s == end)
            return ca.rows;
        openEnd[size_t(i)] = s->to;
        cursor[size_t(i)] = int(s + 1 - from);
        return s->from;
    }

    const CaView &ca;
    const Carry &carry;
    const Lattice *lattice;
    int words;
    // Per row, the chunk's points computed there: [r * kChunk, r * kChunk + dueCount[r]).
    std::vector<int> due;
    std::vector<int> dueCount;
    std::vector<int> open;    // -1: in doubt
    std::vector<int> cell;    // the point's cell with a plan, or -1
    std::vector<int> cursor;  // the cell's next run the point takes
    std::vector<int> openEnd; // the end of the open rows the point computes in
    std::vector<quint64> bits;
    std::vector<double> gathered; // the due points, d each
    std::vector<Verdict> found;
    std::vector<double> dist;
    std::vector<ExactSum> groupSums; // per group of cells, d each
    std::vector<qint64> groupCounts;
};

// The chunks of a block go to the threads in runs of consecutive chunks (below), each block scanned
// against a lattice whose cells have their plans.
template <int D>
qint64 scanRowsUnlimited(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list,
                         int *colour, std::vector<BoundaryRowList> *parts = nullptr)
{
    startScan(ca, sums, list);
    const int rows = ca.rows, d = ca.d;
    if (rows == 0)
        return points.size();
    constexpr int kChunk = ChunkScan<D>::kChunk;
    const Carry carry(ca);
    std::unique_ptr<Lattice> lattice;
    std::vector<ExactRowSums> threadSums;
    std::vector<BoundaryRowList> runLists;
    qint64 read = 0;
    points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
        // Each block's cells have their plans before the block is scanned, so a lattice may give
        // way to a wider one between blocks.
        if (!lattice || lattice->missing(block, count))
            lattice = std::make_unique<Lattice>(ca, carry, block, count, points.size(), lattice.get());
        const qint64 chunks = (count + kChunk - 1) / kChunk;
        // The whole team even for a few chunks (see forEachPiece).
        const int threads = chunks > 1 ? threadCount() : 1;
        const auto runChunks = [&](ChunkScan<D> &chunk, qint64 from, qint64 to, ExactRowSums &into,
                                   BoundaryRowList &onto) {
            for (qint64 c = from; c < to; ++c) {
                const qint64 start = c * kChunk;
                chunk.run(block + start * d, int(std::min<qint64>(kChunk, count - start)), into, onto,
                          colour ? colour + first + start : nullptr);
            }
        };
        if (threads <= 1) {
            ChunkScan<D> chunk(ca, carry, lattice.get(), list.words);
            if (parts) {
                parts->emplace_back();
                parts->back().reset(ca.d, ca.rows);
            }
            runChunks(chunk, 0, chunks, sums, parts ? parts->back() : list);
            chunk.finish(sums);
            read += count;
            return true;
        }
        // Runs of consecutive chunks, several a thread, taken as threads come free: a run's cost
        // depends on how much of it lies in doubt. Each thread keeps sums of its own over all the
        // blocks, which are exact, so merging them once at the end gives the same bits for any
        // number of threads; each run keeps its own list, and the lists are joined in the runs'
        // order, which is scan order.
        const qint64 runs = std::min<qint64>(chunks, qint64(threads) * 8);
        const size_t had = threadSums.size();
        threadSums.resize(std::max(had, size_t(threads)));
        runLists.resize(size_t(runs));
        for (BoundaryRowList &part : runLists)
            part.reset(ca.d, ca.rows);
#pragma omp parallel num_threads(threads)
        {
            ExactRowSums &into = threadSums[size_t(omp_get_thread_num())];
            // Set up by its own thread, which so touches its pages first: 15 threads' sums for 84
            // rows took one thread 0.35 ms.
            if (size_t(omp_get_thread_num()) >= had)
                into.reset(ca.rows, ca.k, ca.d);
            ChunkScan<D> chunk(ca, carry, lattice.get(), list.words);
#pragma omp for schedule(dynamic, 1)
            for (qint64 u = 0; u < runs; ++u)
                runChunks(chunk, chunks * u / runs, chunks * (u + 1) / runs, into, runLists[size_t(u)]);
            chunk.finish(into);
        }
        // Those of threads the runtime did not start (a scan within a parallel region) stay empty.
        for (size_t t = had; t < threadSums.size(); ++t) {
            if (threadSums[t].sums.empty())
                threadSums[t].reset(ca.rows, ca.k, ca.d);
        }
        if (parts) {
            // Left as they are, in scan order.
            std::move(runLists.begin(), runLists.end(), std::back_inserter(*parts));
            runLists.clear();
            read += count;
            return true;
        }
        // The lists joined: each run's copied into its place in parallel.
        std::vector<size_t> at(size_t(runs) + 1, 0);
        for (qint64 u = 0; u < runs; ++u)
            at[size_t(u) + 1] = at[size_t(u)] + size_t(runLists[size_t(u)].size());
        const size_t before = size_t(list.size());
        if (const size_t wanted = before + at.back(); wanted * size_t(d) > list.points.capacity()) {
            // Room for the list as the rows so far project it over all of them, so that a list
            // that grows block by block is seldom moved (a move is one thread's copy).
            const double share = double(wanted) / double(first + count);
            const size_t room = std::max(wanted, size_t(std::min(1.0, 1.25 * share) * double(points.size())));
            list.points.reserve(room * size_t(d));
            list.rowBits.reserve(room * size_t(list.words));
        }
        list.points.resize((before + at.back()) * size_t(d));
        list.rowBits.resize((before + at.back()) * size_t(list.words));
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (qint64 u = 0; u < runs; ++u) {
            const BoundaryRowList &part = runLists[size_t(u)];
            std::copy(part.points.begin(), part.points.end(),
                      list.points.begin() + qsizetype((before + at[size_t(u)]) * size_t(d)));
            std::copy(part.rowBits.begin(), part.rowBits.end(),
                      list.rowBits.begin() + qsizetype((before + at[size_t(u)]) * size_t(list.words)));
        }
        read += count;
        return true;
    });
    const qsizetype entries = qsizetype(sums.sums.size());
    // The threads' sums, kept over all the blocks, merged once.
    const int merging = std::max(1, int(threadSums.size()));
#pragma omp parallel for num_threads(merging) schedule(static) if (merging > 1)
    for (qsizetype i = 0; i < entries; ++i) {
        for (const ExactRowSums &part : threadSums)
            sums.sums[size_t(i)].add(part.sums[size_t(i)]);
    }
    for (const ExactRowSums &part : threadSums) {
        for (size_t i = 0; i < sums.counts.size(); ++i)
            sums.counts[i] += part.counts[i];
    }
    sumUpRows(sums);
    return read;
}

qint64 scan(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list, int *colour,
            qint64 capacity, bool bounded)
{
    if (bounded && capacity == 0) {
        if (ca.d == 2)
            return scanRowsUnlimited<2>(points, ca, sums, list, colour);
        return scanRowsUnlimited<0>(points, ca, sums, list, colour);
    }
    if (ca.d == 2)
        return scanRows<2>(points, ca, sums, list, colour, capacity, bounded);
    return scanRows<0>(points, ca, sums, list, colour, capacity, bounded);
}

// Turns 64 words of 64 bits about: afterwards bit i of a[j] is what bit j of a[i] was.
void transpose64(quint64 *a)
{
    quint64 mask = 0x00000000ffffffffu;
    for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const quint64 t = ((a[k] >> j) ^ a[k | j]) & mask;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

} // namespace

void ExactRowSums::reset(int rowCount, int clusters, int dims)
{
    rows = rowCount;
    k = clusters;
    d = dims;
    sums.assign(size_t(rows) * size_t(k) * size_t(d), ExactSum{});
    counts.assign(size_t(rows) * size_t(k), 0);
}

void BoundaryRowList::reset(int dims, int rows)
{
    d = dims;
    words = std::max(1, (rows + 63) / 64);
    points.clear();
    rowBits.clear();
}

qint64 exactScan(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list,
                 int *colour, qint64 capacity)
{
    return scan(points, ca, sums, list, colour, capacity, true);
}

qint64 plainExactScan(const RowSource &points, const CaView &ca, ExactRowSums &sums, BoundaryRowList &list,
                      int *colour, qint64 capacity)
{
    return scan(points, ca, sums, list, colour, capacity, false);
}

qint64 exactScanInParts(const RowSource &points, const CaView &ca, ExactRowSums &sums,
                        std::vector<BoundaryRowList> &parts, int *colour)
{
    parts.clear();
    BoundaryRowList unused; // stays empty; the parts take its words of row bits a point
    if (ca.d == 2)
        return scanRowsUnlimited<2>(points, ca, sums, unused, colour, &parts);
    return scanRowsUnlimited<0>(points, ca, sums, unused, colour, &parts);
}

ExactStepSums::ExactStepSums(const ExactRowSums &rowSums, const BoundaryRowList &list)
    : rowSums(rowSums)
{
    place({&list});
}

ExactStepSums::ExactStepSums(const ExactRowSums &rowSums, const std::vector<BoundaryRowList> &parts)
    : rowSums(rowSums)
{
    std::vector<const BoundaryRowList *> lists;
    for (const BoundaryRowList &part : parts)
        lists.push_back(&part);
    place(lists);
}

void ExactStepSums::place(const std::vector<const BoundaryRowList *> &lists)
{
    const int rows = rowSums.rows, d = rowSums.d;
    const int words = std::max(1, (rows + 63) / 64);
    // The lists in pieces of consecutive points, in list order, shared among the threads: a few
    // pieces a thread (a list of half a million points in pieces of 2^16 kept 9 of 15 threads busy).
    struct Piece {
        const BoundaryRowList *list;
        qint64 begin, end;
    };
    qint64 total = 0;
    for (const BoundaryRowList *list : lists)
        total += list->size();
    const qint64 most =
        std::max<qint64>(qint64(1) << 13, (total + 4 * threadCount() - 1) / (4 * threadCount()));
    std::vector<Piece> pieces;
    for (const BoundaryRowList *list : lists) {
        Q_ASSERT(list->size() == 0 || (list->d == d && list->words == words));
        for (qint64 at = 0; at < list->size(); at += most)
            pieces.push_back({list, at, std::min(at + most, list->size())});
    }
    const auto firstRow = [&](const BoundaryRowList &list, qint64 b) {
        const quint64 *bits = list.rowBits.data() + b * words;
        for (int w = 0; w < words; ++w) {
            if (bits[w] != 0)
                return w * 64 + int(qCountTrailingZeroBits(bits[w]));
        }
        return rows;
    };
    const auto eachPiece = [&](auto &&body) {
        forEachPiece(qint64(pieces.size()), 1, [&](int, qint64 begin, qint64 end) {
            for (qint64 p = begin; p < end; ++p)
                body(pieces[size_t(p)], size_t(p) * size_t(rows + 1));
        });
    };
    // The points are kept in the order of their first row in doubt, then list order, so that a
    // row's points lie close together and a step reads them from front to back: each piece's
    // points of each first row (rows: none) are counted, then placed there.
    std::vector<qint64> next(pieces.size() * size_t(rows + 1), 0);
    eachPiece([&](const Piece &piece, size_t at) {
        for (qint64 b = piece.begin; b < piece.end; ++b)
            ++next[at + size_t(firstRow(*piece.list, b))];
    });
    qint64 m = 0;
    for (int r = 0; r <= rows; ++r) {
        for (size_t p = 0; p < pieces.size(); ++p) {
            qint64 &placed = next[p * size_t(rows + 1) + size_t(r)];
            const qint64 n = placed;
            placed = m;
            m += n;
        }
    }
    count = m;
    points.resize(size_t(m) * size_t(d));
    UnsetVector<quint64> bits(size_t(m) * size_t(words));
    eachPiece([&](const Piece &piece, size_t at) {
        for (qint64 b = piece.begin; b < piece.end; ++b) {
            const qint64 i = next[at + size_t(firstRow(*piece.list, b))]++;
            std::copy(piece.list->point(b), piece.list->point(b) + d, points.begin() + i * d);
            std::copy(piece.list->rowBits.begin() + b * words, piece.list->rowBits.begin() + (b + 1) * words,
                      bits.begin() + i * words);
        }
    });
    // The points' row bits turned into the rows' point bits, 64 points by 64 rows at a time, in
    // pieces of whole words, so that no two threads write one word.
    pointWords = (m + 63) / 64;
    rowMap.resize(size_t(rows) * size_t(pointWords));
    forEachPiece(pointWords, qint64(1) << 7, [&](int, qint64 begin, qint64 end) {
        for (qint64 w = begin; w < end; ++w) {
            for (int rw = 0; rw < words; ++rw) {
                quint64 block[64];
                for (qint64 i = 0; i < 64; ++i) {
                    const qint64 b = w * 64 + i;
                    block[i] = b < m ? bits[size_t(b * words + rw)] : 0;
                }
                transpose64(block);
                for (int t = 0; t < 64 && rw * 64 + t < rows; ++t)
                    rowMap[size_t(qint64(rw * 64 + t) * pointWords + w)] = block[t];
            }
        }
    });
}

void ExactStepSums::moveTo(qint64 b, int to, ExactSum *into, qint64 *countsInto)
{
    const int from = cluster[size_t(b)];
    if (from == to)
        return;
    const int d = rowSums.d;
    const double *p = point(b);
    if (from >= 0) {
        for (int i = 0; i < d; ++i)
            into[from * d + i].subtract(p[i]);
        --countsInto[from];
    }
    if (to >= 0) {
        for (int i = 0; i < d; ++i)
            into[to * d + i].add(p[i]);
        ++countsInto[to];
    }
    cluster[size_t(b)] = to;
}

void ExactStepSums::keepBounds(qint64 b, double best, double second)
{
    upper[size_t(b)] = best - moved[size_t(cluster[size_t(b)])];
    lower[size_t(b)] = std::isfinite(second) ? second + travel : -kInfinity;
}

// Among b in [first, end): the points of row `from` (if any) that are not in this row leave the
// sums; then the bounds of each of the row's points, its own distance for those they leave open,
// and every distance for those that is not enough for (open[first, end) is the scratch).
void ExactStepSums::settle(qint64 first, qint64 end, int from, const double *centres, bool fresh,
                           ExactSum *into, qint64 *countsInto)
{
    const int k = rowSums.k, d = rowSums.d;
    const quint64 *inRow = pointsOf(row);
    if (from >= 0) {
        const quint64 *before = pointsOf(from);
        for (qint64 w = first / 64; w * 64 < end; ++w) {
            for (quint64 bits = before[w] & ~inRow[w]; bits != 0; bits &= bits - 1)
                moveTo(w * 64 + qCountTrailingZeroBits(bits), -1, into, countsInto);
        }
    }
    // The points the bounds leave open lie apart in the list: each is fetched some points ahead
    // of its turn.
    constexpr qint64 kAhead = 16;
    qint64 opened = first;
    bool onVectors = false;
#ifdef FEKM_EXACT_AVX2
    onVectors = !fresh && k <= 16 && kernelPath() == KernelPath::Avx512;
    if (onVectors)
        opened = boundTestAvx512(inRow, first / 64, (end + 63) / 64, cluster.data(), upper.data(),
                                 lower.data(), moved.data(), apart.data(), k, travel, open.data(), opened);
#endif
    for (qint64 w = first / 64; !onVectors && w * 64 < end; ++w) {
        for (quint64 bits = inRow[w]; bits != 0; bits &= bits - 1) {
            const qint64 b = w * 64 + qCountTrailingZeroBits(bits);
            const int now = cluster[size_t(b)];
            open[size_t(opened)] = b;
            if (now < 0 || fresh) {
                ++opened;
                continue;
            }
            const double u = upper[size_t(b)] + moved[size_t(now)];
            const double bound = std::max(lower[size_t(b)] - travel, apart[size_t(now)]);
            opened += u < bound - (kMargin * (u + bound + travel) + 1e-150) ? 0 : 1;
        }
    }
    qint64 left = first;
    for (qint64 o = first; o < opened; ++o) {
        const qint64 b = open[size_t(o)];
        if (o + kAhead < opened)
            __builtin_prefetch(point(open[size_t(o + kAhead)]));
        const int now = cluster[size_t(b)];
        open[size_t(left)] = b;
        if (now < 0 || fresh) {
            ++left;
            continue;
        }
        const double own = rowDistance<0>(point(b), centres + now * d, d);
        upper[size_t(b)] = own - moved[size_t(now)];
        const double bound = std::max(lower[size_t(b)] - travel, apart[size_t(now)]);
        left += own < bound - (kMargin * (own + bound + travel) + 1e-150) ? 0 : 1;
    }
    if (d <= kMostBatchedDims) {
        // In batches, on the vector unit.
        constexpr int kBatch = batchedRows(1);
        const int batch = batchedRows(d);
        double columns[kBatchedValues], best[kBatch], second[kBatch];
        int to[kBatch];
        for (qint64 o = first; o < left; o += batch) {
            const int m = int(std::min<qint64>(batch, left - o));
            for (int t = 0; t < m; ++t) {
                const double *p = point(open[size_t(o + t)]);
                for (int c = 0; c < d; ++c)
                    columns[c * batch + t] = p[c];
            }
            nearestWithSecondRows(columns, batch, d, m, centres, k, to, best, second);
            for (int t = 0; t < m; ++t) {
                const qint64 b = open[size_t(o + t)];
                moveTo(b, to[t], into, countsInto);
                keepBounds(b, best[t], second[t]);
            }
        }
        return;
    }
    for (qint64 o = first; o < left; ++o) {
        const qint64 b = open[size_t(o)];
        double best, second;
        const int to = nearestWithSecond(point(b), centres, k, d, best, second);
        moveTo(b, to, into, countsInto);
        keepBounds(b, best, second);
    }
}

// Each boundary point of the row keeps its cluster in the sums with, as exact accelerated K-means
// keeps them, an upper bound on its distance to that centre and a lower bound on the others,
// loosened by the centres' moves from step to step. Where the bounds keep the same centre strictly
// nearest by a margin far above the rounding, nothing is computed; otherwise its own distance is,
// and where that does not settle it either, every distance, by the one rule.
void ExactStepSums::step(int r, const double *centres, double *next)
{
    const int k = rowSums.k, d = rowSums.d;
    const qint64 m = count;
    if (row < 0) {
        sums.assign(size_t(k) * size_t(d), ExactSum{});
        counts.assign(size_t(k), 0);
        // Filled on the threads, which so touch the long lists' pages first.
        cluster.resize(size_t(m));
        upper.resize(size_t(m));
        lower.resize(size_t(m));
        open.resize(size_t(m) + 8); // and room for a vector's scratch lanes past the last point
        forEachPiece(m, qint64(1) << 16, [&](int, qint64 begin, qint64 end) {
            std::fill(cluster.begin() + begin, cluster.begin() + end, -1);
            std::fill(upper.begin() + begin, upper.begin() + end, kInfinity);
            std::fill(lower.begin() + begin, lower.begin() + end, -kInfinity);
        });
        previous.assign(centres, centres + size_t(k) * size_t(d));
        move.assign(size_t(k), 0.0);
        moved.assign(size_t(k), 0.0);
        apart.assign(size_t(k), 0.0);
    }
    // Each thread's moves apart while the team works on the step (none with one thread); every
    // step leaves them empty. A thread's counts lie a cache line or more from the next thread's:
    // with k 5, two threads sharing lines took a step 1.1 times as long.
    const size_t countsStride = counts.size() + 64 / sizeof(qint64);
    if (const size_t team = threadCount() > 1 ? size_t(threadCount()) : 0; threadSums.size() != team * sums.size()) {
        threadSums.assign(team * sums.size(), ExactSum{});
        threadCounts.assign(team * countsStride, 0);
    }
    // Where the rows change, the points of the row before that are not in this one leave the sums
    // (those that join it are placed by the step).
    int from = -1;
    if (r != row) {
        for (int c = 0; c < k; ++c) {
            for (int i = 0; i < d; ++i) {
                sums[size_t(c * d + i)].add(rowSums.sumsOf(r, c)[i]);
                if (row >= 0)
                    sums[size_t(c * d + i)].subtract(rowSums.sumsOf(row, c)[i]);
            }
            counts[size_t(c)] += rowSums.countOf(r, c) - (row >= 0 ? rowSums.countOf(row, c) : 0);
        }
        from = row;
        row = r;
    }
    double largest = 0.0;
    bool finite = true;
    for (int c = 0; c < k; ++c) {
        // A centre that kept its bits did not move, even a NaN one (which never wins); one that
        // leaves NaN moves by NaN.
        const double *was = previous.data() + c * d;
        move[size_t(c)] = std::memcmp(was, centres + c * d, sizeof(double) * size_t(d)) == 0
                              ? 0.0
                              : rowDistance<0>(centres + c * d, was, d);
        finite = finite && std::isfinite(move[size_t(c)]);
        largest = std::max(largest, move[size_t(c)]);
    }
    halfNearestOther(centres, k, d, apart.data());
    travel += largest;
    for (int c = 0; c < k; ++c)
        moved[size_t(c)] += move[size_t(c)];
    // No bound survives a move that is not finite: every point is computed again.
    const bool fresh = !finite || !std::isfinite(travel);
    if (fresh) {
        travel = 0.0;
        std::fill(moved.begin(), moved.end(), 0.0);
    }
    std::copy(centres, centres + size_t(k) * size_t(d), previous.begin());

    // The row's points in pieces shared among the threads; each thread moves its points in sums of
    // its own, which are exact, so merging them gives the same bits for any number of threads.
    // A piece is whole words of the row's bits, a few a thread: in pieces of 4096 points, on china's
    // pixels (k 8, 15 threads) the last thread ended a step some 55 us after the first, of 85,
    // and in pieces of 2048 some 25 us after, of 68.
    constexpr qint64 kPiece = 2048;
    // Cluster c's new centre from its sums.
    const auto centreOf = [&](int c) {
        const qint64 n = counts[size_t(c)];
        for (int i = 0; i < d; ++i)
            next[c * d + i] = n > 0 ? sums[size_t(c * d + i)].value() / double(n) : centres[c * d + i];
    };
    if (threadSums.empty()) {
        settle(0, m, from, centres, fresh, sums.data(), counts.data());
        for (int c = 0; c < k; ++c)
            centreOf(c);
        return;
    }
    const size_t perThread = sums.size();
    forEachPieceKept(
        m, kPiece,
        [&](int thread, qint64 begin, qint64 end) {
            settle(begin, end, from, centres, fresh, threadSums.data() + thread * perThread,
                   threadCounts.data() + thread * countsStride);
        },
        [&](int thread, int team) {
            // The moves of this step's leaving and settling, merged cluster by cluster on the
            // team; every thread's sums left empty. Merged by one thread, the 20 clusters of 8
            // coordinates took 45 us a step on 15 threads.
            const size_t threads = threadCounts.size() / countsStride;
            for (int c = thread; c < k; c += team) {
                for (size_t t = 0; t < threads; ++t) {
                    for (int i = 0; i < d; ++i) {
                        ExactSum &part = threadSums[t * perThread + size_t(c * d + i)];
                        if (!part.empty()) {
                            sums[size_t(c * d + i)].add(part);
                            part.clear();
                        }
                    }
                    counts[size_t(c)] += threadCounts[t * countsStride + size_t(c)];
                    threadCounts[t * countsStride + size_t(c)] = 0;
                }
                centreOf(c);
            }
        });
}
