// CSV-like text: an optional header line, d numbers a line separated by ',', ';', tabs or
// spaces, blank lines and '#' comments skipped, LF or CRLF, an optional UTF-8 byte-order mark.

#include "data/pointfiletext.h"
#include "data/pointtable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSeparator(char c)
{
    return isBlank(c) || c == ',' || c == ';';
}

enum class Number { Finite, NotFinite, NotANumber };

// An out-of-range decimal overflows when the power of ten of its first non-zero digit is
// positive, and underflows otherwise (from_chars has already checked its syntax).
bool overflows(std::string_view text)
{
    size_t i = text[0] == '-' ? 1 : 0;
    qint64 integerDigits = 0; // from the first non-zero digit on
    qint64 fractionZeros = 0; // after the point, before the first non-zero digit
    bool seenPoint = false;
    bool seenNonZero = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            seenPoint = true;
            continue;
        }
        seenNonZero = seenNonZero || text[i] != '0';
        if (!seenPoint && seenNonZero)
            ++integerDigits;
        else if (seenPoint && !seenNonZero)
            ++fractionZeros;
    }
    qint64 exponent = 0;
    if (i < text.size()) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        for (; i < text.size(); ++i)
            exponent = std::min<qint64>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    const qint64 power = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
    return power + exponent > 0;
}

// A decimal number as std::from_chars reads it, with a leading '+' allowed too. A value too
// small for a double reads as zero of its sign, as strtod gives it; one too large is not finite.
Number readNumber(std::string_view text, double &value)
{
    if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-')
        text.remove_prefix(1);
    if (text.empty())
        return Number::NotANumber;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return Number::NotANumber;
    if (error == std::errc::result_out_of_range) {
        if (overflows(text))
            return Number::NotFinite;
        value = text[0] == '-' ? -0.0 : 0.0;
    }
    return std::isfinite(value) ? Number::Finite : Number::NotFinite;
}

bool isNumeric(std::string_view text)
{
    double ignored;
    return readNumber(text, ignored) != Number::NotANumber;
}

// The fields of a trimmed, non-empty line into fields (cleared first). Between two fields:
// blanks, at most one ',' or ';', blanks; a ',' or ';' at the end leaves an empty field.
void splitFields(const char *p, const char *end, std::vector<std::string_view> &fields)
{
    fields.clear();
    for (;;) {
        const char *fieldEnd = p;
        while (fieldEnd < end && !isSeparator(*fieldEnd))
            ++fieldEnd;
        fields.emplace_back(p, size_t(fieldEnd - p));
        if (fieldEnd == end)
            return;
        p = fieldEnd;
        while (p < end && isBlank(*p))
            ++p;
        if (p < end && (*p == ',' || *p == ';')) {
            ++p;
            while (p < end && isBlank(*p))
                ++p;
        }
    }
}

// A header's names: split at its commas, else its semicolons, else its tabs, else its blanks (so
// that "Longitude (deg), Latitude (deg)" names two columns), each trimmed and without the double
// quotes a spreadsheet puts around it.
QStringList headerNames(std::string_view line)
{
    char separator = ' ';
    for (char c : {',', ';', '\t'}) {
        if (line.find(c) != line.npos) {
            separator = c;
            break;
        }
    }
    QStringList names;
    const QList<QByteArray> parts = QByteArray(line.data(), qsizetype(line.size())).split(separator);
    for (QByteArray part : parts) {
        part = part.trimmed();
        if (separator == ' ' && part.isEmpty())
            continue;
        if (part.size() >= 2 && part.startsWith('"') && part.endsWith('"'))
            part = part.mid(1, part.size() - 2).replace("\"\"", "\"");
        names << QString::fromUtf8(part);
    }
    return names;
}

QString decimalCommaHint(std::string_view text)
{
    if (text.find(';') != text.npos && text.find(',') != text.npos)
        return PointFile::tr(" (a decimal comma is not read: write 1.5, not 1,5)");
    return {};
}

