/*
 * Reads .npy files from disk again on every pass and hands them to a visitor block by block, as
 * 2-D points or as rows of doubles. open() checks the header and allocates two blocks;
 * forEachBlock() runs readAhead(), whose reader thread fills one block through readRows() while
 * the calling thread visits the other. The first read error stays in failure, and later passes and
 * row reads then refuse to touch the disk. Const methods change the blocks, failure and
 * waitSeconds without a lock of their own, so a stream serves one pass at a time.
 */
#include "compare/npystream.h"

#include "data/pointfile.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// One row is two doubles, 16 bytes. Point must have the same size and order, since little-endian
// machines read rows straight into Point arrays.
constexpr qint64 kRowBytes = 2 * sizeof(double);

} // namespace

NpyStream::NpyStream(const QString &path, bool dropCache)
    : file(path)
    , name(QFileInfo(path).fileName())
    , dropCache(dropCache)
{}

QString NpyStream::open(const QString &path, bool dropCache, std::unique_ptr<NpyStream> &out)
{
    // make_unique cannot reach the private constructor, hence the plain new. The stream stays
    // local until every check has passed, so a failed open leaves out as it was.
    std::unique_ptr<NpyStream> stream(new NpyStream(path, dropCache));
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(path);
    if (!info.isFile())
        return QStringLiteral("%1: not a regular file").arg(path);
    if (!stream->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QStringLiteral("%1: cannot be opened: %2").arg(path, stream->file.errorString());
    const QByteArray magic = stream->file.peek(6);
    if (magic != QByteArrayLiteral("\x93NUMPY"))
        return QStringLiteral("--stream reads .npy files only, and %1 is not one").arg(stream->name);
    NpyLayout layout;
    const QString error = readNpyLayout(stream->file, stream->file.size(), stream->name, layout);
    if (!error.isEmpty())
        return error;
    stream->dataOffset = layout.dataOffset;
    stream->rows = layout.rows;
    posix_fadvise(stream->file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // A file smaller than a block gets blocks of its own size.
    const qint64 blockPoints = std::min(kBlockPoints, layout.rows);
    for (Block &block : stream->blocks) {
        if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) // otherwise read in place
            block.raw.reset(new char[size_t(blockPoints * kRowBytes)]);
        block.points.reset(new Point[size_t(blockPoints)]);
    }
    out = std::move(stream);
    return {};
}

namespace {

// The two-block pipeline of a streamed pass: a reader thread fills block b (read(first, count, b))
// while the caller's visit(b, first, count) works on the other. False when a read failed (its
// message in failure) or visit stopped the pass; waitSeconds adds the time the visits waited.
bool readAhead(qint64 rows, qint64 blockRows, const std::function<QString(qint64, qint64, int)> &read,
               const std::function<bool(int, qint64, qint64)> &visit, double &waitSeconds, QString &failure)
{
    // A block is Free while the reader may fill it, Ready once the visitor may use it, and Failed
    // when its read went wrong. The mutex guards these states and stop; the block contents need no
    // lock, because only the side whose turn it is touches them.
    enum class State { Free, Ready, Failed };
    State state[2] = {State::Free, State::Free};
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    QString readError;

    std::thread reader([&] {
        // Both loops walk the same sequence of first and b, so they agree on the block without
        // passing indices. Ten rows in blocks of 4 give (0, 0), (4, 1), (8, 0), the last with 2
        // rows.
        for (qint64 first = 0, b = 0; first < rows; first += blockRows, b ^= 1) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A visitor that quits may leave the other block Ready for good. Without stop in
                // the condition the reader would wait for it for ever, and join() with it.
                changed.wait(lock, [&] { return stop || state[b] == State::Free; });
                if (stop)
                    return;
            }
            const QString error = read(first, std::min(blockRows, rows - first), int(b));
            {
                const std::lock_guard<std::mutex> lock(mutex);
                state[b] = error.isEmpty() ? State::Ready : State::Failed;
                if (!error.isEmpty())
                    readError = error;
            }
            changed.notify_all();
            if (!error.isEmpty())
                return;
        }
    });

    bool complete = true;
    for (qint64 first = 0, b = 0; first < rows; first += blockRows, b ^= 1) {
        {
            // The clock starts before the lock is taken, so waiting for the mutex counts too.
            // Blocks read before a failed one are still visited, as a failure shows only when its
            // block's turn comes.
            const auto start = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return state[b] != State::Free; });
            waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (state[b] == State::Failed) {
                complete = false;
                break;
            }
        }
        const bool more = visit(int(b), first, std::min(blockRows, rows - first));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            state[b] = State::Free;
            stop = !more;
        }
        changed.notify_all();
        if (!more) {
            complete = false;
            break;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    // After join() the reader's last write is visible, so readError needs no lock. It can be set
    // even when the visitor ended the pass, if the block read ahead failed.
    reader.join();
    if (!readError.isEmpty())
        failure = readError;
    return complete;
}

