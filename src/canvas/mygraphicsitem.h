#pragma once

#include <QGraphicsRectItem>

// One data point: a 3 x 3 square whose top-left corner is one unit above and left of the point.
// It tells a MyGraphicsScene when it enters and leaves, so that the scene's list of points stays
// in the scene's own order whoever adds or removes it.
class MyGraphicsItem : public QGraphicsRectItem
{
public:
    MyGraphicsItem(double x, double y, QGraphicsItem *parent = nullptr);
    ~MyGraphicsItem() override;

    int cluster; // cluster index 0..k-1, or -1 when not assigned
    double x;    // exact scene coordinates, never rounded
    double y;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
};
