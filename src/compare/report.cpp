/*
 * Turns finished comparison runs into text: an indented JSON document for programs, or an aligned
 * table for people. Both builders walk the runs in the order given, read the K-means and FEKM
 * outcomes side by side and compute little themselves; the per-pass time comes from one shared
 * helper. The data description decides which optional parts appear, above all the byte counts and
 * wall times of streamed data. The builders change none of their input and keep nothing between
 * calls, so they can be called in either order.
 */
#include "compare/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// k x d centres: an array of d numbers per centre.
QJsonValue centresJson(const std::vector<double> &centres, int d)
{
    QJsonArray array;
    // Six numbers with d = 2 give three arrays of two. The bound drops an incomplete centre at the
    // end instead of reading past the vector. d must be at least 1, because c advances by it.
    for (size_t c = 0; c + size_t(d) <= centres.size(); c += size_t(d)) {
        QJsonArray centre;
        for (int i = 0; i < d; ++i)
            centre.append(centres[c + size_t(i)]);
        array.append(centre);
    }
    return array;
}

// Keeps the key in the JSON object with an explicit null, so a reader can tell "no value" from a
// real 0.
template <typename T>
QJsonValue orNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

double perPass(double seconds, int passes)
{
    // A run without passes reports 0 instead of dividing by zero.
    return passes > 0 ? seconds / passes : 0.0;
}

// Columns of right-aligned cells under a header, separated by two spaces.
class TextTable
{
public:
    // Cells are only stored here, because no row can be padded until the widest cell of its column
    // is known.
    void row(const QStringList &cells) { rows.append(cells); }
    QString text() const
    {
        // The first pass finds the widest cell of each column, the second pads to it. Rows may
        // differ in length: resize adds new columns with width 0 and never shrinks the list.
        std::vector<int> widths;
        for (const QStringList &r : rows) {
            widths.resize(std::max(widths.size(), size_t(r.size())));
            for (int i = 0; i < r.size(); ++i)
                widths[size_t(i)] = std::max(widths[size_t(i)], int(r[i].size()));
        }
        QString out;
        for (const QStringList &r : rows) {
            QStringList padded;
            // Cells are matched to widths by position alone. The bar is a group divider and goes
            // out unpadded.
            for (int i = 0; i < r.size(); ++i)
                padded.append(r[i] == QLatin1String("|") ? r[i] : r[i].rightJustified(widths[size_t(i)]));
            out += padded.join(QLatin1String("  ")) + QLatin1Char('\n');
        }
        return out;
    }

private:
    QList<QStringList> rows;
};

// Significant digits, not decimals: with the default 4, 0.2 stays "0.2" and 1234567 becomes
// "1.235e+06".
QString number(double value, int significant = 4)
{
    return QString::number(value, 'g', significant);
}

QString seconds(double value)
{
    // Short times keep more decimals: 0.01234 prints as "0.0123", 12.3456 as "12.35".
    return QString::number(value, 'f', value < 10 ? 4 : 2);
}

// Decimal megabytes of 1,000,000 bytes, not 1,048,576: 1,500,000 prints as "1.5", and a small
// count such as 40,000 as "0.0".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

} // namespace

const char *verdictName(Verdict verdict)
{
    // With no default label, a compiler can warn when a new enumerator is not handled here. The
    // returned strings are literals, so callers never free them.
    switch (verdict) {
    case Verdict::Match:
        return "match";
    case Verdict::BoundaryListFull:
        return "boundary list full";
    case Verdict::KMeansBudget:
        return "K-means pass budget";
    case Verdict::NoMatch:
        break;
    }
    return "no match";
}

