#include "canvas/mygraphicsscene.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/pointcloud.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include <algorithm>
#include <cmath>

MyGraphicsScene::MyGraphicsScene(QObject *parent)
    : QGraphicsScene(parent)
{
    // Left to itself the index picks its depth from the item count the first time it indexes:
    // shallow after a first click, 20 levels for a million points opened at once, and both make
    // large data sets slow to click, recolour and repaint. 4,096 cells of 78 x 78 scene units
    // served 10,000 to 1,000,000 points best (bench_click, bench_kmeans).
    setBspTreeDepth(12);
}

MyGraphicsScene::~MyGraphicsScene()
{
    // While the points can still tell this scene that they leave: the list goes first.
    points.clear();
    clear();
}

void MyGraphicsScene::clearPoints()
{
    pointsChanged();
    prepareChangeOf(points.size());
    points.clear();
    cloud = nullptr;
    clear();
}

void MyGraphicsScene::setPointCloud(PointCloud *newCloud)
{
    cloud = newCloud;
    pointsChanged();
    addItem(cloud);
}

qsizetype MyGraphicsScene::pointCount() const
{
    return points.size() + (cloud ? cloud->size() : 0);
}

void MyGraphicsScene::prepareChangeOf(qsizetype count)
{
    constexpr qsizetype kMany = 10000;
    if (count >= kMany)
        update();
}

// A point added to a scene is drawn above every item already there: it heads the list.
void MyGraphicsScene::pointEnters(MyGraphicsItem *point)
{
    points.prepend(point);
}

// Items leave oldest first when the scene is cleared: the search starts at the oldest.
void MyGraphicsScene::pointLeaves(MyGraphicsItem *point)
{
    const qsizetype at = points.lastIndexOf(point);
    if (at >= 0) {
        points.remove(at);
        pointsChanged();
    }
}

void MyGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *mouseEvent)
{
    // Right and middle presses are swallowed: they neither add points nor reach the base handler.
    if (mouseEvent->button() != Qt::LeftButton)
        return;
    emit onMousePress(mouseEvent);
    QGraphicsScene::mousePressEvent(mouseEvent);
}

void MyGraphicsScene::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsScene::drawForeground(painter, rect);
    markers.draw(painter);
}

void MyGraphicsScene::setCentreMarkers(CentreMarkers::Shape shape, const Point *centres, int k)
{
    updateMarkers(shape);
    markers.set(shape, centres, k);
    updateMarkers(shape);
}

// The markers keep their size on screen: around each centre, the scene area that the reach
// covers in the most zoomed-out view.
void MyGraphicsScene::updateMarkers(CentreMarkers::Shape shape)
{
    double reach = 0.0;
    for (const QGraphicsView *view : views()) {
        const QTransform t = view->transform();
        const double scale = std::min(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
        reach = std::max(reach, scale > 0.0 ? (CentreMarkers::kReach + 1) / scale : 0.0);
    }
    if (!(reach > 0.0) || !std::isfinite(reach))
        return;
    for (int c = 0; c < markers.size(shape); ++c) {
        const Point &p = markers.centres(shape)[c];
        update(QRectF(p.x - reach, p.y - reach, 2 * reach, 2 * reach));
    }
}
