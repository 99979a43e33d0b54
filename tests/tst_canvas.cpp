// The scene's press handling, the point item and the cloud of points.
#include "canvas/marks.h"
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointcloud.h"
#include "canvas/pointrandom.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QGraphicsSceneMouseEvent>
#include <QPen>
#include <QSignalSpy>
#include <QTest>

class TestCanvas : public QObject
{
    Q_OBJECT

    static void press(QGraphicsScene &scene, Qt::MouseButton button, QPointF at)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        event.setButton(button);
        event.setButtons(button);
        event.setScenePos(at);
        event.setButtonDownScenePos(button, at);
        QCoreApplication::sendEvent(&scene, &event);
    }

    // The scene drawn into a white picture of 240 x 200 pixels through the transformation.
    static QImage drawn(QGraphicsScene &scene, const QTransform &transform)
    {
        QImage image(240, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setTransform(transform);
        const QRectF inScene = transform.inverted().mapRect(QRectF(image.rect()));
        scene.render(&painter, inScene, inScene, Qt::IgnoreAspectRatio);
        return image;
    }

    // The pixels of a that are not white and find no pixel of their colour in b within distance.
    static int unmatched(const QImage &a, const QImage &b, int distance)
    {
        int missing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb colour = a.pixel(x, y);
                if (colour == qRgb(255, 255, 255))
                    continue;
                bool found = false;
                for (int dy = -distance; dy <= distance && !found; ++dy)
                    for (int dx = -distance; dx <= distance && !found; ++dx)
                        found = b.valid(x + dx, y + dy) && b.pixel(x + dx, y + dy) == colour;
                missing += !found;
            }
        return missing;
    }

