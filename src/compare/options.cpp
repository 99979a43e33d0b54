/*
 * Turns the command line of fekm-compare into one checked CompareOptions, or into a one-line
 * message saying what is wrong. parse() works in stages that rely on the earlier ones: syntax,
 * help, repeated options, the point source, the single values, the number of runs, then the
 * combinations. The number and list helpers return an empty string on success and write their out
 * value only then; parse() does the same, so a failed parse leaves the caller's options alone.
 * OptionSet feeds both the parser and usageText(), and messageLine() escapes whatever would break
 * the message's line.
 */
#include "compare/options.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

const QString kFile = QStringLiteral("FILE");

// A value as a message quotes it: in quotes, its first 40 characters.
QString quoted(const QString &text)
{
    constexpr qsizetype kShown = 40;
    if (text.size() <= kShown)
        return QLatin1Char('"') + text + QLatin1Char('"');
    // Cutting between the two halves of a surrogate pair would leave a broken character, so when
    // the 40th unit is a high surrogate only 39 are kept.
    const qsizetype shown = text.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    return QLatin1Char('"') + text.left(shown) + QStringLiteral("…\"");
}

// The comma-separated items of a list value; false when an item is empty.
bool splitList(const QString &value, QStringList &items)
{
    // split keeps empty parts, so "5," and "5,,7" each yield an empty item and are refused. Spaces
    // around an item are allowed: "5, 7" gives 5 and 7.
    items = value.split(QLatin1Char(','));
    for (QString &item : items) {
        item = item.trimmed();
        if (item.isEmpty())
            return false;
    }
    return true;
}

// A whole number in [low, high] for option name; empty string on success.
QString wholeNumber(const QString &name, const QString &text, qint64 low, qint64 high, qint64 &out)
{
    // With base 10, "0x10" is refused and "010" is ten. A number too large for 64 bits also fails
    // the conversion, so it is reported as not a whole number.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return QStringLiteral("%1: %2 is not a whole number").arg(name, quoted(text));
    if (value < low || value > high) {
        // The wording depends on which bound is worth naming: --seed -1 "is negative", --stride 1
        // "is below 2" since its upper limit is merely the largest int, and --per-click 0 "is
        // outside 1 to 1000000".
        if (low == 0 && value < 0)
            return QStringLiteral("%1: %2 is negative").arg(name, quoted(text));
        if (value < low && high >= std::numeric_limits<int>::max())
            return QStringLiteral("%1: %2 is below %3").arg(name, quoted(text)).arg(low);
        return QStringLiteral("%1: %2 is outside %3 to %4").arg(name, quoted(text)).arg(low).arg(high);
    }
    out = value;
    return {};
}

// A finite number; above zero when strictlyPositive, else zero or more.
QString realNumber(const QString &name, const QString &text, bool strictlyPositive, double &out)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return QStringLiteral("%1: %2 is not a finite number").arg(name, quoted(text));
    if (strictlyPositive && !(value > 0.0))
        return QStringLiteral("%1: %2 is not above 0").arg(name, quoted(text));
    if (!strictlyPositive && value < 0.0)
        return QStringLiteral("%1: %2 is negative").arg(name, quoted(text));
    out = value;
    return {};
}

// A list of whole numbers in [low, high], each listed once.
QString wholeList(const QString &name, const QString &value, qint64 low, qint64 high,
                  std::vector<qint64> &out)
{
    QStringList items;
    if (!splitList(value, items))
        return QStringLiteral("%1: %2 is not a comma-separated list (an item is empty)")
            .arg(name, quoted(value));
    std::vector<qint64> numbers;
    std::set<qint64> seen; // a long list costs n log n, not n squared
    for (const QString &item : items) {
        qint64 number = 0;
        const QString error = wholeNumber(name, item, low, high, number);
        if (!error.isEmpty())
            return error;
        // Repeats are found by value, not by spelling, so "5,05" is refused.
        if (!seen.insert(number).second)
            return QStringLiteral("%1: %2 is listed twice").arg(name, quoted(item));
        numbers.push_back(number);
    }
    out = numbers;
    return {};
}

