// NumPy .npy: a magic string, a version, the header's length, a header dictionary in Python's
// literal syntax, then the raw values. Read: versions 1.0, 2.0 and 3.0 of float64 or float32,
// shape (n, d) or (n,), C or Fortran order. Written: version 1.0, float64, little-endian, C order.

#include "data/pointfiletext.h"
#include "data/pointtable.h"

#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Decodes .npy data into points or tables of doubles and builds the header for writing them. The
// bytes come either whole, to parseNpy and parseNpyTable, or from a device, where readHead fetches
// just the preamble and the dictionary. Both ways lead through readHeader to a layout that is
// checked against the file size, and the decoders rely on that layout for offsets, value size and
// order. The parsers and layout functions fill a local result and hand it over only on success,
// while the row and column decoders write straight into the caller's buffer and may leave it
// partly filled when they fail.
constexpr char kMagic[] = "\x93NUMPY";
constexpr qsizetype kMagicBytes = 6;
// One point on disk: two float64 values, 16 bytes.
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
    // Too few bytes to decide, but they agree with the magic string so far: \x93NU is reported as
    // truncated, while x,y falls through to the message that this is no .npy file.
    if (head.size() < kMagicBytes && magic.startsWith(head))
        return truncatedMessage(name);
    if (!head.startsWith(magic))
        return PointFile::tr("%1 is not a .npy file: it does not begin with NumPy's magic string").arg(name);
    // The two version bytes have to be present before they are indexed below.
    if (head.size() < kMagicBytes + 2)
        return truncatedMessage(name);
    // Through quint8, because char may be signed: a byte 0xff then shows as version 255 and not as
    // -1.
    const int major = quint8(head[6]);
    const int minor = quint8(head[7]);
    if (major < 1 || major > 3 || minor != 0)
        return PointFile::tr("%1 is a .npy file of version %2.%3; versions 1.0, 2.0 and 3.0 are read")
            .arg(name, QString::number(major), QString::number(minor));
    // The length field has two bytes in version 1.0 and four in the later ones, so the dictionary
    // starts at byte 10 or at byte 12.
    const qsizetype lengthBytes = major == 1 ? 2 : 4;
    if (head.size() < kMagicBytes + 2 + lengthBytes)
        return truncatedMessage(name);
    const uchar *length = reinterpret_cast<const uchar *>(head.data()) + kMagicBytes + 2;
    preamble.bytes = kMagicBytes + 2 + lengthBytes;
    preamble.headerBytes =
        major == 1 ? qFromLittleEndian<quint16>(length) : qFromLittleEndian<quint32>(length);
    // Four length bytes can claim almost 4 GiB. Refusing here keeps readHead from fetching that
    // much, since it reads the dictionary only after this function has accepted the preamble.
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

// A parser that moves forward through the text with one cursor. The helpers that test for a
// character or word leave the cursor alone when it is absent, so a caller can try the next
// possibility. The text is not copied and has to outlive the reader.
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
        // The closing brace is accepted at the top of each pass, which is what allows a trailing
        // comma. An empty {} also gets through the loop and is refused below for its missing keys.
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
            // Points to the flag of the key just read, so one test each covers unknown keys (null)
            // and repeated ones. A repeated key must not reach the value readers: a second shape
            // would be appended to the first.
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
            // After a value, a comma starts another pass and a brace ends the dictionary; anything
            // else is refused.
            skipSpace();
            if (eat(','))
                continue;
            skipSpace();
            if (eat('}'))
                break;
            return PointFile::tr("no ',' or '}' after the value of %1").arg(quotedBytes(key));
        }
        skipSpace();
        // Only the padding of spaces and the line end may follow the brace, and those have just
        // been skipped.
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
        // The comparison is limited to the remaining text. It does not look at what follows the
        // word, so Truex is taken as True and then refused by read, which finds neither a comma
        // nor a brace.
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
        // A backslash or a line end stops the scan just as the closing quote does, and the check
        // after the loop then refuses the string, so escapes are rejected and not misread.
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
        // A type with several fields is written as a list, so the bracket is recognised here to
        // give a more useful message than a missing quote would.
        if (p < end && *p == '[')
            return PointFile::tr("it holds records of several fields; a plain array of numbers is read");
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
        // Remembered so that shapeText can quote the tuple as the file spells it, spaces included.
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
                // Tested before multiplying. The bound is 922337203685477579, and ten times that
                // plus 9 still fits in qint64, so the next line cannot overflow whatever the digit
                // is.
                if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
                    return PointFile::tr("'shape' holds a number too large to be a size");
                value = value * 10 + (*p - '0');
            }
            eat('L');
            // Bounds the list: a 65th entry makes the whole shape invalid.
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

    // The next character to read; it only moves forward and does not pass end.
    const char *p;
    const char *const end;
};

