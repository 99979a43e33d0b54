#include "canvas/pointpicture.h"

#include "canvas/mygraphicsscene.h"

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QPaintEvent>
#include <QPainter>

#include <vector>

PointPicture::PointPicture(QGraphicsView *view)
    : QObject(view)
    , view(view)
{
    view->viewport()->installEventFilter(this);
}

bool PointPicture::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || watched != view->viewport())
        return false;
    const QRegion exposed = static_cast<QPaintEvent *>(event)->region();
    if (exposed.isEmpty() || !paint(exposed))
        return false;
    // The view still has to see a paint of its own: it is where it takes note that the scene's
    // pending updates have been shown. Skipped, a scene that once asked for a full repaint would
    // drop every later change of the items and the markers, and the screen would keep the old
    // picture. With nothing exposed, the view looks up no point and draws only the foreground:
    // the centre markers, over the picture.
    QPaintEvent nothingExposed{QRegion()};
    QCoreApplication::sendEvent(view->viewport(), &nothingExposed);
    return true;
}

bool PointPicture::paint(const QRegion &exposed)
{
    const auto *scene = qobject_cast<const MyGraphicsScene *>(view->scene());
    if (!scene || scene->pointItems().size() < kManyPoints) {
        picture = QImage(); // what it showed may change unseen
        return false;
    }
    QWidget *viewport = view->viewport();
    const qreal ratio = viewport->devicePixelRatioF();
    const QSize size = viewport->size() * ratio;
    const QTransform toDevice = view->viewportTransform() * QTransform::fromScale(ratio, ratio);
    const qsizetype count = scene->pointItems().size();
    if (picture.size() != size || pictureTransform != toDevice || pictureScene != scene ||
        pictureChanges != scene->changeCount() || count < picturePoints) {
        picture = QImage(size, QImage::Format_RGB32);
        picture.fill(viewport->palette().color(viewport->backgroundRole()));
        pictureTransform = toDevice;
        pictureScene = scene;
        pictureChanges = scene->changeCount();
        draw(toDevice, 0, count);
        ++redraws;
    } else if (count > picturePoints) {
        draw(toDevice, 0, count - picturePoints); // the newest, on top of the others
    }
    picturePoints = count;

    QPainter painter(viewport);
    painter.setClipRegion(exposed);
    picture.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), picture);
    return true;
}

// Draws the points at list positions from to to - 1, oldest first as Qt stacks them, each as its
// item paints itself (its pen, its brush, its rectangle); runs of points with the same pen and
// brush go to the painter at once.
void PointPicture::draw(const QTransform &toDevice, qsizetype from, qsizetype to)
{
    const QList<QGraphicsItem *> &items = pictureScene->pointItems();
    QPainter painter(&picture);
    painter.setRenderHints(view->renderHints());
    painter.setWorldTransform(toDevice);
    // The picture in scene units, with room for any pen that reaches into it.
    const QRectF inPicture = toDevice.inverted().mapRect(QRectF(picture.rect()).adjusted(-4, -4, 4, 4));

    std::vector<QRectF> run;
    QPen pen(Qt::NoPen);
    QBrush brush(Qt::NoBrush);
    const auto flush = [&] {
        if (!run.empty())
            painter.drawRects(run.data(), int(run.size()));
        run.clear();
    };
    for (qsizetype i = to - 1; i >= from; --i) {
        const auto *item = static_cast<const QGraphicsRectItem *>(items[i]);
        const QRectF rect = item->rect();
        if (!rect.intersects(inPicture))
            continue;
        const QPen itemPen = item->pen();
        const QBrush itemBrush = item->brush();
        if (!(itemPen == pen) || !(itemBrush == brush)) {
            flush();
            pen = itemPen;
            brush = itemBrush;
            painter.setPen(pen);
            painter.setBrush(brush);
        }
        run.push_back(rect);
    }
    flush();
}
