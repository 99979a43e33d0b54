/*
 * Turns draws from the shared generator into offsets around one position, scaled by unit. The
 * draws are consumed in a fixed order, so one seed and the same calls give the same points.
 */
#include "canvas/scatter.h"

#include "canvas/pointrandom.h"

#include <cmath>

QVector<QPointF> scatterPoints(PointRandom &random, int count, int range, QPointF at, double unit)
{
    constexpr double kPi = 3.141592653589793;
    const int half = range / 2;
    QVector<QPointF> points;
    points.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i) {
        // range must be above 0, as it divides here.
        const int a = random.draw() % range;
        const int b = random.draw(); // always drawn, used by the disc only
        double dx, dy;
        if (a % 2 == 1) {
            dx = a - half;
            dy = random.draw() % range - half;
        } else {
            const double angle = (b % 360) / 360.0 * 2 * kPi;
            dx = a * std::sin(angle);
            dy = a * std::cos(angle);
        }
        points.append(QPointF(at.x() + dx * unit, at.y() + dy * unit));
    }
    return points;
}