// The type of the values: 8 for float64, 4 for float32, 0 for anything else. '=' and no prefix
// mean the machine's own order.
int valueBytesOf(const QByteArray &descr)
{
    // The decoders always read little-endian, so a type in the machine's own order qualifies only
    // where that order is little-endian. Big-endian types such as >f8 give 0 and are refused by
    // the callers.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (descr == "<f8" || (little && (descr == "=f8" || descr == "f8")))
        return 8;
    if (descr == "<f4" || (little && (descr == "=f4" || descr == "f4")))
        return 4;
    return 0;
}

// The header as far as it can be read from the file's first bytes (at least the preamble and the
// header).
QString readHeader(QByteArrayView head, const QString &name, Preamble &preamble, Header &header)
{
    if (QString wrong = readPreamble(head, name, preamble); !wrong.isEmpty())
        return wrong;
    // The head may be the whole file or only its beginning, but it has to reach the end of the
    // dictionary. The sum is small because readPreamble has already limited headerBytes.
    if (head.size() < preamble.bytes + preamble.headerBytes)
        return truncatedMessage(name);
    if (QString wrong = HeaderReader(head.sliced(preamble.bytes, preamble.headerBytes)).read(header);
        !wrong.isEmpty())
        return PointFile::tr("%1: its .npy header cannot be read: %2").arg(name, wrong);
    return {};
}

// The rows' bytes against the file's size: the values must fill it exactly.
QString checkDataBytes(const QString &name, qint64 rows, qint64 rowBytes, qint64 dataBytes)
{
    // Dividing avoids the product, which a false row count could overflow. With 16-byte rows and
    // 40 data bytes, 40 / 16 = 2, so a claim of 3 rows is truncated.
    if (rows > dataBytes / rowBytes)
        return PointFile::tr("%1 is truncated: its header claims %2 rows (%3 bytes) but %4 bytes follow it")
            .arg(name, countText(rows),
                 rows > std::numeric_limits<qint64>::max() / rowBytes ? PointFile::tr("too many")
                                                                      : countText(rows * rowBytes),
                 countText(dataBytes));
    // The product cannot overflow here, being at most dataBytes. With 50 data bytes and 3 rows of
    // 16, the test above passes and this one finds 2 bytes too many.
    if (dataBytes != rows * rowBytes)
        return PointFile::tr("%1 has %2 bytes after its %3 rows; a .npy file ends with its values")
            .arg(name, countText(dataBytes - rows * rowBytes), countText(rows));
    return {};
}

