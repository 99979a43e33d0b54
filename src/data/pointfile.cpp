// Point files as files: which reader a file goes to, reading it in one go, and the atomic save.

#include "data/pointfiletext.h"
#include "data/pointtable.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtEndian>

#include <charconv>
#include <cmath>
#include <functional>

#include <sys/stat.h>

namespace {

// Moves points and tables between disk and memory, passing errors along as message strings in
// which empty means success. On the way in, readWholeFile fetches the bytes and checks that the
// file held still, then chooseReader picks the .npy or the text parser from the content. On the
// way out, saveAtomically opens a temporary file and hands it to a callback that runs writePoints
// or writeTable, and the target is replaced only if that callback reports success. The writers
// work on any QIODevice, so pointsBytes and tableBytes run the same code into memory.
constexpr char kNpyMagic[] = "\x93NUMPY";
constexpr qsizetype kNpyMagicBytes = 6;
// A threshold rather than a cap: a block is written once it has reached 1,048,576 bytes, so it can
// exceed that by part of a row.
constexpr qsizetype kWriteBlockBytes = 1 << 20;

bool isNpyName(const QString &name)
{
    return name.endsWith(QLatin1String(".npy"), Qt::CaseInsensitive);
}

void appendCsvLine(QByteArray &block, const Point &p)
{
    // Room for two numbers of 32 characters, a comma and a line end. The shortest round-trip form
    // of a double needs at most 24 characters, as in -2.2250738585072014e-308, so to_chars cannot
    // run out of space and its error code is not looked at.
    char line[2 * 32 + 2];
    char *end = std::to_chars(line, line + 32, p.x).ptr;
    *end++ = ',';
    end = std::to_chars(end, end + 32, p.y).ptr;
    *end++ = '\n';
    block.append(line, end - line);
}

void appendNpyRow(QByteArray &block, const Point &p)
{
    // The bytes are little-endian on every machine because the header that precedes them declares
    // '<f8'.
    uchar row[2 * sizeof(double)];
    qToLittleEndian(p.x, row);
    qToLittleEndian(p.y, row + sizeof(double));
    block.append(reinterpret_cast<const char *>(row), sizeof row);
}

} // namespace

