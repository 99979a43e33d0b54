#pragma once

#include "clustering/fekm.h"
#include "clustering/rows.h"
#include "compare/matchingpass.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// What the disk did for a source that reads it (all zero for points in memory).
struct DiskCounters {
    qint64 bytesRead = 0;
    double waitSeconds = 0.0; // the core waited for a block that was not read yet
};

// The points of a run, rows of dims() coordinates: in order through forEachBlock, and one at a
// time by position for the starting centres.
class RunPoints : public RowSource
{
public:
    // Row `index` (dims() coordinates) into out.
    virtual void rowAt(qint64 index, double *out) const = 0;
    virtual DiskCounters disk() const { return {}; }
    // Why reading failed (the run's results are then meaningless); empty while all is well.
    virtual QString error() const { return {}; }
};

// Points in memory: n rows of d coordinates, row after row.
class MemoryPoints final : public RunPoints
{
public:
    MemoryPoints(const double *values, qint64 n, int d)
        : array(values, n, d)
        , values(values)
        , d(d)
    {}
    // 2-D points: a Point is its x and y, in that order.
    MemoryPoints(const Point *points, qint64 n)
        : MemoryPoints(reinterpret_cast<const double *>(points), n, 2)
    {}
    qint64 size() const override { return array.size(); }
    int dims() const override { return d; }
    bool forEachBlock(const Visit &visit) const override { return array.forEachBlock(visit); }
    void rowAt(qint64 index, double *out) const override
    {
        std::copy(values + index * d, values + (index + 1) * d, out);
    }

private:
    RowArray array;
    const double *values;
    int d;
};

// One run of the grid.
struct RunSettings {
    int k = 5;
    double f = 2.0;
    qint64 capacity = kMaxBoundaryPoints; // 0: no limit
    int stride = 10;
    double latencyMicros = 0.0;
    bool sleep = false; // wait the latency instead of only adding it up
    FekmRules rules = FekmRules::Original;
    int maxPasses = kMaxPasses;    // K-means' passes, the sample runs' passes, unit-free: FEKM's steps
    std::vector<double> initial{}; // k x d starting centres of both; empty: the seeding positions
    // Set from another thread: the run ends at its next point of progress (its results are then
    // meaningless). May be null.
    const std::atomic<bool> *stop = nullptr;
};

struct KMeansOutcome {
    int passes = 0;
    bool budgetSpent = false; // stopped at the pass budget with the centres still moving
    qint64 reads = 0;         // points read: n per pass
    double seconds = 0.0;     // compute: wall time less any latency slept and any wait for the disk
    double ioSeconds = 0.0;   // reads x latency
    double wallSeconds = 0.0;
    qint64 bytesRead = 0;
    double sse = 0.0;
    std::vector<double> centres;                  // final, k x d
    std::vector<std::vector<double>> passCentres; // after each pass, in order
};

struct FekmOutcome {
    FekmEnd end = FekmEnd::Empty;
    int cycles = 0;
    int steps = 0;
    qint64 reads = 0;
    qint64 sampleReads = 0;
    qint64 boundaryPoints = 0;    // the last scan's boundary list
    qint64 boundaryPointsMax = 0; // the longest list of any scan
    qint64 boundaryBytesMax = 0;  // what the longest list held in memory: its points and row bits
    double seconds = 0.0;
    double ioSeconds = 0.0; // (reads + sampleReads) x latency
    double wallSeconds = 0.0;
    qint64 bytesRead = 0;
    std::optional<double> sse;   // none when the run did not finish
    std::vector<double> centres; // final, k x d; empty when the run did not finish
};

// Why matchesKmeansPass is what it is.
enum class Verdict {
    Match,            // FEKM's final centres equal a K-means pass's
    BoundaryListFull, // FEKM did not finish
    KMeansBudget,     // K-means stopped at its pass budget before FEKM's last step
    NoMatch,          // a fault: FEKM finished and K-means went far enough, yet no pass matches
};

struct RunResult {
    qint64 points = 0;
    int dims = 2;
    RunSettings settings;
    KMeansOutcome kmeans;
    FekmOutcome fekm;
    double readRatio = 0.0;               // K-means' reads over FEKM's reads plus sample reads
    std::optional<int> matchesKmeansPass; // counted from 1
    std::optional<double> centreDistance; // the largest distance between corresponding centres
    Verdict verdict = Verdict::NoMatch;
    QString error; // the source failed to read; nothing else is meaningful
};

// Where a run is, for a progress line.
struct RunProgress {
    const char *algorithm = ""; // "K-means", "FEKM" or "SSE"
    int pass = 0;               // K-means passes done, or FEKM's cycle
    qint64 pointsRead = 0;      // by this algorithm so far
    double seconds = 0.0;       // since this algorithm started
};
using ProgressFunction = std::function<void(const RunProgress &)>;

const char *fekmEndName(FekmEnd end); // "settled", "step budget", "cycle budget", "boundary list full"

// K-means and FEKM over the points from the same starting centres (settings.initial, or the
// window's: seedPosition on the point order), then the sum of squared distances to the nearest final centre
// for each in one more read that no reads figure counts; the verdict compares FEKM's final centres with every
// K-means pass. progress (may be empty) is called after every pass and cycle.
RunResult compareRun(const RunPoints &points, const RunSettings &settings,
                     const ProgressFunction &progress = {});
