#pragma once

#include "clustering/rows.h"
#include "compare/comparerun.h"
#include "data/pointtable.h"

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

// An .npy table (float64 or float32, shape (n, d) or (n,), C or Fortran order) read from disk on
// every pass, as NpyStream reads points: two blocks of about 4 MB of doubles, one filled by a
// reader thread while the core works on the other. Each block hands out whole rows as row-major
// doubles; a Fortran-order block is read as d reads, one per column. A value that is not finite,
// or a file that changes length, stops the pass with the reader's message (error()).
class NpyRowStream final : public RowSource
{
public:
    static constexpr qint64 kBlockValues = qint64(1) << 19; // doubles per block: at least one row

    // Empty string on success (out is the open stream), else the message naming the file.
    // dropCache evicts the file's pages before every pass.
    static QString open(const QString &path, bool dropCache, std::unique_ptr<NpyRowStream> &out);

    qint64 size() const override { return layout.rows; }
    int dims() const override { return layout.dims; }
    bool forEachBlock(const Visit &visit) const override;
    // One row by its position into row (dims() doubles), for the starting centres; false when it
    // cannot be read (error() says why).
    bool rowAt(qint64 index, double *row) const;
    DiskCounters disk() const;
    QString error() const { return failure; }
    const NpyTableLayout &fileLayout() const { return layout; }

private:
    NpyRowStream(const QString &path, bool dropCache);
    QString readRows(qint64 first, qint64 count, char *raw, double *out) const;

    QFile file;
    QString name;
    bool dropCache = false;
    NpyTableLayout layout;
    qint64 blockRows = 0;
    struct Block {
        std::unique_ptr<char[]> raw;
        std::unique_ptr<double[]> rows;
    };
    mutable Block blocks[2];
    mutable std::atomic<qint64> bytesRead{0};
    mutable double waitSeconds = 0.0;
    mutable QString failure;
};
