#pragma once

#include <QPointF>
#include <QVector>

class PointRandom;

// The points of one click around the press position: a draw a = next % range picks the shape.
// Odd a: a square of side range on whole-number offsets (three draws). Even a: a point a units
// away on one of 360 whole-degree rays (two draws; the second draw gives the angle).
// The offsets are in units of unit scene units (a scene opened from a file, MyGraphicsScene::unit):
// the same spread on screen as on the drawing area, whose unit 1 leaves them exactly as drawn.
QVector<QPointF> scatterPoints(PointRandom &random, int count, int range, QPointF at, double unit = 1.0);
