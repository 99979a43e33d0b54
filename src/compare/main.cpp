// fekm-compare: K-means against FEKM on the same points, over a grid of k, f and capacity.
// Results go to standard output; errors, and progress when it is a terminal, to standard error.
#include "clustering/parallel.h"
#include "compare/chart.h"
#include "compare/init.h"
#include "compare/input.h"
#include "data/pointfile.h"
#include "data/pointtable.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kUsageError = 2; // bad arguments or input: nothing ran
constexpr int kFailure = 1;    // something failed while running or writing

// Hands the code back so that a caller can report and return in one statement.
int fail(const QString &message, int code)
{
    std::fprintf(stderr, "fekm-compare: %s\n", qPrintable(messageLine(message)));
    return code;
}

// The progress line: rewritten in place on a terminal, at most ten times a second.
class ProgressLine
{
public:
    explicit ProgressLine(bool shown)
        : shown(shown)
    {
        sinceUpdate.start();
    }
    ~ProgressLine() { clear(); }

    void update(const QString &run, const RunProgress &p)
    {
        // The written test lets the first update through at once, and likewise the first after a
        // clear, without waiting for the tenth of a second.
        if (!shown || (sinceUpdate.elapsed() < 100 && written))
            return;
        sinceUpdate.restart();
        QString what = QString::fromLatin1(p.algorithm);
        // Pass 0 means nothing is finished yet and is left out. The first letter is enough to tell
        // FEKM, which counts cycles, from the other names.
        if (p.pass > 0)
            what += QString::fromLatin1(p.algorithm[0] == 'F' ? " cycle %1" : " pass %1").arg(p.pass);
        if (p.seconds > 0.0 && p.pointsRead > 0)
            what += QStringLiteral(", %1 M points/s").arg(double(p.pointsRead) / p.seconds / 1e6, 0, 'f', 1);
        // The carriage return goes back to the line's start and the escape sequence erases to its
        // end, so a shorter text leaves no remains of a longer one. There is no newline, so
        // clear() has to run before other output.
        std::fprintf(stderr, "\r\033[K%s: %s", qPrintable(run), qPrintable(what));
        std::fflush(stderr);
        written = true;
    }
    void clear()
    {
        if (shown && written)
            std::fputs("\r\033[K", stderr);
        // Makes a second call do nothing, as when the destructor follows an explicit clear.
        written = false;
    }

private:
    bool shown;
    bool written = false;
    QElapsedTimer sinceUpdate;
};

QString describeRun(int index, int count, qint64 points, const RunSettings &settings)
{
    return QStringLiteral("run %1 of %2 (N %3, k %4, %5 rules, f %6, capacity %7)")
        .arg(index)
        .arg(count)
        .arg(points)
        .arg(settings.k)
        .arg(QLatin1String(rulesWord(settings.rules)))
        .arg(settings.f)
        .arg(settings.capacity);
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedBlocks();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CompareOptions options;
    CompareInput input;
    QString error = prepareCompare(arguments, options, input);
    if (!error.isEmpty())
        return fail(error, kUsageError);
    if (options.help) {
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    }
    if (options.threads > 0)
        setThreadCount(options.threads);
    else if (options.stream && threadCount() > 1 && qEnvironmentVariableIsEmpty("OMP_NUM_THREADS"))
        setThreadCount(threadCount() - 1); // the reader that fills the next block needs a core of its own
    // Before anything is timed: the first run, K-means', would otherwise pay for the threads' start
    // (20,000 clicks at k 5: 3 to 62 ms in twelve runs, 0.5 to 0.7 ms in ten of twelve with it).
    startThreads();

    // Qt Charts draws through widgets; without --plot the tool needs no display at all.
    std::unique_ptr<QCoreApplication> app;
    if (!options.plot.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    if (!options.saveGenerated.isEmpty()) {
        error = input.description.dims == 2 ? writePointsFile(options.saveGenerated, input.points)
                                            : writeTableFile(options.saveGenerated, input.table);
        if (!error.isEmpty())
            return fail(error, kFailure);
    }

    const std::vector<RunSettings> grid = runGrid(options, input);
    const int count = int(input.sets.size() * grid.size());

    ProgressLine progress(isatty(STDERR_FILENO));
    std::vector<RunResult> results;
    for (const RunPoints *points : input.sets) {
        for (const RunSettings &settings : grid) {
            const QString run = describeRun(int(results.size()) + 1, count, points->size(), settings);
            RunResult result;
            error = runCompare(
                options, *points, settings, [&](const RunProgress &p) { progress.update(run, p); }, result);
            if (!error.isEmpty()) {
                progress.clear();
                return fail(error, kUsageError);
            }
            results.push_back(std::move(result));
        }
    }
    progress.clear();

    if (options.json)
        std::fputs(resultsJson(input.description, results).constData(), stdout);
    else
        std::fputs(qPrintable(resultsTable(input.description, results)), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(QStringLiteral("writing the results to standard output failed"), kFailure);

    int status = 0;
    if (!options.plot.isEmpty()) {
        error = drawChart(options.plot, results);
        if (!error.isEmpty())
            status = fail(error, kFailure);
    }
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].verdict == Verdict::NoMatch)
            status = fail(describeRun(int(i) + 1, count, results[i].points, results[i].settings) +
                              QStringLiteral(": FEKM finished, yet its centres equal no K-means pass"),
                          kFailure);
    }
    return status;
}
