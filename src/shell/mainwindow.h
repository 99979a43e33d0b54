#pragma once

#include "canvas/pointrandom.h"
#include "clustering/clustertables.h"
#include "shell/comparison.h"

#include <QList>
#include <QMainWindow>

namespace Ui {
class MainWindow;
}
class MyGraphicsScene;
class QGraphicsItem;
class QGraphicsSceneMouseEvent;
class QLabel;
class QPlainTextEdit;

// The program's one window: the form, the scene of points, and (as ClusterTables) every table
// that a run leaves for the next.
class MainWindow : public QMainWindow, public ClusterTables
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The only changes of the data set. addPoints adds each point in turn as the newest, so the
    // item list (newest first) holds them in reverse order, seeds means for k afresh and shows
    // the count. clearPoints deletes every point and empties both panes, the comparison line and
    // the markers; means stay. A data set read from a file replaces the points with clearPoints()
    // and then addPoints() of the file's points from last to first: the list holds them in file
    // order.
    void addPoints(const QVector<QPointF> &points);
    void clearPoints();

    void seedMeans(int k, const QList<QGraphicsItem *> &items);
    static double distance(double x1, double y1, double x2, double y2);
    void paintClusters(int k, QList<QGraphicsItem *> items, const Point *centres);
    void kMeans(int k, const QList<QGraphicsItem *> &items);
    void fekm(int k, const QList<QGraphicsItem *> &items);

    void logFekm(const QString &text);
    void logKMeans(const QString &text);

    // The simulated disk: blocks for the latency control's microseconds per point read, paid in
    // one precise wait per pass (0 means no wait at all).
    void chargeReads(qint64 points);

    // Restarts the point generator from a known seed (start-up seeds it from the clock).
    void seedRandom(quint32 seed) { pointRandom.seed(seed); }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_spinBox_editingFinished();
    void on_pushButton_3_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_horizontalSlider_valueChanged(int value);
    void sceneMousePressEvent(QGraphicsSceneMouseEvent *mouseEvent);

private:
    void appendToPane(QPlainTextEdit *pane, const QString &text);
    // Gives each listed point its mark (one per point); only points whose mark changes are touched.
    void markPoints(const QList<QGraphicsItem *> &items, const int *marks);

    // The status bar: the comparison of the latest runs, and the number of points.
    void setUpStatusLine();
    void showComparison();
    void showPointCount(qsizetype points);

    Ui::MainWindow *ui;
    MyGraphicsScene *scene;
    PointRandom pointRandom;
    bool runInProgress = false;  // a FEKM run is processing events: data-changing input is ignored
    bool closeRequested = false; // the window was closed during a run
    Comparison comparison;
    QLabel *comparisonLabel = nullptr;
    QLabel *pointCountLabel = nullptr;
};
