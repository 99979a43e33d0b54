/*
 * Runs K-means and then FEKM over the same points from the same starting centres, and judges how
 * the two results relate. Each algorithm gets its own hooks, which count reads and can slow or
 * stop the run, and its own timer, so no figure of one leaks into the other. After both, one more
 * read of the points gives the two sums of squares, and the verdict compares FEKM's final centres
 * with those K-means had after each pass. An empty set of FEKM centres means "no result" to the
 * later steps.
 */
#include "compare/comparerun.h"

#include "clustering/kmeans.h"
#include "clustering/rowkernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock never jumps when the system time is changed, so the difference cannot be
// negative.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The tool's side of a run: it counts reads, waits the latency when asked and reports progress.
class ToolHooks final : public RowHooks
{
public:
    // Only references are kept, so the settings and the report function must outlive the hooks.
    ToolHooks(const RunSettings &settings, const char *algorithm, const ProgressFunction &report)
        : settings(settings)
        , algorithm(algorithm)
        , report(report)
    {}

    // The sleep is measured, not assumed, because sleep_for may last longer than asked: 2000
    // points at 0.5 microseconds ask for 1 ms but can take more. Timing::finish later subtracts
    // the measured time.
    void readPoints(qint64 count, bool) override
    {
        reads += count;
        if (settings.sleep && settings.latencyMicros > 0.0 && count > 0) {
            const auto start = Clock::now();
            std::this_thread::sleep_for(
                std::chrono::duration<double, std::micro>(double(count) * settings.latencyMicros));
            slept += secondsSince(start);
        }
    }
    bool progress(const RunPosition &at) override
    {
        // K-means: the passes done; FEKM: the cycle under way.
        const int pass = at.cycle > 0 ? at.cycle : at.pass;
        // Several calls within one pass give one report. The last number starts at -1, so pass 0
        // is reported too.
        if (report && pass != reported) {
            reported = pass;
            report({algorithm, pass, reads, secondsSince(started)});
        }
        // Returning false asks the algorithm to stop. The flag is looked at on each call, even
        // without a report function; a null pointer means the run cannot be stopped this way.
        return !(settings.stop && settings.stop->load(std::memory_order_relaxed));
    }

    const RunSettings &settings;
    const char *algorithm;
    const ProgressFunction &report;
    const Clock::time_point started = Clock::now();
    qint64 reads = 0;
    double slept = 0.0;

private:
    int reported = -1;
};

// The starting centres: the settings', or the points at the seeding positions.
std::vector<double> startingCentres(const RunPoints &points, const RunSettings &settings)
{
    // Given centres are used unchecked, so they must hold k * d values, centre after centre.
    if (!settings.initial.empty())
        return settings.initial;
    const int d = points.dims();
    std::vector<double> centres(size_t(settings.k) * size_t(d));
    for (int i = 0; i < settings.k; ++i)
        points.rowAt(seedPosition(points.size(), settings.k, i), centres.data() + qsizetype(i) * d);
    return centres;
}

// Wall, compute and disk figures of one algorithm's run: compute leaves out the latency slept
// and the time the core waited for the disk.
struct Timing {
    explicit Timing(const RunPoints &points)
        : points(points)
        , before(points.disk())
    {}
    // Serves both outcome types through the fields they share. With 10 s of wall time, 3 s slept
    // and 2.5 s waiting for the disk, 4.5 s of compute remain; the parts are measured separately,
    // so the difference is kept from falling below 0.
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
    // Declared ahead of start, and so initialised first: the clock starts after the disk counters
    // are taken.
    const DiskCounters before;
    const Clock::time_point start = Clock::now();
};

// The sums of squared distances of all points to their nearest centre of each set (k x d), in
// point order, in one read. A set may be empty (its sum stays 0).
void sumsOfSquares(const RunPoints &points, int k, const std::vector<double> &a, const std::vector<double> &b,
                   double &sseA, double &sseB)
{
    // Blocks are cut into chunks so that the two buffers stay small: a block of 5000 points is
    // handled as 2048, 2048 and 904.
    constexpr qint64 kChunk = 2048;
    const int d = points.dims();
    std::vector<int> index(size_t(std::min<qint64>(points.size(), kChunk)));
    std::vector<double> dist(index.size());
    sseA = sseB = 0.0;
    const auto add = [&](const double *p, qint64 m, const std::vector<double> &centres, double &sum) {
        if (centres.empty())
            return;
        nearestRows(p, m, d, centres.data(), k, index.data(), dist.data());
        // Adding point by point makes the sum independent of how the source cuts its blocks.
        for (qint64 i = 0; i < m; ++i)
            sum += squaredRowDistance(p + i * d, centres.data() + qsizetype(index[size_t(i)]) * d, d);
    };
    points.forEachBlock([&](const double *block, qint64, qint64 count) {
        for (qint64 start = 0; start < count; start += kChunk) {
            const qint64 m = std::min(kChunk, count - start);
            add(block + start * d, m, a, sseA);
            add(block + start * d, m, b, sseB);
        }
        return true;
    });
}

} // namespace

