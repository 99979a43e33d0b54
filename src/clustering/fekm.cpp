#include "clustering/fekm.h"

#include "clustering/exactscan.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int kMaxCycles = 50;
constexpr int kMaxExactSteps = 50; // per cycle; unit-free: in all, as K-means' passes
constexpr double kSettled = 0.1;   // a total centre move of at most this ends the run (original rules)
constexpr int kRed = 0;            // palette colour 0
// The unit-free rules' f, chosen by measurement: the largest whose boundary list holds at most 30 %
// of the points on generated clicks from 10^6 points on (a larger f means fewer cycles, so less time).
constexpr double kUnitFreeRadiusFactor = 1.1;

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

// The window's points as rows of two coordinates: a Point is its x and y, in that order.
class PointRows final : public RowSource
{
public:
    explicit PointRows(const PointSource &points)
        : points(points)
    {}
    qint64 size() const override { return points.size(); }
    int dims() const override { return 2; }
    bool forEachBlock(const Visit &visit) const override
    {
        return points.forEachBlock(
            [&](const Point *block, qsizetype first, qsizetype count) { return visit(&block->x, first, count); });
    }

private:
    const PointSource &points;
};

CaView caView(const ClusterTables &tables, int k)
{
    return {&tables.caTable[0][0].x, tables.caTableRows, k, 2, qsizetype(sizeof(tables.caTable[0]) / (sizeof(double)))};
}

// The unit-free scan: exact sums, whose rounded values and boundary list fill the tables as the
// original scan fills them.
qsizetype exactBoundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                            qsizetype capacity, ExactRowSums &sums, BoundaryRowList &list)
{
    const qint64 read = exactScan(PointRows(points), caView(tables, k), sums, list, colour, capacity);
    for (int r = 0; r < tables.caTableRows; ++r) {
        for (int c = 0; c < k; ++c) {
            const ExactSum *s = sums.sumsOf(r, c);
            tables.caStats[r][c] = {s[0].value(), s[1].value(), double(sums.countOf(r, c))};
        }
    }
    const qint64 m = list.size();
    tables.boundaryCount = int(m);
    tables.boundaryPoints.resize(size_t(m));
    tables.boundaryRows.assign(size_t(m), BoundaryRows{});
    for (qint64 b = 0; b < m; ++b) {
        tables.boundaryPoints[size_t(b)] = {list.point(b)[0], list.point(b)[1]};
        for (int r = 0; r < tables.caTableRows; ++r) {
            if (list.inRow(b, r))
                tables.boundaryRows[size_t(b)].set(r);
        }
    }
    return read;
}

enum class CycleEnd { Settled, StepBudget, Restart, Stopped };

// The boundary points of one CA row, gathered once per step so that their nearest centres are
// found on the vector path, then added in boundary order.
struct StepBuffers {
    std::vector<Point> points;
    std::vector<int> index;
    std::vector<double> distance;
};

// Exact steps from the sums and boundary points of the last scan, following the CA rows.
// stepsLeft is the step budget: reset per cycle under the original rules, shared by all cycles
// under the unit-free ones, which also settle only when no centre moves.
// One exact step under the original rules: the row's sums plus its boundary points at their
// nearest centres, added in boundary order.
void originalStep(int k, const ClusterTables &tables, int row, Point *centres, StepBuffers &buffers, int &gathered)
{
    CaStat sums[kMaxClusters];
    std::copy(tables.caStats[row], tables.caStats[row] + k, sums);
    if (gathered != row) {
        buffers.points.clear();
        for (int b = 0; b < tables.boundaryCount; ++b) {
            if (tables.boundaryRows[b][row])
                buffers.points.push_back(tables.boundaryPoints[b]);
        }
        buffers.index.resize(buffers.points.size());
        buffers.distance.resize(buffers.points.size());
        gathered = row;
    }
    const qsizetype m = qsizetype(buffers.points.size());
    assignNearest(buffers.points.data(), m, centres, k, buffers.index.data(), buffers.distance.data());
    for (qsizetype b = 0; b < m; ++b) {
        const Point &p = buffers.points[size_t(b)];
        CaStat &s = sums[buffers.index[size_t(b)]];
        s.sumX += p.x;
        s.sumY += p.y;
        s.count += 1.0;
    }
    for (int c = 0; c < k; ++c) {
        if (sums[c].count > 0.0) // a centre with no point keeps its position
            centres[c] = {sums[c].sumX / sums[c].count, sums[c].sumY / sums[c].count};
    }
}

