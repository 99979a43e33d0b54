#include "clustering/exactmeans.h"

#include "clustering/parallel.h"
#include "clustering/rowkernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ExactClusterSums::reset(int clusters, int dims)
{
    k = clusters;
    d = dims;
    sums.assign(size_t(k) * d, ExactSum());
    // A cache line of room past the counts: sums kept per thread are set up one after another, and
    // their counts would otherwise share lines that several threads write (two threads' sample runs
    // at 10^5 points took 1.4 times as long so).
    counts.reserve(size_t(k) + 64 / sizeof(qint64));
    counts.assign(size_t(k), 0);
}

// Labels index the arrays unchecked, so each must lie in 0 to k - 1.
void ExactClusterSums::add(const double *rows, qint64 m, const int *labels)
{
    for (qint64 i = 0; i < m; ++i) {
        const int c = labels[i];
        ExactSum *sum = sums.data() + qsizetype(c) * d;
        const double *row = rows + i * d;
        for (int j = 0; j < d; ++j)
            sum[j].add(row[j]);
        ++counts[size_t(c)];
    }
}

void ExactClusterSums::add(const ExactClusterSums &other)
{
    Q_ASSERT(other.k == k && other.d == d);
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i].add(other.sums[i]);
    for (size_t c = 0; c < counts.size(); ++c)
        counts[c] += other.counts[c];
}

bool ExactClusterSums::mean(int c, double *centre) const
{
    const qint64 n = counts[size_t(c)];
    if (n == 0)
        return false;
    const ExactSum *sum = sums.data() + qsizetype(c) * d;
    for (int j = 0; j < d; ++j)
        centre[j] = sum[j].value() / double(n);
    return true;
}

void ExactPassSums::reset(int k, int d, const double *from, bool withSpread)
{
    sums.reset(k, d);
    keepSpread = withSpread;
    references.assign(from, from + qsizetype(k) * d);
    spread.assign(withSpread ? size_t(k) : 0, ExactSum());
    changed.reserve(size_t(k) + 64); // as the counts
    changed.assign(size_t(k), 0);
}

void ExactPassSums::clear()
{
    sums.reset(sums.k, sums.d);
    for (ExactSum &sum : spread)
        sum.clear();
    std::fill(changed.begin(), changed.end(), 0);
}

// Depends only on the row and the fixed reference, so remove subtracts the very value that add put
// in.
double ExactPassSums::squaredOffset(const double *row, int c) const
{
    // A point no centre is nearer to than +infinity (NaN distances) is that far from every one.
    const double square = squaredRowDistance(row, references.data() + qsizetype(c) * sums.d, sums.d);
    return std::isnan(square) ? std::numeric_limits<double>::infinity() : square;
}

void ExactPassSums::add(const double *row, int c)
{
    const int d = sums.d;
    ExactSum *sum = sums.sums.data() + qsizetype(c) * d;
    for (int j = 0; j < d; ++j)
        sum[j].add(row[j]);
    ++sums.counts[size_t(c)];
    changed[size_t(c)] = 1;
    if (keepSpread)
        spread[size_t(c)].add(squaredOffset(row, c));
}

// The row must carry the same coordinates as when it was added. In a part the count may drop below
// 0: a part at -1 taken into a total of 5 leaves 4.
void ExactPassSums::remove(const double *row, int c)
{
    const int d = sums.d;
    ExactSum *sum = sums.sums.data() + qsizetype(c) * d;
    for (int j = 0; j < d; ++j)
        sum[j].subtract(row[j]);
    --sums.counts[size_t(c)];
    changed[size_t(c)] = 1;
    if (keepSpread)
        spread[size_t(c)].subtract(squaredOffset(row, c));
}

void ExactPassSums::add(const double *rows, qint64 m, const int *labels)
{
    sums.add(rows, m, labels);
    for (qint64 i = 0; i < m; ++i)
        changed[size_t(labels[i])] = 1;
    for (qint64 i = 0; keepSpread && i < m; ++i)
        spread[size_t(labels[i])].add(squaredOffset(rows + i * sums.d, labels[i]));
}

void ExactPassSums::take(ExactPassSums &part)
{
    Q_ASSERT(part.keepSpread == keepSpread && part.sums.k == sums.k && part.sums.d == sums.d);
    for (int c = 0; c < sums.k; ++c)
        takeCluster(part, c);
}

void ExactPassSums::take(std::vector<ExactPassSums> &parts)
{
    // On the threads, a cluster each, where the merges outweigh the threads' meeting: 15 threads'
    // 50 clusters of 32 coordinates took one thread 70 us a pass, a fifth of the pass.
    constexpr qint64 kMergesForThreads = 2048;
    if (qint64(parts.size()) * sums.k * sums.d < kMergesForThreads) {
        for (ExactPassSums &part : parts)
            take(part);
        return;
    }
    forEachPiece(sums.k, 1, [&](int, qint64 begin, qint64 end) {
        for (qint64 c = begin; c < end; ++c) {
            for (ExactPassSums &part : parts)
                takeCluster(part, int(c));
        }
    });
}

void ExactPassSums::takeShare(std::vector<ExactPassSums> &parts, int share, int shares)
{
    for (int c = share; c < sums.k; c += shares) {
        for (ExactPassSums &part : parts)
            takeCluster(part, c);
    }
}

void ExactPassSums::takeCluster(ExactPassSums &part, int c)
{
    if (!part.changed[size_t(c)])
        return;
    const int d = sums.d;
    part.changed[size_t(c)] = 0;
    for (qsizetype j = qsizetype(c) * d; j < qsizetype(c + 1) * d; ++j) {
        sums.sums[size_t(j)].add(part.sums.sums[size_t(j)]);
        part.sums.sums[size_t(j)].clear();
    }
    sums.counts[size_t(c)] += part.sums.counts[size_t(c)];
    part.sums.counts[size_t(c)] = 0;
    if (keepSpread) {
        spread[size_t(c)].add(part.spread[size_t(c)]);
        part.spread[size_t(c)].clear();
    }
}

// With members 2 and 4, z = 1 and from = 3, the spread is 1 + 9 = 10, the offset 6 - 2 = 4 and u =
// 2: 10 - 2 * 2 * 4 + 2 * 4 = 2, which is 1 + 1 measured directly.
double ExactPassSums::squaredDistanceSum(int c, const double *from) const
{
    Q_ASSERT(keepSpread);
    const int d = sums.d;
    const qint64 n = sums.counts[size_t(c)];
    const double *z = references.data() + qsizetype(c) * d;
    double total = spread[size_t(c)].value();
    if (!std::isfinite(total))
        return total; // a member infinitely far from z is so from every point
    double offsetSquare = 0.0;
    for (int j = 0; j < d; ++j) {
        // The sum of x - z over the members, exactly: n z is the exact pair (high, low).
        ExactSum offset = sums.sums[size_t(qsizetype(c) * d + j)];
        const double high = double(n) * z[j];
        offset.subtract(high);
        // fma rounds once, so this term is what high lost in rounding.
        offset.subtract(std::fma(double(n), z[j], -high));
        const double u = from[j] - z[j];
        if (u != 0.0) // 0 whatever the offset, even an infinite one
            total -= 2.0 * u * offset.value();
        offsetSquare += u * u;
    }
    total += double(n) * offsetSquare;
    // Cancellation may leave a hair below 0.
    return std::isnan(total) ? total : std::max(total, 0.0);
}
