// The boundary scan: every point against every CA row, either computed in full or, where the
// bounds carried from the row before decide it, without a distance.
#include "clustering/fekm.h"

#include "clustering/nearest.h"
#include "clustering/runhooks.h"
#include "clustering/verdicts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// What a scan fills starts empty: the boundary list, and the sums of every row it uses.
void clearScanTables(ClusterTables &tables, int k)
{
    tables.boundaryCount = 0;
    tables.boundaryPoints.clear();
    tables.boundaryRows.clear();
    for (int r = 0; r < tables.caTableRows; ++r)
        std::fill(tables.caStats[r], tables.caStats[r] + k, CaStat{});
}

// Every row's verdict on a chunk of points is found together; the sums and the list are then
// filled point by point, in the order a point-by-point scan fills them. classify(p, m, nearestOf,
// doubtOf, stride) writes row r's verdicts at r * stride.
template <typename Classify>
qsizetype scanWith(const PointSource &points, int k, ClusterTables &tables, int *colour, qsizetype capacity,
                   Classify &&classify)
{
    const int rows = tables.caTableRows;
    clearScanTables(tables, k);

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

void verdictsPortable(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out)
{
    for (qsizetype i = 0; i < count; ++i) {
        double d[kMaxClusters];
        for (int j = 0; j < k; ++j)
            d[j] = distance(p[i].x, p[i].y, row[j].x, row[j].y);
        const Nearest best = nearest(k, [&](int j) { return d[j]; });
        const int b = best.index;
        bool boundary = false;
        double slack = kInfinity, smallest = kInfinity;
        int witness = b;
        for (int j = 0; j < k; ++j) {
            const double gap = d[j] - d[b];
            const double radii = row[j].radius + row[b].radius;
            if (j != b) {
                boundary = boundary || gap <= radii;
                if (gap - radii < slack) {
                    slack = gap - radii;
                    witness = j;
                }
            }
            smallest = std::min(smallest, d[j]);
        }
        double third = kInfinity;
        for (int j = 0; j < k; ++j) {
            if (j != b && j != witness)
                third = std::min(third, d[j]);
        }
        out[i] = {b, boundary, witness, best.distance, slack, smallest, third};
    }
}

#ifdef FEKM_X86_KERNELS
#define FEKM_AVX512 __attribute__((target("avx512f,avx512vl")))

#define FEKM_AVX2 __attribute__((target("avx2")))

// Four points at a time, the same operations lane by lane as verdictsPortable.
FEKM_AVX2 void verdictsAvx2(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out)
{
    qsizetype i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a = _mm256_loadu_pd(&p[i].x);
        const __m256d b = _mm256_loadu_pd(&p[i + 2].x);
        // unpack gives the lanes in the order 0, 2, 1, 3; the permutation puts them back.
        const __m256d x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const __m256d y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
        __m256d d[kMaxClusters];
        for (int j = 0; j < k; ++j) {
            const __m256d dx = _mm256_sub_pd(x, _mm256_set1_pd(row[j].x));
            const __m256d dy = _mm256_sub_pd(y, _mm256_set1_pd(row[j].y));
            d[j] = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
        }
        verdictsOfFour(d, k, &row[0].radius, sizeof(CaEntry) / sizeof(double), out + i);
    }
    verdictsPortable(p + i, count - i, row, k, out + i);
}

// Eight points at a time, the same operations lane by lane as classifyAgainstRow's vector paths.
FEKM_AVX512 void verdictsAvx512(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out)
{
    qsizetype i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512d a = _mm512_loadu_pd(&p[i].x);
        const __m512d b = _mm512_loadu_pd(&p[i + 4].x);
        const __m512d x = _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
        const __m512d y = _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
        __m512d d[kMaxClusters];
        for (int j = 0; j < k; ++j) {
            const __m512d dx = _mm512_sub_pd(x, _mm512_set1_pd(row[j].x));
            const __m512d dy = _mm512_sub_pd(y, _mm512_set1_pd(row[j].y));
            d[j] = _mm512_maskz_sqrt_pd(0xFF, _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)));
        }
        verdictsOfEight(d, k, &row[0].radius, sizeof(CaEntry) / sizeof(double), out + i);
    }
    verdictsPortable(p + i, count - i, row, k, out + i);
}
#endif

} // namespace

