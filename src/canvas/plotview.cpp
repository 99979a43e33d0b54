#include "canvas/plotview.h"

#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Qt Charts' look: a grey axis line and ticks, dark grey labels.
const QColor kAxisColour(160, 160, 164);
const QColor kLabelColour(64, 64, 64);
constexpr int kTickLength = 5;
constexpr int kGap = 3; // between a tick and its label

// The smallest step of 1, 2 or 5 times a power of ten not below least.
double niceStep(double least)
{
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= least * (1 - 1e-12))
            return m * power;
    }
    return 10.0 * power;
}

int decimalsFor(double step)
{
    return std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
}

bool scientific(double largest, double step)
{
    return largest >= 1e7 || step < 1e-4;
}

QString label(double value, double step, double largest, int extraDigits)
{
    if (value == 0.0)
        return QLocale().toString(0);
    if (scientific(largest, step)) {
        const int digits =
            std::max(0, int(std::floor(std::log10(largest) + 1e-9) - std::floor(std::log10(step) + 1e-9))) +
            extraDigits;
        return QLocale().toString(value, 'e', digits);
    }
    return QLocale().toString(value, 'f', decimalsFor(step) + extraDigits);
}

} // namespace

std::vector<AxisTick> axisTicks(double from, double to, double pixels, double spacing)
{
    const double low = std::min(from, to);
    const double high = std::max(from, to);
    const double span = high - low;
    if (!(span > 0.0) || !std::isfinite(span) || !(pixels > 0.0))
        return {};
    const double step = niceStep(span * spacing / pixels);
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    const double largest = std::max(std::abs(first * step), std::abs(last * step));
    std::vector<AxisTick> ticks;
    for (double i = first; i <= last; ++i) {
        // A multiple of the step, not a sum of steps: no rounding error piles up, and 0 is 0.
        const double value = i * step;
        ticks.push_back({value, label(value, step, largest, 0)});
    }
    return ticks;
}

QString coordinateText(double value, double pixel)
{
    if (!(pixel > 0.0) || !std::isfinite(pixel))
        return QLocale().toString(value, 'g', 6);
    return label(value, pixel, std::max(std::abs(value), pixel), 0);
}

PlotView::PlotView(QWidget *parent)
    : QGraphicsView(parent)
{
    viewport()->setMouseTracking(true);
    setMargins();
}

void PlotView::setMargins()
{
    const QFontMetrics metrics(font());
    // Room for the widest label of either notation.
    const int labels = metrics.horizontalAdvance(QStringLiteral("-8.888e+88"));
    setViewportMargins(labels + kTickLength + 2 * kGap, 0, 0, metrics.height() + kTickLength + 2 * kGap);
}

void PlotView::visibleRange(Qt::Orientation orientation, double &from, double &to, double &pixels) const
{
    const QTransform toScene = viewportTransform().inverted();
    const QRect r = viewport()->rect();
    if (orientation == Qt::Horizontal) {
        from = toScene.map(QPointF(0, 0)).x();
        to = toScene.map(QPointF(r.width(), 0)).x();
        pixels = r.width();
    } else {
        from = toScene.map(QPointF(0, 0)).y();
        to = toScene.map(QPointF(0, r.height())).y();
        pixels = r.height();
    }
}

std::vector<PlotView::ShownTick> PlotView::shownTicks(Qt::Orientation orientation) const
{
    double from, to, pixels;
    visibleRange(orientation, from, to, pixels);
    const double spacing = orientation == Qt::Horizontal ? kHorizontalSpacing : kVerticalSpacing;
    const QTransform toViewport = viewportTransform();
    std::vector<ShownTick> shown;
    for (AxisTick &tick : axisTicks(from, to, pixels, spacing)) {
        const QPointF at =
            toViewport.map(orientation == Qt::Horizontal ? QPointF(tick.value, 0) : QPointF(0, tick.value));
        shown.push_back({orientation == Qt::Horizontal ? at.x() : at.y(), std::move(tick)});
    }
    return shown;
}

