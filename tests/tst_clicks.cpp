// Left presses on the drawing area: the points a click scatters and the seeding that follows it.
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "shell/mainwindow.h"

#include <QComboBox>
#include <QGraphicsSceneMouseEvent>
#include <QSpinBox>
#include <QTest>

#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace {

void press(QGraphicsScene *scene, Qt::MouseButton button, QPointF at)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setButton(button);
    event.setButtons(button);
    event.setScenePos(at);
    event.setButtonDownScenePos(button, at);
    QCoreApplication::sendEvent(scene, &event);
}

QList<QPointF> pointsOf(const QList<QGraphicsItem *> &items)
{
    QList<QPointF> points;
    for (QGraphicsItem *item : items) {
        const auto *point = static_cast<const MyGraphicsItem *>(item);
        points << QPointF(point->x, point->y);
    }
    return points;
}

// Marks every centre so that an untouched entry shows.
void fillMeans(MainWindow &w)
{
    for (int i = 0; i < kMaxClusters; ++i)
        w.means[i] = {-1000.0 - i, -2000.0 - i};
}

bool isWhole(double v)
{
    return v == std::floor(v);
}

// Square part: odd whole x offsets from -(half - 1) to half - 1, whole y offsets from -half
// to range - 1 - half.
bool onSquare(QPointF offset, int range)
{
    const int half = range / 2;
    const double dx = offset.x();
    const double dy = offset.y();
    return isWhole(dx) && isWhole(dy) && std::fmod(std::fabs(dx), 2.0) == 1.0 && dx >= -(half - 1) &&
           dx <= half - 1 && dy >= -half && dy <= range - 1 - half;
}

// Disc part: an even whole distance up to range - 2 along a whole-degree ray.
bool onDisc(QPointF offset, int range)
{
    const double r = std::hypot(offset.x(), offset.y());
    const double even = 2 * std::round(r / 2);
    if (std::fabs(r - even) > 1e-6 || even > range - 2)
        return false;
    if (even == 0)
        return true;
    const double degrees = std::atan2(offset.x(), offset.y()) * 180 / 3.141592653589793;
    return std::fabs(degrees - std::round(degrees)) < 1e-6;
}

} // namespace

class TestClicks : public QObject
{
    Q_OBJECT

    static MyGraphicsScene *sceneOf(MainWindow &w) { return w.findChild<MyGraphicsScene *>(); }

private slots:
    void clickScattersAroundThePress_data()
    {
        QTest::addColumn<int>("countIndex");
        QTest::addColumn<int>("rangeIndex");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("range");
        QTest::addColumn<QPointF>("at");
        QTest::newRow("starting settings") << 0 << 0 << 200 << 100 << QPointF(2500, 2500);
        QTest::newRow("700 within 400") << 3 << 2 << 700 << 400 << QPointF(1000.5, 3000.25);
        QTest::newRow("2000 at the top left") << 0 << 4 << 200 << 2000 << QPointF(10, 10);
        QTest::newRow("2000 at the bottom right") << 1 << 4 << 400 << 2000 << QPointF(4990, 4990);
    }
    void clickScattersAroundThePress()
    {
        QFETCH(int, countIndex);
        QFETCH(int, rangeIndex);
        QFETCH(int, count);
        QFETCH(int, range);
        QFETCH(QPointF, at);
        MainWindow w;
        w.seedRandom(quint32(countIndex * 10 + rangeIndex));
        w.findChild<QComboBox *>("comboBox")->setCurrentIndex(countIndex);
        w.findChild<QComboBox *>("comboBox_2")->setCurrentIndex(rangeIndex);

        press(sceneOf(w), Qt::LeftButton, at);

        const QList<QPointF> points = pointsOf(sceneOf(w)->items());
        QCOMPARE(points.size(), count);
        int square = 0, disc = 0;
        for (const QPointF &p : points) {
            const QPointF offset = p - at;
            if (onSquare(offset, range))
                ++square;
            else if (onDisc(offset, range))
                ++disc;
            else
                QFAIL(qPrintable(QString("(%1, %2) is on neither part").arg(offset.x()).arg(offset.y())));
        }
        // About half of each; none at all would mean a branch is never taken.
        QVERIFY2(square > 0 && disc > 0,
                 qPrintable(QString("%1 on the square, %2 on the disc").arg(square).arg(disc)));

        // Points outside the scene rectangle are kept like any other.
        const QRectF sceneRect(0, 0, 5000, 5000);
        const bool outside = std::any_of(points.begin(), points.end(), [&](QPointF p) {
            return p.x() < 0 || p.y() < 0 || p.x() > 5000 || p.y() > 5000;
        });
        QCOMPARE(outside, !sceneRect.adjusted(range, range, -range, -range).contains(at));
    }

