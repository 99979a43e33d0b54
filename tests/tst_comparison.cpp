// The status bar after K-means and FEKM runs over the real window: both runs' figures, the read
// ratio and the verdict on the centres, checked against what the panes log; the centres drawn on
// the canvas as crosses and rings; the point count.
#include "testsupport.h"

#include "canvas/centremarkers.h"
#include "canvas/marks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

enum Between { Nothing, Click, ChangeK, ClearAfter };

const QPointF kClicks[] = {{1500, 1500}, {3500, 2000}, {2500, 3500}, {1200, 3800}};

QString child(MainWindow &w, const char *label)
{
    return w.findChild<QLabel *>(label)->text();
}

// The window with its settings, and points made by clicks at the first places of kClicks.
void clickPoints(MainWindow &w, quint32 seed, int clicks, int perClickIndex, int rangeIndex, int k, double f)
{
    w.seedRandom(seed);
    w.findChild<QComboBox *>("comboBox")->setCurrentIndex(perClickIndex);
    w.findChild<QComboBox *>("comboBox_2")->setCurrentIndex(rangeIndex);
    w.findChild<QSpinBox *>("spinBox")->setValue(k);
    w.findChild<QDoubleSpinBox *>("doubleSpinBox")->setValue(f);
    for (int c = 0; c < clicks; ++c)
        press(w, kClicks[c]);
}

void pressButton(MainWindow &w, const char *name)
{
    w.findChild<QPushButton *>(name)->click();
}

QStringList rawLines(MainWindow &w, const char *pane)
{
    return w.findChild<QPlainTextEdit *>(pane)->toPlainText().split('\n');
}

// The whole number after prefix in the first line that starts with it; -1 when no line does.
qint64 logged(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).section(' ', 0, 0).toLongLong();
    }
    return -1;
}

std::vector<Point> sceneCoordinates(MainWindow &w)
{
    std::vector<Point> points;
    for (QGraphicsItem *item : w.findChild<MyGraphicsScene *>()->items())
        points.push_back({point(item)->x, point(item)->y});
    return points;
}

double bruteForceSse(const std::vector<Point> &points, const Point *centres, int k)
{
    double sum = 0;
    for (const Point &p : points) {
        double best = INFINITY;
        for (int j = 0; j < k; ++j)
            best = std::min(best, (p.x - centres[j].x) * (p.x - centres[j].x) + (p.y - centres[j].y) * (p.y - centres[j].y));
        sum += best;
    }
    return sum;
}

// The centres a pane logs at the end of its run, as the log writes them.
QStringList loggedCentres(MainWindow &w, const char *pane)
{
    QStringList centres;
    for (const QString &line : rawLines(w, pane).filter(QRegularExpression("^Cluster Center\\[")))
        centres << line.section(": ", 1);
    return centres;
}

// A run's duration and its split as a part of the line shows them, checked: the split adds up to
// the duration, which is the logged milliseconds and the drawing after them (until the colours
// show); without latency nothing is spent reading.
QString durationsOf(const QString &part, qint64 loggedMs)
{
    const QRegularExpressionMatch m =
        QRegularExpression("([0-9.]+) ms \\(([0-9.]+) computing, ([0-9.]+) reading, ([0-9.]+) drawing\\)").match(part);
    if (!m.hasMatch())
        return QString("no split durations in \"%1\"").arg(part);
    const QLocale locale = MainWindow::numberLocale(MainWindow::Language::Turkish);
    const qint64 total = locale.toLongLong(m.captured(1));
    const qint64 computing = locale.toLongLong(m.captured(2));
    const qint64 reading = locale.toLongLong(m.captured(3));
    const qint64 drawing = locale.toLongLong(m.captured(4));
    if (computing + reading + drawing != total || reading != 0 || total < loggedMs || computing > loggedMs)
        return QString("%1 + %2 + %3 = %4 against %5 ms logged").arg(computing).arg(reading).arg(drawing).arg(total).arg(loggedMs);
    return m.captured(0);
}

QStringList asLogged(const CentreMarkers &markers, CentreMarkers::Shape shape)
{
    QStringList centres;
    for (int c = 0; c < markers.size(shape); ++c)
        centres << QString("%1 , %2").arg(markers.centres(shape)[c].x).arg(markers.centres(shape)[c].y);
    return centres;
}

std::vector<Point> copyOf(const CentreMarkers &markers, CentreMarkers::Shape shape)
{
    return {markers.centres(shape), markers.centres(shape) + markers.size(shape)};
}

} // namespace

