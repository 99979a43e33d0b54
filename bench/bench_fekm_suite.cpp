// FEKM against K-means on the suite, same start, whole runs, in memory: per radius rule and f the
// cycles, the boundary list's share and its largest row's, the read ratio and FEKM's time over
// K-means', then the unit-free rules' default (the rule and f with the least geometric-mean time
// over the suite among those that restart at most once on any data set) and one line per goal.
//
//   bench_fekm_suite [--sizes N,...] [--china FILE.npy] [--candidates RULE:F,...] [--init first|kmeans++]
//                    [--seed N] [--write-default FILE]
//
// --sizes: the click sets' sizes (default 1000000,10000000); --china: the pixels of scikit-learn's
// china.jpg as an .npy of 273,280 x 3 (without it the photograph's members are left out);
// --candidates: the pairs to run (default: a sweep of all four rules); --init: the start both
// algorithms take, as fekm-compare's (default first; kmeans++ from --seed, default 0, is the
// Python module's); --write-default: rewrite the header that holds the default
// (src/clustering/radiusdefault.h) with the pick.
#include "clustering/exactscan.h"
#include "clustering/fekmcycles.h"
#include "clustering/kmeans.h"
#include "clustering/parallel.h"
#include "clustering/rowkernels.h"
#include "clustering/rowscan.h"
#include "compare/comparerun.h"
#include "compare/generate.h"
#include "compare/init.h"
#include "data/pointtable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {

struct Member {
    QString name;
    std::vector<double> rows; // n x d
    qint64 n = 0;
    int d = 2;
    int k = 5;
    std::vector<double> start; // k x d: where K-means and FEKM start
};

struct Candidate {
    RadiusRule rule = RadiusRule::SqrtRow;
    double f = 2.0;
};

// K-means' side of a member: its passes, reads and final centres, and the time of one whole run.
struct Baseline {
    // Shown in the list of K-means runs. The time ratios do not use it, as runFekmOn times K-means
    // again.
    double seconds = 0.0;
    int passes = 0;
    qint64 reads = 0;
    std::vector<double> centres;
};

// Takes the hooks as RowHooks defines them, so that the timed K-means run does no reporting work
// of this benchmark.
class Quiet : public RowHooks
{
};

// Where a FEKM run's time goes, from its points of progress: the sample run ends where the scan is
// announced, the scan where its read is reported, the exact steps where the next cycle starts or
// the run ends.
class PhaseClock : public RowHooks
{
public:
    // Must precede the first progress report, since the times there are read from this clock.
    void start() { clock.start(); }
    // Books the time since the last mark to the phase that has just ended. If a scan is announced
    // at 1 s, its read is reported at 3 s and the next cycle starts at 4 s, then 1 s goes to
    // sample, 2 s to scan and 1 s to steps. A report that ends no phase leaves the mark alone, so
    // its time is booked with the next one that does.
    bool progress(const RunPosition &at) override
    {
        const double now = double(clock.nsecsElapsed()) / 1e9;
        if (at.scanning)
            (at.passPoints == 0 ? sample : scan) += now - mark;
        else if (at.cycle > cycle)
            steps += now - mark;
        else
            return true;
        cycle = at.cycle;
        mark = now;
        return true;
    }
    // Closes the last open stretch as steps, after which the three phases add up to the whole time
    // since start(). Call it once: the mark does not move, so a second call would book the stretch
    // again.
    void finish() { steps += double(clock.nsecsElapsed()) / 1e9 - mark; }

    double sample = 0.0;
    double scan = 0.0;
    double steps = 0.0;

private:
    QElapsedTimer clock;
    int cycle = 0;
    double mark = 0.0;
};

struct Outcome {
    RowFekmResult run;
    double seconds = 0.0;
    double timeRatio = 0.0; // FEKM's time over K-means'
    double readRatio = 0.0; // K-means' reads over FEKM's, sample included
    double largestRow = 0.0;
    double centreGap = 0.0; // the largest distance to K-means' final centre, over the data's extent
    PhaseClock phases;
};

