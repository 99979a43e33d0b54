#include "shell/mainwindow.h"

#include "ui_mainwindow.h"

#include <QScrollBar>
#include <QTextCursor>

void MainWindow::logFekm(const QString &text)
{
    appendToPane(ui->plainTextEdit, text);
}

void MainWindow::flushFekmTrace()
{
    if (fekmTracePending.isEmpty())
        return;
    logFekm(fekmTracePending);
    fekmTracePending.clear();
}

void MainWindow::logKMeans(const QString &text)
{
    appendToPane(ui->plainTextEdit_2, text);
}

// Inserting at the end keeps an append's cost independent of the pane's length; the text comes
// out as if the whole content had been read, extended and set back.
void MainWindow::appendToPane(QPlainTextEdit *pane, const QString &text)
{
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    for (QPlainTextEdit *p : {ui->plainTextEdit, ui->plainTextEdit_2})
        p->verticalScrollBar()->setValue(p->verticalScrollBar()->maximum());
}
