// CSV-like text: an optional header line, two numbers a line separated by ',', ';', tabs or
// spaces, blank lines and '#' comments skipped, LF or CRLF, an optional UTF-8 byte-order mark.

#include "data/pointfile.h"
#include "data/pointfiletext.h"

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

// The fields of a trimmed, non-empty line: the first two, and how many there are. Between two
// fields: blanks, at most one ',' or ';', blanks; a ',' or ';' at the end leaves an empty field.
struct Fields {
    std::string_view first, second;
    int count = 0;
};

Fields splitFields(const char *p, const char *end)
{
    Fields fields;
    for (;;) {
        const char *fieldEnd = p;
        while (fieldEnd < end && !isSeparator(*fieldEnd))
            ++fieldEnd;
        const std::string_view field(p, size_t(fieldEnd - p));
        if (fields.count == 0)
            fields.first = field;
        else if (fields.count == 1)
            fields.second = field;
        ++fields.count;
        if (fieldEnd == end)
            return fields;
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

QString parseCsv(QByteArrayView bytes, const QString &name, std::vector<Point> &out)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return PointFile::tr("%1 is UTF-16 text; save it as UTF-8").arg(name);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        p += 3;

    // Room for one point a line, up to the limit, so that the vector never grows by copying; as a
    // point takes at least four bytes ("1 2" and its line end), never more than 4 x the file.
    std::vector<Point> points;
    const qsizetype lines = qsizetype(std::count(p, end, '\n')) + 1;
    points.reserve(size_t(std::min({lines, qsizetype(end - p) / 4 + 1, kMaxFilePoints})));

    bool headerAllowed = true;
    for (qint64 line = 1; p < end; ++line) {
        const qsizetype rest = end - p;
        const char *newline =
            static_cast<const char *>(std::memchr(p, '\n', size_t(std::min(rest, kMaxLineBytes + 2))));
        const char *lineEnd = newline ? newline : end;
        const char *const next = newline ? newline + 1 : end;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        if (lineEnd - p > kMaxLineBytes)
            return lineMessage(name, line,
                               PointFile::tr("the line is longer than %1 bytes").arg(kMaxLineBytes));

        while (p < lineEnd && isBlank(*p))
            ++p;
        while (lineEnd > p && isBlank(lineEnd[-1]))
            --lineEnd;
        if (p == lineEnd || *p == '#') {
            p = next;
            continue;
        }

        const Fields fields = splitFields(p, lineEnd);
        // The first line with content is a header when none of its first two fields is a number.
        if (headerAllowed) {
            headerAllowed = false;
            if (!isNumeric(fields.first) && (fields.count < 2 || !isNumeric(fields.second))) {
                p = next;
                continue;
            }
        }
        if (fields.count != 2) {
            QString what = PointFile::tr("expected two values (x and y), found %1").arg(fields.count);
            const std::string_view text(p, size_t(lineEnd - p));
            if (text.find(';') != text.npos && text.find(',') != text.npos)
                what += PointFile::tr(" (a decimal comma is not read: write 1.5, not 1,5)");
            return lineMessage(name, line, what);
        }
        Point point;
        QString wrong = fieldProblem(fields.first, point.x);
        if (wrong.isEmpty())
            wrong = fieldProblem(fields.second, point.y);
        if (!wrong.isEmpty())
            return lineMessage(name, line, wrong);
        if (qsizetype(points.size()) == kMaxFilePoints)
            return lineMessage(name, line,
                               PointFile::tr("more than %1 points, the most a file may hold")
                                   .arg(countText(kMaxFilePoints)));
        points.push_back(point);
        p = next;
    }
    if (points.empty())
        return PointFile::tr("%1 holds no points").arg(name);
    if (points.capacity() > 2 * points.size())
        points.shrink_to_fit();
    out = std::move(points);
    return {};
}
