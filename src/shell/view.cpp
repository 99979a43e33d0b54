#include "shell/mainwindow.h"

#include "canvas/plotview.h"
#include "ui_mainwindow.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointcloud.h"

#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

const QString kYAxisUpKey = QStringLiteral("yAxisUp");

} // namespace

void MainWindow::setUpViewMenu()
{
    ui->actionYAxisUp->setChecked(QSettings().value(kYAxisUpKey, false).toBool());
}

void MainWindow::on_actionYAxisUp_toggled(bool up)
{
    QSettings().setValue(kYAxisUpKey, up);
    if (up == yAxisUp)
        return;
    // The same part of the scene stays in the middle of the view.
    QGraphicsView *view = ui->graphicsView;
    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    yAxisUp = up;
    applyZoom();
    view->centerOn(centre);
}

void MainWindow::followViewSize()
{
    // The view fits the data at once on every resize; the points' squares take the new unit when
    // the resizing pauses (a window dragged larger comes in many steps, and a new unit touches
    // every point item).
    refitTimer = new QTimer(this);
    refitTimer->setSingleShot(true);
    refitTimer->setInterval(150);
    connect(refitTimer, &QTimer::timeout, this, &MainWindow::refitView);
    connect(ui->graphicsView, &PlotView::resized, this, &MainWindow::fitViewNow);
    // What the user does to the view, not what the program does to it, ends the following.
    for (QAbstractSlider *slider : {static_cast<QAbstractSlider *>(ui->horizontalSlider),
                                    static_cast<QAbstractSlider *>(ui->graphicsView->horizontalScrollBar()),
                                    static_cast<QAbstractSlider *>(ui->graphicsView->verticalScrollBar())})
        connect(slider, &QAbstractSlider::actionTriggered, this, &MainWindow::stopFollowingViewSize);
}

void MainWindow::fitAlso(const QVector<QPointF> &points)
{
    if (!followsViewSize || points.isEmpty())
        return;
    QRectF bounds = fittedBounds.value_or(QRectF(points.front(), points.front()));
    for (const QPointF &p : points) {
        bounds.setLeft(std::min(bounds.left(), p.x()));
        bounds.setRight(std::max(bounds.right(), p.x()));
        bounds.setTop(std::min(bounds.top(), p.y()));
        bounds.setBottom(std::max(bounds.bottom(), p.y()));
    }
    fittedBounds = bounds;
}

void MainWindow::fitViewNow()
{
    if (!followsViewSize || !fittedBounds)
        return;
    // The view's scale for the unit that fits, over the points' present unit: no old zoom shows,
    // even while a run keeps the points as they are.
    const double unit = fittingUnit(*fittedBounds);
    scene->setSceneRect(sceneRectAround(*fittedBounds, unit));
    if (ui->horizontalSlider->value() != 100)
        ui->horizontalSlider->setValue(100);
    applyZoom(unit);
    ui->graphicsView->centerOn(fittedBounds->center());
    if (unit != scene->unit())
        refitTimer->start();
}

void MainWindow::refitView()
{
    if (!followsViewSize || !fittedBounds)
        return;
    if (runInProgress) {
        refitTimer->start(); // the points keep their squares until the run ends
        return;
    }
    const double unit = fittingUnit(*fittedBounds);
    if (unit == scene->unit())
        return;
    const QList<QGraphicsItem *> &items = scene->pointItems();
    scene->prepareChangeOf(items.size());
    scene->pointsChanged();
    for (QGraphicsItem *item : items)
        static_cast<MyGraphicsItem *>(item)->setUnit(unit);
    if (PointCloud *cloud = scene->pointCloud())
        cloud->setUnit(unit);
    scene->setUnit(unit);
    fitViewNow();
}
