#include "canvas/centremarkers.h"

#include "canvas/marks.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

const QColor CentreMarkers::outline(48, 48, 48);

void CentreMarkers::set(Shape shape, const Point *centres, int k)
{
    count[shape] = std::clamp(k, 0, kMaxClusters);
    std::copy(centres, centres + count[shape], table[shape]);
}

// Drawn without antialiasing on whole device pixels, so that a marker shows exactly its palette
// colour and the outline colour, and looks the same at every zoom.
void CentreMarkers::draw(QPainter *painter) const
{
    if (count[Cross] == 0 && count[Ring] == 0)
        return;
    const QTransform toDevice = painter->worldTransform();
    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const auto pixelOf = [&](const Point &c, QPoint &pixel) {
        const QPointF at = toDevice.map(QPointF(c.x, c.y));
        if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || std::abs(at.x()) > 1e6 ||
            std::abs(at.y()) > 1e6)
            return false;
        pixel = QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
        return true;
    };

    // Rings under crosses: a ring of radius 12 with a 3-pixel stroke, outlined by one pixel.
    painter->setBrush(Qt::NoBrush);
    for (int c = 0; c < count[Ring]; ++c) {
        QPoint p;
        if (!pixelOf(table[Ring][c], p))
            continue;
        const QPointF centre(p.x() + 0.5, p.y() + 0.5);
        painter->setPen(QPen(outline, 5));
        painter->drawEllipse(centre, 12, 12);
        painter->setPen(QPen(clusterPalette[c], 3));
        painter->drawEllipse(centre, 12, 12);
    }
    // Crosses: arms 3 pixels wide reaching 6 pixels from the centre pixel, outlined by one pixel.
    for (int c = 0; c < count[Cross]; ++c) {
        QPoint p;
        if (!pixelOf(table[Cross][c], p))
            continue;
        painter->fillRect(p.x() - 7, p.y() - 2, 15, 5, outline);
        painter->fillRect(p.x() - 2, p.y() - 7, 5, 15, outline);
        painter->fillRect(p.x() - 6, p.y() - 1, 13, 3, clusterPalette[c]);
        painter->fillRect(p.x() - 1, p.y() - 6, 3, 13, clusterPalette[c]);
    }
    painter->restore();
}
