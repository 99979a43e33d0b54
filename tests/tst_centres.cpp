// The centre table's seeding and the colouring of points by their nearest centre.
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "shell/mainwindow.h"

#include <QBrush>
#include <QPen>
#include <QTest>

#include <limits>

namespace {

// Equality of QBrush covers colour and style, so one QCOMPARE against this checks both at once.
QBrush solid(const QColor &colour)
{
    return QBrush(colour, Qt::SolidPattern);
}

// Width, line style, cap, join and brush all take part in QPen's equality, so a change to any of
// them in the colouring fails the tests here until this helper is changed to match.
QPen markPen(const QColor &colour)
{
    return QPen(solid(colour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

class TestCentres : public QObject
{
    Q_OBJECT

private slots:
    // Positions are those of the scene's newest-first list: stride n / k, truncated.
    void seedMeans_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("k");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("25 points, k 4") << 25 << 4 << QList<int>{0, 6, 12, 18};
        // With fewer points than k the stride is 3 / 5 = 0, so all five centres land on position
        // 0, the newest point.
        QTest::newRow("3 points, k 5") << 3 << 5 << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("10 points, k 10") << 10 << 10 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The stride is 19 / 2 = 9, giving positions 0 and 9; the remainder left by the truncation
        // is not spread over the centres.
        QTest::newRow("19 points, k 2") << 19 << 2 << QList<int>{0, 9};
        QTest::newRow("no points") << 0 << 4 << QList<int>{};
    }
    void seedMeans()
    {
        QFETCH(int, points);
        QFETCH(int, k);
        QFETCH(QList<int>, positions);
        MainWindow w;
        auto *scene = w.findChild<MyGraphicsScene *>();
        // The scene lists its topmost item first, and among plain siblings that is the one added
        // last, so prepending builds the same order as scene->items().
        QList<QPointF> newestFirst;
        for (int i = 0; i < points; ++i) {
            // Each point has its own x and y, so a centre taken from a wrong position, or with its
            // coordinates swapped, cannot pass for the expected one.
            const QPointF p(i + 0.25, 1000 - 3 * i);
            scene->addItem(new MyGraphicsItem(p.x(), p.y()));
            newestFirst.prepend(p);
        }
        // Markers with a negative x, which no point here has, show whether an entry was written.
        for (int i = 0; i < kMaxClusters; ++i)
            w.means[i] = {-5.0 - i, 5.0 + i};

        w.seedMeans(k, scene->items());

        for (int i = 0; i < kMaxClusters; ++i) {
            // Entries past the expected positions must still hold their marker. For "no points"
            // that is the whole table, even though k is 4.
            const QPointF expected =
                i < positions.size() ? newestFirst[positions[i]] : QPointF(-5.0 - i, 5.0 + i);
            QCOMPARE(QPointF(w.means[i].x, w.means[i].y), expected);
        }
    }

    // One point against a set of centres; the colour shows which centre won.
    void nearestCentreColours_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("k");
        QTest::addColumn<QList<QPointF>>("centres");
        QTest::addColumn<QColor>("colour");
        // The squared distances are 2500, 1600 and 800, so centre 2 wins.
        QTest::newRow("nearest wins")
            << QPointF(0, 0) << 3 << QList<QPointF>{{50, 0}, {0, 40}, {20, 20}} << QColor(0, 255, 0);
        QTest::newRow("tie of 1 and 2 goes to 1")
            << QPointF(0, 0) << 3 << QList<QPointF>{{9, 9}, {3, 4}, {-4, 3}} << QColor(0, 0, 255);
        // Both centres are 5 away, and a tie stays with the lower index.
        QTest::newRow("tie of 0 and 1 goes to 0")
            << QPointF(10, 10) << 2 << QList<QPointF>{{10, 15}, {15, 10}} << QColor(255, 0, 0);
        QTest::newRow("k 10, nearest 9")
            << QPointF(905, 1) << 10 << QList<QPointF>{{0, 0},   {100, 0}, {200, 0}, {300, 0}, {400, 0},
                                                       {500, 0}, {600, 0}, {700, 0}, {800, 0}, {900, 0}}
            << QColor(0, 128, 0);
        // Centre 2 lies exactly on the point, but with k 2 the choice is between distances 10 and
        // 90.
        QTest::newRow("centres beyond k are ignored")
            << QPointF(10, 0) << 2 << QList<QPointF>{{0, 0}, {100, 0}, {10, 0}} << QColor(255, 0, 0);
        // However far the centres, the nearer one wins.
        QTest::newRow("far coordinates")
            << QPointF(1e8, 0) << 2 << QList<QPointF>{{0, 0}, {5e7, 0}} << QColor(0, 0, 255);
        QTest::newRow("coordinates in the billions")
            << QPointF(-3e9, 2e9) << 3 << QList<QPointF>{{2e9, 2e9}, {-2.9e9, 1.9e9}, {0, 0}} << QColor(0, 0, 255);
        // Squaring a difference of 2e300 overflows a double to infinity for both centres, and
        // infinity is not less than infinity.
        QTest::newRow("infinite distances keep centre 0")
            << QPointF(1e300, 0) << 2 << QList<QPointF>{{-1e300, 0}, {-1e300, 1}} << QColor(255, 0, 0);
        // Comparisons with NaN are false. Centre 1 must neither win nor keep centre 2, at distance
        // 5, from beating centre 0, at 50.
        QTest::newRow("a NaN centre never wins")
            << QPointF(0, 0) << 3 << QList<QPointF>{{30, 40}, {nan, nan}, {3, 4}} << QColor(0, 255, 0);
    }
    void nearestCentreColours()
    {
        QFETCH(QPointF, point);
        QFETCH(int, k);
        QFETCH(QList<QPointF>, centres);
        QFETCH(QColor, colour);
        MainWindow w;
        Point table[kMaxClusters] = {};
        for (int j = 0; j < centres.size(); ++j)
            table[j] = {centres[j].x(), centres[j].y()};
        // The item lives on the stack and is not added to the scene, which would otherwise own it
        // and delete it.
        MyGraphicsItem item(point.x(), point.y());
        // An arbitrary mark: the colouring must leave the cluster field as it found it.
        item.cluster = 7;

        w.paintClusters(k, {&item}, table);

        QCOMPARE(item.brush(), solid(colour));
        QCOMPARE(item.pen(), markPen(colour));
        QCOMPARE(item.pen().brush(), solid(colour));
        QCOMPARE(item.cluster, 7);
    }

    // With k = 10 every palette colour is reachable, in the palette's order.
    void paletteInOrder()
    {
        const QList<QColor> palette{{255, 0, 0},   {0, 0, 255},   {0, 255, 0}, {0, 255, 255}, {255, 0, 255},
                                    {255, 128, 0}, {255, 0, 128}, {0, 0, 128}, {0, 128, 255}, {0, 128, 0}};
        MainWindow w;
        auto *scene = w.findChild<MyGraphicsScene *>();
        Point centres[kMaxClusters];
        QList<MyGraphicsItem *> items;
        for (int j = 0; j < kMaxClusters; ++j) {
            centres[j] = {1000.0 * j, 500.0};
            // Each item is 3 off its own centre in x and in y while the centres are 1000 apart, so
            // item j can only take colour j.
            items << new MyGraphicsItem(1000.0 * j + 3, 497);
            items.last()->cluster = -1;
            scene->addItem(items.last());
        }

        w.paintClusters(kMaxClusters, scene->items(), centres);

        for (int j = 0; j < kMaxClusters; ++j) {
            QCOMPARE(items[j]->brush(), solid(palette[j]));
            QCOMPARE(items[j]->pen(), markPen(palette[j]));
            QCOMPARE(items[j]->brush().color().alpha(), 255);
            QCOMPARE(items[j]->cluster, -1);
        }
    }
};

QTEST_MAIN(TestCentres)
#include "tst_centres.moc"
