#pragma once

// k-means++ (D² sampling) on rows of any number of coordinates, with one array of n squared
// distances and nothing else per point.

#include "clustering/rows.h"

// Centre 0 is row `first`; centre c (1 to k - 1) is the first row whose running sum of the squared
// distances to the nearest centre chosen so far passes draws[c - 1] times their total (draws in
// [0, 1)), or row floor(draws[c - 1] * n) when every row sits on a centre. The squares are added
// in coordinate order and the running sum in row order. centres (OUT, k x d). False when the
// source stopped a read (a Ctrl+C between blocks): centres are then not all set.
bool kMeansPlusPlusRows(const RowSource &points, int k, qint64 first, const double *draws, double *centres);
