#pragma once

#include "clustering/pointsource.h"

class RunClock;
class RunHooks;

// The seeding rule: centre i starts on the point at position i * (n / k) of the list, so with
// fewer points than centres every centre starts on the first point.
inline qsizetype seedPosition(qsizetype n, int k, int i)
{
    return i * (n / k);
}

// The confidence radius a pass writes for a centre with members: f x sqrt(mean member distance),
// or f x RMS member distance / sqrt(members), the standard error of the centre in the data's own
// units. A centre without members gets 0 either way. ExactStandardError is the standard error
// with exact sums (ExactPassSums): each centre its cluster's exactly rounded mean and the radius
// the same in any order of the points, as the unit-free rules' runs on rows compute them.
enum class CaRadius { SqrtMeanDistance, StandardError, ExactStandardError };

// K-means from tables.means (read, never written) over the points, until no centre moves or
// maxPasses passes (at most kMaxPasses, the CA table's rows) are done. Logs its trace through
// hooks, records every pass's starting centres and confidence radii in tables.caTable (caStats
// rows zeroed, caTableRows set), writes each point's cluster of the last pass (OUT, one entry per
// point; may be null) and the final centres (OUT, k entries), and ends by colouring the points.
// With no points it logs the start time only and touches nothing. Returns the number of passes.
// When hooks.progress() says stop, the pass under way is dropped and the run ends as a run of the
// whole passes before it would have (clusters of no whole pass are -1), with one more log line.
int runKMeans(const PointSource &points, int k, ClusterTables &tables, RunHooks &hooks, const RunClock &clock,
              int *cluster, Point *centres, CaRadius radius = CaRadius::SqrtMeanDistance,
              int maxPasses = kMaxPasses);

inline int runKMeans(const Point *points, qsizetype n, int k, ClusterTables &tables, RunHooks &hooks,
                     const RunClock &clock, int *cluster, Point *centres,
                     CaRadius radius = CaRadius::SqrtMeanDistance)
{
    return runKMeans(PointArray(points, n), k, tables, hooks, clock, cluster, centres, radius);
}

// The close of a run: colour the points by the final centres, log each centre and the end time.
void colourAndReportCentres(const Point *centres, int k, RunHooks &hooks);
