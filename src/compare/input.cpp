/*
 * Turns parsed options into point sets and a list of runs, and carries out a single run. Loading
 * goes from cheap checks on the output paths to the points, then the starting centres, then the
 * checks that need the point counts. Points end up behind one interface, whether streamed or
 * viewed in memory, so the code that runs the grid does not ask where they came from. The sets are
 * plain pointers to objects that the same input structure owns, so it has to outlive the runs.
 */
#include "compare/input.h"

#include "compare/generate.h"
#include "data/pointfile.h"
#include "data/pointtable.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Tests the folder that would hold the output file, since the file itself need not exist yet. An
// empty path means the option was not given and passes.
QString checkFolder(const char *option, const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return QStringLiteral("%1: the folder of \"%2\" does not exist").arg(option, path);
    if (info.isDir())
        return QStringLiteral("%1: \"%2\" is a folder").arg(option, path);
    return {};
}

// Needs a table of two columns: row i is read from values 2i and 2i + 1.
std::vector<Point> pointsOf(const PointTable &table)
{
    std::vector<Point> points(size_t(table.rows));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {table.values[2 * i], table.values[2 * i + 1]};
    return points;
}

QString load(const CompareOptions &options, CompareInput &input)
{
    // These come before the points are read or generated, so a mistyped output path does not cost
    // a long load first.
    for (const auto &[option, path] :
         {std::pair{"--plot", options.plot}, {"--save-generated", options.saveGenerated}}) {
        const QString error = checkFolder(option, path);
        if (!error.isEmpty())
            return error;
    }

    CompareInput loaded;
    DataDescription &d = loaded.description;
    d.stream = options.stream;
    d.dims = 2;
    if (!options.file.isEmpty()) {
        d.source = QFileInfo(options.file).fileName();
        QString error;
        if (options.stream) {
            // Two float64 columns in C order go through the 2-D stream, as they always have.
            std::unique_ptr<NpyRowStream> rows;
            error = NpyRowStream::open(options.file, options.dropCache, rows);
            if (error.isEmpty()) {
                // The layout is known once the general reader has opened the file. If the 2-D
                // stream suits it, the file is opened again by that class and this reader is
                // dropped at the end of the block; otherwise the reader is moved into rowStream.
                // At most one of the two streams is therefore set, which the choices below rely
                // on.
                const NpyTableLayout &layout = rows->fileLayout();
                d.dims = layout.dims;
                if (layout.dims == 2 && layout.valueBytes == 8 && !layout.fortranOrder)
                    error = NpyStream::open(options.file, options.dropCache, loaded.stream);
                else
                    loaded.rowStream = std::make_unique<StreamedRows>(std::move(rows));
            }
        } else {
            error = readTableFile(options.file, loaded.table);
        }
        if (!error.isEmpty())
            return error;
        if (!options.stream) {
            d.dims = loaded.table.dims;
            d.columnNames = loaded.table.columnNames;
            if (d.dims == 2) {
                loaded.points = pointsOf(loaded.table);
                // Assigning a new vector releases the memory, which clear() would not have to do,
                // so the coordinates are not held twice. The table's rows, dims and names stay in
                // use.
                loaded.table.values = std::vector<double>();
            }
        }
        d.sizes = {loaded.stream      ? qint64(loaded.stream->size())
                   : loaded.rowStream ? loaded.rowStream->size()
                                      : loaded.table.rows};
    } else {
        d.source = QStringLiteral("generated");
        d.generated = true;
        d.sizes = options.generateSizes;
        d.seed = options.seed;
        d.perClick = options.perClick;
        d.range = options.range;
        d.dims = options.dims;
        // Needs at least one size, as the iterator is dereferenced unchecked. The sizes may come
        // in any order.
        const qint64 largest = *std::max_element(d.sizes.begin(), d.sizes.end());
        if (options.dims == 2) {
            loaded.points = generateClickPoints(largest, options.seed, options.perClick, options.range);
        } else {
            loaded.table.dims = options.dims;
            loaded.table.rows = largest;
            loaded.table.values =
                generateClickRows(largest, options.dims, options.seed, options.perClick, options.range);
        }
    }

    std::vector<int> &ks = loaded.ks;
    ks = options.ks;
    if (options.init == InitRule::File) {
        // Without -k, the file's rows say k.
        int k = options.ks.front();
        // The range is checked here because this k did not come from the command line. The file is
        // then read again by readInitCentres, whose row count check matters when -k was given.
        if (!options.kGiven) {
            PointTable centres;
            if (QString wrong = readTableFile(options.initFile, centres); !wrong.isEmpty())
                return QStringLiteral("--init: %1").arg(wrong);
            if (centres.rows < kMinK || centres.rows > kMaxK)
                return QStringLiteral("--init: %1 holds %2 centre%3; k is %4 to %5")
                    .arg(QFileInfo(options.initFile).fileName(), QString::number(centres.rows),
                         centres.rows == 1 ? "" : "s", QString::number(kMinK), QString::number(kMaxK));
            k = int(centres.rows);
            ks = {k};
        }
        // The column check compares with d.dims, so the points have to be loaded or generated
        // before this call.
        if (QString wrong = readInitCentres(options.initFile, k, d.dims, loaded.initCentres);
            !wrong.isEmpty())
            return wrong;
    }
    for (qint64 n : d.sizes) {
        // Integer division: with a stride of 10, 9 points give 0 and are refused, while 10 points
        // give 1 and pass.
        if (n / options.stride < 1)
            return QStringLiteral("--stride %1 leaves FEKM no sample: %2 has %3 point%4")
                .arg(QString::number(options.stride),
                     d.generated ? QStringLiteral("the generated set") : d.source, QString::number(n),
                     n == 1 ? "" : "s");
        if (loaded.stream) {
            loaded.sets.push_back(loaded.stream.get());
        } else if (loaded.rowStream) {
            loaded.sets.push_back(loaded.rowStream.get());
        } else if (d.dims == 2) {
            // Smaller sets share the tail of the largest one instead of copying it: with sizes
            // 1000 and 250, the second view starts at point 750. The views point into this vector,
            // so it must not grow or be reassigned once they exist.
            const Point *last = loaded.points.data() + loaded.points.size();
            loaded.views.push_back(std::make_unique<MemoryPoints>(last - n, n));
            loaded.sets.push_back(loaded.views.back().get());
        } else {
            const double *end = loaded.table.values.data() + loaded.table.values.size();
            loaded.views.push_back(std::make_unique<MemoryPoints>(end - n * d.dims, n, d.dims));
            loaded.sets.push_back(loaded.views.back().get());
        }
    }
    // After the stride: a set too small for a sample says so first.
    const qint64 fewest = *std::min_element(d.sizes.begin(), d.sizes.end());
    // The same k values run on each set, so the smallest set decides.
    for (int k : ks) {
        if (k > fewest)
            return QStringLiteral("-k: %1 is above the %2 point%3 of %4")
                .arg(QString::number(k), QString::number(fewest), fewest == 1 ? "" : "s",
                     d.generated ? QStringLiteral("the smallest generated set") : d.source);
    }

    // Moving keeps the pointers in sets and views valid: vectors hand over their buffers, and the
    // streams and views stay at their heap addresses.
    input = std::move(loaded);
    return {};
}

} // namespace

