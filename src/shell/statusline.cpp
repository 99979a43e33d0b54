#include "shell/mainwindow.h"

#include "canvas/plotview.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QShortcut>
#include <QToolButton>

// Both live in widgets of their own, not in a status message, which the status tips of menus
// and buttons would erase; the form's texts, re-applied on a language change, do not touch them.
void MainWindow::setUpStatusLine()
{
    comparisonLabel = new QLabel(ui->statusBar);
    comparisonLabel->setObjectName(QStringLiteral("comparisonLabel"));
    // A long line is cut at the window's edge rather than widening the window; the tip shows it all.
    comparisonLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->statusBar->addWidget(comparisonLabel, 1);
    // A long run's progress and its Stop button, shown only while such a run goes on.
    progressLabel = new QLabel(ui->statusBar);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressBar = new QProgressBar(ui->statusBar);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->setMaximumWidth(160);
    stopButton = new QToolButton(ui->statusBar);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setText(tr("Stop"));
    stopButton->setToolTip(tr("Stops the run (Esc)"));
    connect(stopButton, &QToolButton::clicked, this, &MainWindow::stopRun);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("stopShortcut"));
    connect(escape, &QShortcut::activated, this, &MainWindow::stopRun);
    for (QWidget *widget : {static_cast<QWidget *>(progressLabel), static_cast<QWidget *>(progressBar),
                            static_cast<QWidget *>(stopButton)}) {
        ui->statusBar->addPermanentWidget(widget);
        widget->hide();
    }
    coordinatesLabel = new QLabel(ui->statusBar);
    coordinatesLabel->setObjectName(QStringLiteral("coordinatesLabel"));
    ui->statusBar->addPermanentWidget(coordinatesLabel);
    connect(ui->graphicsView, &PlotView::mouseMoved, this, &MainWindow::showMousePosition);
    connect(ui->graphicsView, &PlotView::mouseLeft, coordinatesLabel, &QLabel::clear);
    pointCountLabel = new QLabel(ui->statusBar);
    pointCountLabel->setObjectName(QStringLiteral("pointCountLabel"));
    ui->statusBar->addPermanentWidget(pointCountLabel);
    showPointCount(0);
}

void MainWindow::showComparison()
{
    const QString text = comparison.text();
    comparisonLabel->setText(text);
    comparisonLabel->setToolTip(text);
}

void MainWindow::showPointCount(qsizetype points)
{
    const QString count = QLocale().toString(qlonglong(points));
    pointCountLabel->setText(points == 1 ? tr("%1 point").arg(count) : tr("%1 points").arg(count));
}

// In the data's units, to the pixel.
void MainWindow::showMousePosition(QPointF scenePos)
{
    const PlotView *view = ui->graphicsView;
    coordinatesLabel->setText(tr("x %1, y %2")
                                  .arg(coordinateText(scenePos.x(), view->pixelSize(Qt::Horizontal)),
                                       coordinateText(scenePos.y(), view->pixelSize(Qt::Vertical))));
}
