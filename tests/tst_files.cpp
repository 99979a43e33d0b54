// The File menu's contract with the window: Open replaces the data set in file order (a saved set
// reopens to the same run, bit for bit), a rejected file changes nothing, a failed save keeps the
// old file, and the picture and the logs hold what the window shows.
#include "testsupport.h"

#include "canvas/marks.h"
#include "canvas/plotview.h"
#include "canvas/pointcloud.h"
#include "canvas/pointpicture.h"
#include "data/pointfile.h"
#include "clustering/kmeans.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGraphicsSceneMouseEvent>
#include <QFileInfo>
#include <QGraphicsView>
#include <QImage>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace {

void press(MainWindow &w, const char *button)
{
    w.findChild<QPushButton *>(button)->click();
}

MyGraphicsScene *sceneOf(MainWindow &w)
{
    return w.findChild<MyGraphicsScene *>();
}

// The data set as the runs read it: the cloud's points, or the coordinates of scene->items(),
// in order.
std::vector<Point> dataSet(MainWindow &w)
{
    if (const PointCloud *cloud = sceneOf(w)->pointCloud())
        return cloud->points();
    std::vector<Point> points;
    for (QGraphicsItem *item : sceneOf(w)->items())
        points.push_back({point(item)->x, point(item)->y});
    return points;
}

bool sameBits(const std::vector<Point> &a, const std::vector<Point> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Everything a rejected file must leave as it was.
// Counts the paint events that reach a widget.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen += event->type() == QEvent::Paint;
        return false;
    }
    int seen = 0;
};

struct WindowState {
    QList<QGraphicsItem *> items;
    std::vector<Point> points;
    QString fekmPane, kMeansPane, status;
    QRectF sceneRect;
    QByteArray tables;

    explicit WindowState(MainWindow &w)
        : items(sceneOf(w)->items())
        , points(dataSet(w))
        , fekmPane(w.findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText())
        , kMeansPane(w.findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText())
        , status(w.statusBar()->currentMessage())
        , sceneRect(sceneOf(w)->sceneRect())
    {
        const ClusterTables &t = w;
        tables.append(reinterpret_cast<const char *>(&t.caTableRows), sizeof t.caTableRows);
        tables.append(reinterpret_cast<const char *>(t.means), sizeof t.means);
        tables.append(reinterpret_cast<const char *>(t.caTable), sizeof t.caTable);
        tables.append(reinterpret_cast<const char *>(t.caStats), sizeof t.caStats);
        tables.append(reinterpret_cast<const char *>(&t.boundaryCount), sizeof t.boundaryCount);
    }
    bool operator==(const WindowState &o) const
    {
        return items == o.items && sameBits(points, o.points) && fekmPane == o.fekmPane &&
               kMeansPane == o.kMeansPane && status == o.status && sceneRect == o.sceneRect && tables == o.tables;
    }
};

// Makes writes beyond a size fail (EFBIG instead of the signal) while it lives: root may write
// anywhere, so a failing disk is the way to make a save fail half-way.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = std::min(bytes, saved.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldSignal);
    }

private:
    rlimit saved{};
    void (*oldSignal)(int) = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<Point>)

class TestFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A window with clicks, a K-means run and a FEKM run behind it, and a status message.
    void fill(MainWindow &w, quint32 seed)
    {
        w.seedRandom(seed);
        for (QPointF at : {QPointF(1000, 1200), QPointF(3500, 1500), QPointF(2500, 3800)})
            ::press(w, at);
        press(w, "pushButton_2");
        press(w, "pushButton_3");
        w.statusBar()->showMessage("before");
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Among items of equal z scene->items() lists the newest first; Open adds the points so that
    // the list is the file's order, and seeds the centres from that list as a click does.
    void openKeepsFileOrder_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<std::vector<Point>>("points");
        QTest::newRow("inside the drawing area")
            << QByteArray("x,y\n10,20\n4000,30\n2500,4999.5\n7,7\n")
            << std::vector<Point>{{10, 20}, {4000, 30}, {2500, 4999.5}, {7, 7}};
        QTest::newRow("equal points") << QByteArray("1,1\n1,1\n2,2\n1,1\n")
                                      << std::vector<Point>{{1, 1}, {1, 1}, {2, 2}, {1, 1}};
        QTest::newRow("one point") << QByteArray("3,4\n") << std::vector<Point>{{3, 4}};
    }
    void openKeepsFileOrder()
    {
        QFETCH(QByteArray, csv);
        QFETCH(std::vector<Point>, points);
        MainWindow w;
        const QString path = dir.filePath("order.csv");
        write(path, csv);
        w.findChild<QSpinBox *>("spinBox")->setValue(3);
        QCOMPARE(w.openPoints(path), QString());
        QVERIFY(sameBits(dataSet(w), points));
        for (int i = 0; i < 3; ++i) {
            const Point &seed = points[size_t(seedPosition(qsizetype(points.size()), 3, i))];
            QCOMPARE(w.means[i].x, seed.x);
            QCOMPARE(w.means[i].y, seed.y);
        }
        for (QGraphicsItem *item : sceneOf(w)->items())
            QVERIFY(sceneOf(w)->sceneRect().contains(item->sceneBoundingRect()));
    }

    // The scene's rectangle holds a file's points with a margin, wherever they are; Clear gives the
    // drawing area back. Open empties both panes.
    void openGrowsTheSceneAndClearShrinksIt_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("left and above") << QByteArray("-300,-20\n100,100\n");
        QTest::newRow("right and below") << QByteArray("100,100\n5000,9000\n");
        QTest::newRow("far away") << QByteArray("1e9,-1e9\n");
    }
    void openGrowsTheSceneAndClearShrinksIt()
    {
        QFETCH(QByteArray, csv);
        MainWindow w;
        fill(w, 3);
        const QString path = dir.filePath("outside.csv");
        write(path, csv);
        QCOMPARE(w.openPoints(path), QString());
        const QRectF rect = sceneOf(w)->sceneRect();
        for (QGraphicsItem *item : sceneOf(w)->items()) {
            const QRectF square = item->sceneBoundingRect();
            QVERIFY2(rect.adjusted(5, 5, -5, -5).contains(square), "no margin around a point");
        }
        QVERIFY(w.findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText().isEmpty());
        QVERIFY(w.findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText().isEmpty());
        press(w, "pushButton");
        QVERIFY(sceneOf(w)->items().isEmpty());
        QCOMPARE(sceneOf(w)->sceneRect(), QRectF(0, 0, 5000, 5000));
    }

    // After Open the view shows the points: centred on them, at the zoom it had.
    void openCentresOnThePoints_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("a small cluster") << QByteArray("4000,4200\n4030,4210\n4010,4190\n");
        QTest::newRow("far outside the drawing area") << QByteArray("-20000,300\n-19990,320\n");
    }
    void openCentresOnThePoints()
    {
        QFETCH(QByteArray, csv);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString path = dir.filePath("shown.csv");
        write(path, csv);
        QCOMPARE(w.openPoints(path), QString());
        auto *view = w.findChild<QGraphicsView *>();
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        for (QGraphicsItem *item : sceneOf(w)->items())
            QVERIFY(visible.contains(item->sceneBoundingRect()));
        QCOMPARE(w.findChild<QSlider *>()->value(), 100);
    }

    // A file's scene follows the view as the window grows (a file given on the command line is
    // opened before the window has its size), until the user zooms.
    void sceneFollowsTheViewUntilTheUserZooms()
    {
        const QString path = dir.filePath("follow.csv");
        write(path, "0,0\n4,1\n2,3\n1,4\n");
        MainWindow w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.openPoints(path), QString());
        const double small = sceneOf(w)->unit();
        w.resize(1600, 1100);
        QTRY_VERIFY(sceneOf(w)->unit() < 0.8 * small);
        const double large = sceneOf(w)->unit();
        auto *view = w.findChild<QGraphicsView *>();
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        for (QGraphicsItem *item : sceneOf(w)->items()) {
            QCOMPARE(static_cast<QGraphicsRectItem *>(item)->rect().width(), 3 * large);
            QCOMPARE(static_cast<QGraphicsRectItem *>(item)->pen().widthF(), large);
            QVERIFY(visible.contains(item->sceneBoundingRect()));
        }
        QCOMPARE(w.findChild<QSlider *>()->value(), 100);

        w.findChild<QSlider *>()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // the user zooms
        w.resize(900, 600);
        QTest::qWait(400);
        QCOMPARE(sceneOf(w)->unit(), large);
    }

    // On a resize the view fits the data at once, clicked points as a file's and a cloud: no old
    // zoom shows, none of the points is out of view, and they fill most of it. Once the user
    // scrolls, a resize leaves the view as it is.
    void viewFitsAtOnceOnResize_data()
    {
        QTest::addColumn<qsizetype>("count"); // points of a file; 0: two clicks
        QTest::newRow("clicked points") << qsizetype(0);
        QTest::newRow("a file's points") << qsizetype(500);
        QTest::newRow("a cloud") << MainWindow::kCloudPoints + 1;
    }
    void viewFitsAtOnceOnResize()
    {
        QFETCH(qsizetype, count);
        MainWindow w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (count == 0) {
            press(w, QPointF(150, 120));
            press(w, QPointF(450, 260));
        } else {
            std::vector<Point> points;
            for (qsizetype i = 0; i < count; ++i)
                points.push_back({double(i % 100), double(i % 37)});
            w.replacePoints(points);
        }
        QRectF bounds;
        for (const Point &p : dataSet(w))
            bounds |= QRectF(p.x, p.y, 1e-9, 1e-9);
        auto *view = w.findChild<QGraphicsView *>();
        for (const QSize size : {QSize(1800, 1100), QSize(800, 500), QSize(1400, 900)}) {
            const QSize before = view->viewport()->size();
            w.resize(size);
            QCoreApplication::processEvents(); // at once: no pause for the points' squares
            const QRectF shown = view->viewportTransform().mapRect(bounds);
            const QRectF viewport = view->viewport()->rect();
            QVERIFY(view->viewport()->size() != before);
            QVERIFY2(viewport.contains(shown) &&
                         (shown.width() >= 0.7 * viewport.width() || shown.height() >= 0.7 * viewport.height()),
                     qPrintable(QString("%1 x %2 at %3, %4 in a viewport of %5 x %6")
                                    .arg(shown.width()).arg(shown.height()).arg(shown.left()).arg(shown.top())
                                    .arg(viewport.width()).arg(viewport.height())));
        }

        view->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // the user scrolls
        const QTransform scale = view->transform();
        const double unit = sceneOf(w)->unit();
        w.resize(1000, 700);
        QTest::qWait(400);
        QCOMPARE(view->transform(), scale);
        QCOMPARE(sceneOf(w)->unit(), unit);
    }

    // The title names the open file, whose path the window keeps; Clear takes it away.
    void titleNamesTheOpenFile()
    {
        const QString path = dir.filePath("named.csv");
        write(path, "1,2\n3,4\n");
        MainWindow w;
        const QString plain = w.windowTitle();
        QCOMPARE(w.openPoints(path), QString());
        QCOMPARE(w.windowFilePath(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(w.windowTitle(), QString::fromUtf8("named.csv — ") + plain);
        press(w, "pushButton");
        QCOMPARE(w.windowFilePath(), QString());
        QCOMPARE(w.windowTitle(), plain);
    }

    // Any units: after Open the view shows every point, the points fill at least half of its
    // width or height, and each square and centre marker is as large on screen as on the drawing
    // area; the zoom slider scales from there. The coordinates stay the file's, bit for bit.
    void openFitsAnyUnits_data()
    {
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<double>("step"); // a 5 x 5 grid; 0: five equal points
        QTest::addColumn<int>("count");
        QTest::newRow("0 to 4") << QPointF(0, 0) << 1.0 << 25;
        QTest::newRow("-3e9 to 2e9") << QPointF(-3e9, -3e9) << 1.25e9 << 25;
        QTest::newRow("1e-6 scale") << QPointF(0.5, -0.25) << 2.5e-7 << 25;
        QTest::newRow("a single point") << QPointF(-1e9, 1e9) << 0.0 << 1;
        QTest::newRow("all points equal") << QPointF(2.5, -7) << 0.0 << 5;
    }
    void openFitsAnyUnits()
    {
        QFETCH(QPointF, origin);
        QFETCH(double, step);
        QFETCH(int, count);
        std::vector<Point> points;
        for (int i = 0; i < count; ++i)
            points.push_back({origin.x() + step * (i % 5), origin.y() + step * (i / 5)});
        const QString path = dir.filePath("units.npy");
        QCOMPARE(writePointsFile(path, points), QString());

        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *slider = w.findChild<QSlider *>("horizontalSlider");
        slider->setValue(37);
        QCOMPARE(w.openPoints(path), QString());
        QVERIFY(sameBits(dataSet(w), points));
        QCOMPARE(slider->value(), 100);

        auto *view = w.findChild<QGraphicsView *>();
        const QRect viewport = view->viewport()->rect();
        QRectF shown;
        for (QGraphicsItem *item : sceneOf(w)->items()) {
            const QRectF square = view->viewportTransform().mapRect(item->sceneBoundingRect());
            QVERIFY2(QRectF(viewport).contains(square), "a point out of view");
            shown |= square;
            // 3 pixels and the pen's one, as a point of the drawing area at 100 %.
            QCOMPARE(view->viewportTransform().mapRect(static_cast<QGraphicsRectItem *>(item)->rect()).width(), 3.0);
        }
        if (step > 0)
            QVERIFY(shown.width() >= viewport.width() / 2 || shown.height() >= viewport.height() / 2);

        // On screen: every point a black square of a few pixels, each alone around its place.
        const auto blackAround = [&](const QImage &image, QPointF at, int reach) {
            const QPoint p(int(std::floor(at.x())), int(std::floor(at.y())));
            int black = 0;
            for (int y = p.y() - reach; y <= p.y() + reach; ++y)
                for (int x = p.x() - reach; x <= p.x() + reach; ++x)
                    black += image.valid(x, y) && image.pixelColor(x, y) == Qt::black;
            return black;
        };
        const QImage image = view->viewport()->grab().toImage();
        const QPointF first = view->viewportTransform().map(QPointF(points[0].x, points[0].y));
        // 4 x 4 pixels, as a point of the drawing area: 3 x 3 and its one-pixel pen, all black.
        QCOMPARE(blackAround(image, first, 6), 16);
        for (const Point &p : points)
            QCOMPARE(blackAround(image, view->viewportTransform().map(QPointF(p.x, p.y)), 6), 16);

        // Qt's index of the items finds each point at its place, at every scale.
        for (QGraphicsItem *item : sceneOf(w)->items()) {
            const MyGraphicsItem *p = point(item);
            QVERIFY(sceneOf(w)->items(QPointF(p->x, p->y)).contains(item));
        }

        // The slider from there: 200 % doubles every square.
        slider->setValue(200);
        QCOMPARE(view->viewportTransform().mapRect(static_cast<QGraphicsRectItem *>(sceneOf(w)->items()[0])->rect()).width(),
                 6.0);
        slider->setValue(100);

        // The centre markers keep their size: a cross's outline shows 56 pixels around it.
        press(w, "pushButton_2");
        const QImage marked = view->viewport()->grab().toImage();
        const Point centre = sceneOf(w)->centreMarkers().centres(CentreMarkers::Cross)[0];
        const QPointF at = view->viewportTransform().map(QPointF(centre.x, centre.y));
        int outline = 0;
        for (int y = int(at.y()) - 8; y <= int(at.y()) + 8; ++y)
            for (int x = int(at.x()) - 8; x <= int(at.x()) + 8; ++x)
                outline += marked.valid(x, y) && marked.pixelColor(x, y) == CentreMarkers::outline;
        QCOMPARE(outline, 56);
    }

    // A click after Open spreads over the screen as on the drawing area, its squares as large as
    // the file's; Clear gives back the drawing area where a click is exactly as before.
    void clickAfterOpenSpreadsAsOnTheDrawingArea()
    {
        const QString path = dir.filePath("small.csv");
        write(path, "0,0\n4,4\n0,4\n");
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.openPoints(path), QString());
        auto *view = w.findChild<QGraphicsView *>();
        const double unit = sceneOf(w)->unit();
        QVERIFY(unit < 0.1);
        w.seedRandom(7);
        ::press(w, QPointF(2, 2));
        const std::vector<Point> onFile = dataSet(w);
        QCOMPARE(onFile.size(), size_t(203));

        press(w, "pushButton");
        QCOMPARE(sceneOf(w)->unit(), 1.0);
        QCOMPARE(sceneOf(w)->sceneRect(), QRectF(0, 0, 5000, 5000));
        QCOMPARE(view->transform(), QTransform());
        w.seedRandom(7);
        ::press(w, QPointF(2000, 2000));
        const std::vector<Point> onArea = dataSet(w);
        QCOMPARE(onArea.size(), size_t(200));
        QCOMPARE(static_cast<QGraphicsRectItem *>(sceneOf(w)->items()[0])->rect().width(), 3.0);
        QCOMPARE(static_cast<QGraphicsRectItem *>(sceneOf(w)->items()[0])->pen().widthF(), 1.0);
        // Same draws, offsets in the file's unit: the same spread in pixels.
        for (size_t i = 0; i < onArea.size(); ++i) {
            QVERIFY(std::abs((onFile[i].x - 2) / unit - (onArea[i].x - 2000)) < 1e-6);
            QVERIFY(std::abs((onFile[i].y - 2) / unit - (onArea[i].y - 2000)) < 1e-6);
        }
    }

    // A large data set is painted from a picture of its points: after Open, a run, a click, at
    // 1 % and at 200 % zoom scrolled, the view repaints by itself and then shows exactly what Qt
    // draws from the items. (A grab paints anew whatever reached the screen: the repaint that
    // the change asked for is counted first.)
    void pictureShowsWhatQtDraws()
    {
        std::vector<Point> points;
        PointRandom random(3);
        while (points.size() < size_t(PointPicture::kManyPoints) + 5000) {
            const QPointF at(random.draw() % 400 / 100.0, random.draw() % 400 / 100.0);
            for (const QPointF &p : scatterPoints(random, 700, 100, at, 0.004))
                points.push_back({p.x(), p.y()});
        }
        const QString path = dir.filePath("many.npy");
        QCOMPARE(writePointsFile(path, points), QString());
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *view = w.findChild<QGraphicsView *>();
        auto *picture = w.findChild<PointPicture *>();
        QVERIFY(picture);
        PaintCounter paints(view->viewport());
        int checked = 0; // paints seen up to the last check, its grabs included
        const auto same = [&](const char *step) {
            QTRY_VERIFY2(paints.seen > checked, qPrintable(QString("%1: the view was not repainted").arg(step)));
            const QImage shown = view->viewport()->grab().toImage();
            view->viewport()->removeEventFilter(picture);
            const QImage drawn = view->viewport()->grab().toImage();
            view->viewport()->installEventFilter(picture);
            int differ = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    differ += shown.pixel(x, y) != drawn.pixel(x, y);
            QVERIFY2(differ == 0, qPrintable(QString("%1: %2 pixels differ").arg(step).arg(differ)));
            checked = paints.seen;
        };
        QCOMPARE(w.openPoints(path), QString());
        same("opened");
        const int redraws = picture->redrawCount();
        ::press(w, QPointF(1, 1));
        same("a click");
        QCOMPARE(picture->redrawCount(), redraws); // drawn onto the picture
        w.findChild<QSpinBox *>("spinBox")->setValue(4);
        press(w, "pushButton_2");
        same("after K-means");
        press(w, "pushButton_3");
        same("after FEKM");
        press(w, "pushButton_2");
        same("after K-means again");
        auto *slider = w.findChild<QSlider *>("horizontalSlider");
        slider->setValue(1);
        same("at 1 %");
        slider->setValue(200);
        view->centerOn(1, 3);
        same("at 200 %, scrolled");
    }

    // A file of more than kCloudPoints points opens into one item, the cloud: the file's points in
    // its order and the seeds of a click; after K-means and FEKM, every point's cluster and colour
    // are what the same runs leave on point items; Save Points writes the points back.
    void largeFileOpensIntoACloud()
    {
        const std::vector<Point> points = clickData(11, int(MainWindow::kCloudPoints / 700) + 1, 700);
        QVERIFY(qsizetype(points.size()) > MainWindow::kCloudPoints);
        const QString path = dir.filePath("cloud.npy");
        QCOMPARE(writePointsFile(path, points), QString());
        MainWindow cloudWindow, itemWindow;
        for (MainWindow *w : {&cloudWindow, &itemWindow})
            w->findChild<QSpinBox *>("spinBox")->setValue(4);
        QCOMPARE(cloudWindow.openPoints(path), QString());
        const PointCloud *cloud = sceneOf(cloudWindow)->pointCloud();
        QVERIFY(cloud);
        QVERIFY(sceneOf(cloudWindow)->pointItems().isEmpty());
        QVERIFY(sameBits(dataSet(cloudWindow), points));
        QCOMPARE(sceneOf(cloudWindow)->pointCount(), qsizetype(points.size()));

        // The same points as items, listed in the file's order.
        addItems(itemWindow, {points.rbegin(), points.rend()});
        itemWindow.setFekmRules(cloudWindow.fekmRules()); // a file's, without a choice in the menu
        const QList<QGraphicsItem *> items = sceneOf(itemWindow)->pointItems();
        itemWindow.seedMeans(4, items);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(cloudWindow.means[i].x, itemWindow.means[i].x);
            QCOMPARE(cloudWindow.means[i].y, itemWindow.means[i].y);
        }
        const auto sameMarks = [&](const char *after) {
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (cloud->cluster(i) != point(items[i])->cluster || !showsMark(point(items[i]), cloud->mark(i)))
                    QFAIL(qPrintable(QString("%1: point %2 differs").arg(after).arg(i)));
            }
        };
        for (MainWindow *w : {&cloudWindow, &itemWindow})
            press(*w, "pushButton_2");
        QCOMPARE(kMeansLines(cloudWindow), kMeansLines(itemWindow));
        sameMarks("K-means");
        for (MainWindow *w : {&cloudWindow, &itemWindow})
            press(*w, "pushButton_3");
        QCOMPARE(fekmLines(cloudWindow), fekmLines(itemWindow));
        sameMarks("FEKM");

        const QString saved = dir.filePath("cloud-saved.npy");
        QCOMPARE(cloudWindow.savePoints(saved), QString());
        QCOMPARE(contents(saved), contents(path));
    }

    // On screen the cloud's points show where the view maps them, in the window's own pixels: the
    // view lies inside the window, not at its corner.
    void cloudShowsWhereTheViewMapsItsPoints()
    {
        const Point spots[] = {{1000, 1000}, {3000, 1200}, {2000, 4000}};
        std::vector<Point> points;
        for (qsizetype i = 0; i <= MainWindow::kCloudPoints; ++i)
            points.push_back(spots[i % 3]);
        const QString path = dir.filePath("spots.npy");
        QCOMPARE(writePointsFile(path, points), QString());
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.openPoints(path), QString());
        QVERIFY(sceneOf(w)->pointCloud());
        auto *view = w.findChild<QGraphicsView *>();
        const QImage shown = w.grab().toImage();
        for (const Point &spot : spots) {
            const QPoint at = view->viewport()->mapTo(&w, view->mapFromScene(QPointF(spot.x, spot.y)));
            QCOMPARE(shown.pixelColor(at), QColor(Qt::black));
            QCOMPARE(shown.pixelColor(at + QPoint(20, 20)), QColor(Qt::white));
        }
    }

    // Until the user chooses rules in the menu, an opened file runs under the unit-free rules and
    // clicked data (after Clear) under the original ones, f following unless the user set it; a
    // choice holds for every data set, and is remembered.
    void openedFilesTakeTheUnitFreeRules_data()
    {
        QTest::addColumn<QString>("chosen"); // the menu's action, or none
        QTest::addColumn<double>("f");       // typed before the open; 0: left alone
        QTest::addColumn<int>("afterOpen");
        QTest::addColumn<double>("fAfterOpen");
        QTest::addColumn<int>("afterClear");
        const int original = int(FekmRules::Original), unitFree = int(FekmRules::UnitFree);
        const double unitFreeF = defaultRadiusFactor(FekmRules::UnitFree);
        const double originalF = defaultRadiusFactor(FekmRules::Original);
        QTest::newRow("no choice") << QString() << 0.0 << unitFree << unitFreeF << original;
        QTest::newRow("no choice, f typed") << QString() << 0.5 << unitFree << 0.5 << original;
        QTest::newRow("original chosen") << "actionOriginalRules" << 0.0 << original << originalF << original;
        QTest::newRow("unit-free chosen") << "actionUnitFreeRules" << 0.0 << unitFree << unitFreeF << unitFree;
    }
    void openedFilesTakeTheUnitFreeRules()
    {
        QFETCH(QString, chosen);
        QFETCH(double, f);
        QFETCH(int, afterOpen);
        QFETCH(double, fAfterOpen);
        QFETCH(int, afterClear);
        QSettings().remove("fekmRules");
        const QString path = dir.filePath("rules.csv");
        write(path, "1,1\n2,2\n3,3\n");
        {
            MainWindow w;
            QCOMPARE(w.fekmRules(), FekmRules::Original);
            if (!chosen.isEmpty())
                w.findChild<QAction *>(chosen)->trigger();
            if (f > 0)
                w.findChild<QDoubleSpinBox *>("doubleSpinBox")->setValue(f);
            QCOMPARE(w.openPoints(path), QString());
            QCOMPARE(int(w.fekmRules()), afterOpen);
            QCOMPARE(w.findChild<QDoubleSpinBox *>("doubleSpinBox")->value(), fAfterOpen);
            press(w, "pushButton");
            QCOMPARE(int(w.fekmRules()), afterClear);
        }
        MainWindow next; // a new start
        QCOMPARE(int(next.fekmRules()), chosen.isEmpty() ? int(FekmRules::Original) : afterClear);
        QSettings().remove("fekmRules");
    }

    // Save, Clear, Open: the same points bit for bit in the same order, and K-means traces the
    // same run again.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("k");
        QTest::newRow("csv") << "round.csv" << 3;
        QTest::newRow("npy") << "round.npy" << 5;
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(int, k);
        MainWindow w;
        w.findChild<QSpinBox *>("spinBox")->setValue(k);
        w.seedRandom(20240611);
        for (QPointF at : {QPointF(800, 900), QPointF(4100, 1300), QPointF(2000, 4000), QPointF(2600, 2600),
                           QPointF(4500, 4500)})
            ::press(w, at);
        press(w, "pushButton_2");
        const QStringList trace = kMeansLines(w);
        const std::vector<Point> points = dataSet(w);
        QVERIFY(trace.filter("Iterasyon").size() == 1);

        const QString path = dir.filePath(name);
        QCOMPARE(w.savePoints(path), QString());
        press(w, "pushButton");
        QVERIFY(sceneOf(w)->items().isEmpty());
        QCOMPARE(w.openPoints(path), QString());
        QVERIFY(sameBits(dataSet(w), points));
        press(w, "pushButton_2");
        QCOMPARE(kMeansLines(w), trace);
    }

    // The window's side of a rejected file: a message naming it (and the line, for text), and
    // the points, the panes, the tables and the status exactly as they were.
    void rejectedFileChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("not two values") << "three.csv" << QByteArray("x,y\n1,2\n3,4,5\n")
                                        << QStringList{"three.csv", "line 3"};
        QTest::newRow("not a number") << "word.csv" << QByteArray("1,2\nten,4\n") << QStringList{"word.csv", "line 2"};
        QTest::newRow("not finite") << "inf.csv" << QByteArray("1,2\n3,1e400\n") << QStringList{"inf.csv", "line 2"};
        QTest::newRow("no points") << "empty.csv" << QByteArray("x,y\n# none\n") << QStringList{"empty.csv"};
        QTest::newRow("npy of three columns")
            << "wide.npy"
            << QByteArray("\x93NUMPY\x01\x00\x46\x00{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3), }"
                          "          \n",
                          80) +
                   QByteArray(24, '\0')
            << QStringList{"wide.npy has 3 columns", "fekm-compare"};
        QTest::newRow("csv of three columns") << "rgb.csv" << QByteArray("r,g,b\n1,2,3\n4,5,6\n")
                                              << QStringList{"rgb.csv has 3 columns (line 2)", "fekm-compare"};
        QTest::newRow("csv of one column") << "one.csv" << QByteArray("1\n2\n")
                                           << QStringList{"one.csv has one column (line 1)", "fekm-compare"};
        QTest::newRow("missing") << "missing.csv" << QByteArray() << QStringList{"missing.csv"};
        QTest::newRow("folder") << "folder" << QByteArray() << QStringList{"folder"};
    }
    void rejectedFileChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        const QString path = dir.filePath(name);
        if (name == "folder")
            QVERIFY(QDir(dir.path()).mkpath(name));
        else if (!bytes.isEmpty())
            write(path, bytes);

        MainWindow w;
        fill(w, 11);
        const WindowState before(w);
        const QString message = w.openPoints(path);
        for (const QString &part : expected)
            QVERIFY2(message.contains(part), qPrintable(message));
        QVERIFY(WindowState(w) == before);
    }

    // Save Points writes back the column names of the file that was opened, as long as its points
    // are on the scene (clicks added to them included); Clear starts again at x and y.
    void savePointsKeepsColumnNames_data()
    {
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("after Open") << false << false << QByteArray("red,blue\n");
        QTest::newRow("after a click on the file's points") << true << false << QByteArray("red,blue\n");
        QTest::newRow("after Clear and a click") << true << true << QByteArray("x,y\n");
    }
    void savePointsKeepsColumnNames()
    {
        QFETCH(bool, click);
        QFETCH(bool, clear);
        QFETCH(QByteArray, header);
        const QString path = dir.filePath("named.csv");
        write(path, "red,blue\n1,2\n3,4\n");
        MainWindow w;
        QCOMPARE(w.openPoints(path), QString());
        if (clear)
            press(w, "pushButton");
        if (click)
            ::press(w, QPointF(2, 2));
        const QString saved = dir.filePath("saved.csv");
        QCOMPARE(w.savePoints(saved), QString());
        QVERIFY2(contents(saved).startsWith(header), contents(saved).left(40).constData());

        // And a file without a header after one with: x and y again.
        write(path, "1 2\n");
        QCOMPARE(w.openPoints(path), QString());
        QCOMPARE(w.savePoints(saved), QString());
        QCOMPARE(contents(saved), QByteArray("x,y\n1,2\n"));
    }

    // A file beyond what the window holds is refused from its header, before anything is read:
    // the count, and the tool for data of that size.
    void tooManyPointsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("descr");
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<int>("rowBytes");
        QTest::newRow("float64") << QByteArray("<f8") << QByteArray("False") << 16;
        QTest::newRow("float32, Fortran order") << QByteArray("<f4") << QByteArray("True ") << 8; // the header's length kept
    }
    void tooManyPointsAreRefused()
    {
        QFETCH(QByteArray, descr);
        QFETCH(QByteArray, order);
        QFETCH(int, rowBytes);
        const qint64 rows = MainWindow::maxOpenPoints() + 1;
        const QString path = dir.filePath("huge.npy");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray header = npyHeader(rows);
            QCOMPARE(header.count("'<f8', 'fortran_order': False"), 1);
            header.replace("'<f8', 'fortran_order': False", "'" + descr + "', 'fortran_order': " + order);
            QCOMPARE(file.write(header), header.size());
            QVERIFY(file.resize(header.size() + rows * rowBytes)); // sparse: no disk, no time
        }
        MainWindow w;
        fill(w, 12);
        const WindowState before(w);
        const QString message = w.openPoints(path);
        QFile::remove(path);
        for (const QString &part : {QLocale().toString(rows), QString("huge.npy"), QString("fekm-compare")})
            QVERIFY2(message.contains(part), qPrintable(message));
        QVERIFY(WindowState(w) == before);
    }

    // Open of a large file shows its progress; Cancel there leaves everything as it was.
    void cancelledOpenChangesNothing()
    {
        std::vector<Point> points(400'000);
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {double(i % 1000), double(i / 1000)};
        const QString path = dir.filePath("large.npy");
        QCOMPARE(writePointsFile(path, points), QString());
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        fill(w, 13);
        const WindowState before(w);
        bool cancelled = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto *dialog = w.findChild<QProgressDialog *>(); dialog && dialog->isVisible() && !cancelled) {
                cancelled = true;
                dialog->cancel();
            }
        });
        poll.start();
        const QString message = w.openPoints(path);
        poll.stop();
        if (!cancelled)
            QSKIP("the open ended before its progress showed");
        QCOMPARE(message, QString());
        QVERIFY(WindowState(w) == before);
    }

    // While FEKM runs, Open is refused like any other change of its points.
    void openDuringARunIsIgnored()
    {
        const QString path = dir.filePath("during.csv");
        write(path, "1,2\n3,4\n");
        MainWindow w;
        w.seedRandom(5);
        ::press(w, QPointF(2000, 2000));
        const std::vector<Point> points = dataSet(w);
        QString message;
        QTimer::singleShot(0, &w, [&] {
            message = w.openPoints(path);
            w.findChild<QAction *>("actionOpenPoints")->trigger(); // no dialog: the test would hang
        });
        press(w, "pushButton_3");
        QVERIFY2(message.contains("during.csv"), qPrintable(message));
        QVERIFY(sameBits(dataSet(w), points));
        QCOMPARE(fekmLines(w).filter("Tekrar Tarama").size(), 1);
    }

    // Saving where nothing can be written says so and creates nothing.
    void saveToAnUnwritablePlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing folder") << "nowhere/points.csv";
        QTest::newRow("below a regular file") << "plain/points.csv";
        QTest::newRow("onto a folder") << "folder";
    }
    void saveToAnUnwritablePlace()
    {
        QFETCH(QString, name);
        write(dir.filePath("plain"), "not a folder");
        QVERIFY(QDir(dir.path()).mkpath("folder"));
        MainWindow w;
        fill(w, 2);
        const QString path = dir.filePath(name);
        for (const QString &message : {w.savePoints(path), w.saveLogs(path), w.exportPicture(path)})
            QVERIFY2(message.contains(QFileInfo(path).fileName()), qPrintable(message));
        QVERIFY(!QFileInfo(path).isFile());
    }

    // A save that fails half-way (the disk full) leaves the old file as it was and no stray file.
    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("points, csv") << "kept.csv";
        QTest::newRow("points, npy") << "kept.npy";
        QTest::newRow("logs") << "kept.txt";
        QTest::newRow("picture") << "kept.png";
    }
    void failedSaveKeepsTheOldFile()
    {
        QFETCH(QString, name);
        QTemporaryDir saves;
        const QString path = saves.filePath(name);
        write(path, "old\n");
        MainWindow w;
        w.resize(1000, 800); // a picture of the view larger than the limit below
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        fill(w, 9);
        // Every file here is larger than the limit, and smaller than the write buffer (16 KiB):
        // the failure comes at the last flush.
        QString message;
        {
            const FileSizeLimit limit(1000);
            message = name.endsWith(".txt")   ? w.saveLogs(path)
                      : name.endsWith(".png") ? w.exportPicture(path)
                                              : w.savePoints(path);
        }
        QVERIFY2(message.contains(name), qPrintable(message));
        QCOMPARE(contents(path), QByteArray("old\n"));
        QCOMPARE(QDir(saves.path()).entryList(QDir::Files), QStringList{name});
    }

    // The picture is what the screen shows, axes and all: as on screen, the window's own pixels
    // of the drawing area; at a larger size, as many times the pixels. The size is remembered.
    void exportPicture_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<qsizetype>("count"); // point items, or a cloud
        QTest::newRow("y down, items") << false << qsizetype(50);
        QTest::newRow("y up, items") << true << qsizetype(50);
        QTest::newRow("y up, a cloud") << true << MainWindow::kCloudPoints + 1;
    }
    void exportPicture()
    {
        QFETCH(bool, up);
        QFETCH(qsizetype, count);
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QAction *>("actionYAxisUp")->setChecked(up);
        QCOMPARE(w.exportPicture(dir.filePath("none.png")), QString("There are no points to export."));
        std::vector<Point> points;
        for (qsizetype i = 0; i < count; ++i)
            points.push_back({double(i % 50) * 8, double(i % 5) * 30});
        w.replacePoints(points);
        press(w, "pushButton_2");
        QTest::qWait(300); // the points' squares settled

        auto *view = w.findChild<PlotView *>();
        const QRect shown = view->pictureRect();
        const QRect drawn(view->mapTo(&w, shown.topLeft()), shown.size());
        const QImage screen = w.grab(drawn).toImage().convertToFormat(QImage::Format_RGB32);
        const QString path = dir.filePath("picture.png");
        MainWindow::setPictureScale(1);
        QCOMPARE(w.exportPicture(path), QString());
        const QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), screen.size());
        QVERIFY(picture == screen);
        int coloured = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                coloured += picture.pixelColor(x, y) == clusterPalette[0] || picture.pixelColor(x, y) == clusterPalette[1];
        QVERIFY2(coloured >= 50 * 9, qPrintable(QString::number(coloured)));

        MainWindow::setPictureScale(3);
        QCOMPARE(MainWindow::pictureScale(), 3);
        QCOMPARE(w.exportPicture(path), QString());
        QCOMPARE(QImage(path).size(), 3 * screen.size());
        MainWindow::setPictureScale(1);
        w.findChild<QAction *>("actionYAxisUp")->setChecked(false);
    }

    // With Y axis up the picture is the screen's way up: a point of larger y shows higher.
    void exportedPictureFollowsYAxisUp_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<qsizetype>("count"); // point items, or a cloud
        QTest::newRow("y down, items") << false << qsizetype(2);
        QTest::newRow("y up, items") << true << qsizetype(2);
        QTest::newRow("y up, a cloud") << true << MainWindow::kCloudPoints + 1;
    }
    void exportedPictureFollowsYAxisUp()
    {
        QFETCH(bool, up);
        QFETCH(qsizetype, count);
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QAction *>("actionYAxisUp")->setChecked(up);
        // A point at y 0 and every other one at y 100, far right of it.
        std::vector<Point> points(size_t(count), Point{100, 100});
        points[0] = {0, 0};
        w.replacePoints(points);
        QCOMPARE(bool(sceneOf(w)->pointCloud()), count > MainWindow::kCloudPoints);
        press(w, "pushButton_2"); // k 2: each spot its own colour
        const QString path = dir.filePath("oriented.png");
        QCOMPARE(w.exportPicture(path), QString());
        const QImage image(path);
        // The first spot's row against the second's, each found by its colour at its side.
        const auto rowOf = [&](int fromX, int toX) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = fromX; x < toX; ++x)
                    if (image.pixelColor(x, y) == clusterPalette[0] || image.pixelColor(x, y) == clusterPalette[1])
                        return y;
            return -1;
        };
        const int first = rowOf(0, image.width() / 2), second = rowOf(image.width() / 2, image.width());
        QVERIFY(first >= 0 && second >= 0);
        QCOMPARE(first > second, up);
        w.findChild<QAction *>("actionYAxisUp")->setChecked(false);
    }

    // Both panes, FEKM's first, each under its heading, in UTF-8.
    void saveLogs()
    {
        MainWindow w;
        fill(w, 4);
        const QString path = dir.filePath("logs.txt");
        QCOMPARE(w.saveLogs(path), QString());
        const QString fekm = w.findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText();
        const QString kMeans = w.findChild<QPlainTextEdit *>("plainTextEdit_2")->toPlainText();
        // The comparison under the view comes along: its line and its sentence.
        const QString compared = w.comparisonText();
        const QString sentence = w.findChild<QLabel *>("comparisonSentence")->text();
        QVERIFY(!compared.isEmpty() && !sentence.isEmpty());
        const QString expected = "==== FEKM ====\n" + fekm + (fekm.endsWith('\n') ? "" : "\n") + "\n==== K-means ====\n" +
                                 kMeans + (kMeans.endsWith('\n') ? "" : "\n") + "\n==== Comparison ====\n" + compared +
                                 "\n" + sentence + "\n";
        QCOMPARE(QString::fromUtf8(contents(path)), expected);
        QVERIFY(expected.contains("Nokta Sayısı"));
    }

    // Through the menu: the dialog starts in the folder of the file last chosen, remembered for
    // the next start.
    void dialogsStartInTheFolderLastUsed()
    {
        QSettings().clear();
        QVERIFY(QDir(dir.path()).mkpath("first"));
        const QString file = dir.filePath("first/picked.csv");
        write(file, "1,2\n3,4\n");
        QString startedIn;
        auto choose = [&](const QString &path) {
            QTimer::singleShot(0, [&startedIn, path] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                startedIn = dialog->directory().absolutePath();
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept");
            });
        };
        {
            MainWindow w;
            choose(file);
            w.findChild<QAction *>("actionOpenPoints")->trigger();
            QCOMPARE(startedIn, QDir::homePath());
            QCOMPARE(dataSet(w).size(), size_t(2));
        }
        MainWindow next;
        ::press(next, QPointF(500, 500));
        choose(dir.filePath("first/saved")); // no suffix: the chosen filter's is added
        next.findChild<QAction *>("actionSavePoints")->trigger();
        QCOMPARE(startedIn, QFileInfo(file).absolutePath());
        QVERIFY(QFileInfo(dir.filePath("first/saved.csv")).isFile());
    }
};

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
