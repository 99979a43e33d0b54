#pragma once

class QAbstractGraphicsShapeItem;
class QColor;

// What a point shows: a cluster colour of the palette, or black.
constexpr int kBlackMark = -1;

extern const QColor clusterPalette[10];

// The colour mark: a solid brush of the colour and a 1.0-wide solid pen of the same colour.
void markItem(QAbstractGraphicsShapeItem *item, int mark);
