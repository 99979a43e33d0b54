#include "clustering/exactmeans.h"

#include "clustering/rowkernels.h"

#include <algorithm>

void ExactClusterSums::reset(int clusters, int dims)
{
    k = clusters;
    d = dims;
    sums.assign(size_t(k) * d, ExactSum());
    counts.assign(size_t(k), 0);
}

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

void addNearestToSums(const double *rows, qint64 m, const double *centres, ExactClusterSums &sums, int *labels)
{
    constexpr qint64 kChunk = 2048;
    std::vector<int> index(size_t(std::min(m, kChunk)));
    std::vector<double> distance(index.size());
    for (qint64 start = 0; start < m; start += kChunk) {
        const qint64 size = std::min(kChunk, m - start);
        const double *block = rows + start * sums.d;
        assignNearestRows(block, size, sums.d, centres, sums.k, index.data(), distance.data());
        sums.add(block, size, index.data());
        if (labels)
            std::copy(index.begin(), index.begin() + size, labels + start);
    }
}