// The counterpart of wholeList for real numbers, each above zero and listed once; "1,1.0" counts
// as a repeat. out is replaced only when the entire list is good.
QString realList(const QString &name, const QString &value, std::vector<double> &out)
{
    QStringList items;
    if (!splitList(value, items))
        return QStringLiteral("%1: %2 is not a comma-separated list (an item is empty)")
            .arg(name, quoted(value));
    std::vector<double> numbers;
    std::set<double> seen;
    for (const QString &item : items) {
        double number = 0.0;
        const QString error = realNumber(name, item, true, number);
        if (!error.isEmpty())
            return error;
        if (!seen.insert(number).second)
            return QStringLiteral("%1: %2 is listed twice").arg(name, quoted(item));
        numbers.push_back(number);
    }
    out = numbers;
    return {};
}

// The rule sets by their words, each listed once.
QString rulesList(const QString &value, std::vector<FekmRules> &out)
{
    QStringList items;
    if (!splitList(value, items))
        return QStringLiteral("--rules: %1 is not a comma-separated list (an item is empty)")
            .arg(quoted(value));
    std::vector<FekmRules> rules;
    for (const QString &item : items) {
        // The words must match exactly, including case. r starts as Original, so the second test
        // only has to turn away other words.
        FekmRules r = FekmRules::Original;
        if (item == QLatin1String(rulesWord(FekmRules::UnitFree)))
            r = FekmRules::UnitFree;
        else if (item != QLatin1String(rulesWord(FekmRules::Original)))
            return QStringLiteral("--rules: %1 is neither specified nor unit-free").arg(quoted(item));
        if (std::find(rules.begin(), rules.end(), r) != rules.end())
            return QStringLiteral("--rules: %1 is listed twice").arg(quoted(item));
        rules.push_back(r);
    }
    out = rules;
    return {};
}

bool endsWith(const QString &path, const char *suffix)
{
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// The options with their help texts, built afresh for each parser. An option with a value name
// takes a value; the others are plain switches. parse() looks each one up through the same members
// that addTo() registers.
struct OptionSet {
    QCommandLineOption generate{"generate", "Click-like points of these sizes instead of a file.",
                                "N[,N...]"};
    QCommandLineOption dims{"dims", "With --generate: the points' dimensions, 1 to 1024 (default 2).", "D"};
    QCommandLineOption seed{"seed", "The generator's seed, and k-means++'s (default 1).", "S"};
    QCommandLineOption perClick{"per-click", "Points per generated click (default 700).", "N"};
    QCommandLineOption range{"range", "The scatter range of a generated click (default 500).", "N"};
    QCommandLineOption saveGenerated{"save-generated", "Write the generated points (CSV, or .npy by name).",
                                     "FILE"};
    QCommandLineOption k{
        "k", "Clusters, 2 to 256 and at most the points (default 5; with --init FILE, its rows).", "LIST"};
    QCommandLineOption init{"init",
                            "The starting centres: first (the window's rule, the default), kmeans++ "
                            "(from --seed), or a CSV or .npy FILE of k rows.",
                            "first|kmeans++|FILE"};
    QCommandLineOption maxPasses{"max-passes",
                                 "The most K-means passes a run makes, 1 to 10000 (default 50).", "N"};
    QCommandLineOption f{"f",
                         QStringLiteral("The confidence radii's factor, above 0 (default: each rule set's own, "
                                        "specified %1, unit-free %2).")
                             .arg(defaultRadiusFactor(FekmRules::Original))
                             .arg(defaultRadiusFactor(FekmRules::UnitFree)),
                         "LIST"};
    QCommandLineOption rules{"rules", "FEKM's rules: specified, unit-free (default specified).", "LIST"};
    QCommandLineOption capacity{"capacity", "FEKM's boundary list capacity; 0: no limit (default 2000).",
                                "LIST"};
    QCommandLineOption stride{"stride", "FEKM's sample is every N-th point, N at least 2 (default 10).", "N"};
    QCommandLineOption latency{"latency", "Microseconds per point read, added up (default 0).", "L"};
    QCommandLineOption sleep{"sleep", "Wait the latency instead of adding it up."};
    QCommandLineOption json{"json", "Print JSON instead of the table."};
    QCommandLineOption plot{"plot", "Draw the reads (or read ratio against N) into a PNG file.", "FILE.png"};
    QCommandLineOption stream{"stream", "Read the .npy file from disk on every pass, in blocks."};
    QCommandLineOption dropCache{"drop-cache", "With --stream: evict the file's pages before each pass."};
    QCommandLineOption threads{"threads",
                               "Threads of the runs, 1 to 4096 (default: all cores, or OMP_NUM_THREADS; "
                               "with --stream one core is left to the reader). Any count gives the same results.",
                               "N"};
    QCommandLineOption help{QStringList{"h", "help"}, "Show this help."};

    void addTo(QCommandLineParser &parser) const
    {
        // An option declared above but left out here would be rejected as unknown on the command
        // line.
        parser.addOptions({generate, dims,      seed, perClick, range,     saveGenerated, k,
                           init,     maxPasses, f,    rules,    capacity,  stride,        latency,
                           sleep,    json,      plot, stream,   dropCache, threads,       help});
        parser.addPositionalArgument(kFile, "Points from a CSV or .npy file, in file order.", "[FILE]");
    }
};

void describe(QCommandLineParser &parser, const OptionSet &options)
{
    parser.setApplicationDescription(
        "K-means against FEKM on the same points from the same starting centres, for every "
        "combination of the lists; one row (or JSON object) per run.");
    options.addTo(parser);
}

} // namespace

