#include "clustering/fekm.h"

#include "clustering/exactscan.h"
#include "clustering/fekmcycles.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/radiusdefault.h"
#include "clustering/rows.h"
#include "clustering/runhooks.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int kRed = 0; // palette colour 0

// The sample run inside a cycle: same disk and settings as the run, its trace discarded, its
// colours landing on the sample's points.
class SampleHooks : public RunHooks
{
public:
    SampleHooks(FekmHooks &outer, const std::vector<Point> &sample, int stride, PointMarks *marks)
        : outer(outer)
        , sample(sample)
        , stride(stride)
        , marks(marks)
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
        return outer.progress({at.pass, at.passPoints, run->cycles, run->steps});
    }
    void colourByNearest(const Point *centres, int k) override
    {
        if (!marks)
            return;
        forEachPiece(qint64(sample.size()), qint64(1) << 14, [&](int, qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                marks->colour[size_t(i * stride)] =
                    nearestCentre(sample[size_t(i)].x, sample[size_t(i)].y, centres, k).index;
        });
    }

    // Summed over all cycles, since one SampleHooks serves the whole run and nothing resets it.
    qint64 reads = 0;
    // Null until WindowSampleRun::run points it at the running result, which progress() reads
    // through it.
    const RowFekmResult *run = nullptr;

private:
    FekmHooks &outer;
    const std::vector<Point> &sample;
    int stride;
    PointMarks *marks;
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
        // Only the pointer changes type: first and count stay in points, not in doubles. The
        // visitor's return value is passed back unchanged, so a visitor that stops the walk stops
        // the underlying one too.
        return points.forEachBlock(
            [&](const Point *block, qsizetype first, qsizetype count) { return visit(&block->x, first, count); });
    }

private:
    const PointSource &points;
};

CaView caView(const ClusterTables &tables, int k)
{
    // The last value is the distance between rows in doubles. It is taken from the table's
    // declared row width, because rows are stored at full width even when k is smaller.
    return {&tables.caTable[0][0].x, tables.caTableRows, k, 2, qsizetype(sizeof(tables.caTable[0]) / (sizeof(double)))};
}

// The unit-free scan: exact sums, whose rounded values fill the tables as the original scan fills
// them. The boundary list stays the scan's own, which the exact steps read; the tables' copy of it,
// which only the original rules' steps read, is left empty (at 10^7 points it held 100 MB and its
// filling took 40 ms more than the scan's 70). Without a limit the list stays in the parts the
// scan's threads filled, as the steps read it, rather than being copied into one.
qsizetype exactBoundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                            qsizetype capacity, ExactRowSums &sums, std::vector<BoundaryRowList> &parts)
{
    const PointRows rows(points);
    const CaView ca = caView(tables, k);
    parts.resize(1);
    const qint64 read = capacity == 0 ? exactScanInParts(rows, ca, sums, parts, colour)
                                      : exactScan(rows, ca, sums, parts.front(), colour, capacity);
    for (int r = 0; r < tables.caTableRows; ++r) {
        for (int c = 0; c < k; ++c) {
            const ExactSum *s = sums.sumsOf(r, c);
            tables.caStats[r][c] = {s[0].value(), s[1].value(), double(sums.countOf(r, c))};
        }
    }
    qint64 listed = 0;
    for (const BoundaryRowList &part : parts)
        listed += part.size();
    tables.boundaryCount = int(listed);
    tables.boundaryPoints.clear();
    tables.boundaryRows.clear();
    return read;
}

// The boundary points of one CA row, gathered once per step so that their nearest centres are
// found on the vector path, then added in boundary order.
struct StepBuffers {
    // The three arrays run in parallel: entry b of index and distance belongs to entry b of
    // points. They are kept between steps so that their memory is reused.
    std::vector<Point> points;
    std::vector<int> index;
    std::vector<double> distance;
};

// One exact step under the original rules: the row's sums plus its boundary points at their
// nearest centres, added in boundary order.
void originalStep(int k, const ClusterTables &tables, int row, Point *centres, StepBuffers &buffers, int &gathered)
{
    // Works on a copy, as the table's sums must stay as the scan left them for any later step on
    // the same row.
    CaStat sums[kMaxClusters];
    std::copy(tables.caStats[row], tables.caStats[row] + k, sums);
    // Which points are boundary points of a row is fixed by the scan, so a repeated step on the
    // same row can reuse them. Their nearest centres are still found anew below, because the
    // centres have moved.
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
        // The test also avoids 0 / 0, which would turn the centre into NaN. For example, a row sum
        // of x = 10 over 4 points plus one boundary point at x = 5 gives 15 / 5 = 3.
        if (sums[c].count > 0.0) // a centre with no point keeps its position
            centres[c] = {sums[c].sumX / sums[c].count, sums[c].sumY / sums[c].count};
    }
}

