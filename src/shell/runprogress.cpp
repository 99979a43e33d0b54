#include "shell/mainwindow.h"

#include "shell/mythread.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace {

// The latency is waited in slices of this many microseconds, with events between them.
constexpr qint64 kWaitSlice = 40000;
// At the core's points of progress, events are processed when this many ms have passed.
constexpr qint64 kEventInterval = 40;
// A run that lasts longer than this shows its progress and the Stop button.
constexpr qint64 kShowProgressAfter = 500;
constexpr int kBarSteps = 1000; // the bar's steps for a pass or a scan

} // namespace

std::array<QWidget *, 4> MainWindow::dataControls() const
{
    return {ui->pushButton, ui->pushButton_2, ui->pushButton_3, ui->spinBox};
}

void MainWindow::beginRun(bool fekm, qsizetype points)
{
    runInProgress = true;
    stopRequested = false;
    closeRequested = false;
    run = {};
    run.fekm = fekm;
    run.points = points;
    run.clock.start();
    run.sinceEvents.start();
    for (QWidget *control : dataControls())
        control->setEnabled(false);
    ui->menuFekmRules->setEnabled(false);
}

void MainWindow::endRun()
{
    runInProgress = false;
    for (QWidget *control : dataControls())
        control->setEnabled(true);
    ui->menuFekmRules->setEnabled(true);
    progressLabel->hide();
    progressBar->hide();
    stopButton->hide();
}

void MainWindow::stopRun()
{
    if (runInProgress)
        stopRequested = true;
}

bool MainWindow::runPoint(const RunPosition &at)
{
    if (at.cycle != run.at.cycle) {
        run.scanRead = 0;
        run.scanned = false;
    }
    run.scanned = run.scanned || at.scanning;
    run.at = at;
    if (run.sinceEvents.elapsed() >= kEventInterval)
        processRunEvents();
    return !runStopped();
}

void MainWindow::processRunEvents()
{
    const DrawingTime drawing(*this);
    flushFekmTrace(); // the pane as far as the run has come, for whatever the events show or do
    if (runInProgress && run.clock.elapsed() >= kShowProgressAfter)
        showRunPosition();
    QCoreApplication::processEvents();
    run.sinceEvents.restart();
}

void MainWindow::showRunPosition()
{
    const QLocale locale;
    const auto count = [&](qint64 n) { return locale.toString(qlonglong(n)); };
    const QString seconds = locale.toString(run.clock.elapsed() / 1000.0, 'f', 1);
    const qint64 n = std::max<qint64>(run.points, 1);
    QString text;
    int value = 0;
    progressBar->setRange(0, kBarSteps);
    if (!run.fekm) {
        // The bar fills with the pass under way: its points read (or, without latency, assigned).
        const qint64 done = std::max(run.read - qint64(run.at.pass) * n, run.at.passPoints);
        value = int(std::min<qint64>(done, n) * kBarSteps / n);
        text = tr("K-means: pass %1 of at most %2, %3 points read, %4 s")
                   .arg(count(run.at.pass + 1), count(kMaxPasses), count(run.read), seconds);
    } else {
        // The bar fills with the cycle's scan, and before it with each pass of the sample run.
        if (run.at.scanning || run.scanned) {
            value = int(std::min<qint64>(run.scanRead, n) * kBarSteps / n);
        } else if (run.samplePoints > 0) {
            const qint64 done = std::max(run.sampleRead, run.at.passPoints);
            value = int(std::min(done, run.samplePoints) * kBarSteps / run.samplePoints);
        }
        const QString where = run.at.scanning
                                  ? tr("scan %1 of %2 points").arg(count(run.scanRead), count(run.points))
                              : run.scanned ? tr("scan done")
                                            : tr("sample run pass %1").arg(count(run.at.pass + 1));
        text = tr("FEKM: cycle %1, %2, exact step %3, %4 s")
                   .arg(count(std::max(run.at.cycle, 1)), where, count(run.at.steps), seconds);
    }
    progressBar->setValue(value);
    progressLabel->setText(text);
    progressLabel->show();
    progressBar->show();
    stopButton->show();
}

void MainWindow::chargeReads(qint64 points)
{
    const int latency = ui->spinBox_2->value();
    if (points <= 0)
        return;
    const qint64 readBefore = run.read;
    const bool scan = run.fekm && run.at.scanning;
    const bool sample = run.fekm && !run.at.scanning && !run.scanned;
    if (sample)
        run.samplePoints = points;
    if (latency <= 0) {
        run.read += points;
        if (scan)
            run.scanRead = points;
        if (sample)
            run.sampleRead = points;
        return;
    }
    // One precise wait of points x latency in all: each slice is measured and the next one waits
    // only what is left, so a slice that overshoots (a busy machine) shortens the rest; the time
    // spent on events between slices is not waiting.
    const qint64 total = points * latency * 1000; // ns
    const qint64 perPoint = qint64(latency) * 1000;
    qint64 waited = 0;
    while (waited < total && !runStopped()) {
        const qint64 slice = std::min(kWaitSlice * 1000, total - waited);
        QElapsedTimer timer;
        timer.start();
        MyThread::usleep(static_cast<unsigned long>((slice + 999) / 1000));
        const qint64 took = timer.nsecsElapsed();
        run.readingNs += took;
        waited += took;
        const qint64 done = std::min(points, waited / perPoint);
        run.read = readBefore + done;
        if (scan)
            run.scanRead = done;
        if (sample)
            run.sampleRead = done;
        if (waited < total)
            processRunEvents();
    }
}

RunDurations MainWindow::runDurations(qint64 loggedMs)
{
    run.loggedDrawingNs = run.drawingNs;
    // Whole milliseconds each; computing is what the other two leave of the logged duration.
    // Both are parts of the run's time and the logged duration is cut to whole milliseconds, so
    // cut alike they never leave less than nothing.
    RunDurations d;
    d.reading = run.readingNs / 1000000;
    d.drawing = run.drawingNs / 1000000;
    d.computing = std::max<qint64>(0, loggedMs - d.reading - d.drawing);
    return d;
}

void MainWindow::addDrawingUntilShown(qint64 &ms, RunDurations &durations) const
{
    if (run.loggedDrawingNs < 0)
        return;
    const qint64 after = (run.drawingNs - run.loggedDrawingNs) / 1000000;
    ms += after;
    durations.drawing += after;
}

void MainWindow::showPointsNow()
{
    const DrawingTime drawing(*this);
    ui->graphicsView->viewport()->repaint();
}
