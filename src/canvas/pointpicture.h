#pragma once

#include <QImage>
#include <QObject>
#include <QTransform>

class MyGraphicsScene;
class QGraphicsView;

// Paints a view of a large data set from a picture of its points, kept while neither the points
// nor the view's transformation and size change: a repaint (a window moved over it, the centre
// markers, the scroll back) costs one copy of the picture instead of Qt's collecting and sorting
// of every point in view. Points added on top are drawn onto the picture; any other change of the
// points draws it afresh, in the order Qt draws them, each point with its own pen and brush.
// The view itself still paints what lies over the points (the centre markers, later the axes)
// and keeps its account of the scene's pending updates. Below kManyPoints the view paints as Qt
// does.
class PointPicture : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kManyPoints = 50000;

    // Watches the view's viewport; lives as a child of the view.
    explicit PointPicture(QGraphicsView *view);

    // How many times the picture has been drawn afresh, and points drawn onto it since.
    int redrawCount() const { return redraws; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool paint(const QRegion &exposed);
    void draw(const QTransform &toDevice, qsizetype from, qsizetype to);

    QGraphicsView *view;
    QImage picture;
    QTransform pictureTransform;
    const MyGraphicsScene *pictureScene = nullptr;
    quint64 pictureChanges = 0;
    qsizetype picturePoints = 0;
    int redraws = 0;
};
