#pragma once

#include <QPointF>
#include <QVector>

class PointRandom;

// The points of one click around the press position: a draw a = next % range picks the shape.
// Odd a: a square of side range on whole-number offsets (three draws). Even a: a point a units
// away on one of 360 whole-degree rays (two draws; the second draw gives the angle).
QVector<QPointF> scatterPoints(PointRandom &random, int count, int range, QPointF at);
