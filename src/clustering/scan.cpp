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

// A point's verdict against one row, computed in full: its nearest centre and whether it is in
// doubt, exactly as classifyAgainstRow decides them, with what the bounds start from: the
// distance to the nearest centre, the slack (the least of d(j) - d(b) - R(j) - R(b) over the
// other centres) and the smallest distance.
// For a point in doubt also its witness w, the centre of that least slack, and the smallest
// distance to a centre other than b and w.
struct Verdict {
    int best;
    int doubt;
    int witness;
    double nearest;
    double slack;
    double smallest;
    double third;
};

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
        __m512d best = _mm512_set1_pd(kInfinity);
        __m256i bestIndex = _mm256_setzero_si256();
        __m512d bestRadius = _mm512_set1_pd(row[0].radius);
        __m512d smallest = _mm512_set1_pd(kInfinity);
        for (int j = 0; j < k; ++j) {
            const __m512d dx = _mm512_sub_pd(x, _mm512_set1_pd(row[j].x));
            const __m512d dy = _mm512_sub_pd(y, _mm512_set1_pd(row[j].y));
            d[j] = _mm512_maskz_sqrt_pd(0xFF, _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)));
            const __mmask8 closer = _mm512_cmp_pd_mask(best, d[j], _CMP_GT_OQ);
            best = _mm512_mask_mov_pd(best, closer, d[j]);
            bestIndex = _mm256_mask_mov_epi32(bestIndex, closer, _mm256_set1_epi32(j));
            bestRadius = _mm512_mask_mov_pd(bestRadius, closer, _mm512_set1_pd(row[j].radius));
            smallest = _mm512_min_pd(smallest, d[j]);
        }
        __mmask8 boundary = 0;
        __m512d slack = _mm512_set1_pd(kInfinity);
        __m256i witness = bestIndex;
        for (int j = 0; j < k; ++j) {
            const __mmask8 other = _mm256_cmpneq_epi32_mask(bestIndex, _mm256_set1_epi32(j));
            const __m512d gap = _mm512_sub_pd(d[j], best);
            const __m512d radii = _mm512_add_pd(_mm512_set1_pd(row[j].radius), bestRadius);
            boundary |= _mm512_mask_cmp_pd_mask(other, gap, radii, _CMP_LE_OQ);
            const __m512d g = _mm512_sub_pd(gap, radii);
            const __mmask8 less = _mm512_mask_cmp_pd_mask(other, g, slack, _CMP_LT_OQ);
            slack = _mm512_mask_mov_pd(slack, less, g);
            witness = _mm256_mask_mov_epi32(witness, less, _mm256_set1_epi32(j));
        }
        __m512d third = _mm512_set1_pd(kInfinity);
        for (int j = 0; j < k; ++j) {
            const __mmask8 other = _mm256_cmpneq_epi32_mask(bestIndex, _mm256_set1_epi32(j)) &
                                   _mm256_cmpneq_epi32_mask(witness, _mm256_set1_epi32(j));
            third = _mm512_mask_min_pd(third, other, third, d[j]);
        }
        alignas(64) double nearestOut[8], slackOut[8], smallestOut[8], thirdOut[8];
        alignas(32) int indexOut[8], witnessOut[8];
        _mm512_store_pd(nearestOut, best);
        _mm512_store_pd(slackOut, slack);
        _mm512_store_pd(smallestOut, smallest);
        _mm512_store_pd(thirdOut, third);
        _mm256_store_si256(reinterpret_cast<__m256i *>(indexOut), bestIndex);
        _mm256_store_si256(reinterpret_cast<__m256i *>(witnessOut), witness);
        for (int lane = 0; lane < 8; ++lane)
            out[i + lane] = {indexOut[lane], (boundary >> lane) & 1, witnessOut[lane], nearestOut[lane],
                             slackOut[lane], smallestOut[lane],      thirdOut[lane]};
    }
    verdictsPortable(p + i, count - i, row, k, out + i);
}
#endif

void verdicts(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out)
{
#ifdef FEKM_X86_KERNELS
    if (kernelPath() == KernelPath::Avx512)
        return verdictsAvx512(p, count, row, k, out);
#endif
    verdictsPortable(p, count, row, k, out);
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
                    const double upper = c.upper + s.move[b];
                    const double size = c.size + s.size;
                    const double margin = kMargin * (size + upper + 4.0 * s.maxRadius);
                    if (c.witness < 0) {
                        const double slack =
                            c.slack - (s.loss[b] + (b == s.largestAt ? s.second : s.largest));
                        if (slack > margin) {
                            index[i] = b;
                            doubt[i] = 0;
                            c.slack = slack;
                            c.upper = upper;
                            c.size = size;
                            continue;
                        }
                    } else {
                        const int w = c.witness;
                        const double depth = c.slack - (s.move[b] + s.move[w]) + (s.growth[b] + s.growth[w]);
                        const double third = c.third - s.maxMove;
                        if (depth > margin && (k == 2 || third - upper > margin + kMargin * third)) {
                            index[i] = b; // not read for a point in doubt
                            doubt[i] = 1;
                            c.slack = depth;
                            c.upper = upper;
                            c.size = size + s.size;
                            c.third = third;
                            continue;
                        }
                    }
                    todo.push_back(int(i));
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
        double growth[kMaxClusters] = {};
        double loss[kMaxClusters] = {};
        double maxMove = 0.0;
        double largest = 0.0, second = 0.0; // the two largest losses
        int largestAt = 0;
        double size = 0.0;      // what the rounding of the moves and losses is relative to
        double maxRadius = 0.0; // the row's largest radius
    };
    // Not in doubt: slack > 0 as above. In doubt (witness >= 0): slack is the depth
    // R(w) + R(b) - (d(w) - d(b)) >= 0, and third a lower bound on the distances to the other
    // centres. While the depth stays positive and third stays above the distance to b, the
    // nearest centre is b or w, and either way the other one keeps the point in doubt.
    struct Carried {
        int best = 0;
        double slack = -kInfinity;
        double upper = 0.0;
        double size = 0.0;
        int witness = -1;
        double third = 0.0;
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
        verdicts(at, count, row, k, found.data());
        const bool carry = cleanRow[size_t(r)];
        const double maxRadius = steps[size_t(r)].maxRadius;
        for (qsizetype t = 0; t < count; ++t) {
            const int i = todo[size_t(t)];
            const Verdict &v = found[size_t(t)];
            index[i] = v.best;
            doubt[i] = (unsigned char)v.doubt;
            Carried &c = carried[i];
            c = {v.best, -kInfinity, v.nearest, 0.0, -1, 0.0};
            // A bound is carried only from finite distances whose squares kept their precision;
            // a NaN anywhere fails these tests.
            if (!carry || !(v.smallest >= kSmallest) || !(v.nearest < kInfinity) || !(v.slack > -kInfinity) ||
                !(v.slack < kInfinity))
                continue;
            c.slack = v.doubt ? -v.slack : v.slack;
            c.size = v.nearest + std::abs(v.slack) + 4.0 * maxRadius;
            if (v.doubt) {
                c.witness = v.witness;
                c.third = v.third;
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
