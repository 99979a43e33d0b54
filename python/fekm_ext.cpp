// fekm._core: the clustering core's runs on rows, for the Python package around it. Arrays come in
// checked (float64, C order, two dimensions) and are read in place; every run is made without
// the GIL, which the hooks take back at every pass or step, and within one at most every tenth of
// a second, to look for Ctrl+C and to call the progress callback.
#include "clustering/blockpartials.h"
#include "clustering/parallel.h"
#include "clustering/rowkernels.h"
#include "clustering/rows.h"
#include "clustering/rowscan.h"
#include "clustering/seeding.h"
#include "compare/input.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;
using Rows = py::array_t<double, py::array::c_style>;

constexpr double kCheckSeconds = 0.1;

// The array itself when it is what the core reads (float64, C order, 2-D); never a copy.
Rows rowsOf(const py::handle &values, const char *what)
{
    if (!py::isinstance<py::array>(values))
        throw py::type_error(std::string(what) + " must be a NumPy array");
    const auto array = py::reinterpret_borrow<py::array>(values);
    if (array.ndim() != 2)
        throw py::value_error(std::string(what) + " must have two dimensions, not " +
                              std::to_string(array.ndim()));
    if (!array.dtype().equal(py::dtype::of<double>()) || !(array.flags() & py::array::c_style))
        throw py::type_error(std::string(what) + " must be float64 in C order");
    return py::reinterpret_borrow<Rows>(values);
}

// Progress and Ctrl+C for a run made without the GIL. A pending signal (KeyboardInterrupt) or an
// exception of the callback ends the run at its next point of progress and is raised after it.
class PythonHooks final : public RowHooks
{
public:
    explicit PythonHooks(py::object callback)
        : callback(std::move(callback))
    {}

    void readPoints(qint64 count, bool sample) override { (sample ? sampleReads : reads) += count; }

    bool progress(const RunPosition &at) override
    {
        if (failure)
            return false;
        const auto now = Clock::now();
        // The end of a scan tells its points read.
        const bool moved = at.pass != last.pass || at.cycle != last.cycle || at.steps != last.steps ||
                           at.scanning != last.scanning || (at.scanning && at.passPoints != last.passPoints);
        if (!moved && std::chrono::duration<double>(now - checked).count() < kCheckSeconds)
            return true;
        checked = now;
        last = at;
        const py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            if (!callback.is_none()) {
                py::dict position;
                position["pass"] = at.pass;
                position["pass_points"] = at.passPoints;
                position["cycle"] = at.cycle;
                position["steps"] = at.steps;
                position["scanning"] = at.scanning;
                position["points_read"] = reads + sampleReads;
                position["seconds"] = std::chrono::duration<double>(now - started).count();
                callback(position);
            }
        } catch (py::error_already_set &e) {
            failure = std::make_unique<py::error_already_set>(std::move(e));
            return false;
        }
        return true;
    }

    // Between progress calls: false once a Ctrl+C is pending (looked at most every tenth of a
    // second) or the run is ending.
    bool keepGoing()
    {
        if (failure)
            return false;
        const auto now = Clock::now();
        if (std::chrono::duration<double>(now - checked).count() < kCheckSeconds)
            return true;
        checked = now;
        const py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0)
            failure = std::make_unique<py::error_already_set>();
        return !failure;
    }

    // With the GIL held, inside the run: a Python error of a call the run made, which ends the run
    // at its next point of progress and is raised after it.
    void fail(py::error_already_set &&e)
    {
        if (!failure)
            failure = std::make_unique<py::error_already_set>(std::move(e));
    }

    // With the GIL held, after the run: what ended it, raised.
    void raiseFailure()
    {
        if (failure) {
            auto e = std::move(failure);
            throw std::move(*e);
        }
    }

    qint64 reads = 0;
    qint64 sampleReads = 0;

private:
    py::object callback;
    std::unique_ptr<py::error_already_set> failure;
    const Clock::time_point started = Clock::now();
    Clock::time_point checked = Clock::now();
    RunPosition last{-1, 0, -1, -1, false};
};