// Reads count bytes at offset into to, all of them; empty string on success. A message names the
// row being read: firstRow at offset, one more every rowBytes.
QString readFully(int fd, qint64 offset, qint64 count, char *to, std::atomic<qint64> &bytesRead,
                  const QString &name, qint64 firstRow, qint64 rowBytes)
{
    // pread may return fewer bytes than asked, so the loop goes on from where it got to. With
    // 16-byte rows and firstRow 100, a failure after 40 bytes names row 102.
    const qint64 start = offset;
    while (count > 0) {
        const qint64 row = firstRow + (offset - start) / rowBytes;
        const ssize_t got = ::pread(fd, to, size_t(count), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QStringLiteral("%1: reading row %2 failed: %3")
                .arg(name, QString::number(row), QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            return QStringLiteral("%1: the file ended at row %2 while being read (it was changed)")
                .arg(name, QString::number(row));
        bytesRead += got;
        to += got;
        offset += got;
        count -= got;
    }
    return {};
}

} // namespace

QString NpyStream::readRows(qint64 first, qint64 count, char *raw, Point *out) const
{
    // This machine's own doubles are read straight into the points and only checked.
    char *to = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? reinterpret_cast<char *>(out) : raw;
    if (QString wrong = readFully(file.handle(), dataOffset + first * kRowBytes, count * kRowBytes, to,
                                  bytesRead, name, first, kRowBytes);
        !wrong.isEmpty())
        return wrong;
    return decodeNpyRows(QByteArrayView(to, count * kRowBytes), first, name, out);
}

bool NpyStream::forEachBlock(const Visit &visit) const
{
    if (!failure.isEmpty())
        return false;
    // Length 0 means up to the end of the file. This comes before the reader starts, so it cannot
    // drop pages just read ahead.
    if (dropCache)
        posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
    const qint64 blockPoints = std::min(kBlockPoints, rows);
    return readAhead(
        rows, blockPoints,
        [&](qint64 first, qint64 count, int b) {
            return readRows(first, count, blocks[b].raw.get(), blocks[b].points.get());
        },
        [&](int b, qint64 first, qint64 count) {
            // The visitor sees the points as x, y, x, y, so Point must be two doubles with nothing
            // between them. The pointer is good only until the visitor returns, when the reader
            // may refill the block.
            return visit(reinterpret_cast<const double *>(blocks[b].points.get()), first, count);
        },
        waitSeconds, failure);
}

void NpyStream::rowAt(qint64 index, double *out) const
{
    char raw[kRowBytes];
    Point point;
    const QString error = failure.isEmpty() ? readRows(index, 1, raw, &point) : failure;
    if (!error.isEmpty())
        failure = error;
    out[0] = point.x;
    out[1] = point.y;
}

// bytesRead is atomic because the reader thread adds to it. waitSeconds is a plain double changed
// by the thread that runs the pass, so call this from that thread.
DiskCounters NpyStream::disk() const
{
    return {bytesRead.load(), waitSeconds};
}

NpyRowStream::NpyRowStream(const QString &path, bool dropCache)
    : file(path)
    , name(QFileInfo(path).fileName())
    , dropCache(dropCache)
{}

QString NpyRowStream::open(const QString &path, bool dropCache, std::unique_ptr<NpyRowStream> &out)
{
    std::unique_ptr<NpyRowStream> stream(new NpyRowStream(path, dropCache));
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(path);
    if (!info.isFile())
        return QStringLiteral("%1: not a regular file").arg(path);
    if (!stream->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QStringLiteral("%1: cannot be opened: %2").arg(path, stream->file.errorString());
    if (stream->file.peek(6) != QByteArrayLiteral("\x93NUMPY"))
        return QStringLiteral("--stream reads .npy files only, and %1 is not one").arg(stream->name);
    if (QString error = readNpyTableLayout(stream->file, stream->file.size(), stream->name, stream->layout);
        !error.isEmpty())
        return error;
    // Fortran order jumps from column to column within a block, so the sequential hint is given
    // only for C order.
    posix_fadvise(stream->file.handle(), 0, 0,
                  stream->layout.fortranOrder ? POSIX_FADV_NORMAL : POSIX_FADV_SEQUENTIAL);
    // A file smaller than a block gets blocks of its own size.
    stream->blockRows =
        std::min(std::max<qint64>(1, kBlockValues / stream->layout.dims), stream->layout.rows);
    // With 1000 columns a block holds 524288 / 1000 = 524 rows; a row wider than kBlockValues
    // still gets a block of one row.
    const NpyTableLayout &layout = stream->layout;
    // This must agree with the test in readRows: where it holds, raw stays null and the file's
    // bytes go straight into rows.
    const bool inPlace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && !layout.fortranOrder && layout.valueBytes == 8;
    for (Block &block : stream->blocks) {
        if (!inPlace)
            block.raw.reset(new char[size_t(stream->blockRows * layout.rowBytes())]);
        block.rows.reset(new double[size_t(stream->blockRows * stream->layout.dims)]);
    }
    out = std::move(stream);
    return {};
}

// C order takes one read for the whole block. Fortran order takes one per column, and each column
// reuses raw from its start before its values are spread over out.
QString NpyRowStream::readRows(qint64 first, qint64 count, char *raw, double *out) const
{
    if (!layout.fortranOrder) {
        const qint64 bytes = count * layout.rowBytes();
        // This machine's own doubles are read in place and only checked.
        char *to = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && layout.valueBytes == 8 ? reinterpret_cast<char *>(out) : raw;
        if (QString wrong = readFully(file.handle(), layout.offsetOf(first, 0), bytes, to, bytesRead, name,
                                      first, layout.rowBytes());
            !wrong.isEmpty())
            return wrong;
        return decodeNpyRows(QByteArrayView(to, bytes), layout, first, name, out);
    }
    const qint64 bytes = count * layout.valueBytes;
    for (int c = 0; c < layout.dims; ++c) {
        if (QString wrong = readFully(file.handle(), layout.offsetOf(first, c), bytes, raw, bytesRead, name,
                                      first, layout.valueBytes);
            !wrong.isEmpty())
            return wrong;
        // out + c is column c of the first row; the column's further values belong dims doubles
        // apart, as out is row-major.
        if (QString wrong = decodeNpyColumn(QByteArrayView(raw, bytes), layout, first, c, name, out + c);
            !wrong.isEmpty())
            return wrong;
    }
    return {};
}

bool NpyRowStream::forEachBlock(const Visit &visit) const
{
    if (!failure.isEmpty())
        return false;
    if (dropCache)
        posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
    return readAhead(
        layout.rows, blockRows,
        [&](qint64 first, qint64 count, int b) {
            return readRows(first, count, blocks[b].raw.get(), blocks[b].rows.get());
        },
        [&](int b, qint64 first, qint64 count) { return visit(blocks[b].rows.get(), first, count); },
        waitSeconds, failure);
}

bool NpyRowStream::rowAt(qint64 index, double *row) const
{
    if (failure.isEmpty()) {
        std::unique_ptr<char[]> raw(new char[size_t(layout.rowBytes())]);
        failure = readRows(index, 1, raw.get(), row);
    }
    return failure.isEmpty();
}

DiskCounters NpyRowStream::disk() const
{
    return {bytesRead.load(), waitSeconds};
}
