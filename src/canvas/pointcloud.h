#pragma once

#include "clustering/clustertables.h"

#include <QGraphicsItem>
#include <QImage>
#include <QPointF>
#include <QVector>

#include <cstdint>
#include <optional>
#include <vector>

// The smallest rectangle that holds the points' coordinates (of width 0 for one point); none
// for no point.
std::optional<QRectF> boundsOf(const std::vector<Point> &points);

// A large data set as one item: flat arrays of the points' coordinates, clusters and marks, in
// the order of the scene's item list (newest first). Each point shows as a point item of the
// scene's unit would (a 3 x 3 square with its one-unit pen: 4 units wide on screen), and the
// newest point shows on top; but the points are drawn onto the pixels at once, each pixel
// coloured once by the newest point that covers it, so that a frame costs one look at every
// point whatever their number.
class PointCloud : public QGraphicsItem
{
public:
    PointCloud(std::vector<Point> points, double unit);

    qsizetype size() const { return qsizetype(coordinates.size()); }
    const std::vector<Point> &points() const { return coordinates; }

    int cluster(qsizetype i) const { return clusters[size_t(i)]; }
    // One cluster index (or -1) per point, in list order.
    void setClusters(const int *cluster);
    int mark(qsizetype i) const { return marks[size_t(i)]; }
    // One mark (kBlackMark or a palette index) per point, in list order; repaints if any changed.
    void setMarks(const int *mark);

    // Points clicked onto the cloud, in the order of the click: each becomes the newest, black,
    // of cluster 0 as a new point item is.
    void addNewest(const QVector<QPointF> &clicked);

    // The scene's unit (MyGraphicsScene::unit): the points' size.
    double unit() const { return pointUnit; }
    void setUnit(double unit);

    // The points as they show in the device pixels of area under the transformation toDevice (a
    // scaling and a translation, either axis possibly flipped): transparent where none lies.
    QImage picture(const QTransform &toDevice, const QRect &area) const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    // The newest point over each pixel of a device area (kNoPoint where none), in rows of stride
    // cells.
    struct TopPoints {
        QTransform toDevice;
        QRect area;
        int stride = 0;
        std::vector<std::uint32_t> cells;
    };
    TopPoints topPoints(const QTransform &toDevice, const QRect &area) const;
    // A part of the area in the points' colours.
    QImage shade(const TopPoints &top, const QRect &part) const;
    void findBounds();

    TopPoints kept; // on screen
    size_t keptPoints = 0;
    double keptUnit = 0.0;

    std::vector<Point> coordinates;
    std::vector<qint8> clusters;
    std::vector<qint8> marks;
    double pointUnit;
    QRectF pointBounds; // of the coordinates alone
};
