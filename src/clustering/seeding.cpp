#include "clustering/seeding.h"

#include "clustering/parallel.h"
#include "clustering/rowkernels.h"
#include "clustering/unsetvector.h"

#include <algorithm>
#include <vector>

namespace {

// Row `index` of the source into out (d doubles). False when the read was stopped.
bool copyRow(const RowSource &points, qint64 index, double *out)
{
    const int d = points.dims();
    bool found = false;
    const bool read = points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
        if (index >= first + count)
            return true;
        std::copy(block + (index - first) * d, block + (index - first + 1) * d, out);
        found = true;
        return false;
    });
    return read || found;
}

} // namespace

bool kMeansPlusPlusRows(const RowSource &points, int k, qint64 first, const double *draws, double *centres)
{
    const qint64 n = points.size();
    const int d = points.dims();
    if (n == 0 || !copyRow(points, std::clamp<qint64>(first, 0, n - 1), centres))
        return false;
    UnsetVector<double> nearest(static_cast<size_t>(n)); // written on the threads for the first centre
    for (int c = 1; c < k; ++c) {
        // The squared distances to the centre chosen last, kept where they are smaller, and their
        // sum in row order.
        const double *centre = centres + qsizetype(c - 1) * d;
        double total = 0.0;
        const bool read = points.forEachBlock([&](const double *block, qint64 at, qint64 count) {
            double *near = nearest.data() + at;
            // The distances on every thread; their sum, in row order, on this one.
            forEachPiece(count, 4096, [&](int, qint64 begin, qint64 end) {
                for (qint64 i = begin; i < end; ++i) {
                    const double s = squaredRowDistance(block + i * d, centre, d);
                    if (c == 1 || s < near[i])
                        near[i] = s;
                }
            });
            for (qint64 i = 0; i < count; ++i)
                total += near[i];
            return true;
        });
        if (!read)
            return false;

        qint64 chosen = n - 1; // when rounding leaves the running sum at or below the target
        if (total > 0.0) {
            const double target = draws[c - 1] * total;
            double running = 0.0;
            for (qint64 i = 0; i < n; ++i) {
                running += nearest[size_t(i)];
                if (running > target) {
                    chosen = i;
                    break;
                }
            }
        } else {
            chosen = std::min<qint64>(qint64(draws[c - 1] * double(n)), n - 1);
        }
        if (!copyRow(points, chosen, centres + qsizetype(c) * d))
            return false;
    }
    return true;
}
