#include "shell/mainwindow.h"

#include "ui_mainwindow.h"

#include <QLabel>
#include <QLocale>

// Both live in widgets of their own, not in a status message, which the status tips of menus
// and buttons would erase; the form's texts, re-applied on a language change, do not touch them.
void MainWindow::setUpStatusLine()
{
    comparisonLabel = new QLabel(ui->statusBar);
    comparisonLabel->setObjectName(QStringLiteral("comparisonLabel"));
    // A long line is cut at the window's edge rather than widening the window; the tip shows it all.
    comparisonLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->statusBar->addWidget(comparisonLabel, 1);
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
