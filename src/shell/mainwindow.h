#pragma once

#include "canvas/pointrandom.h"
#include "clustering/clustertables.h"
#include "clustering/fekm.h"
#include "clustering/runhooks.h"
#include "shell/comparison.h"
#include "shell/itempoints.h"

#include <QElapsedTimer>

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace Ui {
class MainWindow;
}
class MyGraphicsScene;
class QGraphicsItem;
class QFrame;
class QGraphicsSceneMouseEvent;
class QLabel;
class QLocale;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;
class QTimer;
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
    void seedMeans(int k, const ScenePoints &points);
    static double distance(double x1, double y1, double x2, double y2);
    void paintClusters(int k, QList<QGraphicsItem *> items, const Point *centres);
    void paintClusters(int k, const ScenePoints &points, const Point *centres);
    void kMeans(int k, const ScenePoints &points);
    void fekm(int k, const ScenePoints &points);

    // The data set as the runs see it: the scene's cloud, else its point items.
    ScenePoints scenePoints() const;
    // A data set opened from a file of more than this many points becomes a cloud.
    static constexpr qsizetype kCloudPoints = 100000;

    void logFekm(const QString &text);
    void logKMeans(const QString &text);

    // The simulated disk: blocks for the latency control's microseconds per point read, paid in
    // one precise wait per pass (0 means no wait at all). The wait comes in slices with events
    // processed between them (not counted as waiting), and ends early when the run is stopped.
    void chargeReads(qint64 points);

    // Ends the run in progress at its next point of progress (the Stop button, Esc).
    void stopRun();
    bool runStopped() const { return stopRequested || closeRequested; }

    // The rules of the next FEKM run; choosing them also sets f to their starting value. The menu
    // remembers the choice.
    void setFekmRules(FekmRules rules);
    FekmRules fekmRules() const { return currentRules; }

    // The window's size and place, as the last window closed left them (none at a first start).
    void restoreWindowGeometry();

    // Restarts the point generator from a known seed (start-up seeds it from the clock).
    void seedRandom(quint32 seed) { pointRandom.seed(seed); }

    // Files behind the File menu. Each returns an empty string on success, otherwise the message
    // that the menu shows; a file that is not read changes nothing.
    QString openPoints(const QString &path);
    QString savePoints(const QString &path); // the points in the order the runs read them
    QString exportPicture(const QString &path); // the view as the screen shows it, at pictureScale
    QString saveLogs(const QString &path);
    // Export Picture's size: so many pixels to each of the screen's (1 to 4), remembered.
    static int pictureScale();
    static void setPictureScale(int scale);

    // The comparison of the latest runs on one line, as Save Logs writes it.
    QString comparisonText() const { return comparison.text(); }

    // The one place where the data set is replaced (Open, Clear): scenePoints() then lists the
    // points in the given order, both panes are empty, the centres are seeded as after a click.
    // No point: the drawing area of unit 1 as at start. Points: a scene around them whose unit
    // fits them into the view at the zoom slider's 100 %, where the slider is put.
    void replacePoints(const std::vector<Point> &points);

    // The most points Open takes: half of the memory available now, at what a point costs the
    // window: a cloud's 18 bytes (bench_open_window measures them) and a run's working arrays
    // (FEKM's marks, K-means' clusters, the colours), with room to spare.
    static constexpr qint64 kBytesPerWindowPoint = 64;
    static qint64 maxOpenPoints();

    // Türkçe is the texts as written, without a translator; English installs one.
    enum class Language { Turkish, English };
    void setLanguage(Language language); // for this run only; the menu also remembers it
    Language language() const { return currentLanguage; }
    static std::optional<Language> languageFromCode(const QString &code); // "tr" or "en"
    // The language of a first start (nothing remembered): English for an English locale, the
    // program's own texts (Türkçe) for a Turkish one and for every language it has no texts in;
    // English for the C and POSIX locales.
    static Language languageForLocale(const QLocale &locale);
    // How the window writes numbers in a language: as in Turkey for Türkçe, as in the United
    // States for English.
    static QLocale numberLocale(Language language);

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
    void on_actionOriginalRules_triggered();
    void on_actionUnitFreeRules_triggered();
    void on_actionYAxisUp_toggled(bool up);

