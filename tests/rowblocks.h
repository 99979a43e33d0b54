#pragma once

#include "clustering/rows.h"

#include <algorithm>
#include <vector>

// Rows in blocks of `block` rows, the last one shorter, as a file is read.
class RowBlocks final : public RowSource
{
public:
    RowBlocks(const std::vector<double> &values, int d, qint64 block)
        : values(values)
        , d(d)
        , block(block)
    {}
    qint64 size() const override { return qint64(values.size()) / d; }
    int dims() const override { return d; }
    bool forEachBlock(const Visit &visit) const override
    {
        for (qint64 first = 0; first < size(); first += block)
            if (!visit(values.data() + first * d, first, std::min(block, size() - first)))
                return false;
        return true;
    }

private:
    const std::vector<double> &values;
    int d;
    qint64 block;
};
