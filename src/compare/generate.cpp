/*
 * Builds repeatable point sets that cluster like clicks on the scene. Press positions and the
 * scatter around them come from two generators, so how many points a click scatters does not shift
 * the later presses. Points are made in click order and the finished list is reversed. The row
 * function hands two dimensions to the point function and draws the other cases itself.
 */
#include "compare/generate.h"

#include "canvas/pointrandom.h"
#include "canvas/scatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<Point> generateClickPoints(qint64 n, quint32 seed, int perClick, int range,
                                       std::vector<QPointF> *presses)
{
    Q_ASSERT(perClick >= 1 && range >= 1);
    PointRandom scatter(seed);
    PointRandom positions(seed ^ kPressSeedMix);
    std::vector<Point> points;
    points.reserve(size_t(std::max<qint64>(n, 0)));
    while (qint64(points.size()) < n) {
        const int x = positions.draw() % kSceneSize;
        const int y = positions.draw() % kSceneSize;
        if (presses)
            presses->push_back(QPointF(x, y));
        // A click draws its points one after another, so the last click, cut short, draws only
        // the points it keeps: a size of 1 with a million points per click costs one point.
        const int take = int(std::min<qint64>(perClick, n - qint64(points.size())));
        for (const QPointF &p : scatterPoints(scatter, take, range, QPointF(x, y)))
            points.push_back({p.x(), p.y()});
    }
    // With perClick 3 and n 5 the clicks make a b c, then d e, and the list becomes e d c b a; n 3
    // gives c b a, the tail of that list.
    std::reverse(points.begin(), points.end());
    return points;
}

namespace {

// A uniform double in (0, 1) from two draws of 31 bits.
double uniformOpen(PointRandom &random)
{
    // Separate statements fix the order of the two draws; within one expression the compiler could
    // evaluate either first.
    const quint64 high = quint64(random.draw());
    const quint64 low = quint64(random.draw());
    // The added half keeps the result at 2^-63 or more, so the logarithm taken of it is finite.
    return (double((high << 31) | low) + 0.5) * 0x1p-62;
}

} // namespace

std::vector<double> generateClickRows(qint64 n, int dims, quint32 seed, int perClick, int range)
{
    Q_ASSERT(dims >= 1 && perClick >= 1 && range >= 1);
    if (dims == 2) {
        const std::vector<Point> points = generateClickPoints(n, seed, perClick, range);
        std::vector<double> rows(points.size() * 2);
        for (size_t i = 0; i < points.size(); ++i) {
            rows[2 * i] = points[i].x;
            rows[2 * i + 1] = points[i].y;
        }
        return rows;
    }
    constexpr double kTwoPi = 6.283185307179586;
    PointRandom scatter(seed);
    PointRandom positions(seed ^ kPressSeedMix);
    const qint64 count = std::max<qint64>(n, 0);
    std::vector<double> rows(size_t(count) * size_t(dims));
    std::vector<double> press(static_cast<size_t>(dims)), direction(static_cast<size_t>(dims));
    qint64 made = 0;
    while (made < count) {
        for (double &c : press)
            c = positions.draw() % kSceneSize;
        const qint64 take = std::min<qint64>(perClick, count - made);
        for (qint64 i = 0; i < take; ++i, ++made) {
            double length2 = 0.0;
            do {
                length2 = 0.0;
                // Two uniforms give two normals. An odd dims drops the last sine but still spends
                // its draws: dims 3 takes four uniforms for three values.
                for (int c = 0; c < dims; c += 2) {
                    const double r = std::sqrt(-2.0 * std::log(uniformOpen(scatter)));
                    const double angle = kTwoPi * uniformOpen(scatter);
                    direction[size_t(c)] = r * std::cos(angle);
                    if (c + 1 < dims)
                        direction[size_t(c + 1)] = r * std::sin(angle);
                }
                for (double v : direction)
                    length2 += v * v;
            } while (!(length2 > 0.0));
            // Dividing by the length makes the direction a unit vector, hence the redraw of a zero
            // one above. With dims 3, range 8 and u 0.125 the distance is 8 x 0.5 = 4: an eighth
            // of the points fall within half the radius, which holds an eighth of the volume.
            const double distance = range * std::pow(uniformOpen(scatter), 1.0 / dims) / std::sqrt(length2);
            double *row = rows.data() + made * dims;
            for (int c = 0; c < dims; ++c)
                row[c] = press[size_t(c)] + distance * direction[size_t(c)];
        }
    }
    // Newest first: the rows of the last click first, each click's own order reversed too.
    for (qint64 i = 0, j = count - 1; i < j; ++i, --j)
        std::swap_ranges(rows.begin() + i * dims, rows.begin() + (i + 1) * dims, rows.begin() + j * dims);
    return rows;
}
