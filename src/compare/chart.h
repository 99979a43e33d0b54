#pragma once

#include "compare/comparerun.h"

#include <QString>

#include <vector>

// Draws the runs into a PNG file with Qt Charts (a QApplication must exist). One data size: the
// points K-means and FEKM read per run, side by side on a log axis, each run labelled with its
// read ratio. Several sizes: the read ratio against N on a log axis, one line per combination of
// k, f and capacity, and a cross where FEKM's boundary list overflowed. Empty string on success,
// else the message.
QString drawChart(const QString &path, const std::vector<RunResult> &runs);
