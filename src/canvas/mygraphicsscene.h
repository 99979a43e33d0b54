#pragma once

#include <QGraphicsScene>

class QGraphicsSceneMouseEvent;

// The area that clicks draw on, and the scene's rectangle unless a file's points lie outside it.
inline constexpr QRectF kDrawingArea(0, 0, 5000, 5000);

// The drawing area's scene: announces every left press so that the window can scatter points.
class MyGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit MyGraphicsScene(QObject *parent = nullptr);

signals:
    void onMousePress(QGraphicsSceneMouseEvent *mouseEvent);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *mouseEvent) override;
};
