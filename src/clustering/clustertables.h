#pragma once

// The tables that outlive a run: the starting centres, the per-pass centres with their
// confidence radii, FEKM's per-row sums and its boundary list. Plain data, no widget.

constexpr int kMaxClusters = 10;         // centres per row, palette size, largest k
constexpr int kMaxPasses = 50;           // K-means passes and CA table rows
constexpr int kMaxBoundaryPoints = 2000; // FEKM's boundary list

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

struct ClusterTables {
    int caTableRows = 0;            // rows of caTable the last K-means run wrote
    Point means[kMaxClusters] = {}; // where the next run starts
    CaEntry caTable[kMaxPasses][kMaxClusters] = {};
    CaStat caStats[kMaxPasses][kMaxClusters] = {};
    int boundaryCount = 0;
    Point boundaryPoints[kMaxBoundaryPoints] = {};
    int boundaryRows[kMaxBoundaryPoints][kMaxPasses] = {}; // [point][row]: 1 where it is a boundary point
};