QString quotedBytes(QByteArrayView bytes)
{
    constexpr qsizetype kShown = 40;
    // The cut is made at 40 bytes, not characters. A UTF-8 sequence split by it decodes to a
    // replacement character.
    QString text = QString::fromUtf8(bytes.first(qMin(bytes.size(), kShown)));
    for (QChar &c : text) {
        // A line end or a tab taken from the file would otherwise break up the message that quotes
        // it.
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return u'"' + text + (bytes.size() > kShown ? QStringLiteral("…\"") : QStringLiteral("\""));
}

QString otherColumnsMessage(const QString &name, qint64 columns, const QString &where)
{
    // Both values go into one arg call, which replaces the markers in a single pass, so a file
    // name that itself contains %2 is left as it is.
    const QString has = columns == 1
                            ? PointFile::tr("%1 has one column (%2)").arg(name, where)
                            : PointFile::tr("%1 has %2 columns (%3)").arg(name, countText(columns), where);
    return PointFile::tr("%1; the window reads points of two columns, x and y. fekm-compare reads any "
                         "number of columns.")
        .arg(has);
}

QString countText(qint64 n)
{
    return QLocale().toString(n);
}

namespace {

// What parsePoints and parseTable have in common: an empty string when the bytes go to a reader,
// with npy set for the .npy reader.
QString chooseReader(QByteArrayView bytes, const QString &name, bool &npy)
{
    // This has to come before the magic test: an empty view is a prefix of the magic string and
    // would be sent to the .npy reader.
    if (bytes.isEmpty())
        return PointFile::tr("%1 is empty").arg(name);
    const QByteArrayView magic(kNpyMagic, kNpyMagicBytes);
    // A file shorter than the magic string that matches it so far also counts as .npy. Three bytes
    // \x93NU thus get the message about a truncated header instead of a complaint about text.
    npy = bytes.startsWith(magic) || magic.startsWith(bytes);
    // The name can only cause a refusal, it never selects the reader: a file called a.csv that
    // starts with the magic string is still read as .npy.
    if (!npy && isNpyName(name))
        return PointFile::tr("%1 is not a .npy file: it does not begin with NumPy's magic string").arg(name);
    return {};
}

} // namespace

QString parsePoints(QByteArrayView bytes, const QString &name, std::vector<Point> &out,
                    QStringList *columnNames)
{
    bool npy = false;
    if (QString wrong = chooseReader(bytes, name, npy); !wrong.isEmpty())
        return wrong;
    if (!npy)
        return parseCsv(bytes, name, out, columnNames);
    if (QString wrong = parseNpy(bytes, name, out); !wrong.isEmpty())
        return wrong;
    // A .npy file carries no column names. The list is cleared only after a successful parse, so a
    // refused file leaves the caller's names alone.
    if (columnNames)
        columnNames->clear();
    return {};
}

QString parseTable(QByteArrayView bytes, const QString &name, PointTable &out)
{
    bool npy = false;
    if (QString wrong = chooseReader(bytes, name, npy); !wrong.isEmpty())
        return wrong;
    return npy ? parseNpyTable(bytes, name, out) : parseCsvTable(bytes, name, out);
}

namespace {

// What identifies a file's contents on disk: a rewrite changes the modification time, a
// replacement the inode.
struct FileIdentity {
    // Inode numbers are unique only within one device, so the two are compared together.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity &o) const
    {
        // The nanoseconds matter: a rewrite of the same length within the same second shows up in
        // nothing else here.
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identityOf(const struct stat &s)
{
    return {s.st_dev, s.st_ino, s.st_size, s.st_mtim};
}

QString nameOf(const QString &path)
{
    // A path that ends in a slash, such as /data/runs/, has an empty file name, and messages then
    // show the whole path.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

QString readCancelledMessage(const QString &path)
{
    return PointFile::tr("Reading %1 was cancelled").arg(nameOf(path));
}

namespace {

// A whole file into bytes, refusing what readPointsFile refuses; name (OUT) is what messages call it.
QString readWholeFile(const QString &path, QByteArray &bytes, QString &name, const ReadProgress &progress)
{
    const QFileInfo info(path);
    // Set before the first check, since the refusals below and the parser that runs afterwards put
    // it in their messages.
    name = nameOf(path);
    if (path.isEmpty())
        return PointFile::tr("No file name was given");
    if (info.isDir())
        return PointFile::tr("%1 is a folder, not a file of points").arg(name);
    if (!info.exists())
        return PointFile::tr("%1 does not exist").arg(name);
    // A pipe or a device could block or never end.
    if (!info.isFile())
        return PointFile::tr("%1 is not a regular file").arg(name);
    QFile file(path);
    // Unbuffered, so that the one-byte read after the loop asks the system about the file as it is
    // then, not a buffer filled earlier.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return PointFile::tr("%1 cannot be read: %2").arg(name, file.errorString());
    struct stat before;
    // The checks above looked at the path, which may have been given to something else before
    // open. This one looks at the file that is actually open, and its identity is what the later
    // checks compare with.
    if (fstat(file.handle(), &before) != 0 || !S_ISREG(before.st_mode))
        return PointFile::tr("%1 is not a regular file").arg(name);
    const qint64 size = before.st_size;
    // Not an error at this point: the empty byte array goes on to chooseReader, which reports the
    // file as empty.
    if (size == 0)
        return {};
    const auto changed = [&](const QString &how) {
        return PointFile::tr("%1 changed while it was read (%2); nothing was read from it").arg(name, how);
    };

    // Read, not mapped: a mapped file that another program truncates kills the reader with
    // SIGBUS. Blocks of a few megabytes, so that progress can be shown and the read stopped.
    constexpr qint64 kBlockBytes = 4 << 20;
    // The size recorded at the start fixes both the buffer and the end of the loop, so a file that
    // keeps growing cannot prolong the read.
    bytes.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        // Asked before each block, so the first call reports 0. With full reads, a file of 10 MiB
        // gives calls at 0, 4 and 8 MiB, and the call after the checks reports all 10.
        if (progress && !progress(done, size))
            return readCancelledMessage(path);
        const qint64 got = file.read(bytes.data() + done, qMin(kBlockBytes, size - done));
        if (got < 0)
            return PointFile::tr("%1 cannot be read: %2").arg(name, file.errorString());
        if (got == 0)
            return changed(PointFile::tr("it became shorter than its %1 bytes").arg(countText(size)));
        done += got;
    }
    char extra;
    // The recorded size has been read in full, so the end of the file is expected here and a
    // further byte means that it grew.
    if (file.read(&extra, 1) != 0)
        return changed(PointFile::tr("it grew beyond its %1 bytes").arg(countText(size)));
    struct stat after, atPath;
    // The open handle follows the file itself, so this finds a rewrite in place, even one that
    // kept the length, by its modification time.
    if (fstat(file.handle(), &after) != 0 || !(identityOf(after) == identityOf(before)))
        return changed(PointFile::tr("it was rewritten"));
    // After a rename over the path, the handle still refers to the old file and the check above
    // passes. Only a fresh look at the path finds the new inode.
    if (stat(QFile::encodeName(path).constData(), &atPath) != 0 ||
        !(identityOf(atPath) == identityOf(before)))
        return changed(PointFile::tr("another file took its place"));
    // Returning false still cancels here, although all the bytes are in memory.
    if (progress && !progress(size, size))
        return readCancelledMessage(path);
    return {};
}

} // namespace

QString readPointsFile(const QString &path, std::vector<Point> &out, const ReadProgress &progress,
                       QStringList *columnNames)
{
    QByteArray bytes;
    QString name;
    if (QString wrong = readWholeFile(path, bytes, name, progress); !wrong.isEmpty())
        return wrong;
    return parsePoints(bytes, name, out, columnNames);
}

QString readTableFile(const QString &path, PointTable &out, const ReadProgress &progress)
{
    QByteArray bytes;
    QString name;
    if (QString wrong = readWholeFile(path, bytes, name, progress); !wrong.isEmpty())
        return wrong;
    return parseTable(bytes, name, out);
}

PointFormat formatForName(const QString &name)
{
    return isNpyName(name) ? PointFormat::Npy : PointFormat::Csv;
}

QString writePoints(QIODevice &device, const std::vector<Point> &points, PointFormat format,
                    const QString &name, const QStringList &columnNames)
{
    // A separate pass over all points before the first write, so a refusal leaves the device
    // untouched. The number in the message counts from 1.
    for (size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return PointFile::tr("%1 was not saved: point %2 is not finite")
                .arg(name, QString::number(i + 1));
    }
    // The header opens the first block, so a list without points still produces a file with its
    // header through the last flush.
    QByteArray block =
        format == PointFormat::Npy ? npyHeader(qint64(points.size())) : csvHeaderLine(columnNames, 2);
    // A CSV line takes at most 24 + 1 + 24 + 1 = 50 bytes, and the extra 128 leave room for a
    // header and for the line that crosses the threshold. For 100 points this reserves 5128 bytes.
    block.reserve(qMin<qsizetype>(kWriteBlockBytes, qsizetype(points.size()) * 50) + 128);
    const auto flush = [&] {
        // A partial write counts as a failure, because the rest of the block is not retried.
        const bool written = device.write(block) == block.size();
        block.truncate(0); // keeps the capacity for the next block
        return written;
    };
    for (const Point &p : points) {
        if (format == PointFormat::Npy)
            appendNpyRow(block, p);
        else
            appendCsvLine(block, p);
        if (block.size() >= kWriteBlockBytes && !flush())
            return PointFile::tr("%1 cannot be written: %2").arg(name, device.errorString());
    }
    if (!flush())
        return PointFile::tr("%1 cannot be written: %2").arg(name, device.errorString());
    return {};
}

QByteArray pointsBytes(const std::vector<Point> &points, PointFormat format, const QStringList &columnNames)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed write, for instance because of a point that is not finite, gives an empty array,
    // whereas an empty list of points gives the header alone.
    if (!writePoints(buffer, points, format, QString(), columnNames).isEmpty())
        return {};
    return bytes;
}

namespace {

// A save through a temporary file in the same folder, renamed over the target by commit.
QString saveAtomically(const QString &path, const std::function<QString(QIODevice &, const QString &)> &write)
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    if (path.isEmpty())
        return PointFile::tr("No file name was given");
    if (QFileInfo(path).isDir())
        return PointFile::tr("%1 is a folder; choose a file name").arg(name);
    // Never written in place: without a temporary file there is no save.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return PointFile::tr("%1 cannot be saved: %2").arg(name, file.errorString());
    // The callback reports its own message, which is returned before commit is reached, so an
    // existing target stays as it was.
    if (QString wrong = write(file, name); !wrong.isEmpty())
        return wrong; // the destructor throws the temporary file away
    // Qt's commit() does not see a failure of the last buffered write: flush first.
    if (!file.flush() || !file.commit())
        return PointFile::tr("%1 cannot be saved: %2").arg(name, file.errorString());
    return {};
}

} // namespace

QString writePointsFile(const QString &path, const std::vector<Point> &points, const QStringList &columnNames)
{
    // The format follows the target's name, not the temporary file's.
    return saveAtomically(path, [&](QIODevice &device, const QString &name) {
        return writePoints(device, points, formatForName(path), name, columnNames);
    });
}

QString writeTable(QIODevice &device, const PointTable &table, PointFormat format, const QString &name)
{
    // Values lie row after row, so the index gives the row: with 3 columns, index 7 is in row 7 /
    // 3 + 1 = 3, counted from 1. This needs rows * dims entries in values.
    for (qint64 i = 0; i < table.rows * table.dims; ++i) {
        if (!std::isfinite(table.values[size_t(i)]))
            return PointFile::tr("%1 was not saved: row %2 is not finite")
                .arg(name, QString::number(i / table.dims + 1));
    }
    const bool npy = format == PointFormat::Npy;
    QByteArray block =
        npy ? npyTableHeader(table.rows, table.dims) : csvHeaderLine(table.columnNames, table.dims);
    const auto flush = [&] {
        const bool written = device.write(block) == block.size();
        block.truncate(0);
        return written;
    };
    for (qint64 r = 0; r < table.rows; ++r) {
        const double *row = table.row(r);
        for (int c = 0; c < table.dims; ++c) {
            if (npy) {
                uchar value[sizeof(double)];
                qToLittleEndian(row[c], value);
                block.append(reinterpret_cast<const char *>(value), sizeof value);
            } else {
                // At most 24 characters of number plus one separator, so 32 are enough.
                char text[32];
                char *end = std::to_chars(text, text + sizeof text, row[c]).ptr;
                *end++ = c + 1 == table.dims ? '\n' : ',';
                block.append(text, end - text);
            }
        }
        // Checked once per row, so a block may pass the threshold by nearly a whole row.
        if (block.size() >= kWriteBlockBytes && !flush())
            return PointFile::tr("%1 cannot be written: %2").arg(name, device.errorString());
    }
    if (!flush())
        return PointFile::tr("%1 cannot be written: %2").arg(name, device.errorString());
    return {};
}

QByteArray tableBytes(const PointTable &table, PointFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // As in pointsBytes, an empty array means that the table could not be written.
    if (!writeTable(buffer, table, format, QString()).isEmpty())
        return {};
    return bytes;
}

QString writeTableFile(const QString &path, const PointTable &table)
{
    return saveAtomically(path, [&](QIODevice &device, const QString &name) {
        return writeTable(device, table, formatForName(path), name);
    });
}
