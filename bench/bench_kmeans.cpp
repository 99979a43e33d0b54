// K-means: the core's time per distance on the portable and the vector paths against the compute
// floors (a bare loop of the same distances, the vector kernel alone) and against scikit-learn's
// Lloyd on one thread, and where the K-Means button's time goes on 100,000 and 1,000,000 points.
#include "benchsupport.h"

#include "canvas/marks.h"
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "clustering/kmeans.h"
#include "clustering/logtext.h"
#include "clustering/nearest.h"
#include "clustering/parallel.h"
#include "clustering/runhooks.h"
#include "shell/comparison.h"
#include "shell/itempoints.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsView>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

namespace {

class Quiet : public RunHooks
{
public:
    void log(const QString &) override {}
    void readPoints(qint64) override {}
    double radiusFactor() override { return 2.0; }
    void colourByNearest(const Point *, int) override {}
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The processor time of the calling thread: what the core's figures and scikit-learn's are measured
// in, so that other work on a shared machine counts less.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// n x k distances, nothing else; the sum keeps the compiler from dropping the work.
double computeFloor(const std::vector<Point> &points, const Point *centres, int k, int passes)
{
    volatile double sink = 0;
    const double start = threadSeconds();
    for (int pass = 0; pass < passes; ++pass) {
        double sum = 0;
        for (const Point &p : points) {
            for (int j = 0; j < k; ++j)
                sum += distance(p.x, p.y, centres[j].x, centres[j].y);
        }
        sink = sink + sum;
    }
    return (threadSeconds() - start) / passes;
}

// The nearest-centre kernel alone over all points: the vectorised n x k distances with nothing
// summed, the floor of a pass on the widest path (the best of the passes).
double kernelFloor(const std::vector<Point> &points, const Point *centres, int k, int passes)
{
    std::vector<int> index(points.size());
    std::vector<double> dist(points.size());
    double best = std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < passes; ++pass) {
        const double start = threadSeconds();
        assignNearest(points.data(), qsizetype(points.size()), centres, k, index.data(), dist.data());
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

// K-means runs on the given path: seconds per pass, the best of a few runs (the machine may be
// busy with other work).
double perPass(const std::vector<Point> &points, int k, KernelPath path, int &passes)
{
    setKernelPath(path);
    auto tables = std::make_unique<ClusterTables>();
    seedMeans(*tables, points, k);
    Quiet hooks;
    std::vector<int> cluster(points.size());
    Point centres[kMaxClusters];
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; ++round) {
        const double start = threadSeconds();
        passes = runKMeans(points.data(), qsizetype(points.size()), k, *tables, hooks, RunClock(),
                           cluster.data(), centres);
        best = std::min(best, (threadSeconds() - start) / passes);
    }
    return best;
}

// scikit-learn's Lloyd on one thread (OpenMP and BLAS) from the given centres: processor seconds
// per pass, from fits of 1 and of `passes` iterations (the best of three each), so that what a fit
// does once (checks, copies, the final labels) falls out. Prints the figure and nothing else.
const char *const kSklearnLloyd = R"py(
import sys, time
import numpy as np
from sklearn.cluster import KMeans
from threadpoolctl import threadpool_limits
path, n, k, passes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
values = np.fromfile(path, dtype=np.float64)
points, centres = values[:2 * n].reshape(n, 2), values[2 * n:].reshape(k, 2)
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
print((full - once) / (fullDone - done) if fullDone > done else full / fullDone)
)py";

QProcessEnvironment oneThread()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
        env.insert(name, "1");
    return env;
}

// The first python3 on the PATH that has scikit-learn, or an empty string.
QString pythonWithSklearn()
{
    const QStringList dirs = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QFileInfo python(QDir(dir), "python3");
        if (!python.isExecutable())
            continue;
        QProcess probe;
        probe.start(python.absoluteFilePath(), {"-c", "import sklearn, threadpoolctl"});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return python.absoluteFilePath();
    }
    return {};
}

// scikit-learn's seconds per pass on the points from the centres, or -1 where it did not run.
double sklearnPerPass(const QString &python, const std::vector<Point> &points, const Point *centres, int k,
                      int passes)
{
    QTemporaryFile data;
    if (python.isEmpty() || !data.open())
        return -1;
    data.write(reinterpret_cast<const char *>(points.data()), qint64(points.size() * sizeof(Point)));
    data.write(reinterpret_cast<const char *>(centres), qint64(k * sizeof(Point)));
    data.flush();
    QProcess run;
    run.setProcessEnvironment(oneThread());
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(python, {"-c", kSklearnLloyd, data.fileName(), QString::number(points.size()),
                       QString::number(k), QString::number(std::min(passes, 20))});
    if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return -1;
    bool ok = false;
    const double s = run.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok && s > 0 ? s : -1;
}

