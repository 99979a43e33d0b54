#include "canvas/marks.h"

#include "clustering/clustertables.h"

#include <QAbstractGraphicsShapeItem>
#include <QBrush>
#include <QPen>

#include <array>

const QColor clusterPalette[10] = {
    QColor(255, 0, 0),   QColor(0, 0, 255),   QColor(0, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255),
    QColor(255, 128, 0), QColor(255, 0, 128), QColor(0, 0, 128), QColor(0, 128, 255), QColor(0, 128, 0),
};

namespace {
struct Mark {
    QBrush brush;
    QPen pen;
};

Mark makeMark(const QColor &colour)
{
    return {QBrush(colour, Qt::SolidPattern),
            QPen(QBrush(colour, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)};
}

// Built once and shared: the items then hold the same brush and pen data, and marking
// a point again with its own colour costs nothing.
const std::array<Mark, kMaxClusters + 1> &marks()
{
    static const std::array<Mark, kMaxClusters + 1> table = [] {
        std::array<Mark, kMaxClusters + 1> t;
        t[0] = makeMark(QColor(0, 0, 0));
        for (int i = 0; i < kMaxClusters; ++i)
            t[i + 1] = makeMark(clusterPalette[i]);
        return t;
    }();
    return table;
}
} // namespace

// Only a point whose mark changes is touched: a new pen has the scene re-index the point and
// repaint it.
void markItem(QAbstractGraphicsShapeItem *item, int mark)
{
    if (showsMark(item, mark))
        return;
    const Mark &m = marks()[mark + 1];
    item->setBrush(m.brush);
    item->setPen(m.pen);
}

bool showsMark(const QAbstractGraphicsShapeItem *item, int mark)
{
    const Mark &m = marks()[mark + 1];
    return item->brush() == m.brush && item->pen() == m.pen;
}