private slots:
    // The base handler clears the selection on a press at empty space: that tells whether it ran.
    void onlyLeftPressesPassThrough_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<bool>("stillSelected");
        QTest::newRow("left") << Qt::LeftButton << 1 << false;
        QTest::newRow("right") << Qt::RightButton << 0 << true;
        QTest::newRow("middle") << Qt::MiddleButton << 0 << true;
    }
    void onlyLeftPressesPassThrough()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, emitted);
        QFETCH(bool, stillSelected);
        MyGraphicsScene scene;
        scene.setSceneRect(0, 0, 5000, 5000);
        auto *selectable = scene.addRect(10, 10, 5, 5);
        selectable->setFlag(QGraphicsItem::ItemIsSelectable);
        selectable->setSelected(true);
        QSignalSpy spy(&scene, &MyGraphicsScene::onMousePress);
        QPointF receivedAt;
        connect(&scene, &MyGraphicsScene::onMousePress, this,
                [&](QGraphicsSceneMouseEvent *e) { receivedAt = e->buttonDownScenePos(Qt::LeftButton); });

        press(scene, button, QPointF(2500, 2500));

        QCOMPARE(spy.count(), emitted);
        QCOMPARE(selectable->isSelected(), stillSelected);
        if (emitted)
            QCOMPARE(receivedAt, QPointF(2500, 2500));
    }

    void pointItem_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("whole") << 100.0 << 200.0;
        QTest::newRow("fraction") << 12.345678901 << -7.25;
        QTest::newRow("outside") << 5003.5 << -40.0;
    }
    void pointItem()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        MyGraphicsItem item(x, y);
        QCOMPARE(item.cluster, 0);
        QCOMPARE(item.x, x);
        QCOMPARE(item.y, y);
        QCOMPARE(item.rect(), QRectF(x - 1, y - 1, 3, 3));
        QCOMPARE(item.pos(), QPointF(0, 0));
        QCOMPARE(item.zValue(), 0.0);
        QCOMPARE(int(item.flags()), 0);
        QCOMPARE(item.brush(), QBrush(QColor(0, 0, 0, 255), Qt::SolidPattern));
        QCOMPARE(item.pen(), QPen());
        QCOMPARE(item.type(), int(QGraphicsRectItem::Type));
    }

    // Readers rely on the scene listing the newest point first.
    void itemsComeNewestFirst()
    {
        MyGraphicsScene scene;
        QList<MyGraphicsItem *> added;
        for (int i = 0; i < 50; ++i) {
            added.prepend(new MyGraphicsItem(i % 7, 3.0));
            scene.addItem(added.first());
        }
        const QList<QGraphicsItem *> items = scene.items();
        QCOMPARE(items.size(), added.size());
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items[i], added[i]);
    }

    // The cloud shows its points as point items of its unit show them: each square in its mark's
    // colour, the newest point over the older ones, at any zoom, with the y axis either way.
    void cloudDrawsWhatPointItemsDraw_data()
    {
        QTest::addColumn<double>("unit");
        QTest::addColumn<QTransform>("transform");
        // Pixels a square may land apart from the item's: Qt rounds a square off its own corner,
        // and cuts the corners of a pen two pixels wide.
        QTest::addColumn<int>("distance");
        QTest::newRow("100 %") << 1.0 << QTransform::fromTranslate(20, 30) << 0;
        QTest::newRow("200 %") << 1.0 << QTransform(2, 0, 0, 2, 10, 10) << 1;
        QTest::newRow("y axis up") << 1.0 << QTransform(1, 0, 0, -1, 20, 170) << 0;
        QTest::newRow("a file's unit, 100 %") << 0.01 << QTransform(100, 0, 0, 100, 20.3, 30.6) << 1;
        QTest::newRow("a file's unit, 200 %, y up") << 0.01 << QTransform(200, 0, 0, -200, 40.7, 190.2) << 1;
    }
    void cloudDrawsWhatPointItemsDraw()
    {
        QFETCH(double, unit);
        QFETCH(QTransform, transform);
        QFETCH(int, distance);
        PointRandom random(7);
        std::vector<Point> points; // newest first
        std::vector<int> marks;
        for (int i = 0; i < 400; ++i) {
            points.push_back({(random.draw() % 16000) / 100.0 * unit, (random.draw() % 14000) / 100.0 * unit});
            marks.push_back(random.draw() % (kMaxClusters + 1) - 1);
        }
        MyGraphicsScene items;
        for (size_t i = points.size(); i-- > 0;) {
            auto *item = new MyGraphicsItem(points[i].x, points[i].y, unit);
            markItem(item, marks[i]);
            items.addItem(item);
        }
        MyGraphicsScene cloudScene;
        auto *cloud = new PointCloud(points, unit);
        cloud->setMarks(marks.data());
        cloudScene.setPointCloud(cloud);
        QCOMPARE(cloudScene.pointCount(), qsizetype(points.size()));

        const QImage expected = drawn(items, transform);
        const QImage shown = drawn(cloudScene, transform);
        QCOMPARE(unmatched(shown, expected, distance), 0);
        QCOMPARE(unmatched(expected, shown, distance), 0);
    }

    // Clicked points join a cloud as the newest, black and of cluster 0, as new point items.
    void clickedPointsJoinTheCloudOnTop()
    {
        PointCloud cloud({{5, 5}, {6, 6}}, 1.0);
        const int marks[] = {2, 3};
        cloud.setMarks(marks);
        cloud.addNewest({QPointF(1, 2), QPointF(3, 4)});
        QCOMPARE(cloud.size(), 4);
        const Point expected[] = {{3, 4}, {1, 2}, {5, 5}, {6, 6}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(cloud.points()[size_t(i)].x, expected[i].x);
            QCOMPARE(cloud.points()[size_t(i)].y, expected[i].y);
        }
        QCOMPARE(cloud.mark(0), -1);
        QCOMPARE(cloud.mark(2), 2);
        QCOMPARE(cloud.cluster(1), 0);
        QCOMPARE(cloud.boundingRect(), QRectF(QPointF(-0.5, 0.5), QPointF(8.5, 8.5)));
    }
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
