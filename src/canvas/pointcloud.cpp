#include "canvas/pointcloud.h"

#include "canvas/marks.h"
#include "clustering/runhooks.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace {

constexpr std::uint32_t kNoPoint = UINT32_MAX;

// Each cell becomes the least of itself and the next reach - 1 cells of its row, then of its
// column: the newest point whose square, starting at one of those cells, covers it.
void spread(std::vector<std::uint32_t> &cells, int wide, int high, int reachX, int reachY)
{
    if (reachX > 1) {
        for (int y = 0; y < high; ++y) {
            std::uint32_t *row = cells.data() + size_t(y) * size_t(wide);
            for (int x = 0; x + reachX - 1 < wide; ++x) {
                std::uint32_t least = row[x];
                for (int j = 1; j < reachX; ++j)
                    least = std::min(least, row[x + j]);
                row[x] = least;
            }
        }
    }
    for (int y = 0; y + reachY - 1 < high && reachY > 1; ++y) {
        std::uint32_t *row = cells.data() + size_t(y) * size_t(wide);
        for (int j = 1; j < reachY; ++j) {
            const std::uint32_t *below = row + size_t(j) * size_t(wide);
            for (int x = 0; x < wide; ++x)
                row[x] = std::min(row[x], below[x]);
        }
    }
}

} // namespace

std::optional<QRectF> boundsOf(const std::vector<Point> &points)
{
    if (points.empty())
        return std::nullopt;
    double left = points.front().x, right = left, top = points.front().y, bottom = top;
    for (const Point &p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

PointCloud::PointCloud(std::vector<Point> points, double unit)
    : coordinates(std::move(points))
    , clusters(coordinates.size(), 0)
    , marks(coordinates.size(), qint8(kBlackMark))
    , pointUnit(unit)
{
    // The view hands over the part of the cloud that it repaints: a scroll draws a strip.
    setFlag(ItemUsesExtendedStyleOption);
    findBounds();
}

void PointCloud::findBounds()
{
    pointBounds = boundsOf(coordinates).value_or(QRectF());
}

void PointCloud::setClusters(const int *cluster)
{
    for (size_t i = 0; i < clusters.size(); ++i)
        clusters[i] = qint8(cluster[i]);
}

void PointCloud::setMarks(const int *mark)
{
    bool changed = false;
    for (size_t i = 0; i < marks.size(); ++i) {
        changed = changed || marks[i] != mark[i];
        marks[i] = qint8(mark[i]);
    }
    if (changed)
        update();
}

void PointCloud::addNewest(const QVector<QPointF> &clicked)
{
    std::vector<Point> newest;
    newest.reserve(size_t(clicked.size()));
    for (qsizetype i = clicked.size() - 1; i >= 0; --i)
        newest.push_back({clicked[i].x(), clicked[i].y()});
    prepareGeometryChange();
    coordinates.insert(coordinates.begin(), newest.begin(), newest.end());
    clusters.insert(clusters.begin(), newest.size(), 0);
    marks.insert(marks.begin(), newest.size(), qint8(kBlackMark));
    findBounds();
    update();
}

void PointCloud::setUnit(double unit)
{
    prepareGeometryChange();
    pointUnit = unit;
}

QRectF PointCloud::boundingRect() const
{
    if (coordinates.empty())
        return QRectF();
    // The square and its pen: from 1.5 units before a point to 2.5 units after it.
    return pointBounds.adjusted(-1.5 * pointUnit, -1.5 * pointUnit, 2.5 * pointUnit, 2.5 * pointUnit);
}

PointCloud::TopPoints PointCloud::topPoints(const QTransform &toDevice, const QRect &area) const
{
    TopPoints top;
    top.toDevice = toDevice;
    top.area = area;
    if (area.isEmpty())
        return top;

    // A point's square covers width x height whole pixels from the pixel nearest its first corner.
    const double sx = toDevice.m11(), sy = toDevice.m22();
    const int width = std::max(1, int(std::lround(4.0 * pointUnit * std::abs(sx))));
    const int height = std::max(1, int(std::lround(4.0 * pointUnit * std::abs(sy))));
    const double cornerX = sx >= 0 ? -1.5 * pointUnit : 2.5 * pointUnit;
    const double cornerY = sy >= 0 ? -1.5 * pointUnit : 2.5 * pointUnit;

    // One cell per pixel of the area, and before it the cells whose squares reach into it.
    const int cellsWide = area.width() + width - 1;
    const int cellsHigh = area.height() + height - 1;
    const double offsetX = cornerX * sx + toDevice.dx() + 0.5 - double(area.left() - (width - 1));
    const double offsetY = cornerY * sy + toDevice.dy() + 0.5 - double(area.top() - (height - 1));
    top.stride = cellsWide;
    const size_t cellCount = size_t(cellsWide) * size_t(cellsHigh);
    // Oldest first, so that the newest point starting in a cell is the one it keeps.
    const auto collect = [&](size_t from, size_t to, std::uint32_t *cells) {
        for (size_t i = to; i-- > from;) {
            const double cx = coordinates[i].x * sx + offsetX;
            const double cy = coordinates[i].y * sy + offsetY;
            if (cx >= 0.0 && cx < cellsWide && cy >= 0.0 && cy < cellsHigh)
                cells[size_t(cy) * size_t(cellsWide) + size_t(cx)] = std::uint32_t(i);
        }
    };
    // Large clouds are collected by a thread per core, each into cells of its own over a share of
    // the points; the newest of them wins each cell.
    const size_t n = coordinates.size();
    const int threads = n >= (size_t(1) << 20) ? std::clamp(QThread::idealThreadCount(), 1, 4) : 1;
    top.cells.assign(cellCount, kNoPoint);
    std::vector<std::vector<std::uint32_t>> shares(size_t(threads - 1));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<std::uint32_t> &cells = shares[size_t(t - 1)];
            cells.assign(cellCount, kNoPoint);
            collect(n * size_t(t) / size_t(threads), n * size_t(t + 1) / size_t(threads), cells.data());
        });
    }
    collect(0, n / size_t(threads), top.cells.data());
    for (std::thread &worker : workers)
        worker.join();
    for (const std::vector<std::uint32_t> &cells : shares) {
        for (size_t c = 0; c < cellCount; ++c)
            top.cells[c] = std::min(top.cells[c], cells[c]);
    }
    spread(top.cells, cellsWide, cellsHigh, width, height);
    return top;
}

