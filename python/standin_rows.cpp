// Temporary: plain runs behind the rows interface until the core implements it.
#include "clustering/rows.h"

#include <cmath>
#include <limits>

namespace {

// Returns the index of the centre at the smallest Euclidean distance from p and, if dist is given,
// writes that distance, not its square. With k of 0 the result is index 0 and an infinite
// distance.
int nearestOf(const double *p, int d, const double *centres, int k, double *dist)
{
    int best = 0;
    double bestD = std::numeric_limits<double>::infinity();
    for (int j = 0; j < k; ++j) {
        double s = 0.0;
        for (int c = 0; c < d; ++c) {
            const double t = p[c] - centres[j * d + c];
            s += t * t;
        }
        const double r = std::sqrt(s);
        // The strict comparison keeps the lowest index on a tie: distances 5, 3, 3 give 1. A NaN
        // distance never wins.
        if (bestD > r) {
            bestD = r;
            best = j;
        }
    }
    if (dist)
        *dist = bestD;
    return best;
}

} // namespace

void nearestRows(const double *points, qint64 n, int d, const double *centres, int k, int *labels,
                 double *distances)
{
    for (qint64 i = 0; i < n; ++i)
        labels[i] = nearestOf(points + i * d, d, centres, k, distances ? distances + i : nullptr);
}

RowKMeansResult runKMeansRows(const RowSource &points, const double *initial, const RowKMeansParams &params,
                              RowHooks &hooks, int *labels)
{
    const int k = params.k, d = points.dims();
    RowKMeansResult r;
    r.centres.assign(initial, initial + size_t(k) * d);
    std::vector<double> sums(size_t(k) * size_t(d));
    std::vector<qint64> counts{std::vector<qint64>(size_t(k))};
    // Labels collect here and reach the caller only after a full pass, so a stop midway leaves the
    // previous pass's labels in place.
    std::vector<int> pass(size_t(points.size()));
    while (r.passes < params.maxPasses) {
        RunPosition at;
        at.pass = r.passes;
        if (!hooks.progress(at)) {
            r.stopped = true;
            return r;
        }
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        bool ok = points.forEachBlock([&](const double *block, qint64 first, qint64 count) {
            for (qint64 i = 0; i < count; ++i) {
                // Progress is polled at the start of each block and every 65536 points within it;
                // a false return ends the scan.
                if (i % 65536 == 0) {
                    at.passPoints = first + i;
                    if (!hooks.progress(at))
                        return false;
                }
                const double *p = block + i * d;
                const int c = nearestOf(p, d, r.centres.data(), k, nullptr);
                pass[size_t(first + i)] = c;
                counts[size_t(c)]++;
                for (int t = 0; t < d; ++t)
                    sums[size_t(c) * d + t] += p[t];
            }
            return true;
        });
        // Centres change only after a full scan, so a stopped run returns those of the last
        // completed pass, or the initial ones.
        if (!ok) {
            r.stopped = true;
            return r;
        }
        hooks.readPoints(points.size(), false);
        r.reads += points.size();
        double move = 0.0;
        for (int c = 0; c < k; ++c) {
            // An empty cluster keeps its centre and adds no movement, which also avoids dividing
            // by zero.
            if (counts[size_t(c)] == 0)
                continue;
            double s = 0.0;
            for (int t = 0; t < d; ++t) {
                const double v = sums[size_t(c) * d + t] / double(counts[size_t(c)]);
                // The shift must be taken before the centre is overwritten: a sum of 12 over 4
                // points gives 3, and from an old value of 1 the shift is 2.
                const double m = v - r.centres[size_t(c) * d + t];
                s += m * m;
                r.centres[size_t(c) * d + t] = v;
            }
            move += std::sqrt(s);
        }
        ++r.passes;
        r.passCentres.insert(r.passCentres.end(), r.centres.begin(), r.centres.end());
        if (labels)
            std::copy(pass.begin(), pass.end(), labels);
        if (move == 0.0) {
            r.settled = true;
            break;
        }
    }
    return r;
}

RowFekmResult runFekmRows(const RowSource &points, const double *initial, const RowFekmParams &params,
                          RowHooks &hooks)
{
    RowKMeansParams kp;
    kp.k = params.k;
    kp.maxPasses = params.maxPasses;
    const RowKMeansResult k = runKMeansRows(points, initial, kp, hooks);
    RowFekmResult r;
    // Settling is tested before the budget, so a run that settles on its last allowed pass reports
    // Settled.
    r.end = k.stopped ? FekmEnd::Stopped : k.settled ? FekmEnd::Settled : FekmEnd::StepBudget;
    r.cycles = 1;
    r.steps = k.passes;
    r.reads = points.size();
    r.centres = k.centres;
    return r;
}
