// The original rules' scan and steps on rows: every sum adds its points in point order, the
// boundary points after the counted ones in boundary order.
#include "clustering/rowscan.h"

#include "clustering/nearest.h"
#include "clustering/rowkernels.h"

#include <algorithm>

namespace {

// Reads the points once per scan and, for each row of a CA table, splits them in two: points whose
// nearest centre is certain go straight into that row's cluster sums and counts, and points in
// doubt are kept with their coordinates in one list shared by the rows. A step then assigns one
// row's doubtful points to the centres it is given and adds them to a copy of that row's sums,
// which gives the next centres without reading the source again. A scan has to come before its
// steps, since it sizes and fills what they read.
constexpr qint64 kChunk = 1024;

class PointOrderScanSteps final : public RowScanSteps
{
public:
    PointOrderScanSteps(const RowSource &points, int k)
        : points(points)
        , k(k)
        , d(points.dims())
    {}

    qint64 scan(const RowCaTable &ca, qint64 capacity) override
    {
        rows = ca.rows;
        // One bit per row, rounded up to whole 64-bit words: 64 rows take 1 word, 65 take 2.
        words = std::max(1, (rows + 63) / 64);
        sums.assign(size_t(rows) * k * d, 0.0);
        counts.assign(size_t(rows) * k, 0.0);
        list.clear();
        rowBits.clear();
        // The list is new, so points gathered from the old one must not serve a step on the same
        // row number.
        gathered = -1;

        // Also the distance between two rows' entries in nearestOf and doubtOf: with 300 points,
        // row 2 starts at entry 600.
        const qint64 chunk = std::min(points.size(), kChunk);
        std::vector<int> nearestOf(size_t(chunk * rows));
        std::vector<unsigned char> doubtOf(nearestOf.size());
        std::vector<double> distances(static_cast<size_t>(k));
        qint64 read = 0;
        points.forEachBlock([&](const double *block, qint64, qint64 count) {
            for (qint64 start = 0; start < count; start += kChunk) {
                const qint64 m = std::min(kChunk, count - start);
                const double *p = block + start * d;
                for (int r = 0; r < rows; ++r)
                    classify(ca, r, p, m, nearestOf.data() + r * chunk, doubtOf.data() + r * chunk,
                             distances);
                // Point by point, with the rows inside, so that each row's sums and the list both
                // grow in point order.
                for (qint64 i = 0; i < m; ++i) {
                    ++read;
                    const double *point = p + i * d;
                    bool stored = false;
                    for (int r = 0; r < rows; ++r) {
                        const qint64 at = r * chunk + i;
                        if (!doubtOf[size_t(at)]) {
                            const int c = nearestOf[size_t(at)];
                            double *sum = sums.data() + (qsizetype(r) * k + c) * d;
                            for (int j = 0; j < d; ++j)
                                sum[j] += point[j];
                            counts[size_t(r) * k + c] += 1.0;
                            continue;
                        }
                        // A point is stored once, at its first row in doubt; later rows in doubt
                        // only set their bit.
                        if (!stored) {
                            // Where the list overflows the scan stops: this point still counts in
                            // the rows before its first row in doubt.
                            if (capacity > 0 && boundaryCount() == capacity)
                                return false;
                            list.insert(list.end(), point, point + d);
                            rowBits.resize(rowBits.size() + size_t(words), 0);
                            stored = true;
                        }
                        // The newest point's words are the last ones: with 2 words, row 70 sets
                        // bit 6 of the second. The 1 must be 64 bits wide for shifts up to 63.
                        rowBits[rowBits.size() - size_t(words) + size_t(r / 64)] |= quint64(1) << (r % 64);
                    }
                }
            }
            return true;
        });
        return read;
    }

    qint64 boundaryCount() const override { return d == 0 ? 0 : qint64(list.size()) / d; }