QImage PointCloud::shade(const TopPoints &top, const QRect &part) const
{
    QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QRgb colours[kMaxClusters + 1];
    colours[0] = qRgb(0, 0, 0);
    for (int c = 0; c < kMaxClusters; ++c)
        colours[c + 1] = clusterPalette[c].rgb();
    const int left = part.left() - top.area.left();
    for (int y = 0; y < part.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const std::uint32_t *row =
            top.cells.data() + size_t(part.top() - top.area.top() + y) * size_t(top.stride) + size_t(left);
        for (int x = 0; x < part.width(); ++x) {
            if (row[x] != kNoPoint)
                line[x] = colours[marks[row[x]] + 1];
        }
    }
    return image;
}

QImage PointCloud::picture(const QTransform &toDevice, const QRect &area) const
{
    return shade(topPoints(toDevice, area), area);
}

void PointCloud::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    // The painter's own pixels: on a widget, Qt moves them into the window's by itself.
    const QTransform toDevice = painter->worldTransform();
    if (toDevice.type() > QTransform::TxScale)
        return; // the views only scale and scroll
    const QPaintDevice *device = painter->device();
    const QRect deviceRect = device ? QRect(0, 0, device->width(), device->height()) : QRect();
    const QRect exposed = toDevice.mapRect(option->exposedRect & boundingRect()).toAlignedRect() & deviceRect;
    if (exposed.isEmpty())
        return;

    QImage image;
    if (!widget) {
        image = picture(toDevice, exposed); // a picture of the scene (Export Picture)
    } else {
        // On screen, which point shows in each pixel is kept for the whole cloud, or as much of it
        // as reaches half a view beyond each edge: a scroll shows it moved, a new mark recolours
        // it, and only a new zoom (or new points) looks at every point again.
        const QPointF moved(toDevice.dx() - kept.toDevice.dx(), toDevice.dy() - kept.toDevice.dy());
        const QPoint by(int(std::lround(moved.x())), int(std::lround(moved.y())));
        const bool reusable = keptPoints == coordinates.size() && keptUnit == pointUnit &&
                              toDevice.m11() == kept.toDevice.m11() && toDevice.m22() == kept.toDevice.m22() &&
                              std::abs(moved.x() - by.x()) < 1e-6 && std::abs(moved.y() - by.y()) < 1e-6 &&
                              kept.area.translated(by).contains(exposed);
        if (!reusable) {
            const QRect around = deviceRect.adjusted(-deviceRect.width() / 2, -deviceRect.height() / 2,
                                                     deviceRect.width() / 2, deviceRect.height() / 2);
            kept = {};
            kept = topPoints(toDevice, toDevice.mapRect(boundingRect()).toAlignedRect() & around);
            keptPoints = coordinates.size();
            keptUnit = pointUnit;
            image = shade(kept, exposed);
        } else {
            image = shade(kept, exposed.translated(-by));
        }
    }
    painter->save();
    painter->resetTransform();
    painter->drawImage(exposed.topLeft(), image);
    painter->restore();
}
