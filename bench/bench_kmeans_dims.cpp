// K-means on points of d dimensions: the core's time per pass beside scikit-learn's Lloyd on one
// thread with OpenBLAS, on the same points from the same starting centres, at d 3, 8 and 32 and
// k 10 and 100. Goals: at least 4 x scikit-learn at d 3, 2 x at d 8, 1 x at d 32. Then FEKM under
// the unit-free rules against K-means on the same points, whole runs: reads, boundary list, time.
#include "clustering/kmeans.h"
#include "clustering/nearest.h"
#include "clustering/rows.h"
#include "compare/comparerun.h"
#include "compare/report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator64>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

// Counts only processor time spent on the calling thread, so time asleep or preempted is left out,
// and so is work handed to other threads. A single reading means nothing by itself; corePerPass
// subtracts two. The Python script uses time.thread_time() for the same reason, which keeps the
// two columns comparable.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Gaussian blobs: 40 centres drawn in a cube of side 100, points around them with spread 6.
std::vector<double> blobs(qint64 n, int d)
{
    // The seed depends on d alone (d 3 gives 23758), so a second call with the same n and d
    // returns identical points. main relies on this: it builds the points again for the FEKM table
    // and still compares on the same data.
    QRandomGenerator64 random(quint64(d) * 7919 + 1);
    const auto normal = [&] {
        // generateDouble() lies in [0, 1), so 1 minus it lies in (0, 1] and the logarithm below
        // never sees zero. Each call is a Box-Muller transform that spends two uniform draws on
        // one normal value.
        const double u = 1.0 - random.generateDouble(), v = random.generateDouble();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    };
    constexpr int groups = 40;
    // Centres and points are flat arrays, row after row: coordinate j of row i sits at i * d + j.
    std::vector<double> centres(size_t(groups) * d);
    for (double &c : centres)
        c = random.bounded(100.0);
    std::vector<double> points(size_t(n) * d);
    for (qint64 i = 0; i < n; ++i) {
        // One group is drawn per point, outside the coordinate loop, so all d coordinates scatter
        // around the same centre.
        const int g = int(random.bounded(groups));
        for (int j = 0; j < d; ++j)
            points[size_t(i * d + j)] = centres[size_t(g) * d + j] + 6.0 * normal();
    }
    return points;
}

// Overrides nothing, so the timed runs get RowHooks' own behaviour and no bench code runs inside
// them.
class Quiet : public RowHooks
{
};

// The core: processor seconds per pass over `passes` passes at most, the best of seven runs (a run
// is short, and the machine may be shared).
double corePerPass(const std::vector<double> &points, int d, const std::vector<double> &seeds, int k,
                   int passes, int &done)
{
    // The row count comes back from the flat length: 600000 values at d 3 are 200000 points.
    const qint64 n = qint64(points.size()) / d;
    RowKMeansParams params;
    params.k = k;
    params.maxPasses = passes;
    params.keepPassCentres = false;
    Quiet hooks;
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 7; ++round) {
        const double start = threadSeconds();
        // Every round is handed the same seeds, so the rounds repeat the same work and differ only
        // in timing noise, which is why the minimum is a fair summary.
        const RowKMeansResult run = runKMeansRows(RowArray(points.data(), n, d), seeds.data(), params, hooks);
        done = run.passes;
        // Divides by the passes actually run, not by the limit, since a run may stop earlier. The
        // caller gets that count through done.
        best = std::min(best, (threadSeconds() - start) / run.passes);
    }
    return best;
}

// scikit-learn's Lloyd on one thread from the given centres: processor seconds per pass, from fits
// of 1 and of `passes` iterations (the best of three each), so that what a fit does once falls
// out; then the BLAS that threadpoolctl saw, its kernel and its threads.
const char *const kSklearnLloyd = R"py(
import sys, time, warnings
warnings.simplefilter("ignore")
import numpy as np
from sklearn.cluster import KMeans
from threadpoolctl import threadpool_limits, threadpool_info
path, n, d, k, passes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
values = np.fromfile(path, dtype=np.float64)
points, centres = values[:d * n].reshape(n, d), values[d * n:].reshape(k, d)
def fit(iterations):
    best = None
    for _ in range(3):
        km = KMeans(n_clusters=k, init=centres, n_init=1, max_iter=iterations, tol=0, algorithm="lloyd")
        start = time.thread_time()
        km.fit(points)
        spent = time.thread_time() - start
        best = spent if best is None else min(best, spent)
    return best, km.n_iter_
with threadpool_limits(limits=1):
    once, done = fit(1)
    full, fullDone = fit(passes)
    blas = [p for p in threadpool_info() if p.get("user_api") == "blas"]
