#pragma once

// K-means' passes and FEKM's scans over rows kept in blocks elsewhere (on the workers of a
// cluster, say): what one block gives, as 64-bit words to send, and the merge of the blocks' words
// into what one pass or scan over all the rows gives, to the bit. Every sum is exact, so neither
// the blocks' sizes nor the order the sums arrive in shows; the boundary lists join in block order.

#include "clustering/exactmeans.h"
#include "clustering/exactscan.h"
#include "clustering/rowscan.h"

#include <cstdint>
#include <vector>

using BlockWords = std::vector<std::int64_t>;

// One block's part of a K-means pass from centres (k x d): each nearest-centre cluster's exact
// coordinate sums and count, and the exact sum of the squared distances to the nearest centres.
BlockWords kMeansBlockWords(const double *rows, qint64 m, int d, const double *centres, int k);

struct KMeansPassSums {
    ExactClusterSums clusters;
    ExactSum inertia;
};
// Adds a block's words to sums (reset to the pass's k and d); false when they are not those of a
// block of this pass.
bool addKMeansBlockWords(const std::int64_t *words, qint64 size, KMeansPassSums &sums);

// One block's part of a scan against every row of ca: its exact row sums, its boundary points
// with their row bits, and the points it read (fewer than m when its list passed capacity; 0: no
// limit). With a capacity, the place of each boundary point in the block comes too, so that the
// merge knows where a scan of all rows would have found the list full.
BlockWords scanBlockWords(const double *rows, qint64 m, const RowCaTable &ca, qint64 capacity);

// The blocks of one scan, merged in block order into the sums, the list and the points read of
// one scan of all the rows with that capacity.
class MergedScan
{
public:
    void start(const RowCaTable &ca, qint64 capacity);
    // The next block's words; false when they are not those of a block of this scan.
    bool add(const std::int64_t *words, qint64 size);
    qint64 read() const { return m_read; }

    ExactRowSums sums;
    BoundaryRowList list;

private:
    qint64 m_capacity = 0;
    qint64 m_read = 0;
    bool m_full = false;
};
