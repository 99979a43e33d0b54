#pragma once

#include "clustering/clustertables.h"
#include "clustering/fekm.h"

#include <QCoreApplication>
#include <QString>

#include <optional>
#include <vector>

// Which points a run read: their count and a hash of their coordinates' bits, in order. Two runs
// read the same points when their fingerprints are equal; no second copy of the data is kept.
struct PointsFingerprint {
    qsizetype count = 0;
    quint64 hash = 0;
    bool operator==(const PointsFingerprint &other) const
    {
        return count == other.count && hash == other.hash;
    }
    bool operator!=(const PointsFingerprint &other) const { return !(*this == other); }
};

PointsFingerprint fingerprintOf(const Point *points, qsizetype n);

// The sum of squared distances of all points to their nearest of the k centres.
double sumOfSquaredDistances(const Point *points, qsizetype n, const Point *centres, int k);

// The duration a trace line carries, when the line is the given format (through the translator,
// context "MainWindow", as the core logs it) with its one number filled in; else nothing.
std::optional<qint64> loggedDuration(const QString &line, const char *format);

// Where a run's logged duration went, in whole milliseconds: waiting for the simulated disk,
// drawing (painting, the panes, events), each from its own clock, and computing, the rest.
struct RunDurations {
    qint64 computing = 0;
    qint64 reading = 0;
    qint64 drawing = 0;
};

// What one K-means run leaves for the comparison.
struct KMeansSummary {
    PointsFingerprint points;
    int k = 0;
    Point start[kMaxClusters] = {};
    std::vector<Point> passCentres; // the centres after every pass, k per pass
    int passes = 0;
    qint64 reads = -1; // points read where the latency was charged; -1: n per pass
    qint64 ms = 0;     // as logged, and the drawing after it until the colours show
    RunDurations durations;
    bool stopped = false; // by the user, after its passes
    double sse = 0.0;
    Point centres[kMaxClusters] = {}; // the final centres (those reached, when stopped)
};

// What one FEKM run leaves for the comparison.
struct FekmSummary {
    PointsFingerprint points;
    int k = 0;
    Point start[kMaxClusters] = {};
    FekmRules rules = FekmRules::Original;
    FekmResult result;
    qint64 ms = 0; // as logged, and the drawing after it until the colours show; a run that
                   // overflowed its boundary list logs none
    RunDurations durations;
    double sse = 0.0;     // to result.centres, when the run finished
    bool scanned = false; // a scan of all points began (a stop may come in the sample run)
    bool finished() const;
};

// One algorithm's line of the comparison panel, each cell as shown.
struct ComparisonRow {
    QString name;
    QString steps; // passes or scans
    QString reads;
    QString computing;
    QString reading;
    QString drawing;
    QString total;
    QString sse;
};

// The comparison of the latest K-means run with the latest FEKM run: per run its
// passes or scans, its reads of the full data, its duration split into computing, reading and
// drawing, and its SSE; FEKM's rules; between them the read ratio (when both finished) and the
// verdict on the centres (not for a run the user stopped). Either run may be missing. Knows no
// widget.
class Comparison
{
    Q_DECLARE_TR_FUNCTIONS(Comparison)

public:
    void setKMeans(KMeansSummary summary) { kMeans = std::move(summary); }
    void setFekm(FekmSummary summary) { fekm = std::move(summary); }
    void clear();

    // The whole comparison on one line: what Save Logs keeps.
    QString text() const;
    // The panel: a row per run, then one sentence on what matters.
    std::vector<ComparisonRow> rows() const;
    QString sentence() const;

    // The first K-means pass (from 1) whose centres equal FEKM's final centres, by the rule
    // fekm-compare uses too; 0 when none does.
    static int matchingPass(const KMeansSummary &kMeans, const FekmSummary &fekm);
    // The largest distance between corresponding final centres (NaN when it cannot be computed).
    static double centreDistance(const KMeansSummary &kMeans, const FekmSummary &fekm);

private:
    QString kMeansPart() const;
    QString fekmPart() const;
    QString readRatio() const;
    QString verdict() const;
    QString timeComparison() const;
    QString passLimit() const;
    QString centresVerdict() const;
    static QString stopReason(FekmEnd end);
    static QString durationsText(qint64 ms, const RunDurations &d);
    bool stoppedByUser() const;

    std::optional<KMeansSummary> kMeans;
    std::optional<FekmSummary> fekm;
};
