#include "shell/mainwindow.h"

#include "canvas/plotview.h"
#include "ui_mainwindow.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointcloud.h"

#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <cmath>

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
    // A resize comes in many steps while a window is dragged larger: the fit follows the last.
    refitTimer = new QTimer(this);
    refitTimer->setSingleShot(true);
    refitTimer->setInterval(150);
    connect(refitTimer, &QTimer::timeout, this, &MainWindow::refitView);
    connect(ui->graphicsView, &PlotView::resized, refitTimer, qOverload<>(&QTimer::start));
    // What the user does to the view, not what the program does to it, ends the following.
    for (QAbstractSlider *slider : {static_cast<QAbstractSlider *>(ui->horizontalSlider),
                                    static_cast<QAbstractSlider *>(ui->graphicsView->horizontalScrollBar()),
                                    static_cast<QAbstractSlider *>(ui->graphicsView->verticalScrollBar())})
        connect(slider, &QAbstractSlider::actionTriggered, this, &MainWindow::stopFollowingViewSize);
}

void MainWindow::refitView()
{
    if (!fittedBounds || runInProgress)
        return;
    const double unit = fittingUnit(*fittedBounds);
    if (std::abs(unit - scene->unit()) <= 1e-3 * scene->unit())
        return;
    const QList<QGraphicsItem *> &items = scene->pointItems();
    scene->prepareChangeOf(items.size());
    scene->pointsChanged();
    for (QGraphicsItem *item : items)
        static_cast<MyGraphicsItem *>(item)->setUnit(unit);
    if (PointCloud *cloud = scene->pointCloud())
        cloud->setUnit(unit);
    scene->setUnit(unit);
    scene->setSceneRect(sceneRectAround(*fittedBounds, unit));
    if (ui->horizontalSlider->value() == 100)
        applyZoom();
    else
        ui->horizontalSlider->setValue(100);
    ui->graphicsView->centerOn(fittedBounds->center());
}
