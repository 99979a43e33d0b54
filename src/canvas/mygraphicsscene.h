#pragma once

#include "canvas/centremarkers.h"

#include <QGraphicsScene>

class MyGraphicsItem;
class PointCloud;
class QGraphicsSceneMouseEvent;

// The area that clicks draw on, and the scene's rectangle unless a file's points lie outside it.
inline constexpr QRectF kDrawingArea(0, 0, 5000, 5000);

// The drawing area's scene: announces every left press so that the window can scatter points,
// keeps the list of its points, and draws the runs' centre markers over the points (they are not
// items).
class MyGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit MyGraphicsScene(QObject *parent = nullptr);
    ~MyGraphicsScene() override;

    // The point items in the order items() lists them, newest first, without its sort of every
    // item: what the runs, the seeding and the colouring read.
    const QList<QGraphicsItem *> &pointItems() const { return points; }
    // A file's large data set, drawn as one item instead of point items (none: nullptr). The
    // scene takes it as an item of its own; clearPoints deletes it.
    PointCloud *pointCloud() const { return cloud; }
    void setPointCloud(PointCloud *cloud);
    // The points of the point items and of the cloud.
    qsizetype pointCount() const;
    // Removes and deletes every item.
    void clearPoints();
    // To be called before changing (adding, recolouring) count points at once: beyond a few
    // clicks' worth, the views repaint everything once instead of following each point, which
    // costs Qt a record of its own per point the first time (1.4 KB and 6 microseconds each).
    void prepareChangeOf(qsizetype count);

    // Scene units per screen pixel at the zoom slider's 100 %: 1 on the drawing area; for a data
    // set opened from a file, what fits its points into the view. Points and clicks use it; no
    // coordinate is ever scaled by it.
    double unit() const { return viewUnit; }
    void setUnit(double unit) { viewUnit = unit; }

    // Counts the changes of the points other than new points on top: a point removed, a mark
    // changed. A picture of the points is good while it stays the same.
    quint64 changeCount() const { return changes; }
    void pointsChanged() { ++changes; }

    const CentreMarkers &centreMarkers() const { return markers; }
    // Replaces one shape's markers (k 0 removes them) and repaints where they were and are.
    void setCentreMarkers(CentreMarkers::Shape shape, const Point *centres, int k);

signals:
    void onMousePress(QGraphicsSceneMouseEvent *mouseEvent);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *mouseEvent) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    friend class MyGraphicsItem;
    void pointEnters(MyGraphicsItem *point);
    void pointLeaves(MyGraphicsItem *point);
    void updateMarkers(CentreMarkers::Shape shape);

    QList<QGraphicsItem *> points;
    PointCloud *cloud = nullptr;
    CentreMarkers markers;
    double viewUnit = 1.0;
    quint64 changes = 0;
};