// Why a field is not a coordinate, or an empty string with value set.
QString fieldProblem(std::string_view field, double &value)
{
    switch (readNumber(field, value)) {
    case Number::Finite:
        return {};
    case Number::NotFinite:
        return PointFile::tr("%1 is not a finite number").arg(quotedBytes(field));
    case Number::NotANumber:
        break;
    }
    return field.empty() ? PointFile::tr("a value is empty")
                         : PointFile::tr("%1 is not a number").arg(quotedBytes(field));
}

QString lineMessage(const QString &name, qint64 line, const QString &what)
{
    return PointFile::tr("%1, line %2: %3").arg(name, QString::number(line), what);
}

} // namespace

namespace {

// Where the rows of a text go: the window's points of two columns, or a table of any number.
struct CsvTarget {
    bool points = false; // two columns into std::vector<Point>, with the window's limits and messages
    std::vector<Point> pointRows;
    std::vector<double> values;
    QStringList names;
    int dims = 0;
    qint64 rows = 0;
};

QString parseCsvRows(QByteArrayView bytes, const QString &name, CsvTarget &target)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return PointFile::tr("%1 is UTF-16 text; save it as UTF-8").arg(name);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        p += 3;
    const qsizetype maxLineBytes = target.points ? kMaxLineBytes : kMaxTableLineBytes;

    // Room for one row a line, up to the limit, so that the vector never grows by copying; as a
    // point takes at least four bytes ("1 2" and its line end), never more than 4 x the file, and
    // a value at least two.
    const qsizetype lines = qsizetype(std::count(p, end, '\n')) + 1;
    if (target.points)
        target.pointRows.reserve(size_t(std::min({lines, qsizetype(end - p) / 4 + 1, kMaxFilePoints})));

    std::vector<std::string_view> fields;
    fields.reserve(64);
    bool headerAllowed = true;
    qint64 firstDataLine = 0;
    QStringList header;
    for (qint64 line = 1; p < end; ++line) {
        const qsizetype rest = end - p;
        const char *newline =
            static_cast<const char *>(std::memchr(p, '\n', size_t(std::min(rest, maxLineBytes + 2))));
        const char *lineEnd = newline ? newline : end;
        const char *const next = newline ? newline + 1 : end;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        if (lineEnd - p > maxLineBytes)
            return lineMessage(name, line,
                               PointFile::tr("the line is longer than %1 bytes").arg(maxLineBytes));

        while (p < lineEnd && isBlank(*p))
            ++p;
        while (lineEnd > p && isBlank(lineEnd[-1]))
            --lineEnd;
        if (p == lineEnd || *p == '#') {
            p = next;
            continue;
        }

        const std::string_view text(p, size_t(lineEnd - p));
        splitFields(p, lineEnd, fields);
        const int count = int(fields.size());
        // The first line with content is a header when none of its fields is a number.
        if (headerAllowed) {
            headerAllowed = false;
            if (std::none_of(fields.begin(), fields.end(), isNumeric)) {
                header = headerNames(text);
                p = next;
                continue;
            }
        }
        if (target.dims == 0) {
            // The first row sets the number of columns.
            if (target.points && count != 2) {
                // A line of numbers says how many columns the file has; a line with a field that is
                // not a number says what is wrong with it.
                double value;
                for (const std::string_view field : fields) {
                    if (QString wrong = fieldProblem(field, value); !wrong.isEmpty())
                        return lineMessage(name, line, wrong);
                }
                return otherColumnsMessage(name, count, PointFile::tr("line %1").arg(line)) +
                       decimalCommaHint(text);
            }
            if (count > kMaxColumns)
                return lineMessage(name, line,
                                   PointFile::tr("%1 values; a table has at most %2 columns")
                                       .arg(countText(count), countText(kMaxColumns)));
            target.dims = count;
            firstDataLine = line;
            if (!target.points)
                target.values.reserve(size_t(
                    std::min<qint64>({qint64(lines) * count, qint64(end - p) / 2 + count, kMaxTableValues})));
        } else if (count != target.dims) {
            const QString what = target.points
                                     ? PointFile::tr("expected two values (x and y), found %1").arg(count)
                                     : PointFile::tr("expected %1 values as on line %2, found %3")
                                           .arg(QString::number(target.dims), QString::number(firstDataLine),
                                                QString::number(count));
            return lineMessage(name, line, what + decimalCommaHint(text));
        }

        if (target.points) {
            Point point;
            QString wrong = fieldProblem(fields[0], point.x);
            if (wrong.isEmpty())
                wrong = fieldProblem(fields[1], point.y);
            if (!wrong.isEmpty())
                return lineMessage(name, line, wrong);
            if (qsizetype(target.pointRows.size()) == kMaxFilePoints)
                return lineMessage(name, line,
                                   PointFile::tr("more than %1 points, the most a file may hold")
                                       .arg(countText(kMaxFilePoints)));
            target.pointRows.push_back(point);
        } else {
            if (qint64(target.values.size()) + count > kMaxTableValues)
                return lineMessage(name, line,
                                   PointFile::tr("more than %1 values (rows x columns), the most a "
                                                 "table may hold")
                                       .arg(countText(kMaxTableValues)));
            for (int c = 0; c < count; ++c) {
                double value;
                if (QString wrong = fieldProblem(fields[size_t(c)], value); !wrong.isEmpty())
                    return count == 1 ? lineMessage(name, line, wrong)
                                      : PointFile::tr("%1, line %2, column %3: %4")
                                            .arg(name, QString::number(line), QString::number(c + 1), wrong);
                target.values.push_back(value);
            }
        }
        ++target.rows;
        p = next;
    }
    if (target.rows == 0)
        return PointFile::tr("%1 holds no points").arg(name);
    if (header.size() == target.dims)
        target.names = header;
    return {};
}

} // namespace

