// NumPy .npy: a magic string, a version, the header's length, a header dictionary in Python's
// literal syntax, then the raw values. Read: versions 1.0, 2.0 and 3.0 of float64 (n, 2) in C
// order. Written: version 1.0, little-endian.

#include "data/pointfile.h"
#include "data/pointfiletext.h"

#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr char kMagic[] = "\x93NUMPY";
constexpr qsizetype kMagicBytes = 6;
constexpr qsizetype kRowBytes = 2 * sizeof(double);

QString truncatedMessage(const QString &name)
{
    return PointFile::tr("%1 is truncated: it ends inside its .npy header").arg(name);
}

// The bytes before the header dictionary (magic, version, header length) and what they say.
struct Preamble {
    qsizetype bytes = 0;
    qint64 headerBytes = 0;
};

QString readPreamble(QByteArrayView head, const QString &name, Preamble &preamble)
{
    const QByteArrayView magic(kMagic, kMagicBytes);
    if (head.size() < kMagicBytes && magic.startsWith(head))
        return truncatedMessage(name);
    if (!head.startsWith(magic))
        return PointFile::tr("%1 is not a .npy file: it does not begin with NumPy's magic string").arg(name);
    if (head.size() < kMagicBytes + 2)
        return truncatedMessage(name);
    const int major = quint8(head[6]);
    const int minor = quint8(head[7]);
    if (major < 1 || major > 3 || minor != 0)
        return PointFile::tr("%1 is a .npy file of version %2.%3; versions 1.0, 2.0 and 3.0 are read")
            .arg(name, QString::number(major), QString::number(minor));
    const qsizetype lengthBytes = major == 1 ? 2 : 4;
    if (head.size() < kMagicBytes + 2 + lengthBytes)
        return truncatedMessage(name);
    const uchar *length = reinterpret_cast<const uchar *>(head.data()) + kMagicBytes + 2;
    preamble.bytes = kMagicBytes + 2 + lengthBytes;
    preamble.headerBytes =
        major == 1 ? qFromLittleEndian<quint16>(length) : qFromLittleEndian<quint32>(length);
    if (preamble.headerBytes > kMaxNpyHeaderBytes)
        return PointFile::tr("%1: its .npy header claims %2 bytes; at most %3 are read")
            .arg(name, countText(preamble.headerBytes), countText(kMaxNpyHeaderBytes));
    return {};
}

// The header dictionary: {'descr': '<f8', 'fortran_order': False, 'shape': (n, 2), } in any key
// order, with Python's freedom of spaces, quotes and a trailing comma, then spaces and a line end.
struct Header {
    QByteArray descr;
    bool fortranOrder = false;
    QList<qint64> shape;
    QByteArray shapeText;
};

class HeaderReader
{
public:
    explicit HeaderReader(QByteArrayView text)
        : p(text.data())
        , end(text.data() + text.size())
    {}

