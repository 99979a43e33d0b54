#include "canvas/mygraphicsitem.h"

#include <QBrush>

MyGraphicsItem::MyGraphicsItem(double x, double y, QGraphicsItem *parent)
    : QGraphicsRectItem(x - 1, y - 1, 3, 3, parent)
    , cluster(0)
    , x(x)
    , y(y)
{
    setBrush(QBrush(QColor::fromRgb(0, 0, 0, 255), Qt::SolidPattern));
}
