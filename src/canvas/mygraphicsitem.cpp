#include "canvas/mygraphicsitem.h"

#include "canvas/marks.h"
#include "canvas/mygraphicsscene.h"

#include <QBrush>
#include <QPen>

namespace {

// One brush for every new point: a copy shares it instead of allocating one per point.
const QBrush &black()
{
    static const QBrush brush(QColor::fromRgb(0, 0, 0, 255), Qt::SolidPattern);
    return brush;
}

} // namespace

MyGraphicsItem::MyGraphicsItem(double x, double y, QGraphicsItem *parent)
    : QGraphicsRectItem(x - 1, y - 1, 3, 3, parent)
    , cluster(0)
    , x(x)
    , y(y)
{
    setBrush(black());
}

MyGraphicsItem::MyGraphicsItem(double x, double y, double unit)
    : QGraphicsRectItem(x - unit, y - unit, 3 * unit, 3 * unit)
    , cluster(0)
    , x(x)
    , y(y)
{
    setBrush(black());
    if (unit != 1.0) {
        // The default pen, one unit wide; shared while the unit stays.
        thread_local QPen pen;
        if (pen.widthF() != unit)
            pen = QPen(QBrush(Qt::black), unit, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        setPen(pen);
    }
}

void MyGraphicsItem::setUnit(double unit)
{
    setRect(x - unit, y - unit, 3 * unit, 3 * unit);
    setMarkWidth(this, unit);
}

// Deleted while in the scene: no change notice comes then. (Clear empties the list first.)
MyGraphicsItem::~MyGraphicsItem()
{
    if (auto *points = qobject_cast<MyGraphicsScene *>(scene()))
        points->pointLeaves(this);
}

QVariant MyGraphicsItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSceneChange) {
        if (auto *points = qobject_cast<MyGraphicsScene *>(scene()))
            points->pointLeaves(this);
    } else if (change == ItemSceneHasChanged) {
        if (auto *points = qobject_cast<MyGraphicsScene *>(scene()))
            points->pointEnters(this);
    }
    return QGraphicsRectItem::itemChange(change, value);
}