    // Empty on success, else what is wrong, in a few words.
    QString read(Header &header)
    {
        bool seenDescr = false, seenOrder = false, seenShape = false;
        skipSpace();
        if (!eat('{'))
            return PointFile::tr("it does not begin with '{'");
        for (;;) {
            skipSpace();
            if (eat('}'))
                break;
            QByteArray key;
            if (!readString(key))
                return PointFile::tr("a key is not a quoted string");
            skipSpace();
            if (!eat(':'))
                return PointFile::tr("no ':' after %1").arg(quotedBytes(key));
            skipSpace();
            bool *seen = key == "descr"           ? &seenDescr
                         : key == "fortran_order" ? &seenOrder
                         : key == "shape"         ? &seenShape
                                                  : nullptr;
            if (!seen)
                return PointFile::tr("unexpected key %1").arg(quotedBytes(key));
            if (*seen)
                return PointFile::tr("the key %1 appears twice").arg(quotedBytes(key));
            *seen = true;
            QString wrong;
            if (key == "descr")
                wrong = readDescr(header.descr);
            else if (key == "fortran_order")
                wrong = readBool(header.fortranOrder);
            else
                wrong = readShape(header);
            if (!wrong.isEmpty())
                return wrong;
            skipSpace();
            if (eat(','))
                continue;
            skipSpace();
            if (eat('}'))
                break;
            return PointFile::tr("no ',' or '}' after the value of %1").arg(quotedBytes(key));
        }
        skipSpace();
        if (p != end)
            return PointFile::tr("bytes follow its closing '}'");
        if (!seenDescr || !seenOrder || !seenShape)
            return PointFile::tr("it lacks one of 'descr', 'fortran_order' and 'shape'");
        return {};
    }

private:
    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool eat(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    bool eatWord(QByteArrayView word)
    {
        if (QByteArrayView(p, end - p).startsWith(word)) {
            p += word.size();
            return true;
        }
        return false;
    }

    // A string in single or double quotes, without escapes (no key or type name needs one).
    bool readString(QByteArray &text)
    {
        if (p == end || (*p != '\'' && *p != '"'))
            return false;
        const char quote = *p;
        const char *start = ++p;
        while (p < end && *p != quote && *p != '\\' && *p != '\n')
            ++p;
        if (p == end || *p != quote)
            return false;
        text = QByteArray(start, p - start);
        ++p;
        return true;
    }

    QString readDescr(QByteArray &descr)
    {
        if (p < end && *p == '[')
            return PointFile::tr("it holds records of several fields; a plain float64 (n, 2) array is read");
        if (!readString(descr))
            return PointFile::tr("'descr' is not a quoted string");
        return {};
    }

    QString readBool(bool &value)
    {
        if (eatWord("True"))
            value = true;
        else if (eatWord("False"))
            value = false;
        else
            return PointFile::tr("'fortran_order' is neither True nor False");
        return {};
    }

    // A tuple of non-negative integers, "()" or "(n,)" or "(n, m)", a trailing comma allowed and
    // the 'L' that Python 2 wrote after a long.
    QString readShape(Header &header)
    {
        const char *start = p;
        const QString wrong = PointFile::tr("'shape' is not a tuple of whole numbers");
        if (!eat('('))
            return wrong;
        for (;;) {
            skipSpace();
            if (eat(')'))
                break;
            if (p == end || *p < '0' || *p > '9')
                return wrong;
            qint64 value = 0;
            for (; p < end && *p >= '0' && *p <= '9'; ++p) {
                if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
                    return PointFile::tr("'shape' holds a number too large to be a size");
                value = value * 10 + (*p - '0');
            }
            eat('L');
            if (header.shape.size() == 64)
                return wrong;
            header.shape.append(value);
            skipSpace();
            if (eat(','))
                continue;
            skipSpace();
            if (eat(')'))
                break;
            return wrong;
        }
        header.shapeText = QByteArray(start, p - start);
        return {};
    }

    const char *p;
    const char *const end;
};

bool isLittleEndianFloat64(const QByteArray &descr)
{
    if (descr == "<f8")
        return true;
    // '=' and no prefix mean the machine's own order.
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian && (descr == "=f8" || descr == "f8");
}

// Everything that can be known from the file's first bytes (at least the preamble and the header)
// and its size.
QString readLayout(QByteArrayView head, qint64 fileSize, const QString &name, NpyLayout &layout)
{
    Preamble preamble;
    if (QString wrong = readPreamble(head, name, preamble); !wrong.isEmpty())
        return wrong;
    if (head.size() < preamble.bytes + preamble.headerBytes)
        return truncatedMessage(name);
    Header header;
    if (QString wrong = HeaderReader(head.sliced(preamble.bytes, preamble.headerBytes)).read(header);
        !wrong.isEmpty())
        return PointFile::tr("%1: its .npy header cannot be read: %2").arg(name, wrong);

    if (!isLittleEndianFloat64(header.descr))
        return PointFile::tr("%1 holds values of type %2; only float64 ('<f8') is read")
            .arg(name, quotedBytes(header.descr));
    if (header.fortranOrder)
        return PointFile::tr("%1 is in Fortran order; save a C-order array (numpy.ascontiguousarray)")
            .arg(name);
    if (header.shape.size() != 2 || header.shape[1] != 2)
        return PointFile::tr("%1 has shape %2; the shape (n, 2) is read")
            .arg(name, quotedBytes(header.shapeText));
    const qint64 rows = header.shape[0];
    if (rows == 0)
        return PointFile::tr("%1 holds no points").arg(name);

    const qint64 dataOffset = preamble.bytes + preamble.headerBytes;
    const qint64 dataBytes = fileSize - dataOffset;
    if (rows > dataBytes / kRowBytes)
        return PointFile::tr("%1 is truncated: its header claims %2 rows (%3 bytes) but %4 bytes follow it")
            .arg(name, countText(rows),
                 rows > std::numeric_limits<qint64>::max() / kRowBytes ? PointFile::tr("too many")
                                                                       : countText(rows * kRowBytes),
                 countText(dataBytes));
    if (dataBytes != rows * kRowBytes)
        return PointFile::tr("%1 has %2 bytes after its %3 rows; a .npy file ends with its values")
            .arg(name, countText(dataBytes - rows * kRowBytes), countText(rows));
    layout.dataOffset = dataOffset;
    layout.rows = rows;
    return {};
}

} // namespace

