#include "clustering/fekm.h"

#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <algorithm>

namespace {

constexpr int kMaxCycles = 50;
constexpr int kMaxExactSteps = 50;
constexpr double kSettled = 0.1; // a total centre move of at most this ends the run
constexpr int kRed = 0;          // palette colour 0

// The sample run inside a cycle: same disk and settings as the run, its trace discarded, its
// colours landing on the sample's points.
class SampleHooks : public RunHooks
{
public:
    SampleHooks(FekmHooks &outer, const std::vector<Point> &sample, int stride, PointMarks *marks,
                const FekmResult &run)
        : outer(outer)
        , sample(sample)
        , stride(stride)
        , marks(marks)
        , run(run)
    {}
    void log(const QString &) override {}
    void readPoints(qint64 count) override
    {
        reads += count;
        outer.readPoints(count);
    }
    double radiusFactor() override { return outer.radiusFactor(); }
    bool progress(const RunPosition &at) override
    {
        return outer.progress({at.pass, at.passPoints, run.cycles, run.steps});
    }
    void colourByNearest(const Point *centres, int k) override
    {
        if (!marks)
            return;
        for (size_t i = 0; i < sample.size(); ++i)
            marks->colour[i * size_t(stride)] = nearestCentre(sample[i].x, sample[i].y, centres, k).index;
    }

    qint64 reads = 0;

private:
    FekmHooks &outer;
    const std::vector<Point> &sample;
    int stride;
    PointMarks *marks;
    const FekmResult &run;
};

enum class CycleEnd { Settled, StepBudget, Restart, Stopped };

// Exact steps from the sums and boundary points of the last scan, following the CA rows.
CycleEnd exactSteps(int k, ClusterTables &tables, RunHooks &hooks, Point *centres, int cycle, int &steps)
{
    const int rows = tables.caTableRows;
    if (rows == 0)
        return CycleEnd::Settled; // no row to step on: finish with the centres as they are
    Point previous[kMaxClusters];
    int row = -1;
    for (int step = 0; step < kMaxExactSteps; ++step) {
        if (!hooks.progress({0, 0, cycle, steps}))
            return CycleEnd::Stopped;
        ++steps;
        if (row < rows - 1)
            ++row;
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "row: %1"), step) + '\n');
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
            hooks.log(
                logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean: x: %1 y: %2"), centres[c].x, centres[c].y) +
                '\n');
        }
        hooks.centresUpdated(centres, k);
        double change = 0.0;
        for (int c = 0; c < k; ++c)
            change += distance(previous[c].x, previous[c].y, centres[c].x, centres[c].y);
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean change: %1"), change) + '\n');

        if (change > kSettled) {
            // Checked against the next row's centres, or the last row's once the rows run out.
            const CaEntry *check = tables.caTable[row < rows - 1 ? row + 1 : row];
            for (int c = 0; c < k; ++c) {
                const double dist = distance(centres[c].x, centres[c].y, check[c].x, check[c].y);
                if (dist <= check[c].radius)
                    continue;
                if (dist > check[c].radius) // not for a NaN, which still counts as a violation
                    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Radii Error : dist: %1  CA: %2"), dist,
                                      check[c].radius) +
                              '\n');
                hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Radii Error. Restarting.. ")) + '\n');
                std::copy(centres, centres + k, tables.means);
                return CycleEnd::Restart;
            }
        } else {
            return CycleEnd::Settled;
        }
    }
    return CycleEnd::StepBudget;
}

} // namespace

double defaultRadiusFactor(FekmRules rules)
{
    return rules == FekmRules::UnitFree ? 5.0 : 2.0;
}

const char *rulesWord(FekmRules rules)
{
    return rules == FekmRules::UnitFree ? "unit-free" : "specified";
}

