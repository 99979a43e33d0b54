// The slots that start no run: Clear, k edited and zoom.
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "shell/mainwindow.h"

#include <QGraphicsView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace {

// A point that counts its own deletion, to show that Clear frees what it removes.
class CountedItem : public MyGraphicsItem
{
public:
    // The counter is borrowed, not owned, so it has to exist for as long as the item can still be
    // deleted.
    CountedItem(double x, double y, int *deleted)
        : MyGraphicsItem(x, y)
        , deleted(deleted)
    {}
    // Runs also when the scene deletes the item through a base pointer, since the destructor of a
    // graphics item is virtual.
    ~CountedItem() override { ++*deleted; }

private:
    int *deleted;
};

} // namespace

// Every test builds its own MainWindow and reaches the widgets by object name, so after a renaming
// in the window findChild() returns null here.
class TestControls : public QObject
{
    Q_OBJECT

    static MyGraphicsScene *sceneOf(MainWindow &w) { return w.findChild<MyGraphicsScene *>(); }

private slots:
    void clear_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("empty scene") << 0;
        QTest::newRow("with points") << 25;
    }
    // With no points on the scene Clear leaves both text panes alone; with 25 it empties them. The
    // centres and the zoom stay in either case.
    void clear()
    {
        QFETCH(int, points);
        MainWindow w;
        auto *fekmPane = w.findChild<QPlainTextEdit *>("plainTextEdit");
        auto *kMeansPane = w.findChild<QPlainTextEdit *>("plainTextEdit_2");
        const QString instruction = fekmPane->toPlainText();
        // Without some text here, the empty-scene row could not tell a pane left alone from a pane
        // emptied.
        QVERIFY(!instruction.isEmpty());
        kMeansPane->setPlainText("a K-means trace\n");
        int deleted = 0;
        for (int i = 0; i < points; ++i)
            sceneOf(w)->addItem(new CountedItem(i, 2 * i, &deleted));
        w.means[0] = {12.5, -3.0};
        w.means[9] = {7.0, 8.0};
        auto *zoom = w.findChild<QSlider *>("horizontalSlider");
        zoom->setValue(37);
        const QTransform zoomed = w.findChild<QGraphicsView *>("graphicsView")->transform();

        w.findChild<QPushButton *>("pushButton")->click();

        QVERIFY(sceneOf(w)->items().isEmpty());
        // An item taken off the scene but not deleted would pass the check above and leave this
        // count at 0.
        QCOMPARE(deleted, points);
        QCOMPARE(fekmPane->toPlainText(), points ? QString() : instruction);
        QCOMPARE(kMeansPane->toPlainText(), points ? QString() : QString("a K-means trace\n"));
        QCOMPARE(QPointF(w.means[0].x, w.means[0].y), QPointF(12.5, -3.0));
        QCOMPARE(QPointF(w.means[9].x, w.means[9].y), QPointF(7.0, 8.0));
        QCOMPARE(zoom->value(), 37);
        QCOMPARE(w.findChild<QGraphicsView *>("graphicsView")->transform(), zoomed);

        // The scene takes new points after a Clear.
        sceneOf(w)->addItem(new MyGraphicsItem(1, 1));
        QCOMPARE(sceneOf(w)->items().size(), 1);
    }

    // Pressing Enter in the k box seeds the centres for the typed k; with fewer points than
    // centres all start on the newest point.
    void kEditedReseeds_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("typed");
        // For each centre expected to move, an index into newestFirst; centres beyond the end of
        // the list must keep their old value.
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("3 points, k 5") << 3 << "5" << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("no points") << 0 << "6" << QList<int>{};
    }
    void kEditedReseeds()
    {
        QFETCH(int, points);
        QFETCH(QString, typed);
        QFETCH(QList<int>, positions);
        MainWindow w;
        // Keyboard focus needs a shown window, so the key presses wait until it is exposed.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QList<QPointF> newestFirst;
        for (int i = 0; i < points; ++i) {
            sceneOf(w)->addItem(new MyGraphicsItem(10 * i, 100 - i));
            newestFirst.prepend(QPointF(10 * i, 100 - i));
        }
        // Start values with a negative x match no added point, so an untouched centre can be told
        // from a seeded one; centre 5 starts at (-6, -1).
        for (int i = 0; i < kMaxClusters; ++i)
            w.means[i] = {-1.0 - i, -1.0};

        auto *k = w.findChild<QSpinBox *>("spinBox");
        k->setFocus();
        // Selects the old number, so that the typed digits replace it instead of being added to
        // it.
        QTest::keyClick(k, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(k, typed);
        QCOMPARE(k->value(), typed.toInt());
        QTest::keyClick(k, Qt::Key_Return);

        for (int i = 0; i < kMaxClusters; ++i) {
            const QPointF expected =
                i < positions.size() ? newestFirst[positions[i]] : QPointF(-1.0 - i, -1.0);
            QCOMPARE(QPointF(w.means[i].x, w.means[i].y), expected);
        }
    }

    // The zoom is absolute: the view's scale is the slider's last value / 100, whatever came before.
    void zoom_data()
    {
        QTest::addColumn<QList<int>>("values");
        // The size a 5000 by 5000 square takes in the view: slider value 1 gives 5000 * 0.01 = 50.
        // Zooming relative to the scale before would turn 50 then 100 into 2500, not 5000.
        QTest::addColumn<QSizeF>("sceneOnScreen");
        QTest::newRow("50 then 100") << QList<int>{50, 100} << QSizeF(5000, 5000);
        QTest::newRow("1") << QList<int>{1} << QSizeF(50, 50);
        QTest::newRow("200 then 1") << QList<int>{200, 1} << QSizeF(50, 50);
        QTest::newRow("37 then 200") << QList<int>{37, 200} << QSizeF(10000, 10000);
    }
    void zoom()
    {
        QFETCH(QList<int>, values);
        QFETCH(QSizeF, sceneOnScreen);
        MainWindow w;
        auto *view = w.findChild<QGraphicsView *>("graphicsView");
        for (int value : values)
            w.findChild<QSlider *>("horizontalSlider")->setValue(value);

        const QTransform t = view->transform();
        QCOMPARE(t.mapRect(QRectF(0, 0, 5000, 5000)), QRectF(QPointF(0, 0), sceneOnScreen));
        QCOMPARE(t.isIdentity(), values.last() == 100);
        QCOMPARE(t.type(), values.last() == 100 ? QTransform::TxNone : QTransform::TxScale);
    }
};

// Creates the QApplication that widgets need before a MainWindow can be built.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