double PlotView::pixelSize(Qt::Orientation orientation) const
{
    const QTransform t = viewportTransform();
    const double scale = orientation == Qt::Horizontal ? std::abs(t.m11()) : std::abs(t.m22());
    return scale > 0.0 ? 1.0 / scale : 0.0;
}

bool PlotView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        const bool done = QGraphicsView::event(event);
        paintAxes();
        return done;
    }
    case QEvent::FontChange:
    case QEvent::StyleChange:
        setMargins();
        break;
    case QEvent::LocaleChange: // the labels' numbers are written anew
        update();
        break;
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (!viewport()->geometry().contains(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               tr("Both axes have one scale: K-means measures distances in the data's "
                                  "own units, and so does this view."),
                               this);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QGraphicsView::event(event);
}

bool PlotView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // A zoom or a flip repaints the viewport: the axes follow.
        if (viewportTransform() != axesDrawnFor)
            update();
        break;
    case QEvent::Resize:
        // A scroll bar that comes or goes moves the viewport's edges, and the axes with them: the
        // old labels would stay under the scroll bar.
        update();
        break;
    case QEvent::MouseMove:
        emit mouseMoved(viewportTransform().inverted().map(static_cast<QMouseEvent *>(event)->position()));
        break;
    case QEvent::Leave:
        emit mouseLeft();
        break;
    default:
        break;
    }
    return QGraphicsView::viewportEvent(event);
}

void PlotView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    update();
}

void PlotView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    emit resized();
}

QRect PlotView::pictureRect() const
{
    const QRect area = viewport()->geometry();
    return QRect(0, area.top(), area.right() + 1, area.height() + viewportMargins().bottom());
}

QImage PlotView::picture(int scale)
{
    const QRect shown = pictureRect();
    QImage image(shown.size() * std::max(scale, 1), QImage::Format_RGB32);
    image.setDevicePixelRatio(std::max(scale, 1));
    // The frame and the axes as the view paints them...
    QWidget::render(&image, QPoint(), QRegion(shown));
    // ...and the points drawn afresh from the scene, not from any picture the view keeps of them:
    // the screen shows the same pixels only if that picture is up to date.
    QPainter painter(&image);
    const QRect area = viewport()->geometry().translated(-shown.topLeft());
    painter.fillRect(area, viewport()->palette().brush(viewport()->backgroundRole()));
    render(&painter, area, viewport()->rect(), Qt::IgnoreAspectRatio);
    return image;
}

void PlotView::paintAxes()
{
    axesDrawnFor = viewportTransform();
    const QRect area = viewport()->geometry();
    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setPen(kAxisColour);
    painter.drawLine(area.left() - 1, area.top(), area.left() - 1, area.bottom() + 1);
    painter.drawLine(area.left() - 1, area.bottom() + 1, area.right(), area.bottom() + 1);

    // A label shows whole or not at all: none reaches past the viewport's end into the scroll
    // bars or the view's edge.
    for (const ShownTick &t : shownTicks(Qt::Horizontal)) {
        const int x = area.left() + int(std::lround(t.pixel));
        painter.setPen(kAxisColour);
        painter.drawLine(x, area.bottom() + 1, x, area.bottom() + 1 + kTickLength);
        const int w = metrics.horizontalAdvance(t.tick.label);
        const QRect box(x - w / 2 - 1, area.bottom() + 1 + kTickLength + kGap, w + 2, metrics.height());
        if (box.left() < 0 || box.right() > area.right() + 1)
            continue;
        painter.setPen(kLabelColour);
        painter.drawText(box, Qt::AlignCenter, t.tick.label);
    }
    for (const ShownTick &t : shownTicks(Qt::Vertical)) {
        const int y = area.top() + int(std::lround(t.pixel));
        painter.setPen(kAxisColour);
        painter.drawLine(area.left() - 1 - kTickLength, y, area.left() - 1, y);
        const int right = area.left() - 1 - kTickLength - kGap;
        const QRect box(0, y - metrics.height() / 2, right, metrics.height());
        if (box.top() < 0 || box.bottom() > area.bottom() + 1)
            continue;
        painter.setPen(kLabelColour);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, t.tick.label);
    }
}
