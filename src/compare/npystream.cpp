#include "compare/npystream.h"

#include "data/pointfile.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kRowBytes = 2 * sizeof(double);

} // namespace

NpyStream::NpyStream(const QString &path, bool dropCache)
    : file(path)
    , name(QFileInfo(path).fileName())
    , dropCache(dropCache)
{}

QString NpyStream::open(const QString &path, bool dropCache, std::unique_ptr<NpyStream> &out)
{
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
        block.raw.reset(new char[size_t(blockPoints * kRowBytes)]);
        block.points.reset(new Point[size_t(blockPoints)]);
    }
    out = std::move(stream);
    return {};
}

QString NpyStream::readRows(qint64 first, qint64 count, char *raw, Point *out) const
{
    const int fd = file.handle();
    qint64 offset = dataOffset + first * kRowBytes;
    qint64 want = count * kRowBytes;
    char *to = raw;
    while (want > 0) {
        const ssize_t got = ::pread(fd, to, size_t(want), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QStringLiteral("%1: reading row %2 failed: %3")
                .arg(name, QString::number((offset - dataOffset) / kRowBytes),
                     QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            return QStringLiteral("%1: the file ended at row %2 while being read (it was changed)")
                .arg(name, QString::number((offset - dataOffset) / kRowBytes));
        bytesRead += got;
        to += got;
        offset += got;
        want -= got;
    }
    return decodeNpyRows(QByteArrayView(raw, count * kRowBytes), first, name, out);
}

bool NpyStream::forEachBlock(const Visit &visit) const
{
    if (!failure.isEmpty())
        return false;
    if (dropCache)
        posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);

    enum class State { Free, Ready, Failed };
    State state[2] = {State::Free, State::Free};
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    QString readError;

    std::thread reader([&] {
        for (qint64 first = 0, b = 0; first < rows; first += kBlockPoints, b ^= 1) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || state[b] == State::Free; });
                if (stop)
                    return;
            }
            const qint64 count = std::min(kBlockPoints, rows - first);
            const QString error = readRows(first, count, blocks[b].raw.get(), blocks[b].points.get());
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
    for (qint64 first = 0, b = 0; first < rows; first += kBlockPoints, b ^= 1) {
        {
            const auto start = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return state[b] != State::Free; });
            waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (state[b] == State::Failed) {
                complete = false;
                break;
            }
        }
        const bool more = visit(reinterpret_cast<const double *>(blocks[b].points.get()), first,
                                std::min(kBlockPoints, rows - first));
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
    reader.join();
    if (!readError.isEmpty())
        failure = readError;
    return complete;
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

DiskCounters NpyStream::disk() const
{
    return {bytesRead.load(), waitSeconds};
}