// Everything that can be known of a table from the file's first bytes and its size.
QString readTableLayout(QByteArrayView head, qint64 fileSize, const QString &name, NpyTableLayout &layout,
                        QByteArray *shapeText = nullptr)
{
    Preamble preamble;
    Header header;
    if (QString wrong = readHeader(head, name, preamble, header); !wrong.isEmpty())
        return wrong;
    const int valueBytes = valueBytesOf(header.descr);
    if (valueBytes == 0)
        return PointFile::tr("%1 holds values of type %2; float64 ('<f8') and float32 ('<f4') are read")
            .arg(name, quotedBytes(header.descr));
    if (header.shape.size() != 1 && header.shape.size() != 2)
        return PointFile::tr("%1 has shape %2; a table of shape (n, d), or (n,) for one column, is read")
            .arg(name, quotedBytes(header.shapeText));
    const qint64 rows = header.shape[0];
    // A shape (n,) becomes a table of n rows and one column.
    const qint64 dims = header.shape.size() == 2 ? header.shape[1] : 1;
    // This has to precede checkDataBytes, which divides by the bytes per row and would divide by
    // zero.
    if (dims == 0)
        return PointFile::tr("%1 has shape %2: its rows have no values")
            .arg(name, quotedBytes(header.shapeText));
    // Applied before dims is multiplied by the value size and narrowed to int.
    if (dims > kMaxColumns)
        return PointFile::tr("%1 has %2 columns; a table has at most %3")
            .arg(name, countText(dims), countText(kMaxColumns));
    if (rows == 0)
        return PointFile::tr("%1 holds no points").arg(name);
    const qint64 dataOffset = preamble.bytes + preamble.headerBytes;
    // A shape of (100, 3) in float32 has rows of 12 bytes, so exactly 1200 bytes must follow the
    // header.
    if (QString wrong = checkDataBytes(name, rows, dims * valueBytes, fileSize - dataOffset);
        !wrong.isEmpty())
        return wrong;
    layout.dataOffset = dataOffset;
    layout.rows = rows;
    layout.dims = int(dims);
    layout.valueBytes = valueBytes;
    layout.fortranOrder = header.fortranOrder;
    if (shapeText)
        *shapeText = header.shapeText;
    return {};
}

// The window's points: float64 (n, 2) in C order, with the messages it has always given.
QString readLayout(QByteArrayView head, qint64 fileSize, const QString &name, NpyLayout &layout)
{
    Preamble preamble;
    Header header;
    if (QString wrong = readHeader(head, name, preamble, header); !wrong.isEmpty())
        return wrong;
    // Stricter than readTableLayout, because NpyLayout records only an offset and a row count.
    // Type, order and column count have no field there, so anything but C-order float64 pairs has
    // to be refused here.
    if (valueBytesOf(header.descr) != 8)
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
    if (QString wrong = checkDataBytes(name, rows, kRowBytes, fileSize - dataOffset); !wrong.isEmpty())
        return wrong;
    layout.dataOffset = dataOffset;
    layout.rows = rows;
    return {};
}

// The preamble first, to learn the header's length; the header's bytes only once its length is
// known to be sane. What the file's size says is there but cannot be read is an error of the
// device; what is not there, the layout's reader reports.
QString readHead(QIODevice &device, qint64 fileSize, const QString &name, QByteArray &head)
{
    const auto readMore = [&](qint64 count) {
        // Never asks for more than the file size says is left, and having nothing left counts as
        // success. A file of 5 bytes therefore gives a head of 5 bytes and no device error, and
        // the layout's reader calls it truncated.
        const qint64 wanted = qMin(count, fileSize - head.size());
        if (wanted <= 0)
            return true;
        const QByteArray got = device.read(wanted);
        head += got;
        return got.size() == wanted;
    };
    bool complete = readMore(kMagicBytes + 2);
    Preamble preamble;
    // The version byte may be looked at only when all 8 bytes are there and the magic string
    // matches; otherwise the head goes on as it is and gets its message later.
    if (complete && head.startsWith(QByteArrayView(kMagic, kMagicBytes)) && head.size() == kMagicBytes + 2) {
        complete = readMore(quint8(head[6]) == 1 ? 2 : 4);
        // A message from readPreamble is dropped here because readHeader runs the same check on
        // the same bytes and reports it. When the check passes, the dictionary is read and the
        // device stands at the first value.
        if (complete && readPreamble(head, name, preamble).isEmpty())
            complete = readMore(preamble.headerBytes);
    }
    if (!complete)
        return PointFile::tr("%1 cannot be read: %2").arg(name, device.errorString());
    return {};
}

