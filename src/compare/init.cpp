/*
 * Finds k starting centres as one row-major array, by fixed positions, by weighted random choice
 * or from a file. The first two fetch their rows through a callback, so they work alike on points
 * in memory and on disk. Each function fills a local array and moves it out at the end, so a
 * failure leaves the caller's centres as they were.
 */
#include "compare/init.h"

#include "clustering/kmeans.h"
#include "data/pointtable.h"

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <random>

static_assert(kMaxColumns == kMaxDims, "the tool runs on every table it reads");

const char *initWord(InitRule rule)
{
    switch (rule) {
    case InitRule::First:
        return "first";
    case InitRule::KMeansPlusPlus:
        return "kmeans++";
    case InitRule::File:
        return "file";
    }
    return "";
}

bool firstCentres(qint64 n, int dims, int k, const RowAt &rowAt, std::vector<double> &centres)
{
    std::vector<double> chosen(size_t(k) * size_t(dims));
    for (int i = 0; i < k; ++i) {
        if (!rowAt(seedPosition(qsizetype(n), k, i), chosen.data() + qsizetype(i) * dims))
            return false;
    }
    centres = std::move(chosen);
    return true;
}

namespace {

double squaredDistance(const double *a, const double *b, int dims)
{
    double sum = 0.0;
    for (int c = 0; c < dims; ++c) {
        const double difference = a[c] - b[c];
        sum += difference * difference;
    }
    return sum;
}

double uniform(std::mt19937_64 &random)
{
    // The 53 bits kept fit a double exactly, so the largest result is 1 - 2^-53 and 1 is not
    // reached.
    return double(random() >> 11) * 0x1p-53;
}

qint64 uniformIndex(std::mt19937_64 &random, qint64 n)
{
    // The min holds the index within the rows whatever the rounding of the product does. n must be
    // at least 1: an empty set would give -1.
    return std::min(n - 1, qint64(uniform(random) * double(n)));
}

} // namespace

bool kmeansPlusPlusCentres(const RowSource &points, const RowAt &rowAt, int k, quint64 seed,
                           std::vector<double> &centres)
{
    const qint64 n = points.size();
    const int dims = points.dims();
    std::mt19937_64 random(seed);
    std::vector<double> chosen(size_t(k) * size_t(dims));
    if (!rowAt(uniformIndex(random, n), chosen.data()))
        return false;
    // Each row's squared distance to the nearest centre so far.
    std::vector<double> nearest(size_t(n), std::numeric_limits<double>::infinity());
    // Only the centre added last is measured, as nearest already holds the minimum over the
    // earlier ones. This costs one double of memory per row and saves comparing each row with the
    // whole list of centres again.
    for (int j = 1; j < k; ++j) {
        const double *latest = chosen.data() + qsizetype(j - 1) * dims;
        const bool read = points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
            for (qint64 i = 0; i < count; ++i) {
                const double d2 = squaredDistance(block + i * dims, latest, dims);
                if (d2 < nearest[size_t(first + i)])
                    nearest[size_t(first + i)] = d2;
            }
            return true;
        });
        if (!read)
            return false;
        double total = 0.0;
        for (double d2 : nearest)
            total += d2;
        qint64 pick = 0;
        // A zero total leaves no weights to draw by: no running total would exceed the target and
        // pick would stay -1.
        if (total == 0.0) {
            pick = uniformIndex(random, n);
        } else if (!std::isfinite(total)) {
            // An infinite total gives no usable target, so the draw is replaced by a plain search;
            // the strict comparison keeps the earliest of equal rows.
            for (qint64 i = 1; i < n; ++i) {
                if (nearest[size_t(i)] > nearest[size_t(pick)])
                    pick = i;
            }
        } else {
            // Distances 0, 4, 0, 12 total 16. With u 0.25 the target is 4, the running totals are
            // 0, 4, 4, 16, and row 3 is picked; a smaller u picks row 1, which so gets its quarter
            // share. The strict comparison also keeps a row at distance 0 from being picked when u
            // is 0.
            const double target = uniform(random) * total;
            double running = 0.0;
            pick = -1;
            for (qint64 i = 0; i < n && pick < 0; ++i) {
                running += nearest[size_t(i)];
                if (running > target)
                    pick = i;
            }
            // Rounding can leave the running total a little short of total: the last row that
            // adds anything.
            for (qint64 i = n - 1; pick < 0 && i >= 0; --i) {
                if (nearest[size_t(i)] > 0.0)
                    pick = i;
            }
        }
        if (!rowAt(pick, chosen.data() + qsizetype(j) * dims))
            return false;
    }
    centres = std::move(chosen);
    return true;
}

QString readInitCentres(const QString &path, int k, int dims, std::vector<double> &centres)
{
    PointTable table;
    if (QString wrong = readTableFile(path, table); !wrong.isEmpty())
        return QStringLiteral("--init: %1").arg(wrong);
    const QString name = QFileInfo(path).fileName();
    if (table.rows != k)
        return QStringLiteral("--init: %1 holds %2 centre%3, and -k is %4")
            .arg(name, QString::number(table.rows), table.rows == 1 ? "" : "s", QString::number(k));
    if (table.dims != dims)
        return QStringLiteral("--init: the centres of %1 have %2 column%3, and the points %4")
            .arg(name, QString::number(table.dims), table.dims == 1 ? "" : "s", QString::number(dims));
    centres = std::move(table.values);
    return {};
}
