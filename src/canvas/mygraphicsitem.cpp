#include "canvas/mygraphicsitem.h"

#include "canvas/mygraphicsscene.h"

#include <QBrush>

MyGraphicsItem::MyGraphicsItem(double x, double y, QGraphicsItem *parent)
    : QGraphicsRectItem(x - 1, y - 1, 3, 3, parent)
    , cluster(0)
    , x(x)
    , y(y)
{
    setBrush(QBrush(QColor::fromRgb(0, 0, 0, 255), Qt::SolidPattern));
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
