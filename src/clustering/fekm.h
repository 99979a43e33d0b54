#pragma once

#include "clustering/pointsource.h"

class FekmHooks;
class RunClock;
struct PointMarks;

// Which rules give FEKM's radii and its end. Original: the radius is f x sqrt(mean member
// distance), a total centre move of at most 0.1 settles, 50 exact steps per cycle, 50 cycles.
// UnitFree: radius f x RMS member distance / sqrt(members) widened by a RadiusRule, settled only
// when no centre moves, 50 exact steps in all across cycles and no cycle budget (every cycle makes
// an exact step at least, so the steps bound the cycles).
enum class FekmRules { Original, UnitFree };

// How the unit-free rules widen a sample run's radii (f x standard error) along its CA rows before
// the scan: the sample's path drifts from the full data's row by row, like a random walk where
// K-means moves slowly, so a radius that holds at row 0 fails later. Flat keeps the radii; SqrtRow
// multiplies row r's by sqrt(r + 1); Row by r + 1. Drift is SqrtRow where a centre's moves along
// the rows are steady or shrink; where a centre speeds up (leaving a saddle, say), the two paths
// part at the rate they move, and the doubt gathered so far grows with its move. Every restart
// doubles them again. The specified rules keep the radii their passes computed.
enum class RadiusRule { Flat, SqrtRow, Row, Drift };

// The unit-free rules' radius rule, chosen with their f by the clock.
RadiusRule defaultRadiusRule();
const char *radiusRuleWord(RadiusRule rule); // "flat", "sqrt-row", "row" or "drift"
// The radius of a centre in CA row `row` (from 0) under the rule, from the radius its pass
// computed (f x standard error), after `restarts` restarts of the run; Drift's for a centre
// that never sped up.
double ruleRadius(RadiusRule rule, int row, double radius, int restarts);

struct FekmParams {
    qsizetype boundaryCapacity = kMaxBoundaryPoints; // points the boundary list holds; 0: no limit
    int sampleStride = 10;                           // the sample is every stride-th point
    FekmRules rules = FekmRules::Original;
    RadiusRule radiusRule = defaultRadiusRule(); // unit-free rules only
};

// The factor f each rule set starts from (Original 2.0; UnitFree: the measured default).
double defaultRadiusFactor(FekmRules rules);
// "specified" or "unit-free": the words of fekm-compare's --rules and its JSON.
const char *rulesWord(FekmRules rules);

enum class FekmEnd {
    Settled,          // the centres moved by at most 0.1 in a step (unit-free: not at all)
    StepBudget,       // a cycle (unit-free: the run) spent its exact steps without settling
    CycleBudget,      // every cycle restarted (specified rules; the unit-free ones have no cycle budget)
    BoundaryListFull, // a scan overflowed the boundary list
    Stopped,          // the hooks ended the run (the user stopped it, or the window closed)
    Empty,            // no points
};

struct FekmResult {
    FekmEnd end = FekmEnd::Empty;
    int cycles = 0;                   // full scans started
    int steps = 0;                    // exact steps over all cycles
    qint64 reads = 0;                 // points read from the full data by the scans
    qint64 sampleReads = 0;           // points read by the sample runs
    Point centres[kMaxClusters] = {}; // the final centres, or those reached when it was stopped
};

// FEKM over the points with k clusters: K-means on a sample (every stride-th point), one scan of
// all points against the sample's CA table into per-row sums and the boundary list, then exact
// steps from those alone; a centre leaving its confidence radius starts a new cycle from the
// centres reached. Writes tables.means at every restart (the caller saves and restores it), the CA
// table through the sample runs, the sums and the boundary list. marks (OUT, resized to n; may be
// null) follow what the points show. Logs its trace through hooks.
FekmResult runFekm(const PointSource &points, int k, ClusterTables &tables, FekmHooks &hooks,
                   const RunClock &clock, PointMarks *marks, const FekmParams &params = {});

inline FekmResult runFekm(const Point *points, qsizetype n, int k, ClusterTables &tables, FekmHooks &hooks,
                          const RunClock &clock, PointMarks &marks, const FekmParams &params = {})
{
    return runFekm(PointArray(points, n), k, tables, hooks, clock, &marks, params);
}

// One scan of all points against CA rows 0..caTableRows-1: a point either counts in the sums of
// its nearest centre of a row or, when the radii leave its side of the border in doubt, is a
// boundary point of that row (stored once however many rows). Marks each point by its last row
// (OUT colour, may be null): red for boundary, black otherwise. Returns the number of points read;
// fewer than n when the boundary list overflowed its capacity (0: no limit); the scan then stops
// at that point and boundaryCount stays at the capacity. Distances are computed only where the
// bounds carried from one row to the next leave a point's verdict open; the results are those of
// fullBoundaryScan to the bit.
qsizetype boundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                       qsizetype capacity = kMaxBoundaryPoints);

inline qsizetype boundaryScan(const Point *points, qsizetype n, int k, ClusterTables &tables, int *colour,
                              qsizetype capacity = kMaxBoundaryPoints)
{
    return boundaryScan(PointArray(points, n), k, tables, colour, capacity);
}

// The same scan computing every point against every row: the reference for boundaryScan.
qsizetype fullBoundaryScan(const PointSource &points, int k, ClusterTables &tables, int *colour,
                           qsizetype capacity = kMaxBoundaryPoints);

inline qsizetype fullBoundaryScan(const Point *points, qsizetype n, int k, ClusterTables &tables, int *colour,
                                  qsizetype capacity = kMaxBoundaryPoints)
{
    return fullBoundaryScan(PointArray(points, n), k, tables, colour, capacity);
}