// exact: the unit-free rules' exact sums of the last scan; null under the original rules, whose
// sums add the boundary points to the row's in boundary order.
CycleEnd exactSteps(int k, ClusterTables &tables, RunHooks &hooks, Point *centres, int cycle, int &steps,
                    int &stepsLeft, FekmRules rules, StepBuffers &buffers, ExactStepSums *exact)
{
    const int rows = tables.caTableRows;
    if (rows == 0)
        return CycleEnd::Settled; // no row to step on: finish with the centres as they are
    const bool unitFree = rules == FekmRules::UnitFree;
    Point previous[kMaxClusters];
    int row = -1;
    int gathered = -1; // the row whose boundary points the buffers hold
    for (int step = 0; stepsLeft > 0; ++step) {
        if (!hooks.progress({0, 0, cycle, steps}))
            return CycleEnd::Stopped;
        ++steps;
        --stepsLeft;
        if (row < rows - 1)
            ++row;
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "row: %1"), step) + '\n');
        std::copy(centres, centres + k, previous);
        if (exact)
            exact->step(row, &previous[0].x, &centres[0].x);
        else
            originalStep(k, tables, row, centres, buffers, gathered);
        for (int c = 0; c < k; ++c) {
            hooks.log(
                logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean: x: %1 y: %2"), centres[c].x, centres[c].y) +
                '\n');
        }
        hooks.centresUpdated(centres, k);
        double change = 0.0;
        for (int c = 0; c < k; ++c)
            change += distance(previous[c].x, previous[c].y, centres[c].x, centres[c].y);
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean change: %1"), change) + '\n');

        if (!(change > (unitFree ? 0.0 : kSettled)))
            return CycleEnd::Settled;
        // Unit-free: the last step of the budget ends the run where K-means' last pass ends it.
        if (unitFree && stepsLeft == 0)
            return CycleEnd::StepBudget;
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
    }
    return CycleEnd::StepBudget;
}

} // namespace

double defaultRadiusFactor(FekmRules rules)
{
    return rules == FekmRules::UnitFree ? kUnitFreeRadiusFactor : 2.0;
}

const char *rulesWord(FekmRules rules)
{
    return rules == FekmRules::UnitFree ? "unit-free" : "specified";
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
    const bool unitFree = params.rules == FekmRules::UnitFree;
    if (unitFree)
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Kurallar : birimden bağımsız")) + '\n');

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
    StepBuffers stepBuffers;
    ExactRowSums rowSums; // the unit-free rules' scan
    BoundaryRowList rowList;
    int stepsLeft = kMaxExactSteps;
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
                  marks ? sampleCluster.data() : nullptr, sampleCentres,
                  unitFree ? CaRadius::ExactStandardError : CaRadius::SqrtMeanDistance);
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

        int *colour = marks ? marks->colour.data() : nullptr;
        const qsizetype read =
            unitFree ? exactBoundaryScan(points, k, tables, colour, params.boundaryCapacity, rowSums, rowList)
                     : boundaryScan(points, k, tables, colour, params.boundaryCapacity);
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
        if (!unitFree)
            stepsLeft = kMaxExactSteps;
        std::optional<ExactStepSums> exact;
        if (unitFree)
            exact.emplace(rowSums, rowList);
        const CycleEnd end = exactSteps(k, tables, hooks, result.centres, result.cycles, result.steps, stepsLeft,
                                        params.rules, stepBuffers, exact ? &*exact : nullptr);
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
