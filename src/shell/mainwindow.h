#pragma once

#include "canvas/pointrandom.h"
#include "clustering/clustertables.h"
#include "shell/comparison.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <optional>
#include <vector>

namespace Ui {
class MainWindow;
}
class MyGraphicsScene;
class QGraphicsItem;
class QGraphicsSceneMouseEvent;
class QLabel;
class QPlainTextEdit;
class QTranslator;

// The program's one window: the form, the scene of points, and (as ClusterTables) every table
// that a run leaves for the next.
class MainWindow : public QMainWindow, public ClusterTables
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // A click's change of the data set: adds each point in turn as the newest, so the item list
    // (newest first) holds them in reverse order, seeds means for k afresh and shows the count.
    // replacePoints (Open, Clear) is the other change.
    void addPoints(const QVector<QPointF> &points);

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

    // Files behind the File menu. Each returns an empty string on success, otherwise the message
    // that the menu shows; a file that is not read changes nothing.
    QString openPoints(const QString &path);
    QString savePoints(const QString &path); // the points in the order of scene->items()
    QString exportPicture(const QString &path);
    QString saveLogs(const QString &path);

    // The one place where the data set is replaced (Open, Clear): scene->items() then lists the
    // points in the given order, both panes are empty, the centres are seeded as after a click.
    // No point: the drawing area of unit 1 as at start. Points: a scene around them whose unit
    // fits them into the view at the zoom slider's 100 %, where the slider is put.
    void replacePoints(const std::vector<Point> &points);

    // The most points Open takes: half of the memory available now, at what a point costs the
    // window (measured by bench_open_window).
    static constexpr qint64 kBytesPerWindowPoint = 800;
    static qint64 maxOpenPoints();

    // Türkçe is the texts as written, without a translator; English installs one.
    enum class Language { Turkish, English };
    void setLanguage(Language language); // for this run only; the menu also remembers it
    Language language() const { return currentLanguage; }
    static std::optional<Language> languageFromCode(const QString &code); // "tr" or "en"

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
    void on_actionOpenPoints_triggered();
    void on_actionSavePoints_triggered();
    void on_actionExportPicture_triggered();
    void on_actionSaveLogs_triggered();
    void on_actionQuit_triggered();
    void on_actionTurkish_triggered();
    void on_actionEnglish_triggered();

private:
    void appendToPane(QPlainTextEdit *pane, const QString &text);
    void setUpFileMenu();
    // replacePoints, telling progress (0 to 1) while the new items are made; false from progress
    // stops it with nothing changed, and it returns false.
    bool replacePoints(const std::vector<Point> &points, const std::function<bool(double)> &progress);
    // The view's transformation: the zoom slider's scale over the scene's unit.
    void applyZoom();
    void setUpLanguageMenu();
    QString askForFile(const QString &title, const QString &filters, bool save);
    using FileCommand = QString (MainWindow::*)(const QString &path);
    void runFileCommand(const QString &title, const QString &filters, FileCommand command);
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
    Language currentLanguage = Language::Turkish;
    QTranslator *translator = nullptr; // English, loaded on first use
};
