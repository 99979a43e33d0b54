#include "compare/comparerun.h"

#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/runhooks.h"
#include "compare/matchingpass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The tool's side of a run: no trace, no colours; it counts reads, waits the latency when asked,
// keeps every pass's centres and the longest boundary list, and reports progress.
class ToolHooks final : public FekmHooks
{
public:
    ToolHooks(const RunSettings &settings, const char *algorithm, const ClusterTables &tables,
              const ProgressFunction &progress)
        : settings(settings)
        , algorithm(algorithm)
        , tables(tables)
        , progress(progress)
    {}

    void log(const QString &) override {}
    void readPoints(qint64 count) override
    {
        reads += count;
        if (settings.sleep && settings.latencyMicros > 0.0 && count > 0) {
            const auto start = Clock::now();
            std::this_thread::sleep_for(
                std::chrono::duration<double, std::micro>(double(count) * settings.latencyMicros));
            slept += secondsSince(start);
        }
    }
    double radiusFactor() override { return settings.f; }
    void colourByNearest(const Point *, int) override {}
    void centresUpdated(const Point *centres, int k) override
    {
        passCentres.emplace_back(centres, centres + k);
        report(int(passCentres.size()));
    }
    void showMarks(const PointMarks &) override {}
    bool processEvents() override
    {
        // A cycle starts: the last scan's list is complete.
        boundaryMax = std::max(boundaryMax, tables.boundaryCount);
        report(++cycles);
        return true;
    }
    bool borderPause(const PointMarks &) override { return true; }

    void report(int pass) const
    {
        if (progress)
            progress({algorithm, pass, reads, secondsSince(started)});
    }

    const RunSettings &settings;
    const char *algorithm;
    const ClusterTables &tables;
    const ProgressFunction &progress;
    const Clock::time_point started = Clock::now();
    qint64 reads = 0;
    double slept = 0.0;
    int cycles = 0;
    int boundaryMax = 0;
    std::vector<std::vector<Point>> passCentres;
};

void seedFromPositions(const RunPoints &points, int k, ClusterTables &tables)
{
    for (int i = 0; i < k; ++i)
        tables.means[i] = points.at(seedPosition(points.size(), k, i));
}

// Wall, compute and disk figures of one algorithm's run: compute leaves out the latency slept
// and the time the core waited for the disk.
struct Timing {
    explicit Timing(const RunPoints &points)
        : points(points)
        , before(points.disk())
    {}
    template <typename Outcome>
    void finish(Outcome &outcome, double slept) const
    {
        const DiskCounters after = points.disk();
        outcome.wallSeconds = secondsSince(start);
        outcome.bytesRead = after.bytesRead - before.bytesRead;
        outcome.seconds =
            std::max(0.0, outcome.wallSeconds - slept - (after.waitSeconds - before.waitSeconds));
    }

    const RunPoints &points;
    const DiskCounters before;
    const Clock::time_point start = Clock::now();
};

// The sums of squared distances of all points to their nearest centre of each set, in point
// order, in one read. A set may be empty (its sum stays 0).
void sumsOfSquares(const RunPoints &points, const std::vector<Point> &a, const std::vector<Point> &b,
                   double &sseA, double &sseB)
{
    constexpr qsizetype kChunk = 2048;
    std::vector<int> index(size_t(std::min<qsizetype>(points.size(), kChunk)));
    std::vector<double> dist(index.size());
    sseA = sseB = 0.0;
    const auto add = [&](const Point *p, qsizetype m, const std::vector<Point> &centres, double &sum) {
        if (centres.empty())
            return;
        assignNearest(p, m, centres.data(), int(centres.size()), index.data(), dist.data());
        for (qsizetype i = 0; i < m; ++i) {
            const Point &c = centres[size_t(index[size_t(i)])];
            const double dx = p[i].x - c.x;
            const double dy = p[i].y - c.y;
            sum += dx * dx + dy * dy;
        }
    };
    points.forEachBlock([&](const Point *block, qsizetype, qsizetype count) {
        for (qsizetype start = 0; start < count; start += kChunk) {
            const qsizetype m = std::min(kChunk, count - start);
            add(block + start, m, a, sseA);
            add(block + start, m, b, sseB);
        }
        return true;
    });
}

} // namespace