QString notFiniteMessage(const QString &name, qint64 row, int column, double value)
{
    return PointFile::tr("%1: row %2, column %3 (counting from 0) holds %4, which is not a finite number")
        .arg(name, QString::number(row), QString::number(column), QString::number(value));
}

// count values of type T from raw into out, step doubles apart; the index of the first value that
// is not finite (its double in bad), or -1.
template <typename T>
qint64 decodeValues(const uchar *raw, qint64 count, double *out, qint64 step, double &bad)
{
    // The input advances by the size of T and the output by step, so the same loop fills whole
    // rows (step 1) or one column of a row-major table (step = number of columns). A float widens
    // to double without loss. Values before a bad one have already been stored when the loop
    // returns.
    for (qint64 i = 0; i < count; ++i, raw += sizeof(T)) {
        const double value = qFromLittleEndian<T>(raw);
        if (!std::isfinite(value)) {
            bad = value;
            return i;
        }
        out[i * step] = value;
    }
    return -1;
}

// Where the values already lie in out as this machine's doubles (a little-endian float64 block
// read in place): only the check, a run of values at a time without a branch per value. An
// infinity or a NaN has every exponent bit set, so one more in the exponent carries into the top
// bit, which no finite value's reaches; a run's sums are or-ed together, four values a step on
// the vector unit. A streamed pass checks each block on its reader thread: this way a block of
// 4 MB takes about 0.07 ms there instead of 0.18.
qint64 checkInPlace(const double *values, qint64 count, double &bad)
{
    constexpr quint64 kExponent = quint64(0x7ff) << 52;
    constexpr quint64 kExponentOne = quint64(1) << 52;
    constexpr qint64 kRun = 256;
    for (qint64 at = 0; at < count; at += kRun) {
        const qint64 end = std::min(count, at + kRun);
        qint64 i = at;
        quint64 any = 0;
#if defined(__SSE2__)
        const __m128i exponent = _mm_set1_epi64x(qint64(kExponent));
        const __m128i one = _mm_set1_epi64x(qint64(kExponentOne));
        __m128i first = _mm_setzero_si128(), second = first;
        for (; i + 4 <= end; i += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i + 2));
            first = _mm_or_si128(first, _mm_add_epi64(_mm_and_si128(a, exponent), one));
            second = _mm_or_si128(second, _mm_add_epi64(_mm_and_si128(b, exponent), one));
        }
        first = _mm_or_si128(first, second);
        any =
            quint64(_mm_cvtsi128_si64(first)) | quint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(first, first)));
#endif
        for (; i < end; ++i) {
            quint64 bits;
            std::memcpy(&bits, values + i, sizeof bits);
            any |= (bits & kExponent) + kExponentOne;
        }
        if (!(any >> 63))
            continue;
        for (qint64 j = at; j < end; ++j) {
            if (!std::isfinite(values[j])) {
                bad = values[j];
                return j;
            }
        }
    }
    return -1;
}

qint64 decode(const NpyTableLayout &layout, const char *raw, qint64 count, double *out, qint64 step,
              double &bad)
{
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && layout.valueBytes == 8 && step == 1 &&
        raw == reinterpret_cast<const char *>(out))
        return checkInPlace(out, count, bad);
    const uchar *bytes = reinterpret_cast<const uchar *>(raw);
    return layout.valueBytes == 8 ? decodeValues<double>(bytes, count, out, step, bad)
                                  : decodeValues<float>(bytes, count, out, step, bad);
}

} // namespace

QString readNpyLayout(QIODevice &device, qint64 fileSize, const QString &name, NpyLayout &layout)
{
    QByteArray head;
    if (QString wrong = readHead(device, fileSize, name, head); !wrong.isEmpty())
        return wrong;
    // Filled in place of the caller's layout, which stays unchanged if a check fails.
    NpyLayout found;
    if (QString wrong = readLayout(head, fileSize, name, found); !wrong.isEmpty())
        return wrong;
    layout = found;
    return {};
}