qsizetype boundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                       qsizetype capacity)
{
    const int rows = tables.caTableRows;
    tables.boundaryCount = 0;
    tables.boundaryPoints.clear();
    tables.boundaryRows.clear();
    for (int r = 0; r < rows; ++r)
        std::fill(tables.caStats[r], tables.caStats[r] + k, CaStat{});

    // Every row's verdict on a chunk of points is found together; the sums and the list are then
    // filled point by point, in the order a point-by-point scan would fill them.
    constexpr qsizetype kChunk = 1024;
    const qsizetype chunk = std::min(points.size(), kChunk);
    std::vector<int> nearestOf(size_t(chunk * rows));
    std::vector<unsigned char> doubtOf(nearestOf.size());
    qsizetype read = 0;
    points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
        for (qsizetype start = 0; start < count; start += kChunk) {
            const qsizetype m = std::min(kChunk, count - start);
            const Point *p = block + start;
            for (int r = 0; r < rows; ++r)
                classifyAgainstRow(p, m, tables.caTable[r], k, nearestOf.data() + r * chunk,
                                   doubtOf.data() + r * chunk);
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

FekmResult runFekm(const PointSource &points, int k, ClusterTables &tables, FekmHooks &hooks,
                   const RunClock &clock, PointMarks *marks, const FekmParams &params)
{
    Q_ASSERT(k >= 1 && k <= kMaxClusters);
    Q_ASSERT(params.sampleStride >= 1);
    FekmResult result;
    hooks.log(clock.startStamp());
    const qsizetype n = points.size();
    if (n == 0)
        return result;
    const qsizetype stride = params.sampleStride;
    if (marks) {
        marks->cluster.assign(size_t(n), -1);
        marks->colour.assign(size_t(n), kBlackMark);
    }
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Başlangıç Süre: %1 ms\n"), clock.elapsedMs()));

    std::vector<Point> sample;
    sample.reserve(size_t(n / stride));
    points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
        for (qsizetype i = (first + stride - 1) / stride * stride - first; i < count; i += stride) {
            if (qsizetype(sample.size()) == n / stride)
                return false;
            sample.push_back(block[i]);
            if (marks)
                marks->colour[size_t(first + i)] = kRed;
        }
        return true;
    });
    // Only marks need the sample's clusters: without them a run holds 16 bytes per sample point.
    std::vector<int> sampleCluster(marks ? sample.size() : 0, -1);
    SampleHooks sampleHooks(hooks, sample, params.sampleStride, marks, result);
    const auto showMarks = [&] {
        if (marks)
            hooks.showMarks(*marks);
    };

    Point sampleCentres[kMaxClusters];
    for (int cyclesLeft = kMaxCycles;;) {
        ++result.cycles;
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "\nFEKM :: İterasyon : %1"), result.cycles) + '\n');
        std::copy(tables.means, tables.means + k, result.centres); // the centres reached so far
        showMarks();
        if (!hooks.processEvents()) {
            result.end = FekmEnd::Stopped;
            break;
        }

        const RunClock sampleClock;
        runKMeans(PointArray(sample.data(), qsizetype(sample.size())), k, tables, sampleHooks, sampleClock,
                  marks ? sampleCluster.data() : nullptr, sampleCentres);
        if (marks) {
            for (size_t i = 0; i < sample.size(); ++i)
                marks->cluster[i * size_t(stride)] = sampleCluster[i];
        }
        if (!hooks.progress({0, 0, result.cycles, result.steps, true})) {
            result.end = FekmEnd::Stopped; // the sample run was stopped, or the scan is not wanted
            break;
        }
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: CATableRows : %1"), tables.caTableRows) +
                  '\n');

        const qsizetype read =
            boundaryScan(points, k, tables, marks ? marks->colour.data() : nullptr, params.boundaryCapacity);
        hooks.readPoints(read);
        result.reads += read;
        if (!hooks.progress({0, read, result.cycles, result.steps, true})) {
            result.end = FekmEnd::Stopped; // within the scan's read
            break;
        }
        if (read < n) {
            showMarks();
            hooks.log(
                logLine(QT_TRANSLATE_NOOP("MainWindow",
                                          "FEKM :: Boundary count : %1 : Error too much boundary points. \n"),
                        tables.boundaryCount));
            result.end = FekmEnd::BoundaryListFull;
            break;
        }
        hooks.log(
            logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Boundary count : %1 \n"), tables.boundaryCount));
        if (!(marks ? hooks.borderPause(*marks) : true)) {
            result.end = FekmEnd::Stopped;
            break;
        }

        for (int c = 0; c < k; ++c) {
            result.centres[c] = tables.means[c];
            hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Initial Means: x: %1 y: %2"),
                              result.centres[c].x, result.centres[c].y) +
                      '\n');
        }
        const CycleEnd end = exactSteps(k, tables, hooks, result.centres, result.cycles, result.steps);
        if (end == CycleEnd::Stopped) {
            result.end = FekmEnd::Stopped;
            break;
        }
        if (end != CycleEnd::Restart) {
            result.end = end == CycleEnd::Settled ? FekmEnd::Settled : FekmEnd::StepBudget;
            break;
        }
        if (--cyclesLeft == 0) {
            result.end = FekmEnd::CycleBudget;
            break;
        }
    }
    result.sampleReads = sampleHooks.reads;
    if (result.end == FekmEnd::BoundaryListFull)
        return result;
    if (result.end == FekmEnd::Stopped) {
        // It ends as a finished run does, on the centres reached: the cycle's start, or its last
        // exact step.
        hooks.log(
            logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Kullanıcı durdurdu: İterasyon %1, adım %2"),
                    result.cycles, result.steps) +
            '\n');
    }

    hooks.log(QStringLiteral("\n"));
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Süre: %1 ms\n"), clock.elapsedMs()));
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Nokta Sayısı: %1"), n) + '\n');
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Tekrar Tarama Sayısı: %1"), result.cycles) +
              '\n');
    hooks.log(QStringLiteral("\n"));
    colourAndReportCentres(result.centres, k, hooks);
    return result;
}