// Wall time of one call. Results have to leave f through captured references.
double secondsOf(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// The starting centres of each member under the rule: k-means++ takes one pass over the rows
// per centre, so they are found once, before any run is timed.
bool setStarts(std::vector<Member> &members, InitRule rule, quint64 seed)
{
    for (Member &m : members) {
        const RowArray points(m.rows.data(), m.n, m.d);
        const RowAt rowAt = [&](qint64 i, double *row) {
            std::copy_n(m.rows.data() + i * m.d, m.d, row);
            return true;
        };
        const bool ok = rule == InitRule::KMeansPlusPlus
                            ? kmeansPlusPlusCentres(points, rowAt, m.k, seed, m.start)
                            : firstCentres(m.n, m.d, m.k, rowAt, m.start);
        if (!ok)
            return false;
    }
    return true;
}

// The scan the tool uses, with the CA table of the last scan kept for the largest row's share.
class KeptCaScan final : public RowScanSteps
{
public:
    explicit KeptCaScan(std::unique_ptr<RowScanSteps> scan)
        : inner(std::move(scan))
    {}
    // Keeps a copy because the table is needed after the run has ended. Each scan replaces the one
    // before, so after a restart the last cycle's table remains. The copy is part of the timed
    // run.
    qint64 scan(const RowCaTable &table, qint64 capacity) override
    {
        ca = table;
        return inner->scan(table, capacity);
    }
    qint64 boundaryCount() const override { return inner->boundaryCount(); }
    void step(int row, const double *centres, double *next) override { inner->step(row, centres, next); }

    RowCaTable ca;

private:
    std::unique_ptr<RowScanSteps> inner;
};

// The largest count of boundary points in one row of the last CA table, by one more scan outside
// the timed run.
qint64 largestRowCount(const RowArray &points, const RowCaTable &ca)
{
    ExactRowSums sums;
    BoundaryRowList list;
    // The rows lie without gaps here: k clusters of d coordinates and a radius. With k = 20 and d
    // = 8 a row is 180 doubles.
    const CaView view{ca.values.data(), ca.rows, ca.k, ca.d, qsizetype(ca.k) * (ca.d + 1)};
    exactScan(points, view, sums, list, nullptr, 0);
    qint64 largest = 0;
    // Walks the whole list once per row. A point can be a boundary point in several rows, so the
    // counts may add up to more than the length of the list, and the largest cannot be had from
    // that length. A table without rows gives 0.
    for (int r = 0; r < ca.rows; ++r) {
        qint64 count = 0;
        for (qint64 b = 0; b < list.size(); ++b)
            count += list.inRow(b, r);
        largest = std::max(largest, count);
    }
    return largest;
}

// Runs the sample and the scan exactly as the tool's runFekmRows does, through the same seam, so
// that the time is the tool's.
RowFekmResult runMeasured(const RowArray &points, const double *initial, const RowFekmParams &params,
                          KeptCaScan &scan, PhaseClock &hooks)
{
    hooks.start();
    const RowFekmResult run = runFekmWithScan(points, initial, params, scan, hooks);
    hooks.finish();
    return run;
}

double extentOf(const Member &m)
{
    double extent = 0.0;
    for (int j = 0; j < m.d; ++j) {
        double low = 1e300, high = -1e300;
        for (qint64 i = 0; i < m.n; ++i) {
            low = std::min(low, m.rows[size_t(i * m.d + j)]);
            high = std::max(high, m.rows[size_t(i * m.d + j)]);
        }
        extent = std::max(extent, high - low);
    }
    return extent;
}

Baseline runKMeansOn(const Member &m)
{
    const RowArray points(m.rows.data(), m.n, m.d);
    RowKMeansParams params;
    params.k = m.k;
    params.keepPassCentres = false;
    Quiet hooks;
    Baseline out;
    RowKMeansResult run;
    out.seconds = secondsOf([&] { run = runKMeansRows(points, m.start.data(), params, hooks); });
    out.passes = run.passes;
    out.reads = run.reads;
    out.centres = run.centres;
    return out;
}

Outcome runFekmOn(const Member &m, const Baseline &km, const Candidate &c, double extent)
{
    const RowArray points(m.rows.data(), m.n, m.d);
    RowFekmParams params;
    params.k = m.k;
    params.rules = FekmRules::UnitFree;
    params.f = c.f;
    params.radiusRule = c.rule;
    params.capacity = 0;
    KeptCaScan scan(exactScanSteps(points, m.k));
    Outcome out;
    // K-means is timed again right before: the machine's load changes within minutes.
    const double kmSeconds = runKMeansOn(m).seconds;
    out.seconds = secondsOf([&] { out.run = runMeasured(points, m.start.data(), params, scan, out.phases); });
    out.timeRatio = out.seconds / kmSeconds;
    out.readRatio = double(km.reads) / double(out.run.reads + out.run.sampleReads);
    out.largestRow = double(largestRowCount(points, scan.ca)) / double(m.n);
    for (int j = 0; j < m.k; ++j)
        out.centreGap = std::max(out.centreGap, rowDistance(out.run.centres.data() + qsizetype(j) * m.d,
                                                            km.centres.data() + qsizetype(j) * m.d, m.d));
    out.centreGap /= extent;
    return out;
}

// Lays the points out as plain rows of two values, the form the row functions take. The generator
// gets fixed arguments, so a size gives the same data on each run.
std::vector<double> clickRows(qint64 n)
{
    const std::vector<Point> points = generateClickPoints(n, 1, 700, 500);
    std::vector<double> rows;
    rows.reserve(size_t(n) * 2);
    for (const Point &p : points)
        rows.insert(rows.end(), {p.x, p.y});
    return rows;
}

// n points of 8 coordinates around 20 centres drawn uniformly in [-10, 10]^8, each point a centre
// plus standard normal noise (scikit-learn's make_blobs at its defaults), in random order.
std::vector<double> blobRows(qint64 n)
{
    constexpr int d = 8, centres = 20;
    // The centres are drawn first, then for each point its centre and its noise, all from this one
    // generator. Changing the order of the draws changes the data set, and the timings with it.
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> box(-10.0, 10.0);
    std::normal_distribution<double> noise;
    std::uniform_int_distribution<int> which(0, centres - 1);
    std::vector<double> at(size_t(centres) * d);
    for (double &v : at)
        v = box(random);
    std::vector<double> rows(size_t(n) * d);
    for (qint64 i = 0; i < n; ++i) {
        const int c = which(random);
        for (int j = 0; j < d; ++j)
            rows[size_t(i * d + j)] = at[size_t(c * d + j)] + noise(random);
    }
    return rows;
}

std::vector<Candidate> defaultCandidates()
{
    return {{RadiusRule::Flat, 1.1},    {RadiusRule::Flat, 4},      {RadiusRule::Flat, 8},
            {RadiusRule::SqrtRow, 1},   {RadiusRule::SqrtRow, 1.5}, {RadiusRule::SqrtRow, 2},
            {RadiusRule::SqrtRow, 2.5}, {RadiusRule::SqrtRow, 3},   {RadiusRule::SqrtRow, 3.5},
            {RadiusRule::SqrtRow, 4},   {RadiusRule::Row, 0.5},     {RadiusRule::Row, 1},
            {RadiusRule::Row, 2},       {RadiusRule::Drift, 3},     {RadiusRule::Drift, 3.5},
            {RadiusRule::Drift, 4}};
}

bool parseCandidates(const QString &text, std::vector<Candidate> &out)
{
    for (const QString &item : text.split(',')) {
        const QStringList parts = item.split(':');
        bool ok = parts.size() == 2;
        const double f = ok ? parts[1].toDouble(&ok) : 0.0;
        RadiusRule rule = RadiusRule::Flat;
        if (ok && parts[0] == QLatin1String("sqrt-row"))
            rule = RadiusRule::SqrtRow;
        else if (ok && parts[0] == QLatin1String("row"))
            rule = RadiusRule::Row;
        else if (ok && parts[0] == QLatin1String("drift"))
            rule = RadiusRule::Drift;
        else if (!ok || parts[0] != QLatin1String("flat"))
            ok = false;
        if (!ok || !(f > 0.0)) {
            std::fprintf(stderr,
                         "--candidates: '%s' is not RULE:F (RULE flat, sqrt-row, row or drift; F > 0)\n",
                         qPrintable(item));
            return false;
        }
        out.push_back({rule, f});
    }
    return true;
}

// The first three fields of the Linux file, the averages over 1, 5 and 15 minutes; "?" where the
// file cannot be opened. Printed at the start and at the end, so a reader can judge how busy the
// machine was.
QString loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2)
                                          : QStringLiteral("?");
}