void verdicts(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out)
{
#ifdef FEKM_X86_KERNELS
    if (kernelPath() == KernelPath::Avx512)
        return verdictsAvx512(p, count, row, k, out);
    if (kernelPath() == KernelPath::Avx2)
        return verdictsAvx2(p, count, row, k, out);
#endif
    verdictsPortable(p, count, row, k, out);
}

namespace {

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
        , found(size_t(kChunk))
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
                s.growth[j] = growth;
                s.loss[j] = move + growth;
                s.maxMove = std::max(s.maxMove, move);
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
            for (int j = 0; j < k; ++j) {
                s.lossOf[j] = s.loss[j] + (j == s.largestAt ? s.second : s.largest);
                s.drop[j] = s.move[j] - s.growth[j];
            }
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
#ifdef FEKM_X86_KERNELS
                if (kernelPath() == KernelPath::Avx512)
                    carryAvx512(m, s, index, doubt);
                else
#endif
                    carryPortable(0, m, s, index, doubt);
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
        // Sixteen entries each, so that eight lanes can look them up by centre in two registers.
        alignas(64) double move[16] = {};
        double growth[16] = {};
        double loss[16] = {};
        alignas(64) double lossOf[16] = {}; // a point's slack falls by at most this, by its centre
        alignas(64) double drop[16] = {};   // a depth falls by at most the sum of this for b and w
        double maxMove = 0.0;
        double largest = 0.0, second = 0.0; // the two largest losses
        int largestAt = 0;
        double size = 0.0;      // what the rounding of the moves and losses is relative to
        double maxRadius = 0.0; // the row's largest radius
    };
    // Per point of the chunk. Not in doubt (witness < 0): slack > 0 as above. In doubt: slack is
    // the depth R(w) + R(b) - (d(w) - d(b)) >= 0 against the witness w, and third a lower bound
    // on the distances to the other centres. While the depth stays positive and third stays
    // above the distance to b, the nearest centre is b or w, and either way the other one keeps
    // the point in doubt.
    struct Carried {
        alignas(64) int best[kChunk];
        alignas(64) int witness[kChunk];
        alignas(64) double slack[kChunk];
        alignas(64) double upper[kChunk];
        alignas(64) double size[kChunk];
        alignas(64) double third[kChunk];
    };

    // Points i .. m - 1 against the bounds of a row: verdicts for those they decide, the others
    // onto todo.
    void carryPortable(qsizetype from, qsizetype m, const RowStep &s, int *index, unsigned char *doubt)
    {
        Carried &c = carried;
        for (qsizetype i = from; i < m; ++i) {
            const int b = c.best[i];
            const int w = c.witness[i];
            const double upper = c.upper[i] + s.move[b];
            const double size = c.size[i] + s.size;
            const double margin = kMargin * (size + upper + 4.0 * s.maxRadius);
            index[i] = b;
            doubt[i] = w >= 0;
            if (w < 0) {
                const double slack = c.slack[i] - s.lossOf[b];
                if (slack > margin) {
                    c.slack[i] = slack;
                    c.upper[i] = upper;
                    c.size[i] = size;
                    continue;
                }
            } else {
                const double depth = c.slack[i] - (s.drop[b] + s.drop[w]);
                const double third = c.third[i] - s.maxMove;
                if (depth > margin && (k == 2 || third - upper > margin + kMargin * third)) {
                    c.slack[i] = depth;
                    c.upper[i] = upper;
                    c.size[i] = size;
                    c.third[i] = third;
                    continue;
                }
            }
            todo.push_back(int(i));
        }
    }

