#include "shell/mainwindow.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointcloud.h"
#include "data/pointtable.h"
#include "shell/itempoints.h"
#include "ui_mainwindow.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kFolderKey = QStringLiteral("folder"); // the folder of the last file dialog

const QString kPictureScaleKey = QStringLiteral("pictureScale"); // Export Picture's size
constexpr int kLargestPictureScale = 4;

// The part of the view's width and height that a data set fills after Open.
constexpr double kFill = 0.8;

// Scene units per pixel at 100 % zoom for a data set within bounds, in a viewport of that size:
// the points fill kFill of its width or height. One point, or only equal points: the drawing
// area's unit. The scroll bars count pixels in int, so no point lies more than 5 x 10^8 pixels
// from the scene's origin.
double viewUnitFor(const QRectF &bounds, QSize viewport)
{
    const double width = std::max(viewport.width(), 50);
    const double height = std::max(viewport.height(), 50);
    double unit = std::max(bounds.width() / (kFill * width), bounds.height() / (kFill * height));
    if (!(unit > 0.0))
        unit = 1.0;
    const double farthest = std::max({std::abs(bounds.left()), std::abs(bounds.right()),
                                      std::abs(bounds.top()), std::abs(bounds.bottom())});
    unit = std::max(unit, farthest / 5e8);
    // A pen of one unit must come out exactly one pixel wide at 100 %, as on the drawing area: a
    // wider one is stroked as an outline (slow), a thinner one drawn faded (not the mark's colour).
    while (unit * (1.0 / unit) != 1.0)
        unit = std::nextafter(unit, 0.0);
    return unit;
}

// The scene's rectangle for a data set: the drawing area when there is no point; otherwise the
// points with a margin that holds their squares, so that the view centres them.
QRectF sceneRectFor(const std::optional<QRectF> &bounds, double unit)
{
    if (!bounds)
        return kDrawingArea;
    const double margin = std::max(10.0 * unit, 0.1 * std::max(bounds->width(), bounds->height()));
    return bounds->marginsAdded(QMarginsF(margin, margin, margin, margin));
}

// The progress of Open: a dialog that shows after half a second, as QProgressDialog does, with
// its Cancel.
class OpenProgress
{
public:
    OpenProgress(QWidget *parent, const QString &name)
        : parent(parent)
        , name(name)
    {
        clock.start();
    }

