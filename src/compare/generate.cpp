#include "compare/generate.h"

#include "canvas/pointrandom.h"
#include "canvas/scatter.h"

#include <algorithm>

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
        const QVector<QPointF> click = scatterPoints(scatter, perClick, range, QPointF(x, y));
        const qint64 take = std::min<qint64>(click.size(), n - qint64(points.size()));
        for (qint64 i = 0; i < take; ++i)
            points.push_back({click[i].x(), click[i].y()});
    }
    std::reverse(points.begin(), points.end());
    return points;
}