#ifdef FEKM_X86_KERNELS
    // Eight lanes look up a table of sixteen entries by centre.
    __attribute__((target("avx512f,avx512vl"))) static inline __m512d lookUp(__m256i at, __m512d low,
                                                                             __m512d high)
    {
        return _mm512_permutex2var_pd(low, _mm512_maskz_cvtepi32_epi64(0xFF, at), high);
    }

    __attribute__((target("avx512f,avx512vl,bmi2"))) void carryAvx512(qsizetype m, const RowStep &s,
                                                                      int *index, unsigned char *doubt)
    {
        Carried &c = carried;
        const __m512d move0 = _mm512_load_pd(s.move), move1 = _mm512_load_pd(s.move + 8);
        const __m512d loss0 = _mm512_load_pd(s.lossOf), loss1 = _mm512_load_pd(s.lossOf + 8);
        const __m512d drop0 = _mm512_load_pd(s.drop), drop1 = _mm512_load_pd(s.drop + 8);
        const __m512d rowSize = _mm512_set1_pd(s.size);
        const __m512d radii = _mm512_set1_pd(4.0 * s.maxRadius);
        const __m512d marginFactor = _mm512_set1_pd(kMargin);
        const __m512d maxMove = _mm512_set1_pd(s.maxMove);
        const __mmask8 noThird = k == 2 ? 0xFF : 0;
        qsizetype i = 0;
        for (; i + 8 <= m; i += 8) {
            const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i *>(c.best + i));
            const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i *>(c.witness + i));
            const __mmask8 inDoubt = _mm256_cmpge_epi32_mask(w, _mm256_setzero_si256());
            const __m256i wAt = _mm256_and_si256(w, _mm256_set1_epi32(15));
            const __m512d slack0 = _mm512_load_pd(c.slack + i);
            const __m512d upper = _mm512_add_pd(_mm512_load_pd(c.upper + i), lookUp(b, move0, move1));
            const __m512d size = _mm512_add_pd(_mm512_load_pd(c.size + i), rowSize);
            const __m512d margin =
                _mm512_mul_pd(marginFactor, _mm512_add_pd(_mm512_add_pd(size, upper), radii));
            const __m512d slack = _mm512_sub_pd(slack0, lookUp(b, loss0, loss1));
            const __m512d depth =
                _mm512_sub_pd(slack0, _mm512_add_pd(lookUp(b, drop0, drop1), lookUp(wAt, drop0, drop1)));
            const __m512d third = _mm512_sub_pd(_mm512_load_pd(c.third + i), maxMove);
            const __mmask8 clear = _mm512_mask_cmp_pd_mask(__mmask8(~inDoubt), slack, margin, _CMP_GT_OQ);
            const __mmask8 apart =
                noThird | _mm512_cmp_pd_mask(_mm512_sub_pd(third, upper),
                                             _mm512_add_pd(margin, _mm512_mul_pd(marginFactor, third)),
                                             _CMP_GT_OQ);
            const __mmask8 kept = _mm512_mask_cmp_pd_mask(inDoubt & apart, depth, margin, _CMP_GT_OQ);
            const __mmask8 decided = clear | kept;
            _mm512_mask_store_pd(c.slack + i, decided, _mm512_mask_mov_pd(slack, inDoubt, depth));
            _mm512_mask_store_pd(c.upper + i, decided, upper);
            _mm512_mask_store_pd(c.size + i, decided, size);
            _mm512_mask_store_pd(c.third + i, kept, third);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(index + i), b);
            const quint64 bytes = _pdep_u64(inDoubt, 0x0101010101010101ull);
            std::memcpy(doubt + i, &bytes, 8);
            const unsigned open = unsigned(__mmask8(~decided));
            for (unsigned bits = open; bits; bits &= bits - 1)
                todo.push_back(int(i) + __builtin_ctz(bits));
        }
        carryPortable(i, m, s, index, doubt);
    }
#endif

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
        verdicts(at, count, row, k, found.data());
        const bool carry = cleanRow[size_t(r)];
        const double maxRadius = steps[size_t(r)].maxRadius;
        for (qsizetype t = 0; t < count; ++t) {
            const int i = todo[size_t(t)];
            const Verdict &v = found[size_t(t)];
            index[i] = v.best;
            doubt[i] = (unsigned char)v.doubt;
            Carried &c = carried;
            c.best[i] = v.best;
            c.witness[i] = -1;
            c.slack[i] = -kInfinity;
            c.upper[i] = v.nearest;
            c.size[i] = 0.0;
            c.third[i] = 0.0;
            // A bound is carried only from finite distances whose squares kept their precision;
            // a NaN anywhere fails these tests.
            if (!carry || !(v.smallest >= kSmallest) || !(v.nearest < kInfinity) || !(v.slack > -kInfinity) ||
                !(v.slack < kInfinity))
                continue;
            c.slack[i] = v.doubt ? -v.slack : v.slack;
            c.size[i] = v.nearest + std::abs(v.slack) + 4.0 * maxRadius;
            if (v.doubt) {
                c.witness[i] = v.witness;
                c.third[i] = v.third;
            }
        }
    }

    const ClusterTables &tables;
    const int k;
    const int rows;
    std::vector<RowStep> steps;
    std::vector<bool> cleanRow;
    std::vector<Verdict> found;
    std::vector<int> todo;
    std::vector<Point> gathered;
    Carried carried;
};