// The switch has no default, so a compiler can warn when a new enumerator is not handled. Empty
// leaves the switch and takes the last return.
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
    // Checked only in builds with assertions on; callers must keep k in this range themselves.
    Q_ASSERT(settings.k >= 1 && settings.k <= kMaxRunClusters);
    const int k = settings.k;
    const int d = points.dims();
    RunResult result;
    result.points = points.size();
    result.dims = d;
    result.settings = settings;
    const std::vector<double> initial = startingCentres(points, settings);

    {
        ToolHooks hooks(settings, "K-means", progress);
        const Timing timing(points);
        RowKMeansParams params;
        params.k = k;
        params.maxPasses = settings.maxPasses;
        params.f = settings.f;
        RowKMeansResult run = runKMeansRows(points, initial.data(), params, hooks);
        KMeansOutcome &out = result.kmeans;
        // Called straight after the run, so that the copying below is not timed.
        timing.finish(out, hooks.slept);
        out.passes = run.passes;
        out.reads = hooks.reads;
        // Computed from the count, whether or not the latency was really slept: 1000000 reads at 5
        // microseconds give 5 s.
        out.ioSeconds = double(out.reads) * settings.latencyMicros / 1e6;
        out.centres = std::move(run.centres);
        const size_t kd = size_t(k) * size_t(d);
        // The passes lie one after another in a flat array and are cut into one vector each. With
        // k = 3 and d = 2 a pass takes 6 values, so the second pass is values 6 to 11.
        for (size_t p = 0; p < size_t(run.passes); ++p)
            out.passCentres.emplace_back(run.passCentres.begin() + qsizetype(p * kd),
                                         run.passCentres.begin() + qsizetype((p + 1) * kd));
        // True only when the pass limit is what ended the run; the verdict relies on it.
        out.budgetSpent = !run.settled && !run.stopped && run.passes == settings.maxPasses;
    }

    {
        ToolHooks hooks(settings, "FEKM", progress);
        const Timing timing(points);
        RowFekmParams params;
        params.k = k;
        params.maxPasses = settings.maxPasses;
        params.rules = settings.rules;
        params.f = settings.f;
        params.capacity = settings.capacity;
        params.stride = settings.stride;
        const RowFekmResult run = runFekmRows(points, initial.data(), params, hooks);
        FekmOutcome &out = result.fekm;
        timing.finish(out, hooks.slept);
        out.end = run.end;
        out.cycles = run.cycles;
        out.steps = run.steps;
        // Taken from the result and not from the hooks, whose single counter does not tell full
        // reads from sample reads.
        out.reads = run.reads;
        out.sampleReads = run.sampleReads;
        out.boundaryPoints = run.boundaryPoints;
        out.boundaryPointsMax = run.boundaryPointsMax;
        // Each boundary point holds its coordinates and a bit per CA row.
        const qint64 rowWords = (settings.maxPasses + 63) / 64;
        out.boundaryBytesMax = out.boundaryPointsMax * qint64(sizeof(double)) * (d + rowWords);
        out.ioSeconds = double(out.reads + out.sampleReads) * settings.latencyMicros / 1e6;
        // After these three ends the centres are left empty, which the sum of squares and the
        // verdict test for.
        if (run.end != FekmEnd::BoundaryListFull && run.end != FekmEnd::Stopped && run.end != FekmEnd::Empty)
            out.centres = run.centres;
    }

    if (progress)
        progress({"SSE", 0, 0, 0.0});
    double sseKMeans = 0.0, sseFekm = 0.0;
    // Runs after both timers have finished, so this read counts in neither algorithm's time or
    // reads.
    sumsOfSquares(points, k, result.kmeans.centres, result.fekm.centres, sseKMeans, sseFekm);
    result.kmeans.sse = sseKMeans;
    // Without centres the sum would be a misleading 0, so the field keeps its initial value.
    if (!result.fekm.centres.empty())
        result.fekm.sse = sseFekm;

    const qint64 fekmReads = result.fekm.reads + result.fekm.sampleReads;
    // For example, 5000000 K-means reads against 400000 full and 100000 sample reads give 10. The
    // test avoids dividing by zero.
    result.readRatio = fekmReads > 0 ? double(result.kmeans.reads) / double(fekmReads) : 0.0;

    const std::vector<double> &final = result.fekm.centres;
    if (final.empty()) {
        result.verdict = Verdict::BoundaryListFull;
    } else {
        double largest = 0.0;
        // Centres are paired by index, so equal sets in a different order would still show a
        // distance.
        for (int c = 0; c < k; ++c)
            largest = std::max(largest, rowDistance(result.kmeans.centres.data() + qsizetype(c) * d,
                                                    final.data() + qsizetype(c) * d, d));
        result.centreDistance = largest;
        const auto &passes = result.kmeans.passCentres;
        // Stops at the first pass that matches and stores it counted from 1, so 0 keeps meaning
        // "none".
        for (size_t p = 0; p < passes.size() && !result.matchesKmeansPass; ++p) {
            if (firstMatchingPass(passes[p].data(), 1, qsizetype(final.size()), final.data()) == 1)
                result.matchesKmeansPass = int(p) + 1;
        }
        // A match wins even when K-means spent its budget. Otherwise, if K-means was cut off at 50
        // passes and FEKM took 53 steps, FEKM went further than any pass on record, so the missing
        // match is put down to the budget.
        if (result.matchesKmeansPass)
            result.verdict = Verdict::Match;
        else if (result.kmeans.budgetSpent && result.fekm.steps > result.kmeans.passes)
            result.verdict = Verdict::KMeansBudget;
        else
            result.verdict = Verdict::NoMatch;
    }
    // Read last, so that it also covers the read for the sums of squares.
    result.error = points.error();
    return result;
}
