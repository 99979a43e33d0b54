#include "compare/input.h"

#include "compare/generate.h"
#include "data/pointfile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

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

QString load(const CompareOptions &options, CompareInput &input)
{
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
        if (options.stream)
            error = NpyStream::open(options.file, options.dropCache, loaded.stream);
        else
            error = readPointsFile(options.file, loaded.points);
        if (!error.isEmpty())
            return error;
        d.sizes = {options.stream ? qint64(loaded.stream->size()) : qint64(loaded.points.size())};
    } else {
        d.source = QStringLiteral("generated");
        d.generated = true;
        d.sizes = options.generateSizes;
        d.seed = options.seed;
        d.perClick = options.perClick;
        d.range = options.range;
        loaded.points = generateClickPoints(*std::max_element(d.sizes.begin(), d.sizes.end()), options.seed,
                                            options.perClick, options.range);
    }

    for (qint64 n : d.sizes) {
        if (n / options.stride < 1)
            return QStringLiteral("--stride %1 leaves FEKM no sample: %2 has %3 point%4")
                .arg(QString::number(options.stride),
                     d.generated ? QStringLiteral("the generated set") : d.source, QString::number(n),
                     n == 1 ? "" : "s");
        if (loaded.stream) {
            loaded.sets.push_back(loaded.stream.get());
        } else {
            const Point *last = loaded.points.data() + loaded.points.size();
            loaded.views.push_back(std::make_unique<MemoryPoints>(last - n, n));
            loaded.sets.push_back(loaded.views.back().get());
        }
    }
    input = std::move(loaded);
    return {};
}

} // namespace

QString loadInput(const CompareOptions &options, CompareInput &input)
{
    return messageLine(load(options, input));
}

QString prepareCompare(const QStringList &arguments, CompareOptions &options, CompareInput &input)
{
    const QString error = parseArguments(arguments, options);
    if (!error.isEmpty() || options.help)
        return error;
    return loadInput(options, input);
}

std::vector<RunSettings> runGrid(const CompareOptions &options)
{
    std::vector<RunSettings> grid;
    for (int k : options.ks)
        for (FekmRules rules : options.rules) {
            // Without --f each rule set runs at its own default factor.
            const std::vector<double> fs =
                options.fs.empty() ? std::vector<double>{defaultRadiusFactor(rules)} : options.fs;
            for (double f : fs)
                for (qint64 capacity : options.capacities)
                    grid.push_back(
                        {k, f, capacity, options.stride, options.latencyMicros, options.sleep, rules});
        }
    return grid;
}
