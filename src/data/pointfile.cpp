// Point files as files: which reader a file goes to, reading it in one go, and the atomic save.

#include "data/pointfile.h"
#include "data/pointfiletext.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtEndian>

#include <charconv>
#include <cmath>

#include <sys/stat.h>

namespace {

constexpr char kNpyMagic[] = "\x93NUMPY";
constexpr qsizetype kNpyMagicBytes = 6;
constexpr qsizetype kWriteBlockBytes = 1 << 20;

bool isNpyName(const QString &name)
{
    return name.endsWith(QLatin1String(".npy"), Qt::CaseInsensitive);
}

void appendCsvLine(QByteArray &block, const Point &p)
{
    char line[2 * 32 + 2];
    char *end = std::to_chars(line, line + 32, p.x).ptr;
    *end++ = ',';
    end = std::to_chars(end, end + 32, p.y).ptr;
    *end++ = '\n';
    block.append(line, end - line);
}

void appendNpyRow(QByteArray &block, const Point &p)
{
    uchar row[2 * sizeof(double)];
    qToLittleEndian(p.x, row);
    qToLittleEndian(p.y, row + sizeof(double));
    block.append(reinterpret_cast<const char *>(row), sizeof row);
}

} // namespace

QString quotedBytes(QByteArrayView bytes)
{
    constexpr qsizetype kShown = 40;
    QString text = QString::fromUtf8(bytes.first(qMin(bytes.size(), kShown)));
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return u'"' + text + (bytes.size() > kShown ? QStringLiteral("…\"") : QStringLiteral("\""));
}

QString countText(qint64 n)
{
    return QLocale().toString(n);
}

QString parsePoints(QByteArrayView bytes, const QString &name, std::vector<Point> &out)
{
    if (bytes.isEmpty())
        return PointFile::tr("%1 is empty").arg(name);
    const QByteArrayView magic(kNpyMagic, kNpyMagicBytes);
    if (bytes.startsWith(magic) || magic.startsWith(bytes))
        return parseNpy(bytes, name, out);
    if (isNpyName(name))
        return PointFile::tr("%1 is not a .npy file: it does not begin with NumPy's magic string").arg(name);
    return parseCsv(bytes, name, out);
}

namespace {

// What identifies a file's contents on disk: a rewrite changes the modification time, a
// replacement the inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity &o) const
    {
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
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

QString readCancelledMessage(const QString &path)
{
    return PointFile::tr("Reading %1 was cancelled").arg(nameOf(path));
}

QString readPointsFile(const QString &path, std::vector<Point> &out, const ReadProgress &progress)
{
    const QFileInfo info(path);
    const QString name = nameOf(path);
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
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return PointFile::tr("%1 cannot be read: %2").arg(name, file.errorString());
    struct stat before;
    if (fstat(file.handle(), &before) != 0 || !S_ISREG(before.st_mode))
        return PointFile::tr("%1 is not a regular file").arg(name);
    const qint64 size = before.st_size;
    if (size == 0)
        return parsePoints({}, name, out);
    const auto changed = [&](const QString &how) {
        return PointFile::tr("%1 changed while it was read (%2); nothing was read from it").arg(name, how);
    };

    // Read, not mapped: a mapped file that another program truncates kills the reader with
    // SIGBUS. Blocks of a few megabytes, so that progress can be shown and the read stopped.
    constexpr qint64 kBlockBytes = 4 << 20;
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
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
    if (file.read(&extra, 1) != 0)
        return changed(PointFile::tr("it grew beyond its %1 bytes").arg(countText(size)));
    struct stat after, atPath;
    if (fstat(file.handle(), &after) != 0 || !(identityOf(after) == identityOf(before)))
        return changed(PointFile::tr("it was rewritten"));
    if (stat(QFile::encodeName(path).constData(), &atPath) != 0 ||
        !(identityOf(atPath) == identityOf(before)))
        return changed(PointFile::tr("another file took its place"));
    if (progress && !progress(size, size))
        return readCancelledMessage(path);
    return parsePoints(bytes, name, out);
}

PointFormat formatForName(const QString &name)
{
    return isNpyName(name) ? PointFormat::Npy : PointFormat::Csv;
}

QString writePoints(QIODevice &device, const std::vector<Point> &points, PointFormat format,
                    const QString &name)
{
    for (size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return PointFile::tr("%1 was not saved: point %2 is not finite")
                .arg(name, QString::number(i + 1));
    }
    QByteArray block = format == PointFormat::Npy ? npyHeader(qint64(points.size())) : QByteArray("x,y\n");
    block.reserve(qMin<qsizetype>(kWriteBlockBytes, qsizetype(points.size()) * 50) + 128);
    const auto flush = [&] {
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

QByteArray pointsBytes(const std::vector<Point> &points, PointFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!writePoints(buffer, points, format, QString()).isEmpty())
        return {};
    return bytes;
}

QString writePointsFile(const QString &path, const std::vector<Point> &points)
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
    if (QString wrong = writePoints(file, points, formatForName(path), name); !wrong.isEmpty())
        return wrong; // the destructor throws the temporary file away
    // Qt's commit() does not see a failure of the last buffered write: flush first.
    if (!file.flush() || !file.commit())
        return PointFile::tr("%1 cannot be saved: %2").arg(name, file.errorString());
    return {};
}