// One row's sums while its points are added: the cluster of the current run and its sums.
struct RowSums {
    qsizetype upto;
    const unsigned char *doubt;
    const int *index;
    CaStat *sums;
    int cluster = 0;
    CaStat current;
};
constexpr int kRowsTogether = 4;

template <int N>
inline void addRows(const Point *p, qsizetype count, RowSums *lanes)
{
    for (qsizetype i = 0; i < count; ++i) {
        for (int t = 0; t < N; ++t) {
            RowSums &l = lanes[t];
            if (i >= l.upto || l.doubt[i])
                continue;
            const int c = l.index[i];
            if (c != l.cluster) {
                l.sums[l.cluster] = l.current;
                l.cluster = c;
                l.current = l.sums[c];
            }
            l.current.sumX += p[i].x;
            l.current.sumY += p[i].y;
            l.current.count += 1.0;
        }
    }
    for (int t = 0; t < N; ++t)
        lanes[t].sums[lanes[t].cluster] = lanes[t].current;
}

#ifdef FEKM_X86_KERNELS
// Four rows' sums of up to 16 clusters in registers, lane c for cluster c: each point adds its
// values to its cluster's lane of every row where it is not in doubt and +0.0 to every other
// lane. That changes no bit, because a sum that starts at +0.0 never becomes -0.0, so every lane
// still sees its own additions in point order, and the four rows do not wait on each other.
template <bool Wide>
FEKM_AVX512 void addFourRowsAvx512(const Point *p, qsizetype count, RowSums *lanes, int k)
{
    constexpr int N = kRowsTogether;
    alignas(64) double start[N][3][16] = {};
    for (int t = 0; t < N; ++t) {
        for (int c = 0; c < k; ++c) {
            start[t][0][c] = lanes[t].sums[c].sumX;
            start[t][1][c] = lanes[t].sums[c].sumY;
            start[t][2][c] = lanes[t].sums[c].count;
        }
    }
    __m512d x0[N], y0[N], n0[N], x1[N], y1[N], n1[N];
    for (int t = 0; t < N; ++t) {
        x0[t] = _mm512_load_pd(start[t][0]), x1[t] = _mm512_load_pd(start[t][0] + 8);
        y0[t] = _mm512_load_pd(start[t][1]), y1[t] = _mm512_load_pd(start[t][1] + 8);
        n0[t] = _mm512_load_pd(start[t][2]), n1[t] = _mm512_load_pd(start[t][2] + 8);
    }
    const __m512d one = _mm512_set1_pd(1.0);
    for (qsizetype i = 0; i < count; ++i) {
        const __m512d x = _mm512_set1_pd(p[i].x), y = _mm512_set1_pd(p[i].y);
#pragma GCC unroll 4
        for (int t = 0; t < N; ++t) {
            const unsigned lane = lanes[t].doubt[i] ? 0u : 1u << lanes[t].index[i];
            const __mmask8 low = __mmask8(lane);
            x0[t] = _mm512_add_pd(x0[t], _mm512_maskz_mov_pd(low, x));
            y0[t] = _mm512_add_pd(y0[t], _mm512_maskz_mov_pd(low, y));
            n0[t] = _mm512_add_pd(n0[t], _mm512_maskz_mov_pd(low, one));
            if constexpr (Wide) {
                const __mmask8 high = __mmask8(lane >> 8);
                x1[t] = _mm512_add_pd(x1[t], _mm512_maskz_mov_pd(high, x));
                y1[t] = _mm512_add_pd(y1[t], _mm512_maskz_mov_pd(high, y));
                n1[t] = _mm512_add_pd(n1[t], _mm512_maskz_mov_pd(high, one));
            }
        }
    }
    for (int t = 0; t < N; ++t) {
        _mm512_store_pd(start[t][0], x0[t]), _mm512_store_pd(start[t][0] + 8, x1[t]);
        _mm512_store_pd(start[t][1], y0[t]), _mm512_store_pd(start[t][1] + 8, y1[t]);
        _mm512_store_pd(start[t][2], n0[t]), _mm512_store_pd(start[t][2] + 8, n1[t]);
        for (int c = 0; c < k; ++c)
            lanes[t].sums[c] = {start[t][0][c], start[t][1][c], start[t][2][c]};
    }
}
#endif

} // namespace

