#pragma once

#include <QGraphicsRectItem>

// One data point: a 3 x 3 square whose top-left corner is one unit above and left of the point.
// It tells a MyGraphicsScene when it enters and leaves, so that the scene's list of points stays
// in the scene's own order whoever adds or removes it.
class MyGraphicsItem : public QGraphicsRectItem
{
public:
    MyGraphicsItem(double x, double y, QGraphicsItem *parent = nullptr);
    // A point of a scene whose unit (scene units per pixel at 100 % zoom, MyGraphicsScene::unit)
    // is not 1: the square and its pen scaled by the unit, so that it shows as large as a 3 x 3
    // point of the drawing area. A unit of 1 gives exactly the point above.
    MyGraphicsItem(double x, double y, double unit);
    ~MyGraphicsItem() override;

    // The square and its pen for another unit of the scene, the mark kept.
    void setUnit(double unit);

    int cluster; // cluster index 0..k-1, or -1 when not assigned
    double x;    // exact scene coordinates, never rounded
    double y;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
};
