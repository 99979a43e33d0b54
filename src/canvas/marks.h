#pragma once

#include "clustering/runhooks.h"

class QAbstractGraphicsShapeItem;
class QColor;

extern const QColor clusterPalette[10];

// The colour mark: a solid brush of the colour and a 1.0-wide solid pen of the same colour (one
// unit of the point's scene wide: the width of the pen the point already has).
void markItem(QAbstractGraphicsShapeItem *item, int mark);
// Gives the item the shared pen and brush of its mark at another pen width (a new scene unit).
void setMarkWidth(QAbstractGraphicsShapeItem *item, double penWidth);
// Whether the item shows the mark already.
bool showsMark(const QAbstractGraphicsShapeItem *item, int mark);