qsizetype boundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                       qsizetype capacity)
{
    const int rows = tables.caTableRows;
    clearScanTables(tables, k);

    // The verdicts of a chunk are filled in row by row, each row's sums in point order, as the
    // point-by-point scan adds them; the boundary list in point order, from each point's row bits.
    auto classifier = std::make_unique<BoundedClassifier>(tables, k);
    const qsizetype chunk = std::min(points.size(), kChunk);
    std::vector<int> nearestOf(size_t(chunk * rows));
    std::vector<unsigned char> doubtOf(nearestOf.size());
    std::vector<quint64> rowBits(static_cast<size_t>(chunk));
    qsizetype read = 0;
    points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
        for (qsizetype start = 0; start < count; start += kChunk) {
            const qsizetype m = std::min(kChunk, count - start);
            const Point *p = block + start;
            (*classifier)(p, m, nearestOf.data(), doubtOf.data(), chunk);
            std::fill(rowBits.begin(), rowBits.begin() + m, 0);
            for (int r = 0; r < rows; ++r) {
                const unsigned char *doubt = doubtOf.data() + r * chunk;
                for (qsizetype i = 0; i < m; ++i)
                    rowBits[size_t(i)] |= quint64(doubt[i]) << r;
            }
            // Where the list overflows, the scan stops: that point still counts in the rows
            // before its first row in doubt.
            qsizetype limit = m;
            int limitRow = rows;
            for (qsizetype i = 0; i < m; ++i) {
                const quint64 bits = rowBits[size_t(i)];
                if (!bits)
                    continue;
                if (capacity > 0 && tables.boundaryCount == capacity) {
                    limit = i;
                    limitRow = __builtin_ctzll(bits);
                    break;
                }
                tables.boundaryPoints.push_back(p[i]);
                tables.boundaryRows.emplace_back();
                for (quint64 left = bits; left; left &= left - 1)
                    tables.boundaryRows.back().set(__builtin_ctzll(left));
                ++tables.boundaryCount;
            }
            // Four rows at a time, each with the sums of its current cluster in registers, so that
            // the additions of one row wait on each other but not the other rows'.
            for (int r = 0; r < rows; r += kRowsTogether) {
                const int together = std::min(kRowsTogether, rows - r);
                RowSums lanes[kRowsTogether];
                qsizetype longest = 0;
                for (int t = 0; t < together; ++t) {
                    RowSums &l = lanes[t];
                    l.upto = limit + (limit < m && r + t < limitRow ? 1 : 0);
                    l.doubt = doubtOf.data() + (r + t) * chunk;
                    l.index = nearestOf.data() + (r + t) * chunk;
                    l.sums = tables.caStats[r + t];
                    l.current = l.sums[0];
                    longest = std::max(longest, l.upto);
                }
#ifdef FEKM_X86_KERNELS
                if (together == kRowsTogether && kernelPath() == KernelPath::Avx512) {
                    // The point where the list overflowed, if any, only for the rows before its
                    // first row in doubt: not in doubt there, so it counts in its cluster.
                    if (k <= 8)
                        addFourRowsAvx512<false>(p, limit, lanes, k);
                    else
                        addFourRowsAvx512<true>(p, limit, lanes, k);
                    for (int t = 0; t < together; ++t) {
                        if (lanes[t].upto > limit && !lanes[t].doubt[limit]) {
                            CaStat &sum = lanes[t].sums[lanes[t].index[limit]];
                            sum.sumX += p[limit].x;
                            sum.sumY += p[limit].y;
                            sum.count += 1.0;
                        }
                    }
                } else
#endif
                    if (together == kRowsTogether)
                    addRows<kRowsTogether>(p, longest, lanes);
                else
                    for (int t = 0; t < together; ++t)
                        addRows<1>(p, longest, lanes + t);
            }
            if (colour && rows > 0) {
                const unsigned char *last = doubtOf.data() + (rows - 1) * chunk;
                int *mark = colour + first + start;
                for (qsizetype i = 0; i < limit; ++i)
                    mark[i] = last[i] ? kRed : kBlackMark;
                if (limit < m && limitRow > 0)
                    mark[limit] = kBlackMark; // its last row before the overflow was not in doubt
            }
            if (limit < m) {
                read += limit + 1;
                return false;
            }
            read += m;
        }
        return true;
    });
    return read;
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