// The rows of an array in blocks, with a look for Ctrl+C between blocks: a scan of all points calls
// no hooks while it reads, so a Ctrl+C ends its read there, and the run stops at the point of
// progress that follows. A block's size follows the time the reader took on the one before (a
// scan against many centres and CA rows takes long per row), so the looks come about every 20 ms.
class BlockRows final : public RowSource
{
public:
    BlockRows(const double *values, qint64 n, int d, PythonHooks *hooks = nullptr)
        : hooks(hooks)
        , values(values)
        , n(n)
        , d(d)
        , largest(std::max<qint64>(1, (qint64(1) << 25) / (qint64(sizeof(double)) * d)))
    {}
    BlockRows(const BlockRows &) = delete;
    qint64 size() const override { return n; }
    int dims() const override { return d; }
    bool forEachBlock(const Visit &visit) const override
    {
        if (!hooks)
            return visitRows(visit, 0, n);
        // The block size found by the clock is kept from pass to pass: only the first pass starts
        // small (whose blocks would use few of the threads).
        if (rows == 0)
            rows = std::min<qint64>(largest, 1024);
        for (qint64 first = 0; first < n;) {
            const qint64 count = std::min(rows, n - first);
            const auto start = Clock::now();
            if (!hooks->keepGoing() || !visitRows(visit, first, count))
                return false;
            first += count;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (seconds < 0.005)
                rows = std::min(rows * 2, largest);
            else if (seconds > 0.04)
                rows = std::max<qint64>(rows / 2, 64);
        }
        return true;
    }

private:
    bool visitRows(const Visit &visit, qint64 first, qint64 count) const
    {
        // Never more than 32 MB at once, with or without hooks: blocks large enough for every
        // thread to take pieces of them, small enough for the clock above to keep them short.
        for (qint64 at = first; at < first + count; at += largest)
            if (!visit(values + at * d, at, std::min(largest, first + count - at)))
                return false;
        return true;
    }

    PythonHooks *hooks;
    const double *values;
    qint64 n;
    int d;
    qint64 largest;
    mutable qint64 rows = 0; // with hooks: the rows of the next block
};

// Each point's nearest centre (unless labels holds them already) and the exact sum of the squared
// distances to it, rounded once (as the blocks of a Dask array give it); false when a Ctrl+C
// stopped the read.
bool labelAndInertia(const RowSource &points, const double *centres, int k, int *labels, bool labelled,
                     double &inertia)
{
    const int d = points.dims();
    // One exact sum per thread: merged, they give the same bits for any thread count.
    std::vector<ExactSum> sums(static_cast<size_t>(threadCount()));
    const bool read = points.forEachBlock([&](const double *x, qint64 first, qint64 count) {
        if (!labelled)
            nearestRows(x, count, d, centres, k, labels + first, nullptr);
        forEachPiece(count, 4096, [&](int thread, qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                sums[size_t(thread)].add(squaredRowDistance(x + i * d, centres + qint64(labels[first + i]) * d, d));
        });
        return true;
    });
    for (size_t part = 1; part < sums.size(); ++part)
        sums[0].add(sums[part]);
    inertia = sums[0].value();
    return read;
}

void checkRun(const Rows &points, const Rows &initial)
{
    if (points.shape(0) < 1)
        throw py::value_error("no points");
    if (points.shape(1) < 1 || points.shape(1) > kMaxDims)
        throw py::value_error("points of " + std::to_string(points.shape(1)) + " coordinates: 1 to " +
                              std::to_string(kMaxDims) + " are supported");
    if (initial.shape(1) != points.shape(1))
        throw py::value_error("the initial centres have " + std::to_string(initial.shape(1)) +
                              " coordinates, the points " + std::to_string(points.shape(1)));
    if (initial.shape(0) < 1 || initial.shape(0) > kMaxRunClusters || initial.shape(0) > points.shape(0))
        throw py::value_error("k = " + std::to_string(initial.shape(0)) + ": 1 to min(" +
                              std::to_string(kMaxRunClusters) + ", points) centres are supported");
}

