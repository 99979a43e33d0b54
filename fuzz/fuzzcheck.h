#pragma once

// The property every point-file target checks: what a reader accepts, the program's own writer
// writes back and the reader reads again to the same points, bit for bit and in order; what it
// rejects, it rejects with a message and without touching the caller's points.

#include "data/pointfile.h"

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