    // The generator runs on: a second click at the same spot adds a second, different batch,
    // and the same seed replays the same clicks exactly.
    void seedReplaysClicks()
    {
        const QPointF at(2500, 2500);
        auto twoClicks = [&](quint32 seed) {
            MainWindow w;
            w.seedRandom(seed);
            press(sceneOf(w), Qt::LeftButton, at);
            const QList<QPointF> first = pointsOf(sceneOf(w)->items());
            press(sceneOf(w), Qt::LeftButton, at);
            const QList<QPointF> both = pointsOf(sceneOf(w)->items());
            return std::make_pair(first, both);
        };

        const auto [first, both] = twoClicks(42);
        QCOMPARE(first.size(), 200);
        QCOMPARE(both.size(), 400);
        const QList<QPointF> second = both.mid(0, 200); // newest first
        QCOMPARE(both.mid(200), first);
        QVERIFY(second != first);

        const auto [replayFirst, replayBoth] = twoClicks(42);
        QCOMPARE(replayBoth, both);
        QVERIFY(twoClicks(43).second != both);
    }

    // Every click re-seeds the centres for the k the spin box shows at that moment.
    void clickReseedsForCurrentK()
    {
        MainWindow w;
        auto *k = w.findChild<QSpinBox *>("spinBox");
        for (int value : {3, 7, 2}) {
            fillMeans(w);
            k->setValue(value); // no editingFinished: only the click seeds
            press(sceneOf(w), Qt::LeftButton, QPointF(300, 400));
            const QList<QPointF> points = pointsOf(sceneOf(w)->items());
            const int stride = points.size() / value;
            for (int i = 0; i < kMaxClusters; ++i) {
                const QPointF mean(w.means[i].x, w.means[i].y);
                const QPointF expected = i < value ? points[i * stride] : QPointF(-1000.0 - i, -2000.0 - i);
                QCOMPARE(mean, expected);
            }
        }
    }

    void otherButtonsAddNothing_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void otherButtonsAddNothing()
    {
        QFETCH(Qt::MouseButton, button);
        MainWindow w;
        press(sceneOf(w), Qt::LeftButton, QPointF(100, 100));
        fillMeans(w);

        press(sceneOf(w), button, QPointF(100, 100));

        QCOMPARE(sceneOf(w)->items().size(), 200);
        QCOMPARE(w.means[0].x, -1000.0);
        QCOMPARE(w.means[1].y, -2001.0);
    }

    // The window's own item list, which the runs, the seeding and the colouring read, is the
    // scene's items() after any sequence of clicks, Clear, and items added, removed, put back or
    // deleted by other hands.
    void itemListIsTheScenesOrder_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::addRow("seed %u", seed) << seed;
    }
    void itemListIsTheScenesOrder()
    {
        QFETCH(quint32, seed);
        std::mt19937 random(seed);
        const auto below = [&](int n) { return int(random() % quint32(n)); };
        MainWindow w;
        w.seedRandom(seed);
        MyGraphicsScene *scene = sceneOf(w);
        QList<QGraphicsItem *> removed;
        for (int step = 0; step < 60; ++step) {
            const QList<QGraphicsItem *> items = scene->items();
            const int action = below(10);
            QString what;
            if (action < 5) {
                w.findChild<QComboBox *>("comboBox")->setCurrentIndex(below(4));
                w.findChild<QComboBox *>("comboBox_2")->setCurrentIndex(below(5));
                press(scene, Qt::LeftButton, QPointF(below(5000), below(5000)));
                what = "click";
            } else if (action == 5) {
                w.findChild<QPushButton *>("pushButton")->click();
                qDeleteAll(removed);
                removed.clear();
                what = "Clear";
            } else if (action == 6) {
                scene->addItem(new MyGraphicsItem(below(5000), below(5000)));
                what = "an item added to the scene";
            } else if (action == 7 && !items.isEmpty()) {
                removed << items[below(int(items.size()))];
                scene->removeItem(removed.last());
                what = "an item removed";
            } else if (action == 8 && !removed.isEmpty()) {
                scene->addItem(removed.takeAt(below(int(removed.size()))));
                what = "a removed item put back";
            } else if (!items.isEmpty()) {
                delete items[below(int(items.size()))];
                what = "an item deleted";
            }
            // (QList's == hands memcmp a null pointer for two empty lists, which UBSan reports.)
            const QList<QGraphicsItem *> listed = scene->pointItems(), inScene = scene->items();
            QVERIFY2(std::equal(listed.begin(), listed.end(), inScene.begin(), inScene.end()),
                     qPrintable(QString("step %1: %2").arg(step).arg(what)));
        }
        scene->clear();
        QVERIFY(scene->pointItems().isEmpty());
        qDeleteAll(removed);
    }
};

QTEST_MAIN(TestClicks)
#include "tst_clicks.moc"