private:
    void appendToPane(QPlainTextEdit *pane, const QString &text);
    // FEKM's trace lines that have not reached its pane yet: they reach it in one piece whenever
    // the run lets events through (before any is handled) and when it ends, as a line appended on
    // its own costs about as much as a short piece.
    void flushFekmTrace();
    QString fekmTracePending;
    void setUpFileMenu();
    // replacePoints, telling progress (0 to 1) while the new items are made; false from progress
    // stops it with nothing changed, and it returns false. More than kCloudPoints points become
    // the scene's cloud, which takes the array over.
    bool replacePoints(std::vector<Point> points, const std::function<bool(double)> &progress);
    // The view's transformation: the zoom slider's scale over the scene's unit (or another one).
    void applyZoom();
    void applyZoom(double unit);
    // The data follows the view's size (the unit that fits it, at 100 %) until the user zooms or
    // scrolls: a file opened before the window has its size is fitted again, and so is clicked
    // data when the window is resized.
    double fittingUnit(const QRectF &bounds) const;
    static QRectF sceneRectAround(const QRectF &bounds, double unit);
    void followViewSize();
    void fitAlso(const QVector<QPointF> &points); // a click's points join the bounds to fit
    void fitViewNow();
    void refitView();
    void stopFollowingViewSize() { followsViewSize = false; }
    void setUpLanguageMenu();
    QString askForFile(const QString &title, const QString &filters, bool save);
    QString exportPictureAskingSize(const QString &path);
    using FileCommand = QString (MainWindow::*)(const QString &path);
    void runFileCommand(const QString &title, const QString &filters, FileCommand command);
    // Gives each listed point its mark (one per point); only points whose mark changes are touched.
    void markPoints(const QList<QGraphicsItem *> &items, const int *marks);
    void markPoints(const ScenePoints &points, const int *marks);

    void setUpRulesMenu();
    void setUpViewMenu();
    void showMousePosition(QPointF scenePos);
    void chooseRules(FekmRules rules); // the menu's choice
    // Until the user chooses rules in the menu, a file's data runs under the unit-free rules and
    // clicked data under the original ones: called with the rules of the new data.
    void followDataRules(FekmRules rules);

    // A run between the window and the core: while it runs, data-changing input is ignored, its
    // progress shows after half a second, and the clocks split its time into reading (the waits)
    // and drawing (painting, the panes, events); the rest is computing.
    void beginRun(bool fekm, qsizetype points);
    void endRun();
    bool runPoint(const RunPosition &at); // the core's point of progress: events now and then
    void processRunEvents();
    void showRunPosition();
    // The split of the logged duration, taken as the run logs it.
    RunDurations runDurations(qint64 loggedMs);
    // The drawing after the logged duration (the colours, until the view has painted them), added
    // to the run's drawing and to its duration: the panel's times run until the picture shows.
    void addDrawingUntilShown(qint64 &ms, RunDurations &durations) const;
    // Paints the view at once, the run's latest colours included.
    void showPointsNow();
    class DrawingTime;
    std::array<QWidget *, 4> dataControls() const; // the controls a run locks

    // The status bar: progress, coordinates, the number of points; the panel under the view: the
    // comparison of the latest runs.
    void setUpStatusLine();
    void setUpComparisonPanel();
    void showFileInTitle();
    void showComparison();
    void showPointCount(qsizetype points);

    Ui::MainWindow *ui;
    MyGraphicsScene *scene;
    PointRandom pointRandom;
    bool runInProgress = false;  // a run is processing events: data-changing input is ignored
    bool closeRequested = false; // the window was closed during a run
    bool stopRequested = false;  // the user stopped the run in progress
    QStringList columnNames;     // the opened CSV's header, which Save Points writes back; empty: "x,y"
    struct {
        bool fekm = false;
        qsizetype points = 0;    // the run's points
        RunPosition at;          // its latest point of progress
        qint64 read = 0;         // points read so far, waits under way included
        qint64 scanRead = 0;     // FEKM: points of the cycle's scan read
        bool scanned = false;    // FEKM: the cycle's scan has begun
        qint64 sampleRead = 0;   // FEKM: points of the sample run's pass read
        qint64 samplePoints = 0; // FEKM: the sample's size, once a pass of it is read
        qint64 readingNs = 0;    // waited for the simulated disk
        qint64 drawingNs = 0;    // painting, the panes and events
        qint64 loggedDrawingNs = -1; // drawingNs when the run logged its duration
        int drawingDepth = 0;    // DrawingTime scopes open
        QElapsedTimer clock;     // since the run began
        QElapsedTimer sinceEvents;
    } run;
    FekmRules currentRules = FekmRules::Original;
    QLabel *progressLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QToolButton *stopButton = nullptr;
    Comparison comparison;
    static constexpr int kComparisonRows = 3;    // the headings, K-means, FEKM
    static constexpr int kComparisonColumns = 8; // the run, passes or scans, reads, 4 times, SSE
    QFrame *comparisonPanel = nullptr;
    QLabel *comparisonCells[kComparisonRows][kComparisonColumns] = {};
    QLabel *comparisonSentence = nullptr;
    QLabel *pointCountLabel = nullptr;
    QLabel *coordinatesLabel = nullptr;
    bool yAxisUp = false;               // the view flipped so that y grows upward
    bool followsViewSize = true;        // until the user zooms or scrolls
    std::optional<QRectF> fittedBounds; // the points' bounds, while the view follows its size
    QTimer *refitTimer = nullptr;
    QString baseTitle; // the form's title in the language shown
    Language currentLanguage = Language::Turkish;
    QTranslator *translator = nullptr; // English, loaded on first use
};

// Counts the time of its scope as drawing, unless an enclosing scope already does.
class MainWindow::DrawingTime
{
public:
    explicit DrawingTime(MainWindow &window)
        : window(window)
    {
        if (window.run.drawingDepth++ == 0)
            timer.start();
    }
    ~DrawingTime()
    {
        if (--window.run.drawingDepth == 0)
            window.run.drawingNs += timer.nsecsElapsed();
    }
    DrawingTime(const DrawingTime &) = delete;
    DrawingTime &operator=(const DrawingTime &) = delete;

private:
    MainWindow &window;
    QElapsedTimer timer;
};
