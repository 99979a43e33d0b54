#pragma once

#include <QtGlobal>

#include <vector>

// The tables that outlive a run: the starting centres, the per-pass centres with their
// confidence radii, FEKM's per-row sums and its boundary list. Plain data, no widget.

constexpr int kMaxClusters = 10;         // centres per row, palette size, largest k
constexpr int kMaxPasses = 50;           // K-means passes and CA table rows
constexpr int kMaxBoundaryPoints = 2000; // the window's FEKM boundary list

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct CaEntry {
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
};

struct CaStat {
    double sumX = 0.0;
    double sumY = 0.0;
    double count = 0.0;
};

// The CA rows in which one boundary point is in doubt, a bit per row.
class BoundaryRows
{
public:
    bool operator[](int row) const { return (bits >> row) & 1u; }
    void set(int row) { bits |= quint64(1) << row; }

private:
    static_assert(kMaxPasses <= 64, "one bit per CA row");
    quint64 bits = 0;
};

struct ClusterTables {
    int caTableRows = 0;            // rows of caTable the last K-means run wrote
    Point means[kMaxClusters] = {}; // where the next run starts
    CaEntry caTable[kMaxPasses][kMaxClusters] = {};
    CaStat caStats[kMaxPasses][kMaxClusters] = {};
    // The boundary list of the last scan, in scan order; it grows up to the run's capacity.
    int boundaryCount = 0;
    std::vector<Point> boundaryPoints;
    std::vector<BoundaryRows> boundaryRows; // [point][row]: set where it is a boundary point
};