QString loadInput(const CompareOptions &options, CompareInput &input)
{
    CompareInput loaded;
    // Loading into a local object means that a failure part of the way through leaves the caller's
    // input unchanged.
    if (QString wrong = load(options, loaded); !wrong.isEmpty())
        return messageLine(wrong);
    input = std::move(loaded);
    return {};
}

QString prepareCompare(const QStringList &arguments, CompareOptions &options, CompareInput &input)
{
    const QString error = parseArguments(arguments, options);
    // Help returns an empty string too, with input not loaded, so the caller has to look at
    // options.help before using it.
    if (!error.isEmpty() || options.help)
        return error;
    return loadInput(options, input);
}

std::vector<RunSettings> runGrid(const CompareOptions &options, const CompareInput &input)
{
    // The innermost loop varies fastest: 2 values of k, 1 rule set, 2 factors and 3 capacities
    // give 12 runs, and the first three differ only in capacity.
    std::vector<RunSettings> grid;
    for (int k : input.ks)
        for (FekmRules rules : options.rules) {
            // Without --f each rule set runs at its own default factor.
            const std::vector<double> fs =
                options.fs.empty() ? std::vector<double>{defaultRadiusFactor(rules)} : options.fs;
            for (double f : fs)
                for (qint64 capacity : options.capacities) {
                    RunSettings settings{
                        k, f, capacity, options.stride, options.latencyMicros, options.sleep, rules};
                    settings.maxPasses = options.maxPasses;
                    if (options.init == InitRule::File)
                        settings.initial = input.initCentres;
                    grid.push_back(settings);
                }
        }
    return grid;
}

// The settings are taken by value because k-means++ writes its centres into them: the grid's entry
// keeps its own and can serve the next point set. If drawing the centres fails, result is left
// untouched.
QString runCompare(const CompareOptions &options, const RunPoints &points, RunSettings settings,
                   const ProgressFunction &progress, RunResult &result)
{
    // k-means++ draws its centres from each set and k.
    if (options.init == InitRule::KMeansPlusPlus && !kmeansPlusPlusCentres(
                                                        points,
                                                        [&](qint64 index, double *row) {
                                                            // rowAt returns nothing, so the source's error text
                                                            // is what tells whether the row was read.
                                                            points.rowAt(index, row);
                                                            return points.error().isEmpty();
                                                        },
                                                        settings.k, options.seed, settings.initial))
        return points.error();
    result = compareRun(points, settings, progress);
    return result.error;
}
