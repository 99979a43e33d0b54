// A click of 700 points on a scene that already holds many: time from press to return and its
// parts, and the repaint that shows it; then a full repaint of a large data set at zoom 1 %.
#include "benchsupport.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointrandom.h"
#include "canvas/scatter.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs f inside microsecondsOf and scales the result. Calls may nest: clicks() times the press
// within the longer timing up to the shown points, and the outer figure then contains the inner
// one.
template <typename F>
double milliseconds(F &&f)
{
    return microsecondsOf(std::forward<F>(f)) / 1000;
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. The list must
// not be empty. Five samples give index 2, the middle one; an even count would give the upper of
// the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Hands the event straight to the scene, past the view and the window system. sendEvent returns
// after the handlers have run, so timing this call times the handling, and the event can live on
// the stack. No release follows.
void press(QGraphicsScene *scene, QPointF at)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    event.setScenePos(at);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    QCoreApplication::sendEvent(scene, &event);
}

// Builds a shown window with fixed seeds, so that repeated runs start from the same scene. The
// caller owns it, and its widgets die with it.
std::unique_ptr<MainWindow> windowWith(int existing)
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1200, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        std::printf("warning: the window was not exposed\n");
    window->seedRandom(7);
    // The string must match the object name set in the window: findChild gives null for an unknown
    // name, and the result is used at once.
    window->findChild<QComboBox *>("comboBox")->setCurrentIndex(3);
    // Added as a data set read from a file is: oldest first, in one change.
    const std::vector<Point> points = clickLikeData(existing, 11);
    QVector<QPointF> oldestFirst;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        oldestFirst.append(QPointF(it->x, it->y));
    window->addPoints(oldestFirst);
    QCoreApplication::processEvents(); // the scene settles between clicks, as it would
    // Pays for the first full paint here, outside the timings of the caller.
    window->findChild<QGraphicsView *>("graphicsView")->viewport()->repaint();
    return window;
}

void clicks()
{
    constexpr int rounds = 5;
    std::printf(
        "A left press adding 700 points (range 100) at zoom 100 %%, median of %d: the press to its return,\n"
        "and on to the new points shown (goal: under 16 ms at 100,000 points, under 50 ms at\n"
        "1,000,000). The parts measured apart; items() is the scene's sorted list of every item, which\n"
        "the window no longer takes.\n",
        rounds);
    std::printf("%10s %10s %10s %12s %12s %12s %12s\n", "points", "press ms", "shown ms", "scatter ms",
                "addItem ms", "seeding ms", "items() ms");
    for (int existing : {10000, 100000, 1000000}) {
        const auto window = windowWith(existing);
        auto *scene = window->findChild<MyGraphicsScene *>();
        auto *view = window->findChild<QGraphicsView *>("graphicsView");
        // A generator of this loop's own, so the scatter timed apart takes no draws from the
        // window's random numbers.
        PointRandom random(11);
        std::vector<double> pressMs, shownMs, scatterMs, addMs, itemsMs, seedMs;
        for (int r = 0; r < rounds; ++r) {
            // Five spots 40 pixels apart around the middle of the viewport, from -80 to +80,
            // mapped to the scene because the press needs scene coordinates.
            const QPointF at = view->mapToScene(view->viewport()->rect().center() + QPoint(40 * r - 80, 0));
            // The press returns; the events that follow index, repaint and show the new points.
            shownMs.push_back(milliseconds([&] {
                pressMs.push_back(milliseconds([&] { press(scene, at); }));
                // Handling the first batch can post more events, such as repaint requests. The
                // second call takes those in while the outer clock still runs.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            }));

            QVector<QPointF> points;
            scatterMs.push_back(milliseconds([&] { points = scatterPoints(random, 700, 100, at); }));
            addMs.push_back(milliseconds([&] {
                // The scene takes ownership of each item, so nothing is deleted here. These points
                // stay, as do the press's own, so later rounds work on a somewhat fuller scene
                // than the first column says.
                for (const QPointF &p : points)
                    scene->addItem(new MyGraphicsItem(p.x(), p.y()));
            }));
            QList<QGraphicsItem *> items;
            itemsMs.push_back(milliseconds([&] { items = scene->items(); }));
            seedMs.push_back(milliseconds([&] { window->seedMeans(2, scene->pointItems()); }));
            // Settles the items added by hand now; otherwise their indexing and painting would
            // fall into the next round's shown time.
            QCoreApplication::processEvents();
        }
        std::printf("%10d %10.2f %10.2f %12.3f %12.2f %12.4f %12.2f\n", existing, median(pressMs),
                    median(shownMs), median(scatterMs), median(addMs), median(seedMs), median(itemsMs));
    }
}

void fullRepaint()
{
    constexpr int n = 1000000;
    constexpr int rounds = 3;
    const auto window = windowWith(n);
    auto *view = window->findChild<QGraphicsView *>("graphicsView");
    auto *zoom = window->findChild<QSlider *>("horizontalSlider");
    std::printf(
        "\nA full repaint of the drawing area (%d x %d) with %d points, median of %d; goal under 250 ms "
        "at zoom 1 %%\n",
        view->viewport()->width(), view->viewport()->height(), n, rounds);
    std::printf("%8s %12s\n", "zoom %", "repaint ms");
    for (int value : {1, 10, 100}) {
        zoom->setValue(value);
        QCoreApplication::processEvents();
        // One untimed repaint absorbs the work of the first paint at a new zoom. repaint() paints
        // before it returns, unlike update(), which is why a plain timing around it measures the
        // painting.
        view->viewport()->repaint();
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r)
            ms.push_back(milliseconds([&] { view->viewport()->repaint(); }));
        std::printf("%8d %12.1f\n", value, median(ms));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the QApplication, whose constructor picks the platform plugin.
    preferOffscreen();
    QApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(); // clicks or repaint
    if (only != "repaint")
        clicks();
    if (only != "clicks")
        fullRepaint();
    return 0;
}