static bool operator==(const Point &a, const Point &b)
{
    return a.x == b.x && a.y == b.y;
}

class TestComparison : public QObject
{
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("perClickIndex");
        QTest::addColumn<int>("rangeIndex");
        QTest::addColumn<int>("k");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("between");
        QTest::addColumn<QString>("verdict"); // the start of the line's last part
        // Three clicks of 200 points, range 2000; four of 700, range 100, for the overflow.
        QTest::newRow("same points") << 3 << 0 << 4 << 3 << 2.0 << int(Nothing) << "FEKM = K-means pass ";
        QTest::newRow("a click between") << 3 << 0 << 4 << 3 << 2.0 << int(Click) << "different points";
        QTest::newRow("k changed between") << 3 << 0 << 4 << 3 << 2.0 << int(ChangeK)
                                           << "different starting centres";
        QTest::newRow("boundary list full") << 4 << 3 << 0 << 3 << 99.99 << int(Nothing)
                                            << "FEKM stopped: boundary list full";
        QTest::newRow("cycle budget") << 3 << 0 << 4 << 4 << 2.0 << int(Nothing) << "FEKM stopped by its cycle budget";
        QTest::newRow("FEKM's step budget") << 3 << 0 << 4 << 4 << 99.99 << int(Nothing) << "FEKM = K-means pass 50";
        QTest::newRow("K-means' pass budget") << 3 << 0 << 4 << 4 << 30.0 << int(Nothing)
                                              << "K-means stopped at its 50-pass budget; FEKM went on to step ";
        QTest::newRow("Clear") << 3 << 0 << 4 << 3 << 2.0 << int(ClearAfter) << "";
    }
    void line()
    {
        QFETCH(int, clicks);
        QFETCH(int, perClickIndex);
        QFETCH(int, rangeIndex);
        QFETCH(int, k);
        QFETCH(double, f);
        QFETCH(int, between);
        QFETCH(QString, verdict);
        const QLocale locale = MainWindow::numberLocale(MainWindow::Language::Turkish);
        MainWindow w;
        auto *scene = w.findChild<MyGraphicsScene *>();
        const CentreMarkers &markers = scene->centreMarkers();
        clickPoints(w, 435, clicks, perClickIndex, rangeIndex, k, f);
        QCOMPARE(w.comparisonText(), QString());

        pressButton(w, "pushButton_2");
        const QString afterKMeans = w.comparisonText();
        QVERIFY2(afterKMeans.startsWith("K-means: ") && !afterKMeans.contains("FEKM"), qPrintable(afterKMeans));
        const int fekmK = between == ChangeK ? k + 1 : k;
        if (between == Click) {
            press(w, QPointF(2500, 2500));
        } else if (between == ChangeK) {
            w.findChild<QSpinBox *>("spinBox")->setValue(fekmK);
            QMetaObject::invokeMethod(&w, "on_spinBox_editingFinished");
        }
        pressButton(w, "pushButton_3");
        const qsizetype n = scene->items().size();
        QCOMPARE(child(w, "pointCountLabel"), QString("%1 points").arg(locale.toString(n)));

        if (between == ClearAfter) {
            QVERIFY(w.comparisonText().contains("FEKM = K-means pass "));
            pressButton(w, "pushButton");
            pressButton(w, "pushButton_2"); // runs on an empty scene change nothing
            pressButton(w, "pushButton_3");
            QCOMPARE(w.comparisonText(), QString());
            QVERIFY(markers.isEmpty(CentreMarkers::Cross) && markers.isEmpty(CentreMarkers::Ring));
            QCOMPARE(child(w, "pointCountLabel"), QString("0 points"));
            return;
        }

        const QStringList line = w.comparisonText().split(QString::fromUtf8(" · "));
        const bool overflow = verdict.startsWith("FEKM stopped: boundary");
        QCOMPARE(line.size(), overflow ? 3 : 4); // no read ratio for a run that did not finish

        // K-means: its figures from its pane; the cross on its logged centres.
        const QStringList kMeansPane = rawLines(w, "plainTextEdit_2");
        const qint64 kMeansN = logged(kMeansPane, "Nokta Sayısı: ");
        const qint64 passes = logged(kMeansPane, "Iterasyon Sayısı: ");
        const qint64 kMeansReads = kMeansN * passes;
        QCOMPARE(asLogged(markers, CentreMarkers::Cross), loggedCentres(w, "plainTextEdit_2"));
        const std::vector<Point> kMeansCentres = copyOf(markers, CentreMarkers::Cross);
        std::vector<Point> kMeansPoints = sceneCoordinates(w);
        if (between == Click)
            kMeansPoints.erase(kMeansPoints.begin(), kMeansPoints.begin() + 200); // the newest click's
        QCOMPARE(line[0], QString("K-means: %1 passes, %2 reads, %3, SSE %4")
                              .arg(locale.toString(passes), locale.toString(kMeansReads),
                                   durationsOf(line[0], logged(kMeansPane, "K-means Süre: ")),
                                   locale.toString(bruteForceSse(kMeansPoints, kMeansCentres.data(), k), 'g', 3)));

        // FEKM: a full read per scan (up to the overflow), the sample once per pass of each sample run.
        const QStringList fekmPane = rawLines(w, "plainTextEdit");
        const int cycles = int(fekmPane.filter(QRegularExpression("^FEKM :: İterasyon : ")).size());
        qint64 sampleReads = 0;
        for (const QString &rows : fekmPane.filter("FEKM :: CATableRows : "))
            sampleReads += rows.section(": ", -1).toLongLong() * (n / 10);
        qint64 fekmReads = n * cycles;
        if (overflow) {
            QVERIFY(markers.isEmpty(CentreMarkers::Ring));
            const QRegularExpressionMatch m =
                QRegularExpression(QString("^FEKM \\(original rules\\): 1 scan, ([0-9.]+) \\+ %1 sample reads, no final centres$")
                                       .arg(locale.toString(sampleReads)))
                    .match(line[1]);
            QVERIFY2(m.hasMatch(), qPrintable(line[1]));
            fekmReads = locale.toLongLong(m.captured(1));
            QVERIFY(fekmReads > 2000 && fekmReads < n); // the scan read up to the 2,001st boundary point
        } else {
            QCOMPARE(logged(fekmPane, "FEKM :: Tekrar Tarama Sayısı: "), qint64(cycles));
            QCOMPARE(asLogged(markers, CentreMarkers::Ring), loggedCentres(w, "plainTextEdit"));
            QCOMPARE(line[1], QString(cycles == 1 ? "FEKM (original rules): %1 scan, %2 + %3 sample reads, %4, SSE %5"
                                                  : "FEKM (original rules): %1 scans, %2 + %3 sample reads, %4, SSE %5")
                                  .arg(locale.toString(cycles), locale.toString(fekmReads), locale.toString(sampleReads),
                                       durationsOf(line[1], logged(fekmPane, "FEKM :: Süre: ")),
                                       locale.toString(bruteForceSse(sceneCoordinates(w), markers.centres(CentreMarkers::Ring), fekmK), 'g', 3)));
            const double ratio = double(kMeansReads) / double(fekmReads + sampleReads);
            QCOMPARE(line[2], ratio >= 1 ? QString("FEKM read %1x fewer points").arg(locale.toString(ratio, 'f', 1))
                                         : QString("FEKM read %1x more points").arg(locale.toString(1 / ratio, 'f', 1)));
        }

        // The verdict; where it names a pass, that pass is FEKM's step count, its centres as
        // K-means logged them are FEKM's final ones, and the distance is the cross to the ring.
        QVERIFY2(line.last().startsWith(verdict), qPrintable(line.last()));
        const int steps = int(fekmPane.filter(QRegularExpression("^row: ")).size());
        if (verdict.startsWith("FEKM = K-means pass ") || verdict.startsWith("K-means stopped")) {
            const QRegularExpressionMatch m =
                QRegularExpression("(pass|step) ([0-9]+), final centres ([0-9.,eE+-]+) apart$").match(line[3]);
            QVERIFY2(m.hasMatch(), qPrintable(line[3]));
            // The first pass with FEKM's centres: FEKM's last step, or an earlier pass that K-means
            // only confirmed afterwards.
            const int named = m.captured(2).toInt();
            QVERIFY2(m.captured(1) == "pass" ? named <= steps && named >= steps - 1 : named == steps, qPrintable(line[3]));
            if (m.captured(1) == "pass") {
                const int at = int(kMeansPane.indexOf(QString("row: %1").arg(named - 1)));
                QVERIFY(at >= 0);
                QStringList passCentres;
                for (const QString &mean : kMeansPane.mid(at + 1, k))
                    passCentres << mean.section("x: ", 1).replace(" y: ", " , ");
                QCOMPARE(passCentres, loggedCentres(w, "plainTextEdit"));
            } else {
                QCOMPARE(passes, qint64(kMaxPasses));
                QVERIFY(steps > kMaxPasses);
            }
            double largest = 0;
            for (int c = 0; c < k; ++c)
                largest = std::max(largest, std::hypot(kMeansCentres[c].x - markers.centres(CentreMarkers::Ring)[c].x,
                                                       kMeansCentres[c].y - markers.centres(CentreMarkers::Ring)[c].y));
            const double shown = locale.toDouble(m.captured(3));
            QVERIFY2(std::abs(shown - largest) <= std::max(0.005, largest * 0.05), qPrintable(line[3]));
        }

        // A language change leaves the line and the markers alone.
        const QString before = w.comparisonText();
        const std::vector<Point> cross = copyOf(markers, CentreMarkers::Cross);
        const std::vector<Point> ring = copyOf(markers, CentreMarkers::Ring);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&w, &change);
        QCOMPARE(w.comparisonText(), before);
        QVERIFY(copyOf(markers, CentreMarkers::Cross) == cross && copyOf(markers, CentreMarkers::Ring) == ring);
    }

    // Same points: the same count and the same coordinates, bit for bit, in the same order.
    void fingerprint_data()
    {
        QTest::addColumn<QList<QPointF>>("a");
        QTest::addColumn<QList<QPointF>>("b");
        QTest::addColumn<bool>("same");
        const QList<QPointF> points{{1, 2}, {3, 4}, {5, 6}};
        QTest::newRow("equal") << points << points << true;
        QTest::newRow("none") << QList<QPointF>() << QList<QPointF>() << true;
        QTest::newRow("order") << points << QList<QPointF>{{3, 4}, {1, 2}, {5, 6}} << false;
        QTest::newRow("x and y") << points << QList<QPointF>{{2, 1}, {3, 4}, {5, 6}} << false;
        QTest::newRow("last bit") << points << QList<QPointF>{{1, 2}, {3, std::nextafter(4.0, 5.0)}, {5, 6}} << false;
        QTest::newRow("one more") << points << (QList<QPointF>(points) << QPointF(0, 0)) << false;
        QTest::newRow("zero and minus zero") << QList<QPointF>{{0, 0}} << QList<QPointF>{{-0.0, 0}} << false;
    }
    void fingerprint()
    {
        QFETCH(QList<QPointF>, a);
        QFETCH(QList<QPointF>, b);
        QFETCH(bool, same);
        const auto of = [](const QList<QPointF> &list) {
            std::vector<Point> points;
            for (const QPointF &p : list)
                points.push_back({p.x(), p.y()});
            return fingerprintOf(points.data(), qsizetype(points.size()));
        };
        QCOMPARE(of(a) == of(b), same);
    }

    // The view rendered once: each K-means centre shows a cross and each FEKM centre a ring in its
    // palette colour with the dark outline, at the centre's place and at a size that ignores the
    // zoom; the scene's items are still exactly the points.
    void markersAreDrawn()
    {
        MainWindow w;
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clickPoints(w, 435, 3, 0, 4, 3, 2.0);
        w.findChild<QSlider *>("horizontalSlider")->setValue(10);
        pressButton(w, "pushButton_2");
        pressButton(w, "pushButton_3");
        auto *scene = w.findChild<MyGraphicsScene *>();
        QCOMPARE(scene->items().size(), 600);
        auto *view = w.findChild<QGraphicsView *>("graphicsView");

        const QImage image = view->viewport()->grab().toImage();

        const CentreMarkers &markers = scene->centreMarkers();
        const QColor outline = CentreMarkers::outline;
        const auto at = [&](QPoint p, int dx, int dy) { return image.pixelColor(p.x() + dx, p.y() + dy); };
        for (int c = 0; c < 3; ++c) {
            const QColor colour = clusterPalette[c];
            const Point &k = markers.centres(CentreMarkers::Cross)[c];
            const QPointF kAt = view->viewportTransform().map(QPointF(k.x, k.y));
            const QPoint p(int(std::floor(kAt.x())), int(std::floor(kAt.y())));
            QVERIFY(image.rect().adjusted(20, 20, -20, -20).contains(p));
            QCOMPARE(at(p, 0, 0), colour);
            for (int d : {-5, 5}) {
                QCOMPARE(at(p, d, 0), colour);
                QCOMPARE(at(p, 0, d), colour);
            }
            for (int d : {-7, 7}) {
                QCOMPARE(at(p, d, 0), outline);
                QCOMPARE(at(p, 0, d), outline);
            }
            for (int dx : {-2, 2}) {
                for (int dy : {-2, 2})
                    QCOMPARE(at(p, dx, dy), outline);
            }

            // Along each axis from the ring's centre: outline, colour, outline, 10 to 14 pixels out.
            const Point &r = markers.centres(CentreMarkers::Ring)[c];
            const QPointF rAt = view->viewportTransform().map(QPointF(r.x, r.y));
            const QPoint q(int(std::floor(rAt.x())), int(std::floor(rAt.y())));
            for (QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                QString seen;
                for (int d = 8; d <= 16; ++d) {
                    const QColor pixel = at(q, step.x() * d, step.y() * d);
                    seen += pixel == outline ? 'o' : pixel == colour ? 'c' : '.';
                }
                QVERIFY2(QRegularExpression("o+c{2,4}o+").match(seen).hasMatch(),
                         qPrintable(QString("centre %1 towards (%2, %3): %4").arg(c).arg(step.x()).arg(step.y()).arg(seen)));
            }
        }
    }

    // After each step the window on screen is what a fresh drawing of it shows: every repaint
    // that clicks, runs, markers and Clear ask for covers what they changed.
    void screenShowsAFreshDrawing()
    {
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QSlider *>("horizontalSlider")->setValue(15);
        const auto same = [&](const char *step) {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const QImage shown = QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage();
            const QImage fresh = w.grab().toImage();
            QVERIFY2(shown.convertToFormat(QImage::Format_RGB32) == fresh.convertToFormat(QImage::Format_RGB32), step);
        };
        clickPoints(w, 435, 3, 0, 4, 3, 2.0);
        same("clicks");
        pressButton(w, "pushButton_2");
        same("K-Means");
        press(w, QPointF(2500, 2500));
        same("a click after K-Means");
        pressButton(w, "pushButton_3");
        same("FEKM");
        w.findChild<QSlider *>("horizontalSlider")->setValue(40);
        same("zoom");
        pressButton(w, "pushButton_2");
        same("K-Means again");
        pressButton(w, "pushButton");
        same("Clear");
        // Markers alone, with no point to repaint: their own repaint shows and removes them.
        auto *scene = w.findChild<MyGraphicsScene *>();
        auto *viewport = w.findChild<QGraphicsView *>("graphicsView")->viewport();
        const QPointF a = w.findChild<QGraphicsView *>("graphicsView")->mapToScene(QPoint(50, 60));
        const QPointF b = w.findChild<QGraphicsView *>("graphicsView")->mapToScene(QPoint(viewport->width() - 60, 80));
        const Point alone[] = {{a.x(), a.y()}, {b.x(), b.y()}};
        scene->setCentreMarkers(CentreMarkers::Ring, alone, 2);
        same("rings alone");
        scene->setCentreMarkers(CentreMarkers::Ring, alone + 1, 1);
        same("one ring taken away");
    }

    // At every moment a FEKM run processes events, the ring shows the centres its cycle starts
    // from: the seeds first, then the centres each restart reached, as the cycle logs them.
    void ringFollowsTheCycles()
    {
        MainWindow w;
        clickPoints(w, 435, 3, 0, 4, 3, 0.5);
        const std::vector<Point> seeds(w.means, w.means + 3);
        auto *scene = w.findChild<MyGraphicsScene *>();
        auto *fekmButton = w.findChild<QPushButton *>("pushButton_3");
        std::vector<std::vector<Point>> shown;
        std::function<void()> record = [&] {
            if (fekmButton->isEnabled())
                return; // the run is over
            shown.push_back(copyOf(scene->centreMarkers(), CentreMarkers::Ring));
            QTimer::singleShot(0, &w, record);
        };
        QTimer::singleShot(0, &w, record);

        pressButton(w, "pushButton_3");
        // A slow cycle also processes events within it, showing the same ring again.
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());

        const QStringList fekmPane = rawLines(w, "plainTextEdit");
        const int cycles = int(fekmPane.filter(QRegularExpression("^FEKM :: İterasyon : ")).size());
        QVERIFY2(cycles >= 2, "a restart is needed to see the ring move");
        QCOMPARE(int(shown.size()), cycles);
        QVERIFY(shown[0] == seeds);
        const QStringList starts = fekmPane.filter(QRegularExpression("^Initial Means: "));
        QCOMPARE(starts.size(), 3 * cycles);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            QCOMPARE(int(shown[cycle].size()), 3);
            for (int c = 0; c < 3; ++c)
                QCOMPARE(QString("Initial Means: x: %1 y: %2").arg(shown[cycle][c].x).arg(shown[cycle][c].y),
                         starts[3 * cycle + c]);
        }
    }
};

QTEST_MAIN(TestComparison)
#include "tst_comparison.moc"