QString readNpyTableLayout(QIODevice &device, qint64 fileSize, const QString &name, NpyTableLayout &layout)
{
    QByteArray head;
    if (QString wrong = readHead(device, fileSize, name, head); !wrong.isEmpty())
        return wrong;
    NpyTableLayout found;
    if (QString wrong = readTableLayout(head, fileSize, name, found); !wrong.isEmpty())
        return wrong;
    layout = found;
    return {};
}

QString decodeNpyRows(QByteArrayView block, qint64 firstRow, const QString &name, Point *out)
{
    const qsizetype rows = block.size() / kRowBytes;
    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && block.data() == reinterpret_cast<const char *>(out)) {
        // Read in place: the points already hold the values.
        double bad = 0.0;
        const qint64 at = checkInPlace(reinterpret_cast<const double *>(out), 2 * qint64(rows), bad);
        if (at < 0)
            return {};
        return PointFile::tr("%1: row %2 (counting from 0) holds %3, which is not a finite number")
            .arg(name, QString::number(firstRow + at / 2), QString::number(bad));
    }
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

QString decodeNpyRows(QByteArrayView block, const NpyTableLayout &layout, qint64 firstRow,
                      const QString &name, double *out)
{
    double bad = 0.0;
    // The values of a C-order block lie in the order of the output, hence step 1. The index of a
    // bad value splits into row and column: with 3 columns and firstRow 100, index 7 is row 102,
    // column 1.
    const qint64 at = decode(layout, block.data(), block.size() / layout.valueBytes, out, 1, bad);
    if (at < 0)
        return {};
    return notFiniteMessage(name, firstRow + at / layout.dims, int(at % layout.dims), bad);
}

QString decodeNpyColumn(QByteArrayView values, const NpyTableLayout &layout, qint64 firstRow, int column,
                        const QString &name, double *out)
{
    double bad = 0.0;
    // out points at the column's cell in the first row, and a step of dims reaches the same column
    // in the next one. As the block holds a single column, the index of a bad value is directly a
    // row offset.
    const qint64 at = decode(layout, values.data(), values.size() / layout.valueBytes, out, layout.dims, bad);
    if (at < 0)
        return {};
    return notFiniteMessage(name, firstRow + at, column, bad);
}

namespace {

// The whole table in memory: C order decoded in one go, Fortran order a column at a time.
QString decodeTable(QByteArrayView bytes, const NpyTableLayout &layout, const QString &name, double *out)
{
    // The layout check has established that the bytes from here to the end are exactly rows * dims
    // values, so the slices below stay inside them.
    const QByteArrayView data = bytes.sliced(layout.dataOffset);
    if (!layout.fortranOrder)
        return decodeNpyRows(data, layout, 0, name, out);
    // Fortran order stores each column in one piece. With 4 rows of float32 a column takes 16
    // bytes, so column 2 starts at byte 32. Its values land at out[2], out[2 + dims] and so on,
    // which turns the table into row-major order.
    const qint64 columnBytes = layout.rows * layout.valueBytes;
    for (int c = 0; c < layout.dims; ++c) {
        if (QString wrong =
                decodeNpyColumn(data.sliced(c * columnBytes, columnBytes), layout, 0, c, name, out + c);
            !wrong.isEmpty())
            return wrong;
    }
    return {};
}

} // namespace

