#pragma once

#include "canvas/centremarkers.h"

#include <QGraphicsScene>

class QGraphicsSceneMouseEvent;

// The area that clicks draw on, and the scene's rectangle unless a file's points lie outside it.
inline constexpr QRectF kDrawingArea(0, 0, 5000, 5000);

// The drawing area's scene: announces every left press so that the window can scatter points,
// and draws the runs' centre markers over the points (they are not items).
class MyGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit MyGraphicsScene(QObject *parent = nullptr);

    const CentreMarkers &centreMarkers() const { return markers; }
    // Replaces one shape's markers (k 0 removes them) and repaints where they were and are.
    void setCentreMarkers(CentreMarkers::Shape shape, const Point *centres, int k);

signals:
    void onMousePress(QGraphicsSceneMouseEvent *mouseEvent);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *mouseEvent) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    void updateMarkers(CentreMarkers::Shape shape);

    CentreMarkers markers;
};