    void step(int row, const double *centres, double *next) override
    {
        // Successive steps on one row change only the centres, so its doubtful points are gathered
        // once.
        if (gathered != row) {
            rowPoints.clear();
            const qint64 count = boundaryCount();
            for (qint64 b = 0; b < count; ++b) {
                if ((rowBits[size_t(b * words + row / 64)] >> (row % 64)) & 1u)
                    rowPoints.insert(rowPoints.end(), list.begin() + b * d, list.begin() + (b + 1) * d);
            }
            gathered = row;
        }
        const qint64 m = qint64(rowPoints.size()) / d;
        index.resize(size_t(m));
        distance.resize(size_t(m));
        assignNearestRows(rowPoints.data(), m, d, centres, k, index.data(), distance.data());
        // Copies, because the next step on this row must start again from the scan's own sums.
        stepSums.assign(sums.begin() + qsizetype(row) * k * d, sums.begin() + qsizetype(row + 1) * k * d);
        stepCounts.assign(counts.begin() + qsizetype(row) * k, counts.begin() + qsizetype(row + 1) * k);
        for (qint64 b = 0; b < m; ++b) {
            const int c = index[size_t(b)];
            double *sum = stepSums.data() + qsizetype(c) * d;
            const double *point = rowPoints.data() + b * d;
            for (int j = 0; j < d; ++j)
                sum[j] += point[j];
            stepCounts[size_t(c)] += 1.0;
        }
        for (int c = 0; c < k; ++c) {
            const double count = stepCounts[size_t(c)];
            for (int j = 0; j < d; ++j) {
                const qsizetype at = qsizetype(c) * d + j;
                // A cluster with neither counted nor doubtful points keeps its centre, which also
                // avoids 0 / 0.
                next[at] = count > 0.0 ? stepSums[size_t(at)] / count : centres[at];
            }
        }
    }

private:
    // Row r's verdict on m points: each point's nearest centre and whether its side of the border
    // is in doubt, the gap between its distances to some other centre j and to the nearest b being
    // no larger than the sum of their radii.
    void classify(const RowCaTable &ca, int r, const double *p, qint64 m, int *index, unsigned char *doubt,
                  std::vector<double> &dist) const
    {
        if (d == 2 && k <= kMaxClusters) {
            CaEntry row[kMaxClusters];
            for (int j = 0; j < k; ++j)
                row[j] = {ca.centre(r, j)[0], ca.centre(r, j)[1], ca.radius(r, j)};
            classifyAgainstRow(reinterpret_cast<const Point *>(p), m, row, k, index, doubt);
            return;
        }
        for (qint64 i = 0; i < m; ++i) {
            for (int j = 0; j < k; ++j)
                dist[size_t(j)] = rowDistance(p + i * d, ca.centre(r, j), d);
            const int b = nearest(k, [&](int j) { return dist[size_t(j)]; }).index;
            bool boundary = false;
            // Distances 3 and 5 with radii 1 and 1 leave a gap of 2 <= 2, so in doubt; radii 1 and
            // 0.5 make it certain. The first such centre settles it.
            for (int j = 0; j < k && !boundary; ++j)
                boundary = j != b && dist[size_t(j)] - dist[size_t(b)] <= ca.radius(r, j) + ca.radius(r, b);
            index[i] = b;
            doubt[i] = boundary;
        }
    }

    const RowSource &points;
    const int k;
    const int d;
    int rows = 0;
    int words = 1;
    std::vector<double> sums;     // [(r * k + c) * d + coordinate]
    std::vector<double> counts;   // [r * k + c]
    std::vector<double> list;     // the boundary points, row-major
    std::vector<quint64> rowBits; // words per boundary point
    int gathered = -1;            // the row whose boundary points rowPoints holds
    std::vector<double> rowPoints;
    std::vector<int> index;
    std::vector<double> distance;
    std::vector<double> stepSums;
    std::vector<double> stepCounts;
};

} // namespace

// The result keeps a reference to points, which must outlive it.
std::unique_ptr<RowScanSteps> pointOrderScanSteps(const RowSource &points, int k)
{
    return std::make_unique<PointOrderScanSteps>(points, k);
}
