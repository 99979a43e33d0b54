// The view's axes: their marks and labels at every scale of data, and that they read the points'
// coordinates off the screen with y down and with the Y axis up.
#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/plotview.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <cmath>
#include <vector>

class TestAxes : public QObject
{
    Q_OBJECT

    static QString labels(const std::vector<AxisTick> &ticks)
    {
        QStringList all;
        for (const AxisTick &t : ticks)
            all << t.label;
        return all.join(' ');
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void ticks_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 to 4") << 0.0 << 4.0 << 800.0 << "0 0.5 1.0 1.5 2.0 2.5 3.0 3.5 4.0";
        QTest::newRow("0 to 4, y up") << 4.0 << 0.0 << 800.0 << "0 0.5 1.0 1.5 2.0 2.5 3.0 3.5 4.0";
        QTest::newRow("0 to 4, short") << -0.1 << 4.1 << 200.0 << "0 2 4";
        QTest::newRow("billions") << -3e9 << 3e9 << 800.0 << "-3E+09 -2E+09 -1E+09 0 1E+09 2E+09 3E+09";
        QTest::newRow("billions, closer") << 2.99e9 << 3.01e9 << 800.0 << "2.990E+09 2.995E+09 3.000E+09 3.005E+09 3.010E+09";
        QTest::newRow("millionths") << 0.0 << 1e-6 << 800.0 << "0 2.0E-07 4.0E-07 6.0E-07 8.0E-07 1.0E-06";
        QTest::newRow("thousands") << 950.0 << 2049.0 << 800.0 << "1,000 1,200 1,400 1,600 1,800 2,000";
        QTest::newRow("nothing shown") << 2.0 << 2.0 << 800.0 << "";
        QTest::newRow("no pixels") << 0.0 << 4.0 << 0.0 << "";
    }
    void ticks()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, pixels);
        QFETCH(QString, expected);
        QCOMPARE(labels(axisTicks(from, to, pixels, PlotView::kHorizontalSpacing)), expected);
    }

    // Read off the axes as a person would, between the two marks around it, a point's place on
    // screen gives its coordinates: at 0 to 4, at ±3 x 10^9 and at 10^-6, y down and y up.
    void axesReadThePoints_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("yUp");
        for (bool up : {false, true}) {
            const char *way = up ? ", y up" : "";
            QTest::addRow("0 to 4%s", way) << 1.0 << 0.0 << up;
            QTest::addRow("3 x 10^9%s", way) << 1.5e9 << -3e9 << up;
            QTest::addRow("10^-6%s", way) << 2.5e-7 << 0.0 << up;
        }
    }
    void axesReadThePoints()
    {
        QFETCH(double, scale);
        QFETCH(double, offset);
        QFETCH(bool, yUp);
        std::vector<Point> points;
        for (double x : {0.0, 1.3, 2.0, 4.0})
            for (double y : {0.0, 0.7, 3.1, 4.0})
                points.push_back({offset + x * scale, offset + y * scale});
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QAction *>("actionYAxisUp")->setChecked(yUp);
        w.replacePoints(points);
        auto *view = w.findChild<PlotView *>();

        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            const auto ticks = view->shownTicks(o);
            QVERIFY2(ticks.size() >= 3, qPrintable(QString::number(ticks.size())));
            // Upward on screen the values grow when y is up, downward when it is not.
            const bool growsAlongPixels = o == Qt::Horizontal || !yUp;
            for (size_t i = 1; i < ticks.size(); ++i)
                QCOMPARE(ticks[i].pixel > ticks[i - 1].pixel, growsAlongPixels);
            for (const Point &p : points) {
                const double value = o == Qt::Horizontal ? p.x : p.y;
                const QPointF shown = view->viewportTransform().map(QPointF(p.x, p.y));
                const double pixel = o == Qt::Horizontal ? shown.x() : shown.y();
                // Between (or beyond) the two nearest marks, linearly.
                size_t i = 1;
                while (i + 1 < ticks.size() && (growsAlongPixels ? ticks[i].pixel < pixel : ticks[i].pixel > pixel))
                    ++i;
                const auto &a = ticks[i - 1];
                const auto &b = ticks[i];
                const double read = a.tick.value + (pixel - a.pixel) * (b.tick.value - a.tick.value) / (b.pixel - a.pixel);
                const double perPixel = std::abs((b.tick.value - a.tick.value) / (b.pixel - a.pixel));
                QVERIFY2(std::abs(read - value) <= 0.01 * perPixel,
                         qPrintable(QString("%1 read as %2").arg(value).arg(read)));
                // The labels say the values they stand for.
                QCOMPARE(QLocale().toDouble(a.tick.label), a.tick.value);
            }
        }
        // The mouse over a point shows its coordinates.
        const Point &p = points[5];
        const QPoint at = view->viewportTransform().map(QPointF(p.x, p.y)).toPoint();
        QTest::mouseMove(view->viewport(), at + QPoint(7, 7)); // a move, wherever the last test left the mouse
        QTest::mouseMove(view->viewport(), at);
        const QString text = w.findChild<QLabel *>("coordinatesLabel")->text();
        const auto match = QRegularExpression("^x (.+), y (.+)$").match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const double perPixel = std::abs(1.0 / view->viewportTransform().m11());
        QVERIFY2(std::abs(QLocale().toDouble(match.captured(1)) - p.x) <= 1.5 * perPixel, qPrintable(text));
        QVERIFY2(std::abs(QLocale().toDouble(match.captured(2)) - p.y) <= 1.5 * perPixel, qPrintable(text));
    }

    // The choice outlives the window; the data never changes with it.
    void yAxisUpIsRemembered()
    {
        {
            MainWindow w;
            w.replacePoints({{1, 2}, {3, 5}});
            w.findChild<QAction *>("actionYAxisUp")->setChecked(true);
            auto *scene = w.findChild<MyGraphicsScene *>();
            QCOMPARE(static_cast<MyGraphicsItem *>(scene->pointItems()[1])->y, 5.0);
        }
        MainWindow again;
        QVERIFY(again.findChild<QAction *>("actionYAxisUp")->isChecked());
        QVERIFY(again.findChild<PlotView *>()->transform().m22() < 0);
        again.findChild<QAction *>("actionYAxisUp")->setChecked(false);
        QVERIFY(again.findChild<PlotView *>()->transform().m22() > 0);
    }
};

QTEST_MAIN(TestAxes)
#include "tst_axes.moc"