Rows centresArray(const std::vector<double> &values, qint64 k, qint64 d)
{
    Rows out({k, d});
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

py::dict kmeans(const py::handle &pointsIn, const py::handle &initialIn, int maxPasses, double tolerance,
                py::object callback)
{
    const Rows points = rowsOf(pointsIn, "X");
    const Rows initial = rowsOf(initialIn, "init");
    checkRun(points, initial);
    if (maxPasses < 1)
        throw py::value_error("max_iter must be at least 1");
    const qint64 n = points.shape(0);
    const int d = int(points.shape(1)), k = int(initial.shape(0));
    RowKMeansParams params;
    params.k = k;
    params.maxPasses = maxPasses;
    params.keepPassCentres = false;
    params.exactSums = true;
    params.tolerance = tolerance;
    PythonHooks hooks(std::move(callback));
    py::array_t<int> labels(n);
    RowKMeansResult run;
    double inertia = 0.0;
    {
        const py::gil_scoped_release nogil;
        const BlockRows rows(points.data(), n, d, &hooks);
        run = runKMeansRows(rows, initial.data(), params, hooks, labels.mutable_data());
        // A run whose last pass moved no centre assigned every point to the final centres: its
        // labels stand. One settled within the tolerance moved them a little.
        if (!run.stopped)
            labelAndInertia(rows, run.centres.data(), k, labels.mutable_data(), run.settled && tolerance == 0.0,
                            inertia);
    }
    hooks.raiseFailure();
    py::dict out;
    out["centers"] = centresArray(run.centres, k, d);
    out["labels"] = labels;
    out["inertia"] = inertia;
    out["passes"] = run.passes;
    out["settled"] = run.settled;
    out["reads"] = run.reads;
    return out;
}

RowFekmParams fekmParams(int k, int maxPasses, const std::string &rules, double f, int stride, qint64 capacity,
                         double tolerance)
{
    if (maxPasses < 1)
        throw py::value_error("max_iter must be at least 1");
    RowFekmParams params;
    params.k = k;
    params.maxPasses = maxPasses;
    if (rules == rulesWord(FekmRules::UnitFree))
        params.rules = FekmRules::UnitFree;
    else if (rules == rulesWord(FekmRules::Original))
        params.rules = FekmRules::Original;
    else
        throw py::value_error("rules must be '" + std::string(rulesWord(FekmRules::UnitFree)) + "' or '" +
                              rulesWord(FekmRules::Original) + "', not '" + rules + "'");
    params.f = f;
    params.stride = stride;
    params.capacity = capacity;
    params.tolerance = tolerance;
    return params;
}

py::dict fekmResult(const RowFekmResult &run, int k, int d)
{
    py::dict out;
    out["centers"] = centresArray(run.centres, k, d);
    out["end"] = fekmEndName(run.end);
    out["cycles"] = run.cycles;
    out["steps"] = run.steps;
    out["reads"] = run.reads;
    out["sample_reads"] = run.sampleReads;
    out["boundary_points"] = run.boundaryPoints;
    out["boundary_points_max"] = run.boundaryPointsMax;
    return out;
}

py::dict fekm(const py::handle &pointsIn, const py::handle &initialIn, int maxPasses, const std::string &rules,
              double f, int stride, qint64 capacity, double tolerance, py::object callback)
{
    const Rows points = rowsOf(pointsIn, "X");
    const Rows initial = rowsOf(initialIn, "init");
    checkRun(points, initial);
    const qint64 n = points.shape(0);
    const int d = int(points.shape(1)), k = int(initial.shape(0));
    const RowFekmParams params = fekmParams(k, maxPasses, rules, f, stride, capacity, tolerance);
    PythonHooks hooks(std::move(callback));
    py::array_t<int> labels(n);
    RowFekmResult run;
    double inertia = 0.0;
    {
        const py::gil_scoped_release nogil;
        const BlockRows rows(points.data(), n, d, &hooks);
        run = runFekmRows(rows, initial.data(), params, hooks);
        if (run.end != FekmEnd::Stopped)
            labelAndInertia(rows, run.centres.data(), k, labels.mutable_data(), false, inertia);
    }
    hooks.raiseFailure();
    py::dict out = fekmResult(run, k, d);
    out["labels"] = labels;
    out["inertia"] = inertia;
    return out;
}

using Words = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

Words wordsArray(const BlockWords &words)
{
    Words out(qsizetype(words.size()));
    std::copy(words.begin(), words.end(), out.mutable_data());
    return out;
}

// The scans of a FEKM run whose points are in blocks elsewhere: scanBlocks(ca, capacity), a Python
// function, scans every block against the CA rows (ca: rows x k x (d + 1)) and gives back the
// blocks' words in block order; they are merged here, and the exact steps run on what they give.
class BlockScanSteps final : public RowScanSteps
{
public:
    BlockScanSteps(py::object scanBlocks, PythonHooks &hooks, qint64 n)
        : scanBlocks(std::move(scanBlocks))
        , hooks(hooks)
        , n(n)
    {}

    qint64 scan(const RowCaTable &ca, qint64 capacity) override
    {
        steps.reset();
        merged.start(ca, capacity);
        const py::gil_scoped_acquire gil;
        try {
            py::array_t<double> table({qsizetype(ca.rows), qsizetype(ca.k), qsizetype(ca.d + 1)});
            std::copy(ca.values.begin(), ca.values.end(), table.mutable_data());
            qint64 blocks = 0;
            for (const py::handle block : scanBlocks(table, capacity)) {
                const Words words = Words::ensure(block);
                if (!words || !merged.add(words.data(), words.size()))
                    throw py::value_error("the scan of block " + std::to_string(blocks) +
                                          " came back as something else than its words");
                ++blocks;
            }
            if (merged.read() > n || (merged.read() < n && capacity == 0))
                throw py::value_error("the blocks' scans read " + std::to_string(merged.read()) +
                                      " points of " + std::to_string(n));
        } catch (py::error_already_set &e) {
            hooks.fail(std::move(e));
            return n; // the progress that follows ends the run
        } catch (const std::exception &e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
            hooks.fail(py::error_already_set());
            return n;
        }
        steps.emplace(merged.sums, merged.list);
        return merged.read();
    }
    qint64 boundaryCount() const override { return merged.list.size(); }
    void step(int row, const double *centres, double *next) override { steps->step(row, centres, next); }

private:
    py::object scanBlocks;
    PythonHooks &hooks;
    qint64 n;
    MergedScan merged;
    std::optional<ExactStepSums> steps; // over the merged sums and list
};

// FEKM over n points kept in blocks elsewhere, from its sample (every stride-th point, from the
// first) and a function that scans the blocks (see BlockScanSteps). Under the unit-free rules only:
// the specified rules add in point order, which blocks cannot give.
py::dict fekmOnSample(const py::handle &sampleIn, qint64 n, const py::handle &initialIn, int maxPasses, double f,
                      int stride, qint64 capacity, double tolerance, py::object scanBlocks, py::object callback)
{
    const Rows sample = rowsOf(sampleIn, "sample");
    const Rows initial = rowsOf(initialIn, "init");
    const int d = int(sample.shape(1)), k = int(initial.shape(0));
    if (initial.shape(1) != d || k < 1 || k > kMaxRunClusters || k > n || d < 1 || d > kMaxDims ||
        sample.shape(0) != n / std::max(stride, 1))
        throw py::value_error("the sample, the initial centres and n do not fit together");
    const RowFekmParams params =
        fekmParams(k, maxPasses, rulesWord(FekmRules::UnitFree), f, stride, capacity, tolerance);
    PythonHooks hooks(std::move(callback));
    BlockScanSteps scan(std::move(scanBlocks), hooks, n);
    RowFekmResult run;
    {
        const py::gil_scoped_release nogil;
        run = runFekmOnSample(BlockRows(sample.data(), sample.shape(0), d, &hooks), n, initial.data(), params,
                              scan, hooks);
    }
    hooks.raiseFailure();
    return fekmResult(run, k, d);
}

// One block's part of a K-means pass from the centres (or of the inertia): words.
Words kmeansBlock(const py::handle &blockIn, const py::handle &centresIn)
{
    const Rows block = rowsOf(blockIn, "block");
    const Rows centres = rowsOf(centresIn, "centers");
    if (centres.shape(1) != block.shape(1) || centres.shape(0) < 1)
        throw py::value_error("the block and the centres differ in their columns");
    BlockWords words;
    {
        const py::gil_scoped_release nogil;
        words = kMeansBlockWords(block.data(), block.shape(0), int(block.shape(1)), centres.data(),
                                 int(centres.shape(0)));
    }
    return wordsArray(words);
}

// The blocks' words of a pass from centres, merged: the next centres (a cluster without points
// keeps its centre), whether the pass settles (tolerance as the fit's) and whether no centre moved,
// the points of each cluster and the inertia of the centres the pass started from.
py::dict kmeansMerge(const py::iterable &blocks, const py::handle &centresIn, double tolerance)
{
    const Rows centres = rowsOf(centresIn, "centers");
    const int k = int(centres.shape(0)), d = int(centres.shape(1));
    KMeansPassSums sums;
    sums.clusters.reset(k, d);
    qint64 count = 0;
    for (const py::handle block : blocks) {
        const Words words = Words::ensure(block);
        if (!words || !addKMeansBlockWords(words.data(), words.size(), sums))
            throw py::value_error("the pass of block " + std::to_string(count) +
                                  " came back as something else than its words");
        ++count;
    }
    Rows next({qsizetype(k), qsizetype(d)});
    std::copy(centres.data(), centres.data() + qsizetype(k) * d, next.mutable_data());
    for (int c = 0; c < k; ++c)
        sums.clusters.mean(c, next.mutable_data() + qsizetype(c) * d);
    py::array_t<qint64> counts(k);
    std::copy(sums.clusters.counts.begin(), sums.clusters.counts.end(), counts.mutable_data());
    py::dict out;
    out["centers"] = next;
    out["settled"] = centresSettled(centres.data(), next.data(), k, d, tolerance);
    out["unmoved"] = centresSettled(centres.data(), next.data(), k, d, 0.0);
    out["counts"] = counts;
    out["inertia"] = sums.inertia.value();
    return out;
}

// One block's part of a FEKM scan against the CA rows (rows x k x (d + 1)): words.
Words scanBlock(const py::handle &blockIn, const py::handle &caIn, qint64 capacity)
{
    const Rows block = rowsOf(blockIn, "block");
    const auto table = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(caIn);
    if (!table || table.ndim() != 3 || table.shape(2) != block.shape(1) + 1 || table.shape(1) < 1 ||
        table.shape(1) > kMaxRunClusters || capacity < 0)
        throw py::value_error("the CA rows do not fit the block");
    RowCaTable ca;
    ca.rows = int(table.shape(0));
    ca.k = int(table.shape(1));
    ca.d = int(block.shape(1));
    ca.values.assign(table.data(), table.data() + table.size());
    BlockWords words;
    {
        const py::gil_scoped_release nogil;
        words = scanBlockWords(block.data(), block.shape(0), ca, capacity);
    }
    return wordsArray(words);
}

// k-means++ from row `first` and the draws (k - 1 numbers in [0, 1)): k x d centres.
Rows kmeansPlusPlus(const py::handle &pointsIn, int k, qint64 first, const py::handle &drawsIn)
{
    const Rows points = rowsOf(pointsIn, "X");
    const auto draws = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(drawsIn);
    const qint64 n = points.shape(0);
    const int d = int(points.shape(1));
    if (k < 1 || k > n || !draws || draws.ndim() != 1 || draws.shape(0) != k - 1 || first < 0 || first >= n)
        throw py::value_error("k-means++ needs 1 <= k <= n, a first row below n and k - 1 draws");
    Rows centres({qint64(k), qint64(d)});
    PythonHooks hooks{py::none()};
    {
        const py::gil_scoped_release nogil;
        kMeansPlusPlusRows(BlockRows(points.data(), n, d, &hooks), k, first, draws.data(), centres.mutable_data());
    }
    hooks.raiseFailure();
    return centres;
}

// labels (n) and distances (n) to the nearest centre, by the core's rule.
py::tuple nearest(const py::handle &pointsIn, const py::handle &centresIn)
{
    const Rows points = rowsOf(pointsIn, "X");
    const Rows centres = rowsOf(centresIn, "centers");
    if (centres.shape(1) != points.shape(1))
        throw py::value_error("X has " + std::to_string(points.shape(1)) + " features, the centres " +
                              std::to_string(centres.shape(1)));
    const qint64 n = points.shape(0);
    py::array_t<int> labels(n);
    py::array_t<double> distances(n);
    {
        const py::gil_scoped_release nogil;
        nearestRows(points.data(), n, int(points.shape(1)), centres.data(), int(centres.shape(0)),
                    labels.mutable_data(), distances.mutable_data());
    }
    return py::make_tuple(labels, distances);
}

// The distance of every point to every centre (n x k): the root of the squared differences added
// in coordinate order, as the runs measure it.
Rows distances(const py::handle &pointsIn, const py::handle &centresIn)
{
    const Rows points = rowsOf(pointsIn, "X");
    const Rows centres = rowsOf(centresIn, "centers");
    if (centres.shape(1) != points.shape(1))
        throw py::value_error("X has " + std::to_string(points.shape(1)) + " features, the centres " +
                              std::to_string(centres.shape(1)));
    const qint64 n = points.shape(0), k = centres.shape(0);
    const int d = int(points.shape(1));
    Rows out({n, k});
    {
        const py::gil_scoped_release nogil;
        const double *x = points.data(), *c = centres.data();
        double *o = out.mutable_data();
        forEachPiece(n, 4096, [&](int, qint64 begin, qint64 end) {
            for (qint64 i = begin; i < end; ++i)
                for (qint64 j = 0; j < k; ++j)
                    o[i * k + j] = rowDistance(x + i * d, c + j * d, d);
        });
    }
    return out;
}

// The first row holding a NaN or an infinity, or -1.
qint64 firstNotFinite(const py::handle &pointsIn)
{
    const Rows points = rowsOf(pointsIn, "X");
    const qint64 n = points.shape(0), d = points.shape(1);
    const double *x = points.data();
    const py::gil_scoped_release nogil;
    for (qint64 i = 0; i < n; ++i) {
        // x - x is 0 for every finite x and NaN otherwise: one test per row.
        double s = 0.0;
        for (qint64 j = 0; j < d; ++j)
            s += x[i * d + j] - x[i * d + j];
        if (s != 0.0)
            return i;
    }
    return -1;
}

// The core's own K-means on the rows, timed in C++ with hooks that do nothing: what a fit's time
// per pass is measured against (with exact sums, as a fit; without, to show what they cost).
// Returns (seconds, passes).
py::tuple coreKMeansSeconds(const py::handle &pointsIn, const py::handle &initialIn, int maxPasses, bool exactSums)
{
    const Rows points = rowsOf(pointsIn, "X");
    const Rows initial = rowsOf(initialIn, "init");
    checkRun(points, initial);
    RowKMeansParams params;
    params.k = int(initial.shape(0));
    params.maxPasses = maxPasses;
    params.keepPassCentres = false;
    params.exactSums = exactSums;
    RowHooks hooks;
    double seconds = 0.0;
    int passes = 0;
    {
        const py::gil_scoped_release nogil;
        const auto start = Clock::now();
        passes = runKMeansRows(BlockRows(points.data(), points.shape(0), int(points.shape(1))),
                               initial.data(), params, hooks)
                     .passes;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return py::make_tuple(seconds, passes);
}

// fekm-compare's runs for its arguments (the program's name first), as its JSON. The runs go on
// a thread of their own while this one, without the GIL, looks every tenth of a second for
// Ctrl+C and passes the latest progress to the callback; a KeyboardInterrupt (or an exception of
// the callback) stops the run under way at its next point of progress and is raised.
std::string compareJson(const std::vector<std::string> &args, py::object callback)
{
    QStringList arguments;
    for (const std::string &a : args)
        arguments << QString::fromStdString(a);
    CompareOptions options;
    CompareInput input;
    const QString error = prepareCompare(arguments, options, input);
    if (!error.isEmpty())
        throw py::value_error(messageLine(error).toStdString());

    std::atomic<bool> stop{false};
    std::vector<RunSettings> grid = runGrid(options, input);
    for (RunSettings &settings : grid)
        settings.stop = &stop;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<RunProgress> latest;
    std::vector<RunResult> results;
    QString runError;
    const auto runAll = [&] {
        const ProgressFunction progress = [&](const RunProgress &p) {
            const std::lock_guard<std::mutex> lock(mutex);
            latest = p;
        };
        for (const RunPoints *points : input.sets) {
            for (const RunSettings &settings : grid) {
                RunResult result;
                runError = runCompare(options, *points, settings, progress, result);
                if (!runError.isEmpty())
                    break;
                results.push_back(std::move(result));
                if (stop)
                    break;
            }
            if (!runError.isEmpty() || stop)
                break;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_all();
    };

    std::unique_ptr<py::error_already_set> failure;
    {
        const py::gil_scoped_release nogil;
        std::thread worker(runAll);
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::duration<double>(kCheckSeconds), [&] { return done; })) {
            if (failure)
                continue;
            const std::optional<RunProgress> report = std::exchange(latest, std::nullopt);
            lock.unlock();
            {
                const py::gil_scoped_acquire gil;
                try {
                    if (PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                    if (report && !callback.is_none()) {
                        py::dict position;
                        position["algorithm"] = report->algorithm;
                        position["pass"] = report->pass;
                        position["points_read"] = report->pointsRead;
                        position["seconds"] = report->seconds;
                        callback(position);
                    }
                } catch (py::error_already_set &e) {
                    failure = std::make_unique<py::error_already_set>(std::move(e));
                    stop = true;
                }
            }
            lock.lock();
        }
        lock.unlock();
        worker.join();
    }
    if (failure)
        throw std::move(*failure);
    if (!runError.isEmpty())
        throw py::value_error(messageLine(runError).toStdString());
    return resultsJson(input.description, results).toStdString();
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The clustering core of fekm: K-means and FEKM runs on rows of float64";
    m.attr("__version__") = FEKM_VERSION;
    m.attr("max_dims") = kMaxDims;
    m.attr("max_clusters") = kMaxRunClusters;
    m.attr("default_f") = defaultRadiusFactor(FekmRules::UnitFree);
    m.attr("default_f_specified") = defaultRadiusFactor(FekmRules::Original);
    m.def("kmeans", &kmeans, py::arg("X"), py::arg("init"), py::arg("max_passes"), py::arg("tolerance") = 0.0,
          py::arg("callback") = py::none());
    m.def("fekm", &fekm, py::arg("X"), py::arg("init"), py::arg("max_passes"), py::arg("rules"), py::arg("f"),
          py::arg("stride"), py::arg("capacity"), py::arg("tolerance") = 0.0, py::arg("callback") = py::none());
    m.def("fekm_on_sample", &fekmOnSample, py::arg("sample"), py::arg("n"), py::arg("init"), py::arg("max_passes"),
          py::arg("f"), py::arg("stride"), py::arg("capacity"), py::arg("tolerance"), py::arg("scan_blocks"),
          py::arg("callback") = py::none());
    m.def("kmeans_block", &kmeansBlock, py::arg("block"), py::arg("centers"));
    m.def("kmeans_merge", &kmeansMerge, py::arg("blocks"), py::arg("centers"), py::arg("tolerance") = 0.0);
    m.def("scan_block", &scanBlock, py::arg("block"), py::arg("ca"), py::arg("capacity"));
    m.def("kmeans_plus_plus", &kmeansPlusPlus, py::arg("X"), py::arg("k"), py::arg("first"), py::arg("draws"));
    m.def("nearest", &nearest, py::arg("X"), py::arg("centers"));
    m.def("distances", &distances, py::arg("X"), py::arg("centers"));
    m.def("core_kmeans_seconds", &coreKMeansSeconds, py::arg("X"), py::arg("init"), py::arg("max_passes"),
          py::arg("exact_sums") = true);
    m.def("threads", &threadCount,
          "The threads the core's runs use (OpenMP's count: OMP_NUM_THREADS, threadpoolctl's limits)");
    m.def("first_not_finite", &firstNotFinite, py::arg("X"));
    m.def("compare_json", &compareJson, py::arg("args"), py::arg("callback") = py::none());
}
