#pragma once

#include "compare/comparerun.h"
#include "compare/npystream.h"
#include "compare/options.h"
#include "compare/report.h"
#include "data/pointtable.h"

#include <memory>
#include <vector>

// A streamed .npy table as the runs read it.
class StreamedRows final : public RunPoints
{
public:
    explicit StreamedRows(std::unique_ptr<NpyRowStream> stream)
        : stream(std::move(stream))
    {}
    qint64 size() const override { return stream->size(); }
    int dims() const override { return stream->dims(); }
    bool forEachBlock(const Visit &visit) const override { return stream->forEachBlock(visit); }
    void rowAt(qint64 index, double *out) const override { stream->rowAt(index, out); }
    DiskCounters disk() const override { return stream->disk(); }
    QString error() const override { return stream->error(); }

private:
    std::unique_ptr<NpyRowStream> stream;
};

// The point sets the grid runs on, as the options ask: a file read into memory, a file streamed
// from disk, or generated sets (one generation at the largest size; a smaller size is the last
// points of it, exactly what generating that size alone gives).
struct CompareInput {
    DataDescription description;
    std::vector<Point> points; // in memory, 2 columns: the file's points or the largest generated set
    PointTable table; // in memory: its rows, dims and names; its values only for other than 2 columns
    std::vector<double> initCentres;         // --init FILE: k x dims
    std::vector<int> ks;                     // the runs' k: options.ks, or the rows of --init FILE without -k
    std::unique_ptr<NpyStream> stream;       // a 2-column float64 C-order .npy, streamed
    std::unique_ptr<StreamedRows> rowStream; // any other .npy, streamed
    std::vector<std::unique_ptr<MemoryPoints>> views;
    std::vector<const RunPoints *> sets; // one per size, in the order asked for
};

// Loads what the options name; nothing runs. Empty string on success, else the one line a user
// sees: the reader's message (with the file name and, for text, the line), or what in the
// options does not fit the data (k above the points, a stride that leaves no sample, an output
// folder that is missing, centres of --init FILE that are not k rows of the points' columns).
QString loadInput(const CompareOptions &options, CompareInput &input);

// The runs the options ask for on each point set, in the tool's order (k, rules, f, capacity).
std::vector<RunSettings> runGrid(const CompareOptions &options, const CompareInput &input);

// One run of the grid on one point set: the k-means++ centres first when the options ask for
// them (K-means and FEKM share them), then compareRun into result. Empty string on success, else
// the reader's message.
QString runCompare(const CompareOptions &options, const RunPoints &points, RunSettings settings,
                   const ProgressFunction &progress, RunResult &result);

// parseArguments and loadInput together: everything the command line does before the first run.
QString prepareCompare(const QStringList &arguments, CompareOptions &options, CompareInput &input);
