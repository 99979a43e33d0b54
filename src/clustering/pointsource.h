#pragma once

#include "clustering/clustertables.h"

#include <functional>

// The points a run reads, always in the same order: held in memory, or read from disk a block at
// a time so that they never all have to be in memory.
class PointSource
{
public:
    // visit(block, first, count) gets points first .. first + count - 1; false stops the reading.
    using Visit = std::function<bool(const Point *block, qsizetype first, qsizetype count)>;

    virtual ~PointSource() = default;
    virtual qsizetype size() const = 0;
    // Hands every point to visit, in order, in consecutive blocks. False when visit stopped it or
    // the points could not be read (the source then knows why).
    virtual bool forEachBlock(const Visit &visit) const = 0;
};

// Points in one contiguous array: a single block.
class PointArray final : public PointSource
{
public:
    PointArray(const Point *points, qsizetype n)
        : points(points)
        , n(n)
    {}
    qsizetype size() const override { return n; }
    bool forEachBlock(const Visit &visit) const override { return n == 0 || visit(points, 0, n); }

private:
    const Point *points;
    qsizetype n;
};