QString parseCsv(QByteArrayView bytes, const QString &name, std::vector<Point> &out, QStringList *columnNames)
{
    CsvTarget target;
    target.points = true;
    if (QString wrong = parseCsvRows(bytes, name, target); !wrong.isEmpty())
        return wrong;
    if (target.pointRows.capacity() > 2 * target.pointRows.size())
        target.pointRows.shrink_to_fit();
    out = std::move(target.pointRows);
    if (columnNames)
        *columnNames = target.names;
    return {};
}

QString parseCsvTable(QByteArrayView bytes, const QString &name, PointTable &out)
{
    CsvTarget target;
    if (QString wrong = parseCsvRows(bytes, name, target); !wrong.isEmpty())
        return wrong;
    if (target.values.capacity() > 2 * target.values.size())
        target.values.shrink_to_fit();
    out.rows = target.rows;
    out.dims = target.dims;
    out.values = std::move(target.values);
    out.columnNames = target.names;
    return {};
}

QByteArray csvHeaderLine(const QStringList &names, int columns)
{
    QByteArray line;
    bool kept = names.size() == columns;
    for (const QString &name : names) {
        if (!kept)
            break;
        const QByteArray bytes = name.toUtf8();
        kept = !bytes.isEmpty() && bytes.trimmed() == bytes && !bytes.contains(',') && !bytes.contains('"') &&
               !bytes.contains('\n') && !bytes.contains('\r');
        line += (line.isEmpty() ? "" : ",") + bytes;
    }
    if (kept) {
        std::vector<std::string_view> fields;
        splitFields(line.constData(), line.constData() + line.size(), fields);
        kept = !line.startsWith('#') && std::none_of(fields.begin(), fields.end(), isNumeric) &&
               headerNames(std::string_view(line.constData(), size_t(line.size()))) == names;
    }
    if (!kept) {
        if (columns == 2)
            return "x,y\n";
        line.clear();
        for (int c = 1; c <= columns; ++c)
            line += (c == 1 ? "x" : ",x") + QByteArray::number(c);
    }
    return line + '\n';
}
