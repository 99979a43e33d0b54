#pragma once

#include "compare/comparerun.h"

#include <QFile>

#include <atomic>
#include <memory>

// An .npy file (float64, shape (n, 2), C order) read from disk on every pass: a reader thread
// fills the next block while the core works on the current one, so only two blocks are ever in
// memory. The layout is checked when the file is opened, the values as they are read; a value
// that is not finite, or a file that changes length, stops the pass with the reader's message.
class NpyStream final : public RunPoints
{
public:
    static constexpr qint64 kBlockPoints = qint64(1) << 18; // 4 MB of the file per block

    // Empty string on success (out is the open stream), else the message naming the file.
    // dropCache evicts the file's pages before every pass, so that passes read from the disk.
    static QString open(const QString &path, bool dropCache, std::unique_ptr<NpyStream> &out);

    qint64 size() const override { return rows; }
    int dims() const override { return 2; }
    bool forEachBlock(const Visit &visit) const override;
    void rowAt(qint64 index, double *out) const override;
    DiskCounters disk() const override;
    QString error() const override { return failure; }

private:
    NpyStream(const QString &path, bool dropCache);
    // Reads and decodes count rows from first into out; empty string on success.
    QString readRows(qint64 first, qint64 count, char *raw, Point *out) const;

    QFile file;
    QString name; // what messages call the file
    bool dropCache = false;
    qint64 dataOffset = 0;
    qint64 rows = 0;

    // Two blocks: the one the core works on and the one being read.
    struct Block {
        std::unique_ptr<char[]> raw;
        std::unique_ptr<Point[]> points;
    };
    mutable Block blocks[2];
    mutable std::atomic<qint64> bytesRead{0};
    mutable double waitSeconds = 0.0;
    mutable QString failure;
};
