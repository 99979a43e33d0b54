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
        // A click draws its points one after another, so the last click, cut short, draws only
        // the points it keeps: a size of 1 with a million points per click costs one point.
        const int take = int(std::min<qint64>(perClick, n - qint64(points.size())));
        for (const QPointF &p : scatterPoints(scatter, take, range, QPointF(x, y)))
            points.push_back({p.x(), p.y()});
    }
    std::reverse(points.begin(), points.end());
    return points;
}
