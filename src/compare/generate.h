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

// n click-like points in dims dimensions (1 to kMaxDims), row-major. dims 2 gives exactly
// generateClickPoints' points. Any other dims: per click, a press position of dims coordinates,
// each draw % 5000 from PointRandom(seed ^ kPressSeedMix) (uniform whole numbers in [0, 5000));
// then the click's perClick points, each from PointRandom(seed): a direction from dims standard
// normal draws (Box-Muller over pairs of uniforms, each uniform made of two draws: 62 bits), and
// a distance range * u^(1 / dims) for one more uniform u, so that the points fill the ball of
// radius range around the press evenly, as the window's disc reaches out to range. Clicks follow
// until n points, the last cut short; rows newest first as generateClickPoints lists them, so that
// a smaller n with the same seed gives the last n rows of a larger set. The normals go through the
// C library's log, sin and cos: the same seed gives the same points on the same system.
std::vector<double> generateClickRows(qint64 n, int dims, quint32 seed, int perClick, int range);
