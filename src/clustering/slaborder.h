#pragma once

#include "clustering/unsetvector.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Where each cluster's points lie in a slab of labelled points, piece by piece in point order:
// found by each piece's thread after it labels the piece, so that sums in point order can then be
// added a cluster a thread, without every thread reading every label. A cluster's sum in point
// order is one chain of additions whichever thread makes it, so any thread count gives its bits.
// Where a slab's points seldom follow one of their own cluster (the points in random order), a
// cluster's thread reads its points' rows scattered over the slab: one thread adding the slab in
// order was up to 1.8 times faster there (3 to 8 coordinates), so slabDone() tells which to take.
class SlabOrder
{
public:
    // Up to `slab` points of k clusters in pieces of `piece` (the last may be shorter), for
    // `threads` threads. With more than two clusters a thread, one thread adding the slab was
    // faster (at 10^7 clicks and k 10 on 2 to 4 threads, 1.3 to 1.9 times), so none is placed.
    SlabOrder(int k, qint64 slab, qint64 piece, int threads)
        : k(k)
        , piece(piece)
        , wanted(threads > 1 && 2 * threads >= k)
        , place(wanted)
        , starts(wanted ? size_t((slab + piece - 1) / piece) * size_t(k + 1) : 0)
        , runs(wanted ? size_t((slab + piece - 1) / piece) : 0)
        , at(wanted ? size_t(slab) : 0)
    {}

    // The piece [begin, end) of the slab (begin a multiple of the piece), labelled by index: its
    // runs of points of one cluster counted, and its points placed by cluster where placing().
    // A run is counted and placed at once: a count kept in memory and raised point by point
    // waits for its own last store.
    void sortPiece(qint64 begin, qint64 end, const int *index)
    {
        if (!wanted)
            return;
        qint64 found = 1;
        for (qint64 i = begin + 1; i < end; ++i)
            found += index[i] != index[i - 1];
        runs[size_t(begin / piece)] = found;
        if (!place)
            return;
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

    // Whether the slab's points were placed by cluster, for forEachOf.
    bool placing() const { return place; }
    // After a slab of m points: the next is placed where this one's points came in runs of two
    // or more of a cluster, on average (on the pixels of a photograph 3 to 4, on clicks 6, in
    // random order about 1).
    void slabDone(qint64 m)
    {
        if (!wanted)
            return;
        qint64 total = 0;
        for (qint64 p = 0; p * piece < m; ++p)
            total += runs[size_t(p)];
        place = 2 * total <= m;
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
    bool wanted; // whether any slab is to be placed
    bool place;
    std::vector<int> starts; // per piece, k + 1 offsets into its part of `at`
    std::vector<qint64> runs; // per piece, its runs of points of one cluster
    UnsetVector<int> at;     // per piece, the slab positions of its points, cluster by cluster
};
