// A click of 700 points on a scene that already holds many: time from press to return, and
// its parts (the scatter, adding the items, the item list, the seeding).
#include "benchsupport.h"

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointrandom.h"
#include "canvas/scatter.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsSceneMouseEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

template <typename F>
double milliseconds(F &&f)
{
    return microsecondsOf(std::forward<F>(f)) / 1000;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void press(QGraphicsScene *scene, QPointF at)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    event.setScenePos(at);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    QCoreApplication::sendEvent(scene, &event);
}

} // namespace

int main(int argc, char *argv[])
{
    preferOffscreen();
    QApplication app(argc, argv);

    constexpr int rounds = 5;
    std::printf("a left press adding 700 points (range 100), median of %d; the parts measured apart\n",
                rounds);
    std::printf("%10s %12s %12s %12s %14s %12s\n", "points", "press ms", "scatter ms", "addItem ms",
                "items() ms", "seeding ms");
    for (int existing : {10000, 100000}) {
        const auto window = std::make_unique<MainWindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            std::printf("warning: the window was not exposed\n");
        window->seedRandom(7);
        window->findChild<QComboBox *>("comboBox")->setCurrentIndex(3);
        auto *scene = window->findChild<MyGraphicsScene *>();

        PointRandom random(11);
        for (const QPointF &p : scatterPoints(random, existing, 5000, QPointF(2500, 2500)))
            scene->addItem(new MyGraphicsItem(p.x(), p.y()));
        QCoreApplication::processEvents(); // the scene settles between clicks, as it would

        std::vector<double> pressMs, scatterMs, addMs, itemsMs, seedMs;
        for (int r = 0; r < rounds; ++r) {
            pressMs.push_back(milliseconds([&] { press(scene, QPointF(1000 + 500 * r, 2500)); }));
            QCoreApplication::processEvents();

            QVector<QPointF> points;
            scatterMs.push_back(
                milliseconds([&] { points = scatterPoints(random, 700, 100, QPointF(2500, 1000)); }));
            addMs.push_back(milliseconds([&] {
                for (const QPointF &p : points)
                    scene->addItem(new MyGraphicsItem(p.x(), p.y()));
            }));
            QList<QGraphicsItem *> items;
            itemsMs.push_back(milliseconds([&] { items = scene->items(); }));
            seedMs.push_back(milliseconds([&] { window->seedMeans(2, items); }));
            QCoreApplication::processEvents();
        }
        std::printf("%10d %12.2f %12.3f %12.2f %14.2f %12.4f\n", existing, median(pressMs), median(scatterMs),
                    median(addMs), median(itemsMs), median(seedMs));
    }
    return 0;
}
