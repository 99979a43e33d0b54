#pragma once

// The starting centres of a run, which K-means and FEKM share: today's rule on the point order,
// k-means++ from a seed, or centres from a file.

#include "clustering/rows.h"

#include <QString>

#include <functional>
#include <vector>

enum class InitRule {
    First,          // centre i on the row at position seedPosition(n, k, i) = i * (n / k)
    KMeansPlusPlus, // D^2 sampling from --seed
    File,           // the k rows of a file
};

// "first", "kmeans++" or "file".
const char *initWord(InitRule rule);

// One row by its position, into row (dims doubles); false when it cannot be read (the source
// then knows why).
using RowAt = std::function<bool(qint64 index, double *row)>;

// The centres of the first rule: k x dims, row-major. False when a row cannot be read.
bool firstCentres(qint64 n, int dims, int k, const RowAt &rowAt, std::vector<double> &centres);

// k-means++ (Arthur and Vassilvitskii's D^2 sampling, one candidate per centre): the first centre
// is the row at a uniform position, each next one a row drawn with probability proportional to its
// squared distance to the nearest centre chosen so far. The squared distance is the sum of the
// squared differences in coordinate order; the running total is added in row order, and the row
// chosen is the first whose running total exceeds u x total. The uniforms u come from
// std::mt19937_64 seeded with seed, each as (draw >> 11) x 2^-53 in [0, 1): the same seed gives
// the same centres on every system. When every row lies on a chosen centre (fewer distinct rows
// than k), the next centre is the row at a uniform position; when the total overflows, the first
// row of the largest squared distance. One read of the points per centre after the first (rowAt
// fetches each chosen row). False when the points cannot be read.
bool kmeansPlusPlusCentres(const RowSource &points, const RowAt &rowAt, int k, quint64 seed,
                           std::vector<double> &centres);

// The centres of a file (CSV or .npy, as the points are read): exactly k rows of dims columns.
// Empty string on success, else the one line naming the option, the file and what is wrong.
QString readInitCentres(const QString &path, int k, int dims, std::vector<double> &centres);