QByteArray resultsJson(const DataDescription &data, const std::vector<RunResult> &runs)
{
    // Sizes of 1000 and 50000 give 50000 points; the empty check keeps max_element's end iterator
    // from being dereferenced.
    QJsonObject dataJson{
        {"source", data.source},
        {"points", data.sizes.empty() ? 0 : *std::max_element(data.sizes.begin(), data.sizes.end())},
        {"dims", data.dims},
        {"stream", data.stream}};
    if (!data.columnNames.isEmpty())
        dataJson.insert("columns", QJsonArray::fromStringList(data.columnNames));
    if (data.generated) {
        QJsonArray sizes;
        for (qint64 n : data.sizes)
            sizes.append(n);
        dataJson.insert("sizes", sizes);
        // The cast is needed: a quint32 converts equally well to several QJsonValue constructors,
        // which makes the call ambiguous.
        dataJson.insert("seed", qint64(data.seed));
        dataJson.insert("perClick", data.perClick);
        dataJson.insert("range", data.range);
    }

    QJsonArray runsJson;
    for (const RunResult &r : runs) {
        const KMeansOutcome &km = r.kmeans;
        const FekmOutcome &fe = r.fekm;
        QJsonObject kmeans{{"passes", km.passes},
                           {"reads", km.reads},
                           {"seconds", km.seconds},
                           {"secondsPerPass", perPass(km.seconds, km.passes)},
                           {"ioSeconds", km.ioSeconds},
                           {"sse", km.sse},
                           {"centres", centresJson(km.centres, r.dims)}};
        // Empty FEKM centres become null, whereas empty K-means centres would be an empty array.
        QJsonObject fekm{
            {"cycles", fe.cycles},
            {"steps", fe.steps},
            {"reads", fe.reads},
            {"sampleReads", fe.sampleReads},
            {"boundaryPoints", fe.boundaryPoints},
            {"boundaryPointsMax", fe.boundaryPointsMax},
            {"boundaryBytesMax", fe.boundaryBytesMax},
            {"end", fekmEndName(fe.end)},
            {"seconds", fe.seconds},
            {"ioSeconds", fe.ioSeconds},
            {"sse", orNull(fe.sse)},
            {"centres", fe.centres.empty() ? QJsonValue(QJsonValue::Null) : centresJson(fe.centres, r.dims)}};
        if (data.stream) {
            kmeans.insert("bytesRead", km.bytesRead);
            kmeans.insert("wallSeconds", km.wallSeconds);
            fekm.insert("bytesRead", fe.bytesRead);
            fekm.insert("wallSeconds", fe.wallSeconds);
        }
        runsJson.append(QJsonObject{{"points", r.points},
                                    {"k", r.settings.k},
                                    {"rules", rulesWord(r.settings.rules)},
                                    {"f", r.settings.f},
                                    {"capacity", r.settings.capacity},
                                    {"stride", r.settings.stride},
                                    {"latencyMicros", r.settings.latencyMicros},
                                    {"kmeans", kmeans},
                                    {"fekm", fekm},
                                    {"readRatio", r.readRatio},
                                    {"matchesKmeansPass", orNull(r.matchesKmeansPass)},
                                    {"centreDistance", orNull(r.centreDistance)},
                                    {"verdict", verdictName(r.verdict)}});
    }
    // QJsonObject keeps its keys sorted, so the order of the inserts above does not affect the
    // output.
    return QJsonDocument(QJsonObject{{"data", dataJson}, {"runs", runsJson}}).toJson(QJsonDocument::Indented);
}

QString resultsTable(const DataDescription &data, const std::vector<RunResult> &runs)
{
    // Decided once for the whole table: a single run with latency gives every row the I/O columns,
    // showing that row's own value.
    const bool latency = std::any_of(runs.begin(), runs.end(),
                                     [](const RunResult &r) { return r.settings.latencyMicros > 0.0; });
    TextTable table;
    // The header and the rows below must add the same cells under the same conditions, or values
    // land under the wrong title. There are 23 cells with the three bars; latency adds two and
    // streaming four.
    QStringList header{"N", "k", "rules", "f", "capacity", "|", "KM passes", "reads", "s/pass", "s"};
    if (latency)
        header << "io s";
    if (data.stream)
        header << "MB read"
               << "wall s";
    header << "|"
           << "FEKM cycles"
           << "steps"
           << "reads"
           << "sample"
           << "boundary"
           << "list MB"
           << "end"
           << "s";
    if (latency)
        header << "io s";
    if (data.stream)
        header << "MB read"
               << "wall s";
    header << "|"
           << "ratio"
           << "pass"
           << "distance";
    table.row(header);

    for (const RunResult &r : runs) {
        const KMeansOutcome &km = r.kmeans;
        const FekmOutcome &fe = r.fekm;
        // A capacity of 0 means no limit, so it is shown as "none"; the JSON keeps the 0.
        QStringList row{QString::number(r.points),
                        QString::number(r.settings.k),
                        rulesWord(r.settings.rules),
                        number(r.settings.f),
                        r.settings.capacity == 0 ? QStringLiteral("none")
                                                 : QString::number(r.settings.capacity),
                        "|",
                        QString::number(km.passes),
                        QString::number(km.reads),
                        number(perPass(km.seconds, km.passes), 3),
                        seconds(km.seconds)};
        if (latency)
            row << seconds(km.ioSeconds);
        if (data.stream)
            row << megabytes(km.bytesRead) << seconds(km.wallSeconds);
        // The boundary and list columns show the maxima; the plain boundaryPoints value appears
        // only in the JSON.
        row << "|" << QString::number(fe.cycles) << QString::number(fe.steps) << QString::number(fe.reads)
            << QString::number(fe.sampleReads) << QString::number(fe.boundaryPointsMax)
            << megabytes(fe.boundaryBytesMax) << fekmEndName(fe.end) << seconds(fe.seconds);
        if (latency)
            row << seconds(fe.ioSeconds);
        if (data.stream)
            row << megabytes(fe.bytesRead) << seconds(fe.wallSeconds);
        // The pass cell has three forms: the matching pass number, "FAULT" when there is none and
        // the verdict is NoMatch, and "-" when another verdict explains the gap, such as a full
        // boundary list.
        row << "|" << QString::number(r.readRatio, 'f', 2)
            << (r.matchesKmeansPass
                    ? QString::number(*r.matchesKmeansPass)
                    : (r.verdict == Verdict::NoMatch ? QStringLiteral("FAULT") : QStringLiteral("-")))
            << (r.centreDistance ? number(*r.centreDistance, 3) : QStringLiteral("-"));
        table.row(row);
    }
    return table.text();
}