print((full - once) / (fullDone - done) if fullDone > done else full / fullDone)
print(" ".join("%s %s %s thread(s)" % (p.get("internal_api"), p.get("architecture"), p.get("num_threads"))
               for p in blas) or "no BLAS")
)py";

// Tries each python3 in PATH order and returns the first that can import both modules the script
// needs. An empty result makes sklearnPerPass return -1, and the table then shows dashes.
QString pythonWithSklearn()
{
    const QStringList dirs = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QFileInfo python(QDir(dir), "python3");
        if (!python.isExecutable())
            continue;
        QProcess probe;
        probe.start(python.absoluteFilePath(), {"-c", "import sklearn, threadpoolctl"});
        // False if the process did not start or took over 60 seconds, so the exit status and code
        // are looked at only once it has ended.
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return python.absoluteFilePath();
    }
    return {};
}

// One thread for OpenMP and the BLAS; OpenBLAS picks its own kernel for the processor (no
// OPENBLAS_CORETYPE or OPENBLAS_L2_SIZE passed on).
QProcessEnvironment sklearnEnvironment()
{
    // A copy of this process's environment: the changes below reach the child only.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
        env.insert(name, "1");
    env.remove("OPENBLAS_CORETYPE");
    env.remove("OPENBLAS_L2_SIZE");
    return env;
}

