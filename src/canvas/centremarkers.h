#pragma once

#include "clustering/clustertables.h"

#include <QColor>

class QPainter;

// The final centres of the latest runs, drawn over the points: K-means' as crosses, FEKM's as
// rings, each in its cluster's palette colour with a thin dark outline, at one size on screen
// whatever the zoom. Plain data; the scene draws it in its foreground.
class CentreMarkers
{
public:
    enum Shape { Cross, Ring };

    // The outline's colour: dark, but neither black (an unclustered point) nor a palette colour.
    static const QColor outline;
    // How far a marker reaches from its centre, in device pixels.
    static constexpr int kReach = 15;

    void set(Shape shape, const Point *centres, int k);
    void clear(Shape shape) { set(shape, nullptr, 0); }
    bool isEmpty(Shape shape) const { return count[shape] == 0; }
    int size(Shape shape) const { return count[shape]; }
    const Point *centres(Shape shape) const { return table[shape]; }

    // Draws the markers with a painter in scene coordinates.
    void draw(QPainter *painter) const;

private:
    Point table[2][kMaxClusters] = {};
    int count[2] = {0, 0};
};
