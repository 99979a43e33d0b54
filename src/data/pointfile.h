#pragma once

// Point files of two columns, x and y, as the window reads and writes them: CSV-like text and
// NumPy .npy (float64 or float32, shape (n, 2), C or Fortran order); a file of another number of
// columns is refused with a message that says how many it has (pointtable.h reads those). Every reader
// treats the file as untrusted: a rejected file gets a message naming it, and for text the line,
// and nothing that the caller holds is changed.

#include "clustering/clustertables.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

class QIODevice;

constexpr qsizetype kMaxFilePoints = 10'000'000; // more than a window or a run in memory takes
constexpr qsizetype kMaxLineBytes = 4096;        // a text line, its line end not counted
constexpr qsizetype kMaxNpyHeaderBytes = 10'000; // the .npy header dictionary, as NumPy's own limit

// Told now and then how many of a file's bytes have been read (first with 0); returning false
// stops the read.
using ReadProgress = std::function<bool(qint64 bytesRead, qint64 bytesInAll)>;

// Reads a point file: .npy when it starts with NumPy's magic string, CSV-like text otherwise.
// Returns an empty string on success (out = the points in file order); otherwise the message a
// user sees, naming the file (its file name) and, for text, the line number and what is wrong.
// out is left untouched on failure. A folder, a missing, unreadable or empty file, and anything
// but a regular file are rejected too. The file is read with plain reads, never mapped: a file
// that another program cuts short, rewrites, replaces or lengthens while it is read is refused
// with a message that says so. A read stopped by progress returns readCancelledMessage(path).
// columnNames (OUT, may be null): a CSV header's two names, or empty when it has none.
QString readPointsFile(const QString &path, std::vector<Point> &out, const ReadProgress &progress = {},
                       QStringList *columnNames = nullptr);
QString readCancelledMessage(const QString &path);

// Writes CSV (the header csvHeaderLine(columnNames, 2), one line per point, the shortest
// round-trip form of each double) or,
// when the name ends in ".npy", a float64 (n, 2) C-order .npy. Atomic: a temporary file in the
// same folder is renamed over the target, so a failed save never leaves a half-written file and
// an existing file survives. Points that are not finite are refused before anything is written.
// Empty string on success.
QString writePointsFile(const QString &path, const std::vector<Point> &points,
                        const QStringList &columnNames = {});

// The parsers over a whole file's bytes, exactly as readPointsFile uses them; name is the file
// name the messages show. parsePoints chooses by content: .npy on NumPy's magic string; a name
// ending in ".npy" without it is refused; CSV otherwise. Same contract as readPointsFile.
QString parsePoints(QByteArrayView bytes, const QString &name, std::vector<Point> &out,
                    QStringList *columnNames = nullptr);
QString parseCsv(QByteArrayView bytes, const QString &name, std::vector<Point> &out,
                 QStringList *columnNames = nullptr);
QString parseNpy(QByteArrayView bytes, const QString &name, std::vector<Point> &out);

// For the reader that streams an .npy of two columns in blocks (pointtable.h has the one for
// tables of any shape): the validated layout of a float64 (n, 2) C-order
// file (data offset in bytes and the row count), checked against the file's size before anything
// is allocated. The data must fill the file exactly: a shorter file is truncated, a longer one
// has bytes after its values, and both are refused. At least one row; no upper limit on rows
// (kMaxFilePoints is a limit of the in-memory readers). Reads from the device's current
// position, which must be the file's start, and leaves it at dataOffset on success.
struct NpyLayout {
    qint64 dataOffset = 0;
    qint64 rows = 0;
};
QString readNpyLayout(QIODevice &device, qint64 fileSize, const QString &name, NpyLayout &layout);

// Decodes whole rows of a validated layout's data (block.size() a multiple of 16) into out
// (room for block.size() / 16 points); firstRow, the block's first row in the file, names a row
// whose value is not finite. Empty string on success. parseNpy decodes through this. Where block
// lies at out (a block read straight into the points), the values are only checked.
QString decodeNpyRows(QByteArrayView block, qint64 firstRow, const QString &name, Point *out);

// The header bytes that writePointsFile writes before the values: version 1.0, '<f8',
// fortran_order False, shape (rows, 2), padded to a multiple of 64 bytes.
QByteArray npyHeader(qint64 rows);

// The writer behind writePointsFile, for any device (a QBuffer for bytes in memory); writes in
// blocks of about a megabyte. Empty string on success, else the message with the device's error.
enum class PointFormat { Csv, Npy };
PointFormat formatForName(const QString &name); // Npy when the name ends in ".npy", any case
QString writePoints(QIODevice &device, const std::vector<Point> &points, PointFormat format,
                    const QString &name, const QStringList &columnNames = {});
// What a file would hold.
QByteArray pointsBytes(const std::vector<Point> &points, PointFormat format,
                       const QStringList &columnNames = {});

// The CSV header line (with its line end) of a file of that many columns: the names joined by
// commas when there is one per column and the line reads back as the same names; otherwise
// (no names, an empty one, one with a comma, a quote or a line end, a header that would read as
// numbers or as a comment) "x,y" for two columns and "x1,x2,..." for any other number.
QByteArray csvHeaderLine(const QStringList &names, int columns);