QString readNpyLayout(QIODevice &device, qint64 fileSize, const QString &name, NpyLayout &layout)
{
    // The preamble first, to learn the header's length; the header's bytes only once its length
    // is known to be sane. What the file's size says is there but cannot be read is an error of
    // the device; what is not there, readLayout reports.
    QByteArray head;
    const auto readMore = [&](qint64 count) {
        const qint64 wanted = qMin(count, fileSize - head.size());
        if (wanted <= 0)
            return true;
        const QByteArray got = device.read(wanted);
        head += got;
        return got.size() == wanted;
    };
    bool complete = readMore(kMagicBytes + 2);
    Preamble preamble;
    if (complete && head.startsWith(QByteArrayView(kMagic, kMagicBytes)) && head.size() == kMagicBytes + 2) {
        complete = readMore(quint8(head[6]) == 1 ? 2 : 4);
        if (complete && readPreamble(head, name, preamble).isEmpty())
            complete = readMore(preamble.headerBytes);
    }
    if (!complete)
        return PointFile::tr("%1 cannot be read: %2").arg(name, device.errorString());
    NpyLayout found;
    if (QString wrong = readLayout(head, fileSize, name, found); !wrong.isEmpty())
        return wrong;
    layout = found;
    return {};
}

QString decodeNpyRows(QByteArrayView block, qint64 firstRow, const QString &name, Point *out)
{
    const qsizetype rows = block.size() / kRowBytes;
    const uchar *data = reinterpret_cast<const uchar *>(block.data());
    for (qsizetype i = 0; i < rows; ++i, data += kRowBytes) {
        const double x = qFromLittleEndian<double>(data);
        const double y = qFromLittleEndian<double>(data + sizeof(double));
        if (!std::isfinite(x) || !std::isfinite(y))
            return PointFile::tr("%1: row %2 (counting from 0) holds %3, which is not a finite number")
                .arg(name, QString::number(firstRow + i), QString::number(std::isfinite(x) ? y : x));
        out[i] = {x, y};
    }
    return {};
}

QString parseNpy(QByteArrayView bytes, const QString &name, std::vector<Point> &out)
{
    NpyLayout layout;
    if (QString wrong = readLayout(bytes, bytes.size(), name, layout); !wrong.isEmpty())
        return wrong;
    if (layout.rows > kMaxFilePoints)
        return PointFile::tr("%1 holds %2 points; the limit is %3")
            .arg(name, countText(layout.rows), countText(kMaxFilePoints));
    std::vector<Point> points(size_t(layout.rows));
    if (QString wrong = decodeNpyRows(bytes.sliced(layout.dataOffset), 0, name, points.data());
        !wrong.isEmpty())
        return wrong;
    out = std::move(points);
    return {};
}

QByteArray npyHeader(qint64 rows)
{
    QByteArray dictionary =
        "{'descr': '<f8', 'fortran_order': False, 'shape': (" + QByteArray::number(rows) + ", 2), }";
    // NumPy pads with spaces and ends with a line end so that the values start 64-byte aligned.
    const qsizetype preambleBytes = kMagicBytes + 2 + 2;
    const qsizetype total = (preambleBytes + dictionary.size() + 1 + 63) / 64 * 64;
    dictionary += QByteArray(total - preambleBytes - dictionary.size() - 1, ' ') + '\n';
    QByteArray header(kMagic, kMagicBytes);
    header += '\x01';
    header += '\x00';
    header += char(dictionary.size() & 0xff);
    header += char(dictionary.size() >> 8);
    return header + dictionary;
}