void corePerPass()
{
    const KernelPath widest = kernelPath();
    const char *wide = kernelPathName(widest);
    const QString python = pythonWithSklearn();
    std::printf(
        "K-means core, latency 0, processor time per point-centre distance, best of 3 runs: the\n"
        "portable path, the AVX2 path, the %s path, the scalar bare loop of distances, the %s kernel\n"
        "alone (no sums), and scikit-learn's Lloyd on one thread from the same centres; then the speed-up\n"
        "over the portable path, the pass against the kernel alone, and scikit-learn's time over the %s\n"
        "and the AVX2 paths'. Goals at 10^6 points, k 10: %s at most 0.30 ns and at least 8 x\n"
        "scikit-learn; at least 3 x the portable path; at most 1.3 x the kernel alone.\n",
        wide, wide, wide, wide);
    if (python.isEmpty())
        std::printf(
            "(scikit-learn: no python3 on the PATH has it, column skipped; Debian: python3-sklearn)\n");
    std::printf("%9s %3s %6s | %9s %9s %9s %9s %9s %9s | %8s %8s %8s %8s\n", "points", "k", "passes",
                "portable", "AVX2", "vector", "bare", "kernel", "sklearn", "speed-up", "/kernel", "sk/vec",
                "sk/AVX2");
    double goalVector = 0, goalAvx2 = 0, goalSklearn = -1;
    for (qsizetype n : {qsizetype(100000), qsizetype(1000000)}) {
        const std::vector<Point> points = clickLikeData(n);
        for (int k : {2, 5, 10}) {
            int passes = 0;
            const double portable = perPass(points, k, KernelPath::Portable, passes);
            // On a processor without AVX2 this is the portable path again.
            const double avx2 = perPass(points, k, KernelPath::Avx2, passes);
            const double vector = perPass(points, k, widest, passes);
            Point seeds[kMaxClusters];
            for (int i = 0; i < k; ++i)
                seeds[i] = points[size_t(seedPosition(n, k, i))];
            const int repeat = std::min(passes, 5);
            const double bare = computeFloor(points, seeds, k, repeat);
            const double kernel = kernelFloor(points, seeds, k, repeat);
            const double sklearn = sklearnPerPass(python, points, seeds, k, passes);
            const double perDistance = 1e9 / double(n * k);
            std::printf("%9lld %3d %6d | %7.2fns %7.2fns %7.2fns %7.2fns %7.2fns ", static_cast<long long>(n),
                        k, passes, portable * perDistance, avx2 * perDistance, vector * perDistance,
                        bare * perDistance, kernel * perDistance);
            if (sklearn > 0)
                std::printf("%7.2fns | %7.2fx %7.2fx %7.2fx %7.2fx\n", sklearn * perDistance,
                            portable / vector, vector / kernel, sklearn / vector, sklearn / avx2);
            else
                std::printf("%9s | %7.2fx %7.2fx %8s %8s\n", "-", portable / vector, vector / kernel, "-",
                            "-");
            if (n == 1000000 && k == 10) {
                goalVector = vector * perDistance;
                goalAvx2 = avx2 * perDistance;
                goalSklearn = sklearn > 0 ? sklearn * perDistance : -1;
            }
        }
    }
    std::printf("10^6 points, k 10: %s %.3f ns per distance, goal at most 0.30: %s; AVX2 %.3f ns.\n", wide,
                goalVector, goalVector <= 0.30 ? "met" : "missed", goalAvx2);
    if (goalSklearn > 0)
        std::printf("  scikit-learn %.3f ns: %s %.2f x, goal at least 8: %s; AVX2 %.2f x.\n", goalSklearn,
                    wide, goalSklearn / goalVector, goalSklearn / goalVector >= 8 ? "met" : "missed",
                    goalSklearn / goalAvx2);
    setKernelPath(widest);
}