QString parseNpy(QByteArrayView bytes, const QString &name, std::vector<Point> &out)
{
    NpyTableLayout layout;
    QByteArray shapeText;
    // Uses the general table layout and not readLayout, so float32, Fortran order and the exact
    // column count are handled here.
    if (QString wrong = readTableLayout(bytes, bytes.size(), name, layout, &shapeText); !wrong.isEmpty())
        return wrong;
    // Refused before the row limit and the allocation; everything below assumes two values per
    // row.
    if (layout.dims != 2)
        return otherColumnsMessage(name, layout.dims, PointFile::tr("shape %1").arg(quotedBytes(shapeText)));
    if (layout.rows > kMaxFilePoints)
        return PointFile::tr("%1 holds %2 points; the limit is %3")
            .arg(name, countText(layout.rows), countText(kMaxFilePoints));
    // Decoded into a local vector and moved to out at the end, so a bad value in the last row
    // leaves the caller's points intact.
    std::vector<Point> points(size_t(layout.rows));
    // C-order float64 matches the pairs that decodeNpyRows reads, so it goes straight into the
    // points. The other forms pass through a row-major array of doubles, which needs a second
    // buffer of the same number of values.
    if (layout.valueBytes == 8 && !layout.fortranOrder) {
        if (QString wrong = decodeNpyRows(bytes.sliced(layout.dataOffset), 0, name, points.data());
            !wrong.isEmpty())
            return wrong;
    } else {
        std::vector<double> values(size_t(layout.rows) * 2);
        if (QString wrong = decodeTable(bytes, layout, name, values.data()); !wrong.isEmpty())
            return wrong;
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {values[2 * i], values[2 * i + 1]};
    }
    out = std::move(points);
    return {};
}

QString parseNpyTable(QByteArrayView bytes, const QString &name, PointTable &out)
{
    NpyTableLayout layout;
    if (QString wrong = readTableLayout(bytes, bytes.size(), name, layout); !wrong.isEmpty())
        return wrong;
    // Written as a division so that rows * dims cannot overflow; dims is at least 1 after the
    // layout check. Once this passes, the product below is within the limit.
    if (layout.rows > kMaxTableValues / layout.dims)
        return PointFile::tr("%1 holds %2 rows of %3 values; a table holds at most %4 values")
            .arg(name, countText(layout.rows), countText(layout.dims), countText(kMaxTableValues));
    std::vector<double> values(size_t(layout.rows * layout.dims));
    if (QString wrong = decodeTable(bytes, layout, name, values.data()); !wrong.isEmpty())
        return wrong;
    // From here on nothing can fail, so the caller's table changes completely or not at all. The
    // names are cleared because those of a previously read file would otherwise stay with the new
    // values.
    out.rows = layout.rows;
    out.dims = layout.dims;
    out.values = std::move(values);
    out.columnNames.clear();
    return {};
}

QByteArray npyHeader(qint64 rows)
{
    return npyTableHeader(rows, 2);
}

QByteArray npyTableHeader(qint64 rows, int dims)
{
    QByteArray dictionary = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + QByteArray::number(rows) +
                            ", " + QByteArray::number(dims) + "), }";
    // NumPy pads with spaces and ends with a line end so that the values start 64-byte aligned.
    const qsizetype preambleBytes = kMagicBytes + 2 + 2;
    // Rounds up to a multiple of 64, counting one byte for the line end. For 100 rows of 2 the
    // dictionary has 61 characters, so 10 + 61 + 1 = 72 becomes 128.
    const qsizetype total = (preambleBytes + dictionary.size() + 1 + 63) / 64 * 64;
    // In that example 128 - 10 - 61 - 1 = 56 spaces are added, and the dictionary grows to 118
    // bytes.
    dictionary += QByteArray(total - preambleBytes - dictionary.size() - 1, ' ') + '\n';
    QByteArray header(kMagic, kMagicBytes);
    header += '\x01';
    // Appended as a character: as a string literal it would end at once and add nothing, and every
    // later byte would be one place too early.
    header += '\x00';
    // The length goes low byte first and counts the padding and the line end: 118 is written as
    // 0x76, 0x00. Two bytes are enough, since the dictionary varies only by the digits of two
    // integers.
    header += char(dictionary.size() & 0xff);
    header += char(dictionary.size() >> 8);
    return header + dictionary;
}