const Point *asPoints(const double *centres)
{
    // Relies on a Point being exactly two doubles, x then y, so that centre c starts at centres[2
    // * c].
    return reinterpret_cast<const Point *>(centres);
}

// The window's hooks as the runs on rows call them (the cycle loop, the sample run's passes): the
// reads and the points of progress.
class WindowRowHooks final : public RowHooks
{
public:
    explicit WindowRowHooks(RunHooks &hooks)
        : hooks(hooks)
    {}
    void readPoints(qint64 count, bool) override { hooks.readPoints(count); }
    bool progress(const RunPosition &at) override { return hooks.progress(at); }

private:
    RunHooks &hooks;
};

// The window's sample run: K-means on the sample through the window's tables, its clusters and
// colours on the sample's points.
class WindowSampleRun final : public FekmSampleRun
{
public:
    WindowSampleRun(const std::vector<Point> &sample, int k, ClusterTables &tables, FekmHooks &hooks,
                    PointMarks *marks, const FekmParams &params)
        : sample(sample)
        , k(k)
        , stride(params.sampleStride)
        , tables(tables)
        , marks(marks)
        , radius(params.rules == FekmRules::UnitFree ? CaRadius::ExactStandardError : CaRadius::SqrtMeanDistance)
        , sampleCluster(marks ? sample.size() : 0, -1) // a run without marks holds 16 bytes a sample point
        , hooks(hooks, sample, stride, marks)
    {}
    void run(const double *means, int passes, RowCaTable &ca, const RowFekmResult &at) override
    {
        std::copy(asPoints(means), asPoints(means) + k, tables.means);
        hooks.run = &at;
        int *clusters = marks ? sampleCluster.data() : nullptr;
        if (radius == CaRadius::ExactStandardError && !sample.empty()) {
            runBounded(means, passes, ca, clusters);
        } else {
            Point centres[kMaxClusters];
            runKMeans(PointArray(sample.data(), qsizetype(sample.size())), k, tables, hooks, RunClock(),
                      clusters, centres, radius, passes);
            ca.rows = tables.caTableRows;
            ca.values.resize(size_t(ca.rows) * k * 3);
            for (int r = 0; r < ca.rows; ++r) {
                for (int c = 0; c < k; ++c) {
                    const CaEntry &e = tables.caTable[r][c];
                    std::copy_n(&e.x, 3, ca.values.begin() + (qsizetype(r) * k + c) * 3);
                }
            }
        }
        if (marks) {
            forEachPiece(qint64(sample.size()), qint64(1) << 16, [&](int, qint64 begin, qint64 end) {
                for (qint64 i = begin; i < end; ++i)
                    marks->cluster[size_t(i * stride)] = sampleCluster[size_t(i)];
            });
        }
    }
    qint64 reads() const override { return hooks.reads; }

private:
    // Under the unit-free rules the passes skip, by Hamerly's bounds, the points that cannot change
    // cluster: their sums are exact and order-free, so the rows, the clusters and the colours have
    // the bits of passes that add every point (at 10^7 clicks and k 10 those took 70 ms of the
    // window's FEKM run). The tables take the rows as the window's K-means leaves them; the run's
    // trace is not shown, and f stays as it is while a run lasts.
    void runBounded(const double *means, int passes, RowCaTable &ca, int *clusters)
    {
        RowKMeansParams params;
        params.k = k;
        params.maxPasses = passes;
        params.f = hooks.radiusFactor();
        params.radius = CaRadius::StandardError;
        params.keepPassCentres = false;
        params.keepCaRows = true;
        params.exactSums = true;
        WindowRowHooks rowHooks(hooks);
        RowKMeansResult run = runKMeansRows(RowArray(&sample.data()->x, qint64(sample.size()), 2), means,
                                            params, rowHooks, clusters);
        ca.rows = run.passes;
        ca.values.swap(run.caRows);
        tables.caTableRows = run.passes;
        for (int r = 0; r < run.passes; ++r) {
            for (int c = 0; c < k; ++c) {
                const double *e = ca.values.data() + (qsizetype(r) * k + c) * 3;
                tables.caTable[r][c] = {e[0], e[1], e[2]};
                tables.caStats[r][c] = {};
            }
        }
        hooks.colourByNearest(asPoints(run.centres.data()), k);
    }