// The K-Means button on n points: press to return against the compute of its passes, and where
// the rest goes. The first press finds every point black and recolours all of them; the second
// finds the marks already right.
void buttonSplit(int n)
{
    constexpr int k = 5;
    MainWindow w;
    w.resize(1200, 900);
    w.show();
    auto *scene = w.findChild<MyGraphicsScene *>();
    auto *view = w.findChild<QGraphicsView *>("graphicsView");
    // Added as a data set read from a file is: oldest first, in one change.
    const std::vector<Point> data = clickLikeData(n);
    QVector<QPointF> oldestFirst;
    for (auto it = data.rbegin(); it != data.rend(); ++it)
        oldestFirst.append(QPointF(it->x, it->y));
    w.findChild<QSpinBox *>("spinBox")->setValue(k);
    w.addPoints(oldestFirst);
    QCoreApplication::processEvents();
    view->viewport()->repaint();

    // Every round starts from black points, as after the clicks that made them.
    const QList<QGraphicsItem *> &items = scene->pointItems();
    const int rounds = n <= 100000 ? 3 : 1;
    std::vector<double> totals, paintings, agains;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        if (r > 0) {
            for (QGraphicsItem *item : items)
                markItem(static_cast<MyGraphicsItem *>(item), kBlackMark);
            QCoreApplication::processEvents();
        }
        t.start();
        w.findChild<QPushButton *>("pushButton_2")->click();
        totals.push_back(seconds(t));
        t.restart();
        QCoreApplication::processEvents();
        paintings.push_back(seconds(t));
        t.restart();
        w.findChild<QPushButton *>("pushButton_2")->click();
        agains.push_back(seconds(t));
        QCoreApplication::processEvents();
    }
    const double total = median(totals);
    const double painting = median(paintings);
    const double again = median(agains);

    t.restart();
    const std::vector<Point> points = coordinatesOf(items);
    const double coordinates = seconds(t);

    Quiet quiet;
    std::vector<int> cluster(points.size());
    Point centres[kMaxClusters];
    int passes = 0;
    std::vector<double> passTimes;
    for (int r = 0; r < rounds; ++r) {
        t.restart();
        passes = runKMeans(points.data(), n, k, w, quiet, RunClock(), cluster.data(), centres);
        passTimes.push_back(seconds(t));
    }
    const double passTime = median(passTimes);

    class Lines : public Quiet
    {
    public:
        void log(const QString &line) override { lines.append(line); }
        QStringList lines;
    } trace;
    runKMeans(points.data(), n, k, w, trace, RunClock(), cluster.data(), centres);
    t.restart();
    w.logKMeans(trace.lines.join(QString())); // the window appends a run's trace in one piece
    const double logging = seconds(t);

    t.restart();
    w.paintClusters(k, items, centres);
    const double unchanged = seconds(t);
    for (QGraphicsItem *item : items)
        markItem(static_cast<MyGraphicsItem *>(item), kBlackMark);
    QCoreApplication::processEvents();
    t.restart();
    w.paintClusters(k, items, centres);
    const double colouring = seconds(t);
    QCoreApplication::processEvents();

    PointsFingerprint fingerprint;
    double sse = 0;
    std::vector<double> summaries;
    for (int r = 0; r < 5; ++r) {
        t.restart();
        fingerprint = fingerprintOf(points.data(), n);
        sse = sumOfSquaredDistances(points.data(), n, centres, k);
        summaries.push_back(seconds(t));
    }
    const double summary = median(summaries);

    std::printf(
        "\nK-Means button, %d points, k %d, %d passes, latency 0, median of %d; goal: press to return at\n"
        "most 1.5 x the passes at 100,000 points\n",
        n, k, passes, rounds);
    std::printf("  press to return   %8.1f ms = %.2f x the passes (every point recoloured)\n", total * 1e3,
                total / passTime);
    std::printf("  again             %8.1f ms = %.2f x the passes (no mark changes)\n", again * 1e3,
                again / passTime);
    std::printf(
        "  then events       %8.1f ms (re-indexing the recoloured points, repainting at zoom 100 %%)\n",
        painting * 1e3);
    std::printf("  coordinates       %8.1f ms\n", coordinates * 1e3);
    std::printf("  passes            %8.1f ms\n", passTime * 1e3);
    std::printf("  logging           %8.1f ms (%lld lines in one append)\n", logging * 1e3,
                static_cast<long long>(trace.lines.size()));
    std::printf("  colouring         %8.1f ms (every mark changes), %.1f ms (none does)\n", colouring * 1e3,
                unchanged * 1e3);
    std::printf("  summary           %8.2f ms (fingerprint and SSE for the status line: %.2f %% of the\n"
                "                    press, goal < 5 %%; hash %016llx, SSE %.4g)\n",
                summary * 1e3, 100 * summary / total, static_cast<unsigned long long>(fingerprint.hash), sse);
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedBlocks();
    preferOffscreen();
    QApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(); // core or button
    if (only != "button")
        corePerPass();
    if (only != "core") {
        buttonSplit(100000);
        buttonSplit(1000000);
    }
    return 0;
}
