#pragma once

#include <QGraphicsScene>

class QGraphicsSceneMouseEvent;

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
