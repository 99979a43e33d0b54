#pragma once

#include <QGraphicsRectItem>

// One data point: a 3 x 3 square whose top-left corner is one unit above and left of the point.
class MyGraphicsItem : public QGraphicsRectItem
{
public:
    MyGraphicsItem(double x, double y, QGraphicsItem *parent = nullptr);
    ~MyGraphicsItem() override = default;

    int cluster; // cluster index 0..k-1, or -1 when not assigned
    double x;    // exact scene coordinates, never rounded
    double y;
};