    // fraction: 0 to 1 of the whole Open. False once the user has cancelled.
    bool operator()(double fraction)
    {
        if (!dialog) {
            // Only something that is going to take a while gets a dialog at all.
            if (clock.elapsed() < 100)
                return true;
            dialog = std::make_unique<QProgressDialog>(MainWindow::tr("Opening %1…").arg(name),
                                                       MainWindow::tr("Cancel"), 0, kSteps, parent);
            dialog->setWindowTitle(MainWindow::tr("Open Points"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(400); // with the 100 above: about half a second
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setValue(0);
        }
        const int step = std::clamp(int(fraction * kSteps), 0, kSteps - 1);
        if (step != dialog->value())
            dialog->setValue(step); // processes events while the dialog is modal: Cancel arrives
        return !dialog->wasCanceled();
    }

private:
    static constexpr int kSteps = 1000;
    QWidget *parent;
    QString name;
    QElapsedTimer clock;
    std::unique_ptr<QProgressDialog> dialog;
};

// MemAvailable of /proc/meminfo in bytes, or -1 where there is none.
qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The number of points an .npy file of two columns declares in its header, or -1 for any other or
// unreadable file (the reader then says what is wrong with it).
qint64 npyRows(const QString &path)
{
    QFile file(path);
    NpyTableLayout layout;
    if (!file.open(QIODevice::ReadOnly) ||
        !readNpyTableLayout(file, file.size(), QString(), layout).isEmpty() || layout.dims != 2)
        return -1;
    return layout.rows;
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

qint64 MainWindow::maxOpenPoints()
{
    const qint64 available = availableMemory();
    return available < 0 ? kMaxFilePoints : std::min(kMaxFilePoints, available / 2 / kBytesPerWindowPoint);
}

double MainWindow::fittingUnit(const QRectF &bounds) const
{
    return viewUnitFor(bounds, ui->graphicsView->maximumViewportSize());
}

QRectF MainWindow::sceneRectAround(const QRectF &bounds, double unit)
{
    return sceneRectFor(bounds, unit);
}

void MainWindow::replacePoints(const std::vector<Point> &points)
{
    replacePoints(points, {});
}

bool MainWindow::replacePoints(std::vector<Point> points, const std::function<bool(double)> &progress)
{
    const std::optional<QRectF> bounds = boundsOf(points);
    if (bounds && !isVisible()) {
        // The view's size, before the window is first shown: each layout from the window's down
        // to the view's gives the next widget its size.
        QList<QWidget *> chain;
        for (QWidget *w = ui->graphicsView->parentWidget(); w; w = w->parentWidget())
            chain.prepend(w);
        for (QWidget *w : chain) {
            if (w->layout())
                w->layout()->activate();
        }
    }
    const double unit = bounds ? fittingUnit(*bounds) : 1.0;

    // The new items first, off the scene: until they are all made, nothing has changed.
    // Among items of equal z, scene->items() lists the newest first: adding the last point first
    // leaves the list in the given order, the order of items here.
    const bool asCloud = qsizetype(points.size()) > kCloudPoints;
    QList<QGraphicsItem *> items(asCloud ? 0 : qsizetype(points.size()));
    constexpr qsizetype kStep = 1 << 14;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const Point &p = points[size_t(i)];
        items[i] = unit == 1.0 ? new MyGraphicsItem(p.x, p.y) : new MyGraphicsItem(p.x, p.y, unit);
        if (progress && i % kStep == 0 && !progress(0.5 * double(items.size() - i) / double(items.size()))) {
            for (qsizetype j = i; j < items.size(); ++j)
                delete items[j];
            return false;
        }
    }

    scene->clearPoints();
    columnNames.clear(); // Open gives them again to the file's points
    scene->setUnit(unit);
    scene->setSceneRect(sceneRectFor(bounds, unit));
    scene->prepareChangeOf(items.size());
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        scene->addItem(items[i]);
    if (asCloud)
        scene->setPointCloud(new PointCloud(std::move(points), unit));
    ui->plainTextEdit->clear();
    ui->plainTextEdit_2->clear();
    comparison.clear();
    showComparison();
    scene->setCentreMarkers(CentreMarkers::Cross, nullptr, 0);
    scene->setCentreMarkers(CentreMarkers::Ring, nullptr, 0);
    showPointCount(scene->pointCount());
    fittedBounds = bounds;
    followsViewSize = true;
    // As after a click, from the same list without sorting the whole scene for it.
    seedMeans(ui->spinBox->value(), scenePoints());

    if (!bounds) {
        applyZoom(); // the drawing area at the slider's zoom, as at start
        return true;
    }
    // The whole data set in view: the slider's 100 % is the fit.
    if (ui->horizontalSlider->value() == 100)
        applyZoom();
    else
        ui->horizontalSlider->setValue(100);
    ui->graphicsView->centerOn(bounds->center());
    return true;
}

QString MainWindow::openPoints(const QString &path)
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    if (runInProgress)
        return tr("%1 was not opened: a run is in progress.").arg(name);
    const qint64 limit = maxOpenPoints();
    const auto tooMany = [&](qint64 count) {
        return tr("%1 holds %2 points; the window takes at most %3 on this computer (about %4 bytes a "
                  "point, half of the memory available). fekm-compare runs K-means and FEKM on data of "
                  "that size.")
            .arg(name, QLocale().toString(count), QLocale().toString(limit),
                 QLocale().toString(kBytesPerWindowPoint));
    };
    // An .npy says how many points it holds before anything is read.
    if (const qint64 rows = npyRows(path); rows > limit)
        return tooMany(rows);

    OpenProgress progress(this, name);
    std::vector<Point> points;
    QStringList names;
    // Reading is about a tenth of an Open; making the items is the rest.
    const QString error = readPointsFile(
        path, points, [&](qint64 done, qint64 all) { return progress(0.1 * double(done) / double(all)); },
        &names);
    if (error == readCancelledMessage(path))
        return {}; // cancelled: nothing changes, nothing to say
    if (!error.isEmpty())
        return error;
    if (qint64(points.size()) > limit)
        return tooMany(qint64(points.size()));
    if (!replacePoints(std::move(points), [&](double fraction) { return progress(0.1 + 0.9 * fraction); }))
        return {}; // cancelled while the items were made: nothing changed
    columnNames = names;
    followDataRules(FekmRules::UnitFree);
    setWindowFilePath(QFileInfo(path).absoluteFilePath());
    showFileInTitle();
    return {};
}

QString MainWindow::savePoints(const QString &path)
{
    const ScenePoints points = scenePoints();
    if (points.isEmpty())
        return tr("There are no points to save.");
    if (points.cloud)
        return writePointsFile(path, points.cloud->points(), columnNames);
    return writePointsFile(path, coordinatesOf(points.items), columnNames);
}

int MainWindow::pictureScale()
{
    return std::clamp(QSettings().value(kPictureScaleKey, 1).toInt(), 1, kLargestPictureScale);
}

void MainWindow::setPictureScale(int scale)
{
    QSettings().setValue(kPictureScaleKey, std::clamp(scale, 1, kLargestPictureScale));
}

QString MainWindow::exportPicture(const QString &path)
{
    if (scene->pointCount() == 0)
        return tr("There are no points to export.");
    // What the screen shows, the axes and the Y axis' way up with it.
    const QImage image = ui->graphicsView->picture(pictureScale());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return tr("%1 cannot be saved: the picture cannot be encoded").arg(QFileInfo(path).fileName());
    return writeAtomically(path, bytes);
}

// The size, asked once the file is chosen; the choice is remembered.
QString MainWindow::exportPictureAskingSize(const QString &path)
{
    const QSize screen = ui->graphicsView->pictureRect().size();
    QStringList sizes;
    for (int scale = 1; scale <= kLargestPictureScale; ++scale) {
        const QString pixels = tr("%1 × %2 piksel").arg(screen.width() * scale).arg(screen.height() * scale);
        sizes << (scale == 1 ? tr("Ekrandaki gibi, %1").arg(pixels) : tr("Ekranın %1 katı, %2").arg(scale).arg(pixels));
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, tr("Export Picture"), tr("Resmin boyutu:"), sizes,
                                                 pictureScale() - 1, false, &ok);
    if (!ok)
        return {};
    setPictureScale(int(sizes.indexOf(chosen)) + 1);
    return exportPicture(path);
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
    const QString compared = comparison.text();
    if (!compared.isEmpty())
        text += QLatin1Char('\n') + tr("==== Comparison ====") + QLatin1Char('\n') + compared +
                QLatin1Char('\n') + comparison.sentence() + QLatin1Char('\n');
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
    if ((command == &MainWindow::savePoints || command == &MainWindow::exportPictureAskingSize) &&
        scene->pointCount() == 0) {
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
    runFileCommand(tr("Export Picture"), tr("PNG picture (*.png)"), &MainWindow::exportPictureAskingSize);
}

void MainWindow::on_actionSaveLogs_triggered()
{
    runFileCommand(tr("Save Logs"), tr("Text (*.txt)"), &MainWindow::saveLogs);
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}
