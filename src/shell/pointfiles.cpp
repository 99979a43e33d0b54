#include "shell/mainwindow.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "data/pointfile.h"
#include "shell/itempoints.h"
#include "ui_mainwindow.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

const QString kFolderKey = QStringLiteral("folder"); // the folder of the last file dialog

// The exported picture's longer side: at least 1,000 pixels, one pixel per scene unit where the
// points allow, never so large that the image would not fit in memory.
constexpr double kShortestPicture = 1000.0;
constexpr double kLongestPicture = 4000.0;

// The smallest rectangle that holds the points' coordinates (of width 0 for one point); none
// for no point.
std::optional<QRectF> boundsOf(const std::vector<Point> &points)
{
    if (points.empty())
        return std::nullopt;
    double left = points.front().x, right = left, top = points.front().y, bottom = top;
    for (const Point &p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QMarginsF marginFor(const QRectF &rect)
{
    const double margin = std::max(10.0, 0.02 * std::max(rect.width(), rect.height()));
    return QMarginsF(margin, margin, margin, margin);
}

// The scene's rectangle for a data set: the drawing area, grown where points lie outside it to
// hold every point's square with a margin.
QRectF sceneRectHolding(const std::optional<QRectF> &bounds)
{
    if (!bounds || (bounds->left() >= kDrawingArea.left() && bounds->right() <= kDrawingArea.right() &&
                    bounds->top() >= kDrawingArea.top() && bounds->bottom() <= kDrawingArea.bottom()))
        return kDrawingArea;
    return kDrawingArea.united(bounds->marginsAdded(marginFor(*bounds)));
}

QString writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Qt's commit() does not see a failure of the last buffered write: flush first.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() && file.commit())
        return {};
    return MainWindow::tr("%1 cannot be saved: %2").arg(QFileInfo(path).fileName(), file.errorString());
}

} // namespace

void MainWindow::setUpFileMenu()
{
    ui->actionOpenPoints->setShortcut(QKeySequence::Open);
    ui->actionSavePoints->setShortcut(QKeySequence::Save);
    ui->actionQuit->setShortcut(QKeySequence::Quit);
}

void MainWindow::replacePoints(const std::vector<Point> &points)
{
    scene->clearPoints();
    scene->setSceneRect(sceneRectHolding(boundsOf(points)));
    scene->prepareChangeOf(qsizetype(points.size()));
    // Among items of equal z, scene->items() lists the newest first: adding the last point first
    // leaves the list in the given order, the order of items here.
    QList<QGraphicsItem *> items(qsizetype(points.size()));
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        items[i] = new MyGraphicsItem(points[size_t(i)].x, points[size_t(i)].y);
        scene->addItem(items[i]);
    }
    ui->plainTextEdit->clear();
    ui->plainTextEdit_2->clear();
    comparison.clear();
    showComparison();
    scene->setCentreMarkers(CentreMarkers::Cross, nullptr, 0);
    scene->setCentreMarkers(CentreMarkers::Ring, nullptr, 0);
    showPointCount(items.size());
    // As after a click, from the same list without sorting the whole scene for it.
    seedMeans(ui->spinBox->value(), items);
}

QString MainWindow::openPoints(const QString &path)
{
    if (runInProgress)
        return tr("%1 was not opened: a FEKM run is in progress.").arg(QFileInfo(path).fileName());
    std::vector<Point> points;
    const QString error = readPointsFile(path, points);
    if (!error.isEmpty())
        return error;
    replacePoints(points);
    // The view shows where the points are, at the zoom it has: zoomed out far enough to hold a
    // whole data set, 3 x 3 squares would be too small to see. (The reader gives at least one.)
    ui->graphicsView->centerOn(boundsOf(points)->center());
    return {};
}

QString MainWindow::savePoints(const QString &path)
{
    const QList<QGraphicsItem *> items = scene->items();
    if (items.isEmpty())
        return tr("There are no points to save.");
    return writePointsFile(path, coordinatesOf(items));
}

QString MainWindow::exportPicture(const QString &path)
{
    const QRectF points = scene->itemsBoundingRect();
    if (points.isNull())
        return tr("There are no points to export.");
    const QRectF source = points.marginsAdded(marginFor(points));
    const double longer = std::max(source.width(), source.height());
    const double scale = std::clamp(longer, kShortestPicture, kLongestPicture) / longer;
    QImage image(std::max(1, int(std::ceil(source.width() * scale))),
                 std::max(1, int(std::ceil(source.height() * scale))), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Whatever the scene draws over its items (in its foreground) comes along; marks drawn by the
    // view alone would have to be drawn here too.
    scene->render(&painter, QRectF(image.rect()), source);
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return tr("%1 cannot be saved: the picture cannot be encoded").arg(QFileInfo(path).fileName());
    return writeAtomically(path, bytes);
}

QString MainWindow::saveLogs(const QString &path)
{
    QString text;
    auto addPane = [&text](const QString &heading, const QPlainTextEdit *pane) {
        const QString lines = pane->toPlainText();
        text += heading + QLatin1Char('\n') + lines;
        if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    };
    addPane(tr("==== FEKM ===="), ui->plainTextEdit);
    text += QLatin1Char('\n');
    addPane(tr("==== K-means ===="), ui->plainTextEdit_2);
    return writeAtomically(path, text.toUtf8());
}

// A file dialog that starts in the folder last used and remembers the folder of the file chosen.
// A name typed without a suffix gets the selected filter's ("CSV (*.csv)" gives ".csv").
QString MainWindow::askForFile(const QString &title, const QString &filters, bool save)
{
    QSettings settings;
    QFileDialog dialog(this, title, settings.value(kFolderKey, QDir::homePath()).toString(), filters);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const auto suffixOf = [](const QString &filter) {
            static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
            return pattern.match(filter).captured(1);
        };
        dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
        connect(&dialog, &QFileDialog::filterSelected, &dialog,
                [&dialog, suffixOf](const QString &filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    settings.setValue(kFolderKey, QFileInfo(path).absolutePath());
    return path;
}

// Asks for the file, runs the command on it and shows its message, if any.
void MainWindow::runFileCommand(const QString &title, const QString &filters, FileCommand command)
{
    const bool save = command != &MainWindow::openPoints;
    if ((command == &MainWindow::savePoints || command == &MainWindow::exportPicture) &&
        scene->itemsBoundingRect().isNull()) {
        QMessageBox::information(this, title, tr("There are no points yet: click on the drawing area."));
        return;
    }
    const QString path = askForFile(title, filters, save);
    if (path.isEmpty())
        return;
    const QString error = (this->*command)(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, title, error);
}

void MainWindow::on_actionOpenPoints_triggered()
{
    if (runInProgress)
        return;
    runFileCommand(tr("Open Points"), tr("Point files (*.csv *.npy *.txt *.tsv);;All files (*)"),
                   &MainWindow::openPoints);
}

void MainWindow::on_actionSavePoints_triggered()
{
    runFileCommand(tr("Save Points"), tr("CSV (*.csv);;NumPy (*.npy)"), &MainWindow::savePoints);
}

void MainWindow::on_actionExportPicture_triggered()
{
    runFileCommand(tr("Export Picture"), tr("PNG picture (*.png)"), &MainWindow::exportPicture);
}

void MainWindow::on_actionSaveLogs_triggered()
{
    runFileCommand(tr("Save Logs"), tr("Text (*.txt)"), &MainWindow::saveLogs);
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}
