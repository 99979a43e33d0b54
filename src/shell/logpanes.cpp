#include "shell/mainwindow.h"

#include "ui_mainwindow.h"

void MainWindow::logFekm(const QString &text)
{
    appendToPane(ui->plainTextEdit, text);
}

void MainWindow::logKMeans(const QString &text)
{
    appendToPane(ui->plainTextEdit_2, text);
}

void MainWindow::appendToPane(QPlainTextEdit *pane, const QString &text)
{
    Q_UNUSED(pane);
    Q_UNUSED(text);
}