    const std::vector<Point> &sample;
    int k;
    // Declared before hooks, whose initialiser reads this member; members are initialised in order
    // of declaration.
    int stride;
    ClusterTables &tables;
    PointMarks *marks;
    CaRadius radius;
    std::vector<int> sampleCluster;
    SampleHooks hooks;
};

// The window's scan and steps, on its tables: the CA rows as the run widened them, the sums and
// the boundary list as the table views show them.
class WindowScanSteps final : public RowScanSteps
{
public:
    WindowScanSteps(const PointSource &points, int k, ClusterTables &tables, PointMarks *marks, FekmRules rules)
        : points(points)
        , k(k)
        , tables(tables)
        , marks(marks)
        , unitFree(rules == FekmRules::UnitFree)
    {}
    qint64 scan(const RowCaTable &ca, qint64 capacity) override
    {
        tables.caTableRows = ca.rows;
        for (int r = 0; r < ca.rows; ++r) {
            for (int c = 0; c < k; ++c)
                tables.caTable[r][c] = {ca.centre(r, c)[0], ca.centre(r, c)[1], ca.radius(r, c)};
        }
        gathered = -1;
        exact.reset();
        int *colour = marks ? marks->colour.data() : nullptr;
        if (!unitFree)
            return boundaryScan(points, k, tables, colour, capacity);
        const qint64 read = exactBoundaryScan(points, k, tables, colour, capacity, rowSums, rowParts);
        exact.emplace(rowSums, rowParts);
        return read;
    }
    qint64 boundaryCount() const override { return tables.boundaryCount; }
    void step(int row, const double *centres, double *next) override
    {
        if (exact) {
            exact->step(row, centres, next);
            return;
        }
        std::copy_n(centres, 2 * k, next);
        originalStep(k, tables, row, reinterpret_cast<Point *>(next), buffers, gathered);
    }

private:
    const PointSource &points;
    int k;
    ClusterTables &tables;
    PointMarks *marks;
    bool unitFree;
    StepBuffers buffers;
    int gathered = -1; // the row whose boundary points the buffers hold
    ExactRowSums rowSums; // the unit-free rules' scan
    std::vector<BoundaryRowList> rowParts;
    // Declared after rowSums and rowList, so it is destroyed before them.
    std::optional<ExactStepSums> exact;
};

// The window's trace and marks along the cycles. The seeds are re-read from tables.means where the
// window read them, after its events.
class WindowEvents final : public FekmCycleEvents
{
public:
    WindowEvents(int k, ClusterTables &tables, FekmHooks &hooks, PointMarks *marks)
        : k(k)
        , tables(tables)
        , hooks(hooks)
        , marks(marks)
    {}
    bool cycleStarted(int cycle, double *means) override
    {
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "\nFEKM :: İterasyon : %1"), cycle) + '\n');
        showMarks();
        if (!hooks.processEvents())
            return false;
        // Read after the events, so a change they make to tables.means takes effect in this cycle.
        // When the events end the run, means is left untouched.
        std::copy(tables.means, tables.means + k, reinterpret_cast<Point *>(means));
        return true;
    }
    void sampleRunDone(const RowCaTable &ca) override
    {
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: CATableRows : %1"), ca.rows) + '\n');
    }
    bool scanned(qint64 count, bool full) override
    {
        // An overflowing list ends here with false, after the marks are shown, so the user can see
        // which points were in doubt.
        if (full) {
            showMarks();
            hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow",
                                                "FEKM :: Boundary count : %1 : Error too much boundary points. \n"),
                              count));
            return false;
        }
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Boundary count : %1 \n"), count));
        return marks ? hooks.borderPause(*marks) : true;
    }
    void stepsStarting(double *centres) override
    {
        // The exact steps start from tables.means, not from the centres the sample run ended on.
        std::copy(tables.means, tables.means + k, reinterpret_cast<Point *>(centres));
        for (int c = 0; c < k; ++c)
            hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Initial Means: x: %1 y: %2"), centres[2 * c],
                              centres[2 * c + 1]) +
                      '\n');
    }
    void stepDone(int step, const double *centres, double change) override
    {
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "row: %1"), step) + '\n');
        for (int c = 0; c < k; ++c)
            hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean: x: %1 y: %2"), centres[2 * c],
                              centres[2 * c + 1]) +
                      '\n');
        hooks.centresUpdated(asPoints(centres), k);
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Mean change: %1"), change) + '\n');
    }
    void radiusLeft(double dist, double radius, const double *centres) override
    {
        if (dist > radius) // not for a NaN, which still counts as leaving
            hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Radii Error : dist: %1  CA: %2"), dist, radius) +
                      '\n');
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "Radii Error. Restarting.. ")) + '\n');
        // cycleStarted reads its seeds from tables.means, so this is what makes the next cycle
        // continue from the centres reached instead of repeating the last start.
        std::copy(asPoints(centres), asPoints(centres) + k, tables.means);
    }

