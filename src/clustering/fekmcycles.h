#pragma once

// FEKM's cycles, one loop for every caller: a sample run gives the CA rows, the radius rule widens
// them, a scan of all points gives the rows' sums and the boundary list, and exact steps follow the
// rows until the centres settle, the budget is spent, or the centres leave the radii
// (centreOutside) and the run starts a new cycle from the centres reached. The window's 2-D run
// and the runs on rows differ only in the sample run, the scan and what they show of the cycles.

#include "clustering/rowscan.h"

// The sample run of a cycle: K-means on the sample from means (k x d) for at most `passes` passes,
// each pass's starting centres and radii into ca (rows and values). at: the run so far, for the
// positions of progress.
class FekmSampleRun
{
public:
    virtual ~FekmSampleRun() = default;
    virtual void run(const double *means, int passes, RowCaTable &ca, const RowFekmResult &at) = 0;
    virtual qint64 reads() const = 0; // sample points read so far
};

// What a caller that shows a run (the window's trace and marks) learns of its cycles; by default
// nothing. Centres are k x d.
class FekmCycleEvents
{
public:
    virtual ~FekmCycleEvents() = default;
    // A cycle begins from means, which the caller may change (the window's seeds, re-read after
    // its events); false ends the run there.
    virtual bool cycleStarted(int /*cycle*/, double * /*means*/) { return true; }
    virtual void sampleRunDone(const RowCaTable & /*ca*/) {}
    // After a scan that read every point (full false) or filled the boundary list (full true);
    // false ends the run.
    virtual bool scanned(qint64 /*boundaryCount*/, bool /*full*/) { return true; }
    // The exact steps start from centres, which the caller may change as cycleStarted's means.
    virtual void stepsStarting(double * /*centres*/) {}
    // Step `step` of the cycle (from 0) reached centres, moving them by change in all.
    virtual void stepDone(int /*step*/, const double * /*centres*/, double /*change*/) {}
    // A centre lies dist from its check row's centre, outside radius (or either is a NaN): the
    // run restarts from centres.
    virtual void radiusLeft(double /*dist*/, double /*radius*/, const double * /*centres*/) {}
};

// FEKM over n points of d coordinates from initial (k x d) under params; the sample run and the
// scan are the caller's. hooks get the scans' reads and the points of progress.
RowFekmResult runFekmCycles(qint64 n, int d, const double *initial, const RowFekmParams &params,
                            FekmSampleRun &sample, RowScanSteps &scan, RowHooks &hooks,
                            FekmCycleEvents &events);

// Whether centres (k x d) keep a scan's verdicts against row `row` of ca: -1 if they do, else the
// first centre outside its radius about that row's centre (a NaN distance or radius is outside).
// A verdict is certain where d(j) - d(b) > R(j) + R(b) for every other centre j; with pairs it
// still holds while no two centres have moved by more than their two radii add up to, so a centre
// may pass its radius by what every other stays inside its own. Without pairs (the specified
// rules) each centre must stay inside its own.
int centreOutside(const RowCaTable &ca, int row, const double *centres, bool pairs);

// Every radius of ca under the rule after `restarts` restarts (ruleRadius; Drift follows each
// centre's moves down the rows); a radius of 0 first takes the largest of its row.
void widenRadii(RowCaTable &ca, RadiusRule rule, int restarts);
