#pragma once

// The property every point-file target checks: what a reader accepts, the program's own writer
// writes back and the reader reads again to the same points, bit for bit and in order; what it
// rejects, it rejects with a message and without touching the caller's points. The same for
// tables of any number of columns, and the window's reader of two columns agreeing with the
// reader of tables: the same points where it reads a file, and the column count where it refuses
// one of other columns.

#include "data/pointtable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline bool sameBits(const std::vector<Point> &a, const std::vector<Point> &b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
}

[[noreturn]] inline void fail(const char *what, const QString &message = {})
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qPrintable(message));
    std::abort();
}

// Reads bytes as readPointsFile reads a file of that name; returns the points accepted.
inline std::vector<Point> checkRead(QByteArrayView bytes, const QString &name)
{
    const std::vector<Point> before{{1.5, -2.5}};
    std::vector<Point> points = before;
    const QString message = parsePoints(bytes, name, points);
    if (!message.isEmpty()) {
        if (!sameBits(points, before))
            fail("a rejected file changed the points:", message);
        return {};
    }
    if (points.empty() || qsizetype(points.size()) > kMaxFilePoints)
        fail("accepted without points or with too many");
    for (const Point &p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            fail("accepted a value that is not finite");
    }

    const QByteArray written = pointsBytes(points, formatForName(name));
    std::vector<Point> again;
    const QString reread = parsePoints(written, name, again);
    if (!reread.isEmpty())
        fail("the writer's own output was rejected:", reread);
    if (!sameBits(points, again))
        fail("the points changed on the way through the writer");
    return points;
}

// The name of every column of a table that has none, as the writer gives them.
inline QStringList defaultNames(int columns)
{
    if (columns == 2)
        return {QStringLiteral("x"), QStringLiteral("y")};
    QStringList names;
    for (int c = 1; c <= columns; ++c)
        names << QStringLiteral("x%1").arg(c);
    return names;
}

// Reads bytes as readTableFile reads a file of that name; returns the table accepted (rows 0 when
// refused).
inline PointTable checkTable(QByteArrayView bytes, const QString &name)
{
    PointTable before;
    before.rows = 1;
    before.dims = 1;
    before.values = {42.0};
    PointTable table = before;
    const QString message = parseTable(bytes, name, table);
    if (!message.isEmpty()) {
        if (table.rows != 1 || table.dims != 1 || table.values != before.values ||
            !table.columnNames.isEmpty())
            fail("a rejected table changed the caller's:", message);
        return {};
    }
    if (table.rows < 1 || table.dims < 1 || table.dims > kMaxColumns ||
        table.rows * table.dims > kMaxTableValues || qint64(table.values.size()) != table.rows * table.dims)
        fail("a table accepted without rows or beyond the limits");
    if (!table.columnNames.isEmpty() && table.columnNames.size() != table.dims)
        fail("names that are not one per column");
    for (double v : table.values) {
        if (!std::isfinite(v))
            fail("a table accepted with a value that is not finite");
    }

    const QByteArray written = tableBytes(table, formatForName(name));
    PointTable again;
    const QString reread = parseTable(written, name, again);
    if (!reread.isEmpty())
        fail("the writer's own table was rejected:", reread);
    if (again.rows != table.rows || again.dims != table.dims ||
        std::memcmp(again.values.data(), table.values.data(), table.values.size() * sizeof(double)) != 0)
        fail("the table changed on the way through the writer");
    if (formatForName(name) == PointFormat::Csv && again.columnNames != table.columnNames &&
        again.columnNames != defaultNames(table.dims))
        fail("the column names changed on the way through the writer");
    return table;
}

// The window's reader against the reader of tables on the same bytes (what checkTable and
// checkRead gave).
inline void checkWindowAgrees(QByteArrayView bytes, const QString &name, const PointTable &table,
                              const std::vector<Point> &points)
{
    if (!points.empty()) {
        if (table.dims != 2 || table.rows != qint64(points.size()) ||
            std::memcmp(table.values.data(), points.data(), points.size() * sizeof(Point)) != 0)
            fail("the window read other points than the reader of tables");
    } else if (table.rows > 0 && table.dims != 2) {
        std::vector<Point> out;
        const QString message = parsePoints(bytes, name, out);
        // The window's shorter lines are refused before their columns are counted.
        if (!message.contains(QStringLiteral("fekm-compare")) &&
            !message.contains(QStringLiteral("is longer than")))
            fail("the window refused a table of other columns without saying so:", message);
    }
}
