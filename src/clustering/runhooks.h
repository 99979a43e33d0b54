#pragma once

#include "clustering/clustertables.h"
#include "clustering/unsetvector.h"

#include <QString>

#include <vector>

// What a point shows: a cluster colour of the palette (0 .. kMaxClusters - 1), or black.
constexpr int kBlackMark = -1;

// What a FEKM run shows on its points between events: per point, the cluster index (-1 for
// none) and the mark (kBlackMark or a palette index). The run sets them on its threads, which so
// touch the pages first.
struct PointMarks {
    UnsetVector<int> cluster;
    UnsetVector<int> colour;
};

// Where a run stands at a point of progress.
struct RunPosition {
    int pass = 0;          // K-means passes done (in FEKM: by the cycle's sample run)
    qint64 passPoints = 0; // points of the pass under way assigned so far
    int cycle = 0;         // FEKM: the cycle under way, from 1; 0 in a K-means run
    int steps = 0;         // FEKM: exact steps done over all cycles
    bool scanning = false; // FEKM: the scan of all points comes next (or is being read)
};

// How a run reaches the outside: its trace, the simulated disk, the settings it reads while it
// runs, and the colouring of its points.
class RunHooks
{
public:
    virtual ~RunHooks() = default;

    virtual void log(const QString &line) = 0;
    // The simulated read of count points of the full data (or of the sample).
    virtual void readPoints(qint64 count) = 0;
    // f, the factor of the confidence radii, read when a pass computes them.
    virtual double radiusFactor() = 0;
    // Colour every point of the run by its nearest of the k centres.
    virtual void colourByNearest(const Point *centres, int k) = 0;
    // The centres after every K-means pass, or every exact step of FEKM, at full precision.
    virtual void centresUpdated(const Point * /*centres*/, int /*k*/) {}
    // A point of progress: before a pass, after its read and within it, and in FEKM after its
    // sample run, after its scan and before every exact step. False (the user stopped the run, or
    // the window is closing) ends the run there; once false, it stays false for the run.
    virtual bool progress(const RunPosition & /*at*/) { return true; }
};

class FekmHooks : public RunHooks
{
public:
    // The points must show marks: before events are processed, and when a run stops early.
    virtual void showMarks(const PointMarks &marks) = 0;
    // A moment where the window may process events. False (the window is closing) ends the run.
    virtual bool processEvents() = 0;
    // After a scan: the window may show the marks and pause on them. False ends the run.
    virtual bool borderPause(const PointMarks &marks) = 0;
};
