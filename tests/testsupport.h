#pragma once

// Helpers shared by the clustering tests: click-like data sets, items in a chosen order, and the
// log panes' lines with the times taken out.

#include "canvas/mygraphicsitem.h"
#include "canvas/mygraphicsscene.h"
#include "canvas/pointrandom.h"
#include "canvas/scatter.h"
#include "shell/mainwindow.h"

#include <QGraphicsSceneMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <vector>

// Points as several clicks would scatter them, newest first (the order the scene lists them).
inline std::vector<Point> clickData(quint32 seed, int clicks, int perClick = 200, int range = 2000)
{
    PointRandom random(seed);
    std::vector<Point> points;
    for (int c = 0; c < clicks; ++c) {
        const QPointF at(1000 + random.draw() % 3000, 1000 + random.draw() % 3000);
        for (const QPointF &p : scatterPoints(random, perClick, range, at))
            points.push_back({p.x(), p.y()});
    }
    return {points.rbegin(), points.rend()};
}

// Adds the points to the window's scene; returns them as a run's item list, in the given order.
inline QList<QGraphicsItem *> addItems(MainWindow &w, const std::vector<Point> &points)
{
    auto *scene = w.findChild<MyGraphicsScene *>();
    QList<QGraphicsItem *> items;
    for (const Point &p : points) {
        auto *item = new MyGraphicsItem(p.x, p.y);
        scene->addItem(item);
        items.append(item);
    }
    return items;
}

// A left press on the drawing area at a scene position, as a click delivers it.
inline void press(MainWindow &w, QPointF at)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    event.setScenePos(at);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    QCoreApplication::sendEvent(w.findChild<MyGraphicsScene *>(), &event);
}

inline MyGraphicsItem *point(QGraphicsItem *item)
{
    return static_cast<MyGraphicsItem *>(item);
}

// The pane's lines with every time stamp as "<time>" and every duration as "N".
inline QStringList paneLines(MainWindow &w, const char *pane)
{
    static const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$");
    static const QRegularExpression duration("Süre: \\d+ ms");
    QStringList lines = w.findChild<QPlainTextEdit *>(pane)->toPlainText().split('\n');
    for (QString &line : lines) {
        line.replace(stamp, "<time>");
        line.replace(duration, "Süre: N ms");
    }
    return lines;
}

inline QStringList kMeansLines(MainWindow &w)
{
    return paneLines(w, "plainTextEdit_2");
}

inline QStringList fekmLines(MainWindow &w)
{
    return paneLines(w, "plainTextEdit");
}

inline bool hasNonNumber(const QStringList &lines)
{
    static const QRegularExpression nonNumber("\\b(nan|inf)\\b", QRegularExpression::CaseInsensitiveOption);
    return lines.join('\n').contains(nonNumber);
}