QString usageText()
{
    QCommandLineParser parser;
    OptionSet options;
    describe(parser, options);
    // helpText() opens with a usage line of its own. section() from field 1 drops everything up to
    // the first line break, and the two lines written here take its place.
    return QStringLiteral("Usage: fekm-compare [options] FILE\n"
                          "       fekm-compare [options] --generate N[,N...]\n") +
           parser.helpText().section(QLatin1Char('\n'), 1);
}

namespace {

QString parse(const QStringList &arguments, CompareOptions &out)
{
    QCommandLineParser parser;
    // A single dash followed by several letters is one long name, so -seed 3 means --seed 3 and
    // not a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    OptionSet o;
    describe(parser, o);
    // The parser takes the first entry as the program's name, so an empty list is given one.
    // Unlike process(), parse() reports a bad command line by returning false and does not exit.
    if (!parser.parse(arguments.isEmpty() ? QStringList{"fekm-compare"} : arguments))
        return parser.errorText();

    CompareOptions options;
    // Help wins over every check below, so --help works without a point source; only a syntax
    // error or an unknown option comes first.
    if (parser.isSet(o.help)) {
        options.help = true;
        out = options;
        return {};
    }
    // value() returns the last of several values and would drop the others unnoticed. These are
    // the options that take a value; a switch given twice means the same as once.
    for (const QCommandLineOption *option :
         {&o.generate, &o.dims, &o.seed, &o.perClick, &o.range, &o.saveGenerated, &o.k, &o.init, &o.maxPasses,
          &o.f, &o.rules, &o.capacity, &o.stride, &o.latency, &o.plot, &o.threads}) {
        if (parser.values(*option).size() > 1)
            return QStringLiteral("%1 is given more than once")
                .arg(option->names().constLast().size() == 1 ? "-" + option->names().constLast()
                                                             : "--" + option->names().constLast());
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        QStringList shown;
        for (const QString &name : positional.first(qMin<qsizetype>(positional.size(), 3)))
            shown << quoted(name);
        return QStringLiteral("one FILE at most, not %1 (%2%3)")
            .arg(QString::number(positional.size()), shown.join(QStringLiteral(", ")),
                 positional.size() > 3 ? QStringLiteral(", …") : QString());
    }
    // Tested on its own because an empty name would look like no FILE below, and together with
    // --generate it would pass unnoticed.
    if (positional.size() == 1 && positional.first().isEmpty())
        return QStringLiteral("the FILE argument is empty");
    if (positional.size() == 1)
        options.file = positional.first();
    if (options.file.isEmpty() && !parser.isSet(o.generate))
        return QStringLiteral("no points: give a FILE or --generate N (see --help)");
    if (!options.file.isEmpty() && parser.isSet(o.generate))
        return QStringLiteral("give a FILE or --generate, not both");

    QString error;
    // Keeps the first error and returns true only while there has been none at all, so an
    // assignment behind check() happens only if this value and the ones before it are good. The
    // order of the calls below decides which error is shown: with --dims 0 --threads 0 it is the
    // one for --threads.
    const auto check = [&error](const QString &e) {
        if (error.isEmpty())
            error = e;
        return error.isEmpty();
    };
    // Scratch for the whole-number options. It is read only behind a successful check(), since a
    // failed wholeNumber leaves the previous option's value in it.
    qint64 number = 0;
    if (parser.isSet(o.generate))
        check(
            wholeList("--generate", parser.value(o.generate), 1, kMaxGeneratedPoints, options.generateSizes));
    if (parser.isSet(o.threads) && check(wholeNumber("--threads", parser.value(o.threads), 1, kMaxThreads, number)))
        options.threads = int(number);
    if (parser.isSet(o.dims) && check(wholeNumber("--dims", parser.value(o.dims), 1, kMaxDims, number)))
        options.dims = int(number);
    if (parser.isSet(o.seed) &&
        check(wholeNumber("--seed", parser.value(o.seed), 0, std::numeric_limits<quint32>::max(), number)))
        options.seed = quint32(number);
    if (parser.isSet(o.perClick) &&
        check(wholeNumber("--per-click", parser.value(o.perClick), 1, 1'000'000, number)))
        options.perClick = int(number);
    if (parser.isSet(o.range) && check(wholeNumber("--range", parser.value(o.range), 1, 1'000'000, number)))
        options.range = int(number);
    if (parser.isSet(o.k)) {
        std::vector<qint64> ks;
        if (check(wholeList("-k", parser.value(o.k), kMinK, kMaxK, ks)))
            options.ks.assign(ks.begin(), ks.end());
        // Records that -k was typed, which ks cannot show when the value equals the default.
        options.kGiven = true;
    }
    if (parser.isSet(o.init)) {
        const QString value = parser.value(o.init);
        // The two words are compared first and exactly, so a centres file named first has to be
        // given as ./first. Any other text that is not empty is taken as a file name, without
        // looking whether it exists.
        if (value == QLatin1String(initWord(InitRule::First)))
            options.init = InitRule::First;
        else if (value == QLatin1String(initWord(InitRule::KMeansPlusPlus)))
            options.init = InitRule::KMeansPlusPlus;
        else if (value.isEmpty())
            check(QStringLiteral("--init: the value is empty; give first, kmeans++ or a FILE of centres"));
        else {
            options.init = InitRule::File;
            options.initFile = value;
        }
    }
    if (parser.isSet(o.maxPasses) &&
        check(wholeNumber("--max-passes", parser.value(o.maxPasses), 1, kMaxPassBudget, number)))
        options.maxPasses = int(number);
    if (parser.isSet(o.f))
        check(realList("--f", parser.value(o.f), options.fs));
    if (parser.isSet(o.rules))
        check(rulesList(parser.value(o.rules), options.rules));
    if (parser.isSet(o.capacity))
        check(wholeList("--capacity", parser.value(o.capacity), 0, std::numeric_limits<qint64>::max(),
                        options.capacities));
    if (parser.isSet(o.stride) &&
        check(wholeNumber("--stride", parser.value(o.stride), 2, std::numeric_limits<int>::max(), number)))
        options.stride = int(number);
    if (parser.isSet(o.latency))
        if (check(realNumber("--latency", parser.value(o.latency), false, options.latencyMicros)) &&
            options.latencyMicros > kMaxLatencyMicros)
            check(QStringLiteral("--latency: \"%1\" is above %2 microseconds per point")
                      .arg(parser.value(o.latency))
                      .arg(qint64(kMaxLatencyMicros)));
    if (!error.isEmpty())
        return error;
    // An empty size list stands for the one FILE, and an empty f list for each rule set's own
    // default, so both count as one.
    const qint64 sizes = qMax<qint64>(qint64(options.generateSizes.size()), 1);
    const qint64 fs = qMax<qint64>(qint64(options.fs.size()), 1);
    // Multiplied as doubles, so that long lists cannot overflow an integer product. Three sizes, 4
    // k, 2 f, 5 capacities and 2 rule sets make 240 runs.
    if (double(sizes) * double(options.ks.size()) * double(fs) * double(options.capacities.size()) *
            double(options.rules.size()) >
        double(kMaxRuns))
        return QStringLiteral(
                   "the lists ask for more than %1 runs: %2 size%3 x %4 k x %5 f x %6 capacit%7 x %8 "
                   "rule set%9")
            .arg(QString::number(kMaxRuns), QString::number(sizes), sizes == 1 ? "" : "s",
                 QString::number(options.ks.size()), QString::number(fs),
                 QString::number(options.capacities.size()), options.capacities.size() == 1 ? "y" : "ies",
                 QString::number(options.rules.size()), options.rules.size() == 1 ? "" : "s");

    options.sleep = parser.isSet(o.sleep);
    options.json = parser.isSet(o.json);
    options.stream = parser.isSet(o.stream);
    options.dropCache = parser.isSet(o.dropCache);
    // value() is empty for an option that was not given, so the checks below ask isSet: --plot
    // with an empty name is then refused rather than ignored.
    options.plot = parser.value(o.plot);
    options.saveGenerated = parser.value(o.saveGenerated);

    if (parser.isSet(o.plot) && !endsWith(options.plot, ".png"))
        return QStringLiteral("--plot: %1 does not end in .png").arg(quoted(options.plot));
    if (parser.isSet(o.saveGenerated)) {
        if (options.generateSizes.empty())
            return QStringLiteral("--save-generated needs --generate");
        if (options.generateSizes.size() > 1)
            return QStringLiteral("--save-generated writes one set: give --generate a single size");
        if (options.saveGenerated.isEmpty())
            return QStringLiteral("--save-generated: the file name is empty");
    }
    if (!options.generateSizes.empty()) {
        for (const QCommandLineOption *option : {&o.stream, &o.dropCache}) {
            if (parser.isSet(*option))
                return QStringLiteral("--%1 reads a .npy file; it does not go with --generate")
                    .arg(option->names().constLast());
        }
    } else {
        // With a FILE these would have no effect, so they are refused. The seed is the exception
        // under --init kmeans++, which draws its centres from it.
        for (const QCommandLineOption *option : {&o.dims, &o.seed, &o.perClick, &o.range}) {
            if (parser.isSet(*option) && !(option == &o.seed && options.init == InitRule::KMeansPlusPlus))
                return QStringLiteral("--%1 shapes generated points; it needs --generate%2")
                    .arg(option->names().constLast(),
                         option == &o.seed ? QStringLiteral(" or --init kmeans++") : QString());
        }
    }
    // The number of centres in the file fixes k, so a list of several k cannot be met.
    if (options.init == InitRule::File && options.ks.size() > 1)
        return QStringLiteral("--init %1 gives one set of centres: give -k a single value, not %2")
            .arg(quoted(options.initFile), quoted(parser.value(o.k)));
    if (options.dropCache && !options.stream)
        return QStringLiteral("--drop-cache needs --stream");
    // Only the .csv ending is caught here; a file of another name is judged by its first bytes in
    // NpyStream::open or NpyRowStream::open.
    if (options.stream && endsWith(options.file, ".csv"))
        return QStringLiteral("--stream reads .npy files only, and %1 is a CSV file")
            .arg(quoted(options.file));

    out = options;
    return {};
}

} // namespace

// Error texts quote what the user typed and may hold line breaks, so they go through messageLine;
// on success the empty string stays empty.
QString parseArguments(const QStringList &arguments, CompareOptions &options)
{
    return messageLine(parse(arguments, options));
}

QString messageLine(const QString &message)
{
    QString line;
    line.reserve(message.size());
    for (const QChar c : message) {
        const QChar::Category category = c.category();
        // Besides control characters, two separators can break a line: U+2028 and U+2029.
        // Everything else, surrogates included, is copied unchanged.
        if (category != QChar::Other_Control && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph) {
            line += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            line += QLatin1String("\\n");
            break;
        case '\r':
            line += QLatin1String("\\r");
            break;
        case '\t':
            line += QLatin1String("\\t");
            break;
        default:
            // Two hex digits up to U+00FF and four above it: escape, U+001B, becomes \x1b and the
            // line separator U+2028 becomes \x2028.
            line +=
                QStringLiteral("\\x%1").arg(c.unicode(), c.unicode() > 0xff ? 4 : 2, 16, QLatin1Char('0'));
        }
    }
    return line;
}