bool writeDefault(const QString &path, const Candidate &pick)
{
    const QString rule = pick.rule == RadiusRule::Flat      ? "Flat"
                         : pick.rule == RadiusRule::SqrtRow ? "SqrtRow"
                         : pick.rule == RadiusRule::Row     ? "Row"
                                                            : "Drift";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QStringLiteral(
                   "#pragma once\n\n"
                   "// The unit-free rules' default radius rule and f: the pair with the least geometric-mean time\n"
                   "// against K-means over the benchmark's suite among those that restart at most once on any of its\n"
                   "// data sets. `scripts/pick-radius-default.sh` rewrites this file from a new measurement.\n\n"
                   "#include \"clustering/fekm.h\"\n\n"
                   "constexpr RadiusRule kDefaultRadiusRule = RadiusRule::%1;\n"
                   "constexpr double kDefaultUnitFreeF = %2;\n")
                   .arg(rule)
                   .arg(pick.f, 0, 'g', 17)
                   .toUtf8());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedBlocks();
    QCoreApplication app(argc, argv);
    std::vector<qint64> sizes{1'000'000, 10'000'000};
    QString china, writeTo;
    std::vector<Candidate> candidates;
    InitRule init = InitRule::First;
    quint64 seed = 0;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == QLatin1String("--sizes") && hasValue) {
            sizes.clear();
            for (const QString &n : arguments[++i].split(',')) {
                bool ok = false;
                const qint64 size = qint64(n.toDouble(&ok));
                if (!ok || size < 1000 || size > 100'000'000) {
                    std::fprintf(stderr, "--sizes: '%s' is not a size from 1000 to 10^8\n", qPrintable(n));
                    return 2;
                }
                sizes.push_back(size);
            }
        } else if (a == QLatin1String("--china") && hasValue) {
            china = arguments[++i];
        } else if (a == QLatin1String("--candidates") && hasValue) {
            if (!parseCandidates(arguments[++i], candidates))
                return 2;
        } else if (a == QLatin1String("--init") && hasValue) {
            const QString rule = arguments[++i];
            if (rule != QLatin1String("first") && rule != QLatin1String("kmeans++")) {
                std::fprintf(stderr, "--init: '%s' is neither first nor kmeans++\n", qPrintable(rule));
                return 2;
            }
            init = rule == QLatin1String("first") ? InitRule::First : InitRule::KMeansPlusPlus;
        } else if (a == QLatin1String("--seed") && hasValue) {
            bool ok = false;
            seed = arguments[++i].toULongLong(&ok);
            if (!ok) {
                std::fprintf(stderr, "--seed: '%s' is not a whole number from 0\n", qPrintable(arguments[i]));
                return 2;
            }
        } else if (a == QLatin1String("--write-default") && hasValue) {
            writeTo = arguments[++i];
        } else {
            std::fprintf(stderr, "%s: unknown or incomplete argument; see the comment at the top of "
                                 "bench/bench_fekm_suite.cpp\n",
                         qPrintable(a));
            return 2;
        }
    }
    if (candidates.empty())
        candidates = defaultCandidates();

    std::vector<Member> members;
    for (qint64 n : sizes) {
        const std::vector<double> rows = clickRows(n);
        for (int k : {5, 10})
            members.push_back({QString("clicks %1, k %2").arg(n).arg(k), rows, n, 2, k, {}});
    }
    if (!china.isEmpty()) {
        PointTable table;
        const QString error = readTableFile(china, table);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        for (int k : {8, 16})
            members.push_back(
                {QString("china.jpg, k %1").arg(k), table.values, table.rows, table.dims, k, {}});
    } else {
        std::printf("(china.jpg's pixels left out: give --china FILE.npy)\n");
    }
    members.push_back({"8-D blobs, k 20", blobRows(1'000'000), 1'000'000, 8, 20, {}});
    if (!setStarts(members, init, seed)) {
        std::fprintf(stderr, "the starting centres could not be found\n");
        return 1;
    }

    std::printf(
        "FEKM (unit-free rules, no list limit) against K-means, same start (%s), whole runs in memory; "
        "load %s\n",
        init == InitRule::First ? "first" : qPrintable(QString("kmeans++ from seed %1").arg(seed)),
        qPrintable(loadAverage()));
    std::vector<Baseline> baselines;
    std::vector<double> extents;
    for (const Member &m : members) {
        baselines.push_back(runKMeansOn(m));
        extents.push_back(extentOf(m));
        std::printf("K-means on %-24s %3d passes %8.3f s\n", qPrintable(m.name), baselines.back().passes,
                    baselines.back().seconds);
        std::fflush(stdout);
    }

    std::printf("\n%-9s %5s | %-24s | %6s %5s %6s %8s %8s %7s %7s %9s %s | %s\n", "rule", "f", "data", "cycles",
                "steps", "end", "list", "row max", "reads", "time", "FEKM s", "centres", "sample/scan/steps ms");
    std::printf("(list: the longest boundary list's share of the points; row max: the largest row's share in the "
                "last scan; reads: K-means' points read over FEKM's, sample included; time: FEKM's whole run over "
                "K-means', timed just before it; sample/scan/steps: FEKM's milliseconds in its sample runs, scans and exact steps)\n");
    std::vector<std::vector<Outcome>> outcomes(candidates.size());
    int best = -1;
    double bestMean = 0.0;
    for (size_t c = 0; c < candidates.size(); ++c) {
        double logSum = 0.0;
        int maxRestarts = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            const Outcome o = runFekmOn(members[i], baselines[i], candidates[c], extents[i]);
            outcomes[c].push_back(o);
            logSum += std::log(o.timeRatio);
            maxRestarts = std::max(maxRestarts, o.run.cycles - 1);
            std::printf("%-9s %5g | %-24s | %6d %5d %6s %7.1f%% %7.1f%% %6.2fx %6.3fx %9.3f %s | %.1f/%.1f/%.1f\n",
                        radiusRuleWord(candidates[c].rule), candidates[c].f, qPrintable(members[i].name),
                        o.run.cycles, o.run.steps, fekmEndName(o.run.end),
                        100.0 * double(o.run.boundaryPointsMax) / double(members[i].n), 100.0 * o.largestRow,
                        o.readRatio, o.timeRatio, o.seconds,
                        o.centreGap <= 1e-12 ? "K-means'" : qPrintable(QString("%1 apart").arg(o.centreGap, 0, 'g', 2)),
                        1e3 * o.phases.sample, 1e3 * o.phases.scan, 1e3 * o.phases.steps);
            std::fflush(stdout);
        }
        const double mean = std::exp(logSum / double(members.size()));
        const bool eligible = maxRestarts <= 1;
        std::printf("%-9s %5g | geometric-mean time %.3fx, at most %d restart%s%s\n\n",
                    radiusRuleWord(candidates[c].rule), candidates[c].f, mean, maxRestarts,
                    maxRestarts == 1 ? "" : "s", eligible ? "" : " (not eligible)");
        if (eligible && (best < 0 || mean < bestMean)) {
            best = int(c);
            bestMean = mean;
        }
    }
    if (best < 0) {
        std::printf("No candidate restarts at most once on every data set: no default picked.\n");
        return 1;
    }
    const Candidate &pick = candidates[size_t(best)];
    std::printf("Default: %s, f %g (geometric-mean time %.3fx K-means'); load %s\n", radiusRuleWord(pick.rule),
                pick.f, bestMean, qPrintable(loadAverage()));

    // One line per goal, at the pick.
    const std::vector<Outcome> &at = outcomes[size_t(best)];
    const auto goal = [&](const char *what, auto holds, auto figure) {
        QStringList misses;
        int met = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            if (holds(i))
                ++met;
            else
                misses << QString("%1: %2").arg(members[i].name, figure(i));
        }
        std::printf("Goal %s: met on %d of %zu%s%s\n", what, met, members.size(), misses.isEmpty() ? "" : "; missed on ",
                    qPrintable(misses.join("; ")));
    };
    const auto timeText = [&](size_t i) { return QString("%1x").arg(at[i].timeRatio, 0, 'f', 3); };
    goal("FEKM / K-means time <= 0.5 at 10^6 points, <= 0.25 at 10^7",
         [&](size_t i) { return at[i].timeRatio <= (members[i].n >= 10'000'000 ? 0.25 : 0.5); }, timeText);
    goal("read ratio >= 5", [&](size_t i) { return at[i].readRatio >= 5.0; },
         [&](size_t i) { return QString("%1").arg(at[i].readRatio, 0, 'f', 2); });
    goal("FEKM reads fewer points than K-means, sample included", [&](size_t i) { return at[i].readRatio > 1.0; },
         [&](size_t i) { return QString("%1").arg(at[i].readRatio, 0, 'f', 2); });
    // K-means' final centres: where it settled, or where its pass budget ended it.
    goal("ends on K-means' final centres (1e-12 of the extent)",
         [&](size_t i) {
             const bool sameEnd = at[i].run.end == FekmEnd::Settled ||
                                  (at[i].run.end == FekmEnd::StepBudget && at[i].run.steps == baselines[i].passes);
             return sameEnd && at[i].centreGap <= 1e-12;
         },
         [&](size_t i) { return QString("%1, %2 apart").arg(fekmEndName(at[i].run.end)).arg(at[i].centreGap, 0, 'g', 2); });
    goal("at most one restart", [&](size_t i) { return at[i].run.cycles <= 2; },
         [&](size_t i) { return QString("%1 cycles").arg(at[i].run.cycles); });

    if (!writeTo.isEmpty()) {
        if (!writeDefault(writeTo, pick)) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(writeTo));
            return 1;
        }
        std::printf("Wrote the default into %s: rebuild to use it.\n", qPrintable(writeTo));
    }
    return 0;
}
