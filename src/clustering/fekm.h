#pragma once

#include "clustering/clustertables.h"

#include <QtGlobal>

class FekmHooks;
class RunClock;
struct PointMarks;

// FEKM over n points with k clusters: K-means on a one-in-ten sample, one scan of all points
// against the sample's CA table into per-row sums and the boundary list, then exact steps from
// those alone; a centre leaving its confidence radius starts a new cycle from the centres reached.
// Writes tables.means at every restart (the caller saves and restores it), the CA table through
// the sample runs, the sums and the boundary list. marks (OUT, resized to n) follow what the
// points show. Logs its trace through hooks.
void runFekm(const Point *points, qsizetype n, int k, ClusterTables &tables, FekmHooks &hooks,
             const RunClock &clock, PointMarks &marks);

// One scan of all points against CA rows 0..caTableRows-1: a point either counts in the sums of
// its nearest centre of a row or, when the radii leave its side of the border in doubt, is a
// boundary point of that row (stored once however many rows). Marks each point by its last row:
// red for boundary, black otherwise. Returns the number of points read; fewer than n when the
// boundary list overflowed (the scan stops at that point and boundaryCount stays at its capacity).
qsizetype boundaryScan(const Point *points, qsizetype n, int k, ClusterTables &tables, int *colour);