// Passes the data through a temporary file of raw doubles, points first and then seeds, which the
// script splits again at d * n values. Returns seconds per pass, or -1 when there is no usable
// figure; blas is written only after the script has exited normally.
double sklearnPerPass(const QString &python, const std::vector<double> &points, int d,
                      const std::vector<double> &seeds, int k, int passes, QString &blas)
{
    QTemporaryFile data;
    if (python.isEmpty() || !data.open())
        return -1;
    data.write(reinterpret_cast<const char *>(points.data()), qint64(points.size() * sizeof(double)));
    data.write(reinterpret_cast<const char *>(seeds.data()), qint64(seeds.size() * sizeof(double)));
    // The script opens the file by name, so whatever is still in this process's buffer must be
    // written out before it starts.
    data.flush();
    QProcess run;
    run.setProcessEnvironment(sklearnEnvironment());
    // Python's error output goes straight to the terminal, leaving standard output with just the
    // two result lines parsed below.
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(python, {"-c", kSklearnLloyd, data.fileName(), QString::number(points.size() / size_t(d)),
                       QString::number(d), QString::number(k), QString::number(passes)});
    // -1 waits without limit; the default of 30 seconds could cut off the six fits on large
    // inputs.
    if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return -1;
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    bool ok = false;
    // value() gives an empty string for an absent line, so missing output fails the conversion
    // instead of indexing out of range.
    const double s = lines.value(0).trimmed().toDouble(&ok);
    blas = lines.value(1).trimmed();
    // The figure is a difference of two timings, so noise can push it to zero or below; such a
    // result counts as no measurement.
    return ok && s > 0 ? s : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 n = qEnvironmentVariableIsSet("FEKM_BENCH_POINTS")
                         ? qEnvironmentVariableIntValue("FEKM_BENCH_POINTS")
                         : 200000;
    // An upper limit: the passes column shows how many the core needed.
    constexpr int passes = 10;
    const QString python = pythonWithSklearn();
    std::printf(
        "K-means per pass on %lld points of d dimensions (40 Gaussian blobs), from the centres at the\n"
        "seeding positions, at most %d passes: the core (%s path) and scikit-learn's Lloyd on one\n"
        "thread, processor time per pass (the core's best of 7 runs, scikit-learn's of 3 fits), and "
        "scikit-learn's time over the core's.\n",
        static_cast<long long>(n), passes, kernelPathName(kernelPath()));
    if (python.isEmpty())
        std::printf("(scikit-learn: no python3 on the PATH has it; Debian: python3-sklearn)\n");
    std::printf("%4s %4s %7s | %10s %10s | %8s %6s %s\n", "d", "k", "passes", "core", "sklearn", "sk/core",
                "goal", "");
    // Kept across the rows so the BLAS is named once, below the table.
    QString blasSeen;
    for (int d : {3, 8, 32}) {
        const std::vector<double> points = blobs(n, d);
        const double goal = d == 3 ? 4.0 : d == 8 ? 2.0 : 1.0;
        for (int k : {10, 100}) {
            std::vector<double> seeds;
            for (int i = 0; i < k; ++i) {
                // seedPosition gives a row number, so the copy spans d values from at * d: row 5
                // at d 3 is values 15 to 17.
                const qint64 at = seedPosition(n, k, i);
                seeds.insert(seeds.end(), points.begin() + at * d, points.begin() + (at + 1) * d);
            }
            int done = 0;
            const double core = corePerPass(points, d, seeds, k, passes, done);
            QString blas;
            // scikit-learn gets the core's own pass count as its limit. At least 2, because the
            // script subtracts a one-iteration fit: with 10 iterations against 1, the difference
            // is divided by 9.
            const double sklearn = sklearnPerPass(python, points, d, seeds, k, std::max(done, 2), blas);
            if (!blas.isEmpty())
                blasSeen = blas;
            std::printf("%4d %4d %7d | %8.2fms ", d, k, done, core * 1e3);
            if (sklearn > 0) {
                const double ratio = sklearn / core;
                // Higher is better here, so the shortfall is 1 - ratio / goal: 12 ms against 4 ms
                // is 3.0x, which misses a goal of 4 by 25%. The temporary strings behind
                // qPrintable live until the printf call is over.
                std::printf(
                    "%8.2fms | %7.2fx %5.1fx %s\n", sklearn * 1e3, ratio, goal,
                    ratio >= goal
                        ? "met"
                        : qPrintable(QString("missed by %1%").arg(std::round(100.0 * (1.0 - ratio / goal)))));
            } else {
                std::printf("%10s | %8s %5.1fx\n", "-", "-", goal);
            }
            // Shows each row as soon as it is done, even when output is piped, since the next one
            // can take a while.
            std::fflush(stdout);
        }
    }
    if (!blasSeen.isEmpty())
        std::printf("scikit-learn's BLAS (threadpoolctl): %s\n", qPrintable(blasSeen));
    // --kmeans: the table above only.
    if (app.arguments().contains(QStringLiteral("--kmeans")))
        return 0;

    std::printf(
        "\nFEKM (unit-free rules, f %g, no limit on the boundary list, every 10th point sampled) against\n"
        "K-means from the same centres, whole runs on the same points, the compute's wall time\n"
        "(best of 2): K-means' reads over FEKM's (sample included), the longest boundary list\n"
        "as a share of the points, FEKM's time over K-means'. Goal: at most 0.25 x.\n",
        defaultRadiusFactor(FekmRules::UnitFree));
    std::printf("%4s %4s | %6s %9s | %6s %5s %9s %13s | %7s %9s %6s %s\n", "d", "k", "passes", "KM s",
                "cycles", "steps", "FEKM s", "end", "reads", "boundary", "FE/KM", "");
    for (int d : {3, 8, 32}) {
        const std::vector<double> points = blobs(n, d);
        const MemoryPoints source(points.data(), n, d);
        for (int k : {10, 100}) {
            // Filled by position, so the values must stay in the order of RunSettings' fields.
            RunSettings settings{
                k, defaultRadiusFactor(FekmRules::UnitFree), 0, 10, 0.0, false, FekmRules::UnitFree};
            RunResult best;
            for (int repeat = 0; repeat < 2; ++repeat) {
                const RunResult r = compareRun(source, settings);
                if (repeat == 0) {
                    best = r;
                } else {
                    // The two times are minimised separately and may come from different repeats;
                    // passes, cycles, reads and verdict stay those of the first.
                    best.kmeans.seconds = std::min(best.kmeans.seconds, r.kmeans.seconds);
                    best.fekm.seconds = std::min(best.fekm.seconds, r.fekm.seconds);
                }
            }
            const double ratio = best.fekm.seconds / best.kmeans.seconds;
            // Lower is better in this table, so the miss is ratio / 0.25 - 1: a ratio of 0.30
            // misses by 20%. The boundary column is a percentage of n, 3000 of 200000 points being
            // 1.50%. The verdict is added only when it is not Match.
            std::printf(
                "%4d %4d | %6d %9.4f | %6d %5d %9.4f %13s | %6.2fx %8.2f%% %5.2fx %s%s\n", d, k,
                best.kmeans.passes, best.kmeans.seconds, best.fekm.cycles, best.fekm.steps, best.fekm.seconds,
                fekmEndName(best.fekm.end), best.readRatio,
                100.0 * double(best.fekm.boundaryPointsMax) / double(n), ratio,
                ratio <= 0.25
                    ? "met"
                    : qPrintable(QString("missed by %1%").arg(std::round(100.0 * (ratio / 0.25 - 1.0)))),
                best.verdict == Verdict::Match ? ""
                                               : qPrintable(QString(" (%1)").arg(verdictName(best.verdict))));
            std::fflush(stdout);
        }
    }
    return 0;
}
