#include "clustering/fekm.h"

#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/marks.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <algorithm>

namespace {

constexpr int kSampleStride = 10; // the sample is every tenth point
constexpr int kMaxCycles = 50;
constexpr int kMaxExactSteps = 50;
constexpr double kSettled = 0.1; // a total centre move of at most this ends the run
constexpr int kRed = 0;          // palette colour 0

// The sample run inside a cycle: same disk and settings as the run, its trace discarded, its
// colours landing on the sample's points.
class SampleHooks : public RunHooks
{
public:
    SampleHooks(FekmHooks &outer, const std::vector<Point> &sample, PointMarks &marks)
        : outer(outer)
        , sample(sample)
        , marks(marks)
    {}
    void log(const QString &) override {}
    void readPoints(qint64 count) override { outer.readPoints(count); }
    double radiusFactor() override { return outer.radiusFactor(); }
    void colourByNearest(const Point *centres, int k) override
    {
        for (size_t i = 0; i < sample.size(); ++i)
            marks.colour[i * kSampleStride] = nearestCentre(sample[i].x, sample[i].y, centres, k).index;
    }

private:
    FekmHooks &outer;
    const std::vector<Point> &sample;
    PointMarks &marks;
};

enum class CycleEnd { Finish, Restart };

// Exact steps from the sums and boundary points of the last scan, following the CA rows.
CycleEnd exactSteps(int k, ClusterTables &tables, RunHooks &hooks, Point *centres)
{
    const int rows = tables.caTableRows;
    if (rows == 0)
        return CycleEnd::Finish; // no row to step on: finish with the centres as they are
    Point previous[kMaxClusters];
    int row = -1;
    for (int step = 0; step < kMaxExactSteps; ++step) {
        if (row < rows - 1)
            ++row;
        hooks.log(logLine("row: %1", step) + '\n');
        std::copy(centres, centres + k, previous);
        CaStat sums[kMaxClusters];
        std::copy(tables.caStats[row], tables.caStats[row] + k, sums);
        for (int b = 0; b < tables.boundaryCount; ++b) {
            if (!tables.boundaryRows[b][row])
                continue;
            const Point &p = tables.boundaryPoints[b];
            CaStat &s = sums[nearestCentre(p.x, p.y, centres, k).index];
            s.sumX += p.x;
            s.sumY += p.y;
            s.count += 1.0;
        }
        for (int c = 0; c < k; ++c) {
            if (sums[c].count > 0.0) // a centre with no point keeps its position
                centres[c] = {sums[c].sumX / sums[c].count, sums[c].sumY / sums[c].count};
            hooks.log(logLine("Mean: x: %1 y: %2", centres[c].x, centres[c].y) + '\n');
        }
        hooks.centresUpdated(centres, k);
        double change = 0.0;
        for (int c = 0; c < k; ++c)
            change += distance(previous[c].x, previous[c].y, centres[c].x, centres[c].y);
        hooks.log(logLine("Mean change: %1", change) + '\n');

        if (change > kSettled) {
            // Checked against the next row's centres, or the last row's once the rows run out.
            const CaEntry *check = tables.caTable[row < rows - 1 ? row + 1 : row];
            for (int c = 0; c < k; ++c) {
                const double dist = distance(centres[c].x, centres[c].y, check[c].x, check[c].y);
                if (dist <= check[c].radius)
                    continue;
                if (dist > check[c].radius) // not for a NaN, which still counts as a violation
                    hooks.log(logLine("Radii Error : dist: %1  CA: %2", dist, check[c].radius) + '\n');
                hooks.log(logLine("Radii Error. Restarting.. ") + '\n');
                std::copy(centres, centres + k, tables.means);
                return CycleEnd::Restart;
            }
        } else {
            return CycleEnd::Finish;
        }
    }
    return CycleEnd::Finish; // the step budget is spent
}

} // namespace

