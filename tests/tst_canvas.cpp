// The scene's press handling and the point item.
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"

#include <QBrush>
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
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
