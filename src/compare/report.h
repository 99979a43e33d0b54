#pragma once

#include "compare/comparerun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Where the points of the grid came from.
struct DataDescription {
    QString source;            // the file's name, or "generated"
    std::vector<qint64> sizes; // one size for a file; the generated sizes otherwise
    bool generated = false;
    quint32 seed = 1;
    int perClick = 0;
    int range = 0;
    bool stream = false;     // read from disk on every pass: bytes and wall times are reported
    int dims = 2;            // coordinates per point
    QStringList columnNames; // a CSV header's, one per column; empty otherwise
};

// The runs as JSON: {"data": {...}, "runs": [...]}, every number at full precision (doubles
// round-trip), null where a run has no value. data.points is the largest size; each run has its own.
QByteArray resultsJson(const DataDescription &data, const std::vector<RunResult> &runs);

// The runs as a table for people: a header line, then one line per run.
QString resultsTable(const DataDescription &data, const std::vector<RunResult> &runs);

// Why a run's matchesKmeansPass is null, or "match".
const char *verdictName(Verdict verdict);
