#pragma once

#include <QGraphicsView>
#include <QImage>
#include <QString>

#include <vector>

// One mark of an axis: a value in the data's units and its label.
struct AxisTick {
    double value = 0.0;
    QString label;
};

// The marks of an axis that shows the values from to to (either order) along pixels pixels:
// every multiple of a step of 1, 2 or 5 times a power of ten, the smallest step that keeps them
// spacing pixels apart. Labels carry the decimals the step needs, in scientific notation where
// fixed notation would be long (values of 10^7 and more, steps below 10^-4).
std::vector<AxisTick> axisTicks(double from, double to, double pixels, double spacing);
// A coordinate to the size of one pixel of the view: as many digits as tell neighbouring pixels
// apart, in the axes' notation.
QString coordinateText(double value, double pixel);

// The drawing area's view: draws axes along its left and bottom edges, in the data's units,
// following the zoom and the scrolling, and tells where the mouse is on the scene. Both axes
// have one scale; y grows downward unless the view is flipped (the data never is).
class PlotView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit PlotView(QWidget *parent = nullptr);

    // Where a mark of an axis shows: its pixel along the viewport's edge (x for the bottom axis,
    // y for the left one), in viewport coordinates.
    struct ShownTick {
        double pixel = 0.0;
        AxisTick tick;
    };
    std::vector<ShownTick> shownTicks(Qt::Orientation orientation) const;
    // The scene units one pixel of the viewport covers along an axis.
    double pixelSize(Qt::Orientation orientation) const;

    // The view as the screen shows it: the viewport and its axes, without the scroll bars, the
    // points drawn from the scene. At scale 1 the screen's own pixels; a larger scale draws the
    // same picture with that many pixels to each of the screen's.
    QImage picture(int scale);
    QRect pictureRect() const; // the part of the view it shows, in the view's coordinates

    // The least pixels between marks: the bottom axis's labels are wider than tall.
    static constexpr double kHorizontalSpacing = 90.0;
    static constexpr double kVerticalSpacing = 45.0;

signals:
    void mouseMoved(QPointF scenePos);
    void mouseLeft();
    void resized();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setMargins();
    void paintAxes();
    // The scene values at the viewport's two ends along an axis, and its length in pixels.
    void visibleRange(Qt::Orientation orientation, double &from, double &to, double &pixels) const;

    QTransform axesDrawnFor;
};
