#pragma once

// Tables of points of any number of columns: CSV-like text with d numbers a line, NumPy .npy of
// shape (n, d) or (n,). The same untrusted-file rules as the point files of two columns
// (pointfile.h, which reads through these): a rejected file gets a message naming it, and for
// text the line, and nothing that the caller holds is changed.

#include "data/pointfile.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

constexpr int kMaxColumns = 1024;
// Rows x columns a table in memory holds at most: 1.6 GB of doubles.
constexpr qint64 kMaxTableValues = 200'000'000;
// A text line of a table, its line end not counted: room for 1,024 numbers of 17 digits each.
constexpr qsizetype kMaxTableLineBytes = 1 << 16;

struct PointTable {
    qint64 rows = 0;
    int dims = 0;
    std::vector<double> values; // row-major: rows x dims
    QStringList columnNames;    // a CSV header's names, one per column; empty otherwise

    const double *row(qint64 i) const { return values.data() + i * dims; }
};

// As readPointsFile, for a table of 1 to kMaxColumns columns: .npy when the file starts with
// NumPy's magic string, CSV-like text otherwise. Empty string on success; out is left untouched
// on failure.
QString readTableFile(const QString &path, PointTable &out, const ReadProgress &progress = {});

// The parsers over a whole file's bytes, as readTableFile uses them; name is what the messages
// call the file. parseTable chooses by content as parsePoints does.
// CSV: an optional header line (the first line with content, when none of its fields is a number),
// then the same number of values on every line, separated by ',', ';', tabs or spaces; blank lines
// and '#' comments skipped. The header's names are split at its commas (else its semicolons, else
// its tabs, else its blanks), trimmed and unquoted; they are kept when there is one per column.
// .npy: '<f8' or '<f4' (each float32 becomes the double it equals), C or Fortran order, versions
// 1.0 to 3.0, shape (n, d) or (n,) for one column.
QString parseTable(QByteArrayView bytes, const QString &name, PointTable &out);
QString parseCsvTable(QByteArrayView bytes, const QString &name, PointTable &out);
QString parseNpyTable(QByteArrayView bytes, const QString &name, PointTable &out);

// The validated layout of an .npy table, for a reader that streams it in blocks: checked against
// the file's size before anything is allocated, the data filling the file exactly. At least one
// row; no upper limit on rows. Reads from the device's current position, which must be the file's
// start, and leaves it at dataOffset on success.
struct NpyTableLayout {
    qint64 dataOffset = 0;
    qint64 rows = 0;
    int dims = 0;
    int valueBytes = 8; // 8 for float64, 4 for float32
    bool fortranOrder = false;

    qint64 rowBytes() const { return qint64(dims) * valueBytes; }
    // Where value (row, column) lies in the file.
    qint64 offsetOf(qint64 row, int column) const
    {
        return fortranOrder ? dataOffset + (qint64(column) * rows + row) * valueBytes
                            : dataOffset + (row * dims + column) * valueBytes;
    }
};
QString readNpyTableLayout(QIODevice &device, qint64 fileSize, const QString &name, NpyTableLayout &layout);

// Decodes values of a layout (float64 or float32, little-endian) into doubles; a value that is not
// finite is refused, its row and column (counting from 0) named. decodeNpyRows: a C-order block of
// whole rows starting at row firstRow, into out (row-major, block.size() / rowBytes() rows).
// decodeNpyColumn: a Fortran-order run of one column's values from row firstRow, into every
// dims-th double of out (out[i * dims] for the block's row i).
QString decodeNpyRows(QByteArrayView block, const NpyTableLayout &layout, qint64 firstRow,
                      const QString &name, double *out);
QString decodeNpyColumn(QByteArrayView values, const NpyTableLayout &layout, qint64 firstRow, int column,
                        const QString &name, double *out);

// Writes a table as CSV (a header of the column names, or "x1,x2,..." when it has none) or, when
// the name ends in ".npy", as a float64 (n, d) C-order .npy. Atomic as writePointsFile.
QString writeTableFile(const QString &path, const PointTable &table);
// The writer behind it, for any device; and what a file would hold (empty for a value that is
// not finite).
QString writeTable(QIODevice &device, const PointTable &table, PointFormat format, const QString &name);
QByteArray tableBytes(const PointTable &table, PointFormat format);
QByteArray npyTableHeader(qint64 rows, int dims);
