#include "canvas/mygraphicsscene.h"

#include <QGraphicsSceneMouseEvent>

MyGraphicsScene::MyGraphicsScene(QObject *parent)
    : QGraphicsScene(parent)
{}

void MyGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *mouseEvent)
{
    // Right and middle presses are swallowed: they neither add points nor reach the base handler.
    if (mouseEvent->button() != Qt::LeftButton)
        return;
    emit onMousePress(mouseEvent);
    QGraphicsScene::mousePressEvent(mouseEvent);
}
