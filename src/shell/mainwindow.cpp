#include "shell/mainwindow.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/scatter.h"
#include "ui_mainwindow.h"

#include <QGraphicsSceneMouseEvent>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , pointRandom(PointRandom::clockSeed())
{
    ui->setupUi(this);
    scene = new MyGraphicsScene(this);
    scene->setSceneRect(0, 0, 5000, 5000);
    connect(scene, &MyGraphicsScene::onMousePress, this, &MainWindow::sceneMousePressEvent);
    ui->graphicsView->setScene(scene);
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
        // The lists are filled afresh on a language change, which leaves each on its first item.
        ui->comboBox->setCurrentIndex(0);
        ui->comboBox_2->setCurrentIndex(0);
    }
}

void MainWindow::on_spinBox_editingFinished() {}

void MainWindow::on_pushButton_3_clicked() {}

void MainWindow::on_pushButton_clicked() {}

void MainWindow::on_pushButton_2_clicked() {}

void MainWindow::on_horizontalSlider_valueChanged(int value)
{
    Q_UNUSED(value);
}

void MainWindow::sceneMousePressEvent(QGraphicsSceneMouseEvent *mouseEvent)
{
    Q_UNUSED(mouseEvent);
}
