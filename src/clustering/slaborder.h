#pragma once

#include "clustering/unsetvector.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Where each cluster's points lie in a slab of labelled points, piece by piece in point order:
// found by each piece's thread after it labels the piece, so that sums in point order can then be
// added a cluster a thread, without every thread reading every label. A cluster's sum in point
// order is one chain of additions whichever thread makes it, so any thread count gives its bits.
class SlabOrder
{
public:
    // Up to `slab` points of k clusters in pieces of `piece` (the last may be shorter).
    SlabOrder(int k, qint64 slab, qint64 piece)
        : k(k)
        , piece(piece)
        , starts(size_t((slab + piece - 1) / piece) * size_t(k + 1))
        , at(size_t(slab))
    {}

    // The piece [begin, end) of the slab (begin a multiple of the piece), labelled by index.
    // A run of points of one cluster is counted and placed at once: a count kept in memory and
    // raised point by point waits for its own last store.
    void sortPiece(qint64 begin, qint64 end, const int *index)
    {
        int *start = starts.data() + (begin / piece) * (k + 1);
        std::fill(start, start + k + 1, 0);
        for (qint64 i = begin, j = begin; i < end; i = j) {
            const int c = index[i];
            while (++j < end && index[j] == c) {
            }
            start[c + 1] += int(j - i);
        }
        std::vector<int> next(static_cast<size_t>(k));
        for (int c = 0; c < k; ++c) {
            start[c + 1] += start[c];
            next[size_t(c)] = start[c];
        }
        int *to = at.data() + begin;
        for (qint64 i = begin, j = begin; i < end; i = j) {
            const int c = index[i];
            int *into = to + next[size_t(c)];
            for (; j < end && index[j] == c; ++j)
                *into++ = int(j);
            next[size_t(c)] += int(j - i);
        }
    }

    // add(i) for every point i of cluster c among the slab's first m, in point order.
    template <class Add>
    void forEachOf(int c, qint64 m, const Add &add) const
    {
        for (qint64 p = 0; p * piece < m; ++p) {
            const int *start = starts.data() + p * (k + 1);
            const int *points = at.data() + p * piece;
            for (int t = start[c]; t < start[c + 1]; ++t)
                add(qint64(points[t]));
        }
    }

private:
    int k;
    qint64 piece;
    std::vector<int> starts; // per piece, k + 1 offsets into its part of `at`
    UnsetVector<int> at;     // per piece, the slab positions of its points, cluster by cluster
};