qsizetype boundaryScan(const Point *points, qsizetype n, int k, ClusterTables &tables, int *colour)
{
    const int rows = tables.caTableRows;
    tables.boundaryCount = 0;
    for (int r = 0; r < rows; ++r) {
        for (int b = 0; b < kMaxBoundaryPoints; ++b)
            tables.boundaryRows[b][r] = 0;
        std::fill(tables.caStats[r], tables.caStats[r] + k, CaStat{});
    }

    for (qsizetype i = 0; i < n; ++i) {
        const Point &p = points[i];
        bool stored = false;
        for (int r = 0; r < rows; ++r) {
            const CaEntry *centre = tables.caTable[r];
            double d[kMaxClusters];
            for (int c = 0; c < k; ++c)
                d[c] = distance(p.x, p.y, centre[c].x, centre[c].y);
            const int b = nearest(k, [&](int c) { return d[c]; }).index;
            // In doubt when the gap between the distances to the nearest and another centre is no
            // larger than the sum of their radii.
            bool boundary = false;
            for (int j = 0; j < k && !boundary; ++j)
                boundary = j != b && d[j] - d[b] <= centre[j].radius + centre[b].radius;
            if (!boundary) {
                CaStat &s = tables.caStats[r][b];
                s.sumX += p.x;
                s.sumY += p.y;
                s.count += 1.0;
                colour[i] = kBlackMark;
                continue;
            }
            if (!stored) {
                if (tables.boundaryCount == kMaxBoundaryPoints)
                    return i + 1;
                tables.boundaryPoints[tables.boundaryCount++] = p;
                stored = true;
            }
            tables.boundaryRows[tables.boundaryCount - 1][r] = 1;
            colour[i] = kRed;
        }
    }
    return n;
}

void runFekm(const Point *points, qsizetype n, int k, ClusterTables &tables, FekmHooks &hooks,
             const RunClock &clock, PointMarks &marks)
{
    Q_ASSERT(k >= 1 && k <= kMaxClusters);
    hooks.log(clock.startStamp());
    if (n == 0)
        return;
    marks.cluster.assign(size_t(n), -1);
    marks.colour.assign(size_t(n), kBlackMark);
    hooks.log(logLine("FEKM :: Başlangıç Süre: %1 ms\n", clock.elapsedMs()));

    std::vector<Point> sample;
    sample.reserve(size_t(n / kSampleStride));
    for (qsizetype i = 0; i < n / kSampleStride; ++i) {
        sample.push_back(points[i * kSampleStride]);
        marks.colour[size_t(i * kSampleStride)] = kRed;
    }
    std::vector<int> sampleCluster(sample.size(), -1);
    SampleHooks sampleHooks(hooks, sample, marks);

    Point centres[kMaxClusters];
    Point sampleCentres[kMaxClusters];
    int cycle = 0;
    for (int cyclesLeft = kMaxCycles;;) {
        ++cycle;
        hooks.log(logLine("\nFEKM :: İterasyon : %1", cycle) + '\n');
        hooks.showMarks(marks);
        if (!hooks.processEvents())
            return;

        const RunClock sampleClock;
        runKMeans(sample.data(), qsizetype(sample.size()), k, tables, sampleHooks, sampleClock,
                  sampleCluster.data(), sampleCentres);
        for (size_t i = 0; i < sample.size(); ++i)
            marks.cluster[i * kSampleStride] = sampleCluster[i];
        hooks.log(logLine("FEKM :: CATableRows : %1", tables.caTableRows) + '\n');

        const qsizetype read = boundaryScan(points, n, k, tables, marks.colour.data());
        hooks.readPoints(read);
        if (read < n) {
            hooks.showMarks(marks);
            hooks.log(logLine("FEKM :: Boundary count : %1 : Error too much boundary points. \n",
                              tables.boundaryCount));
            return;
        }
        hooks.log(logLine("FEKM :: Boundary count : %1 \n", tables.boundaryCount));
        if (!hooks.borderPause(marks))
            return;

        for (int c = 0; c < k; ++c) {
            centres[c] = tables.means[c];
            hooks.log(logLine("Initial Means: x: %1 y: %2", centres[c].x, centres[c].y) + '\n');
        }
        if (exactSteps(k, tables, hooks, centres) == CycleEnd::Finish || --cyclesLeft == 0)
            break;
    }

    hooks.log(QStringLiteral("\n"));
    hooks.log(logLine("FEKM :: Süre: %1 ms\n", clock.elapsedMs()));
    hooks.log(logLine("FEKM :: Nokta Sayısı: %1", n) + '\n');
    hooks.log(logLine("FEKM :: Tekrar Tarama Sayısı: %1", cycle) + '\n');
    hooks.log(QStringLiteral("\n"));
    colourAndReportCentres(centres, k, hooks);
}