const char *fekmEndName(FekmEnd end)
{
    switch (end) {
    case FekmEnd::Settled:
        return "settled";
    case FekmEnd::StepBudget:
        return "step budget";
    case FekmEnd::CycleBudget:
        return "cycle budget";
    case FekmEnd::BoundaryListFull:
        return "boundary list full";
    case FekmEnd::Stopped:
        return "stopped";
    case FekmEnd::Empty:
        break;
    }
    return "no points";
}

RunResult compareRun(const RunPoints &points, const RunSettings &settings, const ProgressFunction &progress)
{
    Q_ASSERT(settings.k >= 1 && settings.k <= kMaxClusters);
    RunResult result;
    result.points = points.size();
    result.settings = settings;
    const int k = settings.k;
    auto tables = std::make_unique<ClusterTables>();

    {
        seedFromPositions(points, k, *tables);
        ToolHooks hooks(settings, "K-means", *tables, progress);
        const Timing timing(points);
        const RunClock clock;
        Point centres[kMaxClusters];
        KMeansOutcome &out = result.kmeans;
        out.passes = runKMeans(points, k, *tables, hooks, clock, nullptr, centres);
        timing.finish(out, hooks.slept);
        out.reads = hooks.reads;
        out.ioSeconds = double(out.reads) * settings.latencyMicros / 1e6;
        out.centres.assign(centres, centres + k);
        out.passCentres = std::move(hooks.passCentres);
        const auto &passes = out.passCentres;
        out.budgetSpent =
            out.passes == kMaxPasses && passes.size() >= 2 &&
            !std::equal(passes.back().begin(), passes.back().end(), passes[passes.size() - 2].begin(),
                        [](const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; });
    }

    {
        tables = std::make_unique<ClusterTables>();
        seedFromPositions(points, k, *tables);
        ToolHooks hooks(settings, "FEKM", *tables, progress);
        const Timing timing(points);
        const RunClock clock;
        const FekmResult run = runFekm(points, k, *tables, hooks, clock, nullptr,
                                       FekmParams{settings.capacity, settings.stride, settings.rules});
        FekmOutcome &out = result.fekm;
        timing.finish(out, hooks.slept);
        out.end = run.end;
        out.cycles = run.cycles;
        out.steps = run.steps;
        out.reads = run.reads;
        out.sampleReads = run.sampleReads;
        out.boundaryPoints = tables->boundaryCount;
        out.boundaryPointsMax = std::max(hooks.boundaryMax, tables->boundaryCount);
        out.boundaryBytesMax = qint64(out.boundaryPointsMax) * qint64(sizeof(Point) + sizeof(BoundaryRows));
        out.ioSeconds = double(out.reads + out.sampleReads) * settings.latencyMicros / 1e6;
        if (run.end != FekmEnd::BoundaryListFull && run.end != FekmEnd::Stopped && run.end != FekmEnd::Empty)
            out.centres.assign(run.centres, run.centres + k);
    }

    if (progress)
        progress({"SSE", 0, 0, 0.0});
    double sseKMeans = 0.0, sseFekm = 0.0;
    sumsOfSquares(points, result.kmeans.centres, result.fekm.centres, sseKMeans, sseFekm);
    result.kmeans.sse = sseKMeans;
    if (!result.fekm.centres.empty())
        result.fekm.sse = sseFekm;

    const qint64 fekmReads = result.fekm.reads + result.fekm.sampleReads;
    result.readRatio = fekmReads > 0 ? double(result.kmeans.reads) / double(fekmReads) : 0.0;

    const std::vector<Point> &final = result.fekm.centres;
    if (final.empty()) {
        result.verdict = Verdict::BoundaryListFull;
    } else {
        double largest = 0.0;
        for (int c = 0; c < k; ++c) {
            const Point &a = result.kmeans.centres[size_t(c)];
            largest = std::max(largest, distance(a.x, a.y, final[size_t(c)].x, final[size_t(c)].y));
        }
        result.centreDistance = largest;
        const auto &passes = result.kmeans.passCentres;
        for (size_t p = 0; p < passes.size() && !result.matchesKmeansPass; ++p) {
            if (firstMatchingPass(passes[p].data(), 1, int(final.size()), final.data()) == 1)
                result.matchesKmeansPass = int(p) + 1;
        }
        if (result.matchesKmeansPass)
            result.verdict = Verdict::Match;
        else if (result.kmeans.budgetSpent && result.fekm.steps > result.kmeans.passes)
            result.verdict = Verdict::KMeansBudget;
        else
            result.verdict = Verdict::NoMatch;
    }
    result.error = points.error();
    return result;
}
