#pragma once

#include "clustering/clustertables.h"

#include <vector>

constexpr int kSceneSize = 5000; // the window's scene is 5,000 x 5,000

#include <QPointF>

// n click-like points. Per click, a press position is drawn, x first and then y, each as
// draw % 5000 (whole-number positions spread uniformly over the scene) from a generator of its
// own, PointRandom(seed ^ kPressSeedMix); then the click scatters perClick points within range by
// the window's rule from PointRandom(seed), the generator the window has after seedRandom(seed),
// so that pressing the window at the same positions gives the same points. Clicks follow until n
// points (the last click cut short). Listed as the window's item list holds them: newest first,
// the reverse of insertion order; a smaller n with the same seed gives the last n points of a
// larger set. presses (OUT, may be null) receives the press positions in order.
constexpr quint32 kPressSeedMix = 0x9E3779B9u;
std::vector<Point> generateClickPoints(qint64 n, quint32 seed, int perClick, int range,
                                       std::vector<QPointF> *presses = nullptr);
