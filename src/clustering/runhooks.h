#pragma once

#include "clustering/clustertables.h"

#include <QString>

#include <vector>

// What a point shows: a cluster colour of the palette (0 .. kMaxClusters - 1), or black.
constexpr int kBlackMark = -1;

// What a FEKM run shows on its points between events: per point, the cluster index (-1 for
// none) and the mark (kBlackMark or a palette index).
struct PointMarks {
    std::vector<int> cluster;
    std::vector<int> colour;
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
