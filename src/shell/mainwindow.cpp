#include "shell/mainwindow.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointcloud.h"
#include "canvas/pointpicture.h"
#include "canvas/scatter.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QGraphicsSceneMouseEvent>
#include <QToolButton>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , pointRandom(PointRandom::clockSeed())
{
    ui->setupUi(this);
    baseTitle = windowTitle();
    scene = new MyGraphicsScene(this);
    scene->setSceneRect(kDrawingArea);
    connect(scene, &MyGraphicsScene::onMousePress, this, &MainWindow::sceneMousePressEvent);
    ui->graphicsView->setScene(scene);
    // A run recolours every point: one growing rectangle to repaint instead of a region merged
    // point by point, and no painter state saved around each point (each sets its own pen and
    // brush). What is drawn stays the same.
    ui->graphicsView->setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    ui->graphicsView->setOptimizationFlag(QGraphicsView::DontSavePainterState);
    // A large data set is painted from a picture of its points while they stay the same.
    new PointPicture(ui->graphicsView);
    setUpStatusLine();
    setUpComparisonPanel();
    setUpFileMenu();
    setUpLanguageMenu();
    setUpRulesMenu();
    setUpViewMenu();
    followViewSize();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        baseTitle = windowTitle();
        showFileInTitle();
        // The lists are filled afresh on a language change, which leaves each on its first item.
        ui->comboBox->setCurrentIndex(0);
        ui->comboBox_2->setCurrentIndex(0);
        showPointCount(scene->pointCount());
        showComparison();
        stopButton->setText(tr("Stop"));
        stopButton->setToolTip(tr("Stops the run (Esc)"));
    }
}

void MainWindow::on_spinBox_editingFinished()
{
    if (runInProgress)
        return;
    seedMeans(ui->spinBox->value(), scenePoints());
}

ScenePoints MainWindow::scenePoints() const
{
    if (PointCloud *cloud = scene->pointCloud())
        return ScenePoints(cloud);
    return ScenePoints(scene->pointItems());
}

void MainWindow::on_pushButton_clicked()
{
    if (runInProgress)
        return;
    if (scene->pointCount() == 0)
        return; // nothing to clear: the panes keep their text
    replacePoints({});
    followDataRules(FekmRules::Original);
    setWindowFilePath(QString());
    showFileInTitle();
}

void MainWindow::on_horizontalSlider_valueChanged(int)
{
    applyZoom();
}

void MainWindow::applyZoom()
{
    applyZoom(scene->unit());
}

void MainWindow::applyZoom(double unit)
{
    // Absolute, not cumulative: the view's scale is always value / 100 pixels per scene unit, and
    // on a scene opened from a file per unit of that scene.
    const double scale = ui->horizontalSlider->value() / 100.0;
    const QTransform old = ui->graphicsView->transform();
    ui->graphicsView->resetTransform();
    ui->graphicsView->translate(old.dx(), old.dy());
    // Y axis up flips the view, never the data: a saved click set reopens as it was drawn.
    const double flip = yAxisUp ? -1.0 : 1.0;
    if (unit == 1.0)
        ui->graphicsView->scale(scale, flip * scale);
    else
        ui->graphicsView->scale(scale / unit, flip * scale / unit);
}

void MainWindow::sceneMousePressEvent(QGraphicsSceneMouseEvent *mouseEvent)
{
    if (mouseEvent->button() != Qt::LeftButton || runInProgress)
        return;
    const int count = ui->comboBox->currentText().toInt();
    const int range = ui->comboBox_2->currentText().toInt();
    const QPointF at = mouseEvent->buttonDownScenePos(Qt::LeftButton);
    // On a file's scene the range counts its units, so that a click spreads as far on screen.
    addPoints(scatterPoints(pointRandom, count, range, at, scene->unit()));
}

void MainWindow::addPoints(const QVector<QPointF> &points)
{
    fitAlso(points);
    if (PointCloud *cloud = scene->pointCloud()) {
        cloud->addNewest(points);
        seedMeans(ui->spinBox->value(), scenePoints());
        showPointCount(cloud->size());
        return;
    }
    scene->prepareChangeOf(points.size());
    const double unit = scene->unit();
    for (const QPointF &p : points)
        scene->addItem(unit == 1.0 ? new MyGraphicsItem(p.x(), p.y())
                                   : new MyGraphicsItem(p.x(), p.y(), unit));
    seedMeans(ui->spinBox->value(), scene->pointItems());
    showPointCount(scene->pointItems().size());
}

// The form's title, after the name of the open file (Qt keeps its path as windowFilePath).
void MainWindow::showFileInTitle()
{
    const QString path = windowFilePath();
    setWindowTitle(path.isEmpty() ? baseTitle : tr("%1 — %2").arg(QFileInfo(path).fileName(), baseTitle));
}
