#include "canvas/marks.h"

#include "canvas/mygraphicsscene.h"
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

Mark makeMark(const QColor &colour, double penWidth)
{
    return {QBrush(colour, Qt::SolidPattern),
            QPen(QBrush(colour, Qt::SolidPattern), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)};
}

using Marks = std::array<Mark, kMaxClusters + 1>;

Marks makeMarks(double penWidth)
{
    Marks t;
    t[0] = makeMark(QColor(0, 0, 0), penWidth);
    for (int i = 0; i < kMaxClusters; ++i)
        t[i + 1] = makeMark(clusterPalette[i], penWidth);
    return t;
}

// Built once per pen width and shared: the items then hold the same brush and pen data, and
// marking a point again with its own colour costs nothing. The drawing area's width 1 is kept
// for good; a file's scene has one other width at a time.
const Marks &marks(double penWidth)
{
    static const Marks drawingArea = makeMarks(1.0);
    if (penWidth == 1.0)
        return drawingArea;
    thread_local Marks other = makeMarks(penWidth);
    if (other[0].pen.widthF() != penWidth)
        other = makeMarks(penWidth);
    return other;
}
} // namespace

// Only a point whose mark changes is touched: a new pen has the scene re-index the point and
// repaint it. The pen keeps the width the point was made with: one unit of its scene.
void markItem(QAbstractGraphicsShapeItem *item, int mark)
{
    const Mark &m = marks(item->pen().widthF())[mark + 1];
    if (item->brush() == m.brush && item->pen() == m.pen)
        return;
    if (auto *scene = qobject_cast<MyGraphicsScene *>(item->scene()))
        scene->pointsChanged();
    item->setBrush(m.brush);
    item->setPen(m.pen);
}

bool showsMark(const QAbstractGraphicsShapeItem *item, int mark)
{
    const Mark &m = marks(item->pen().widthF())[mark + 1];
    return item->brush() == m.brush && item->pen() == m.pen;
}

void setMarkWidth(QAbstractGraphicsShapeItem *item, double penWidth)
{
    for (int mark = -1; mark < kMaxClusters; ++mark) {
        if (showsMark(item, mark)) {
            const Mark &m = marks(penWidth)[mark + 1];
            item->setBrush(m.brush);
            item->setPen(m.pen);
            return;
        }
    }
    QPen pen = item->pen();
    pen.setWidthF(penWidth);
    item->setPen(pen);
}