private:
    void showMarks()
    {
        if (marks)
            hooks.showMarks(*marks);
    }

    int k;
    ClusterTables &tables;
    FekmHooks &hooks;
    PointMarks *marks;
};

} // namespace

double defaultRadiusFactor(FekmRules rules)
{
    return rules == FekmRules::UnitFree ? kDefaultUnitFreeF : 2.0;
}

const char *rulesWord(FekmRules rules)
{
    return rules == FekmRules::UnitFree ? "unit-free" : "specified";
}

RadiusRule defaultRadiusRule()
{
    return kDefaultRadiusRule;
}

const char *radiusRuleWord(RadiusRule rule)
{
    switch (rule) {
    case RadiusRule::Flat:
        return "flat";
    case RadiusRule::SqrtRow:
        return "sqrt-row";
    case RadiusRule::Row:
        return "row";
    case RadiusRule::Drift:
        break;
    }
    return "drift";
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
        marks->cluster.resize(size_t(n));
        marks->colour.resize(size_t(n));
        forEachPiece(n, qsizetype(1) << 16, [&](int, qint64 begin, qint64 end) {
            std::fill(marks->cluster.begin() + begin, marks->cluster.begin() + end, -1);
            std::fill(marks->colour.begin() + begin, marks->colour.begin() + end, kBlackMark);
        });
    }
    hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Başlangıç Süre: %1 ms\n"), clock.elapsedMs()));
    const bool unitFree = params.rules == FekmRules::UnitFree;
    if (unitFree)
        hooks.log(logLine(QT_TRANSLATE_NOOP("MainWindow", "FEKM :: Kurallar : birimden bağımsız")) + '\n');

    // Every stride-th point, copied on the threads.
    const qsizetype sampleSize = n / stride;
    std::vector<Point> sample(static_cast<size_t>(sampleSize));
    points.forEachBlock([&](const Point *block, qsizetype first, qsizetype count) {
        const qsizetype from = (first + stride - 1) / stride * stride - first;
        const qsizetype taken = (first + from) / stride;
        const qsizetype m =
            from < count ? std::min((count - from + stride - 1) / stride, sampleSize - taken) : 0;
        forEachPiece(m, qsizetype(1) << 14, [&](int, qint64 begin, qint64 end) {
            for (qsizetype i = begin; i < end; ++i) {
                sample[size_t(taken + i)] = block[from + i * stride];
                if (marks)
                    marks->colour[size_t(first + from + i * stride)] = kRed;
            }
        });
        return taken + m < sampleSize;
    });

    RowFekmParams cycleParams;
    cycleParams.k = k;
    cycleParams.maxPasses = kMaxPasses;
    cycleParams.rules = params.rules;
    cycleParams.radiusRule = params.radiusRule;
    cycleParams.capacity = params.boundaryCapacity;
    cycleParams.stride = params.sampleStride;
    WindowSampleRun sampleRun(sample, k, tables, hooks, marks, params);
    WindowScanSteps scan(points, k, tables, marks, params.rules);
    WindowRowHooks rowHooks(hooks);
    WindowEvents events(k, tables, hooks, marks);
    const RowFekmResult run =
        runFekmCycles(n, 2, &tables.means[0].x, cycleParams, sampleRun, scan, rowHooks, events);
    result.end = run.end;
    result.cycles = run.cycles;
    result.steps = run.steps;
    result.reads = run.reads;
    result.sampleReads = run.sampleReads;
    std::copy_n(asPoints(run.centres.data()), k, result.centres);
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
