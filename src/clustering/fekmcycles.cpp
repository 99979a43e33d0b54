#include "clustering/fekmcycles.h"

#include "clustering/rowkernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxCycles = 50;     // specified rules only
constexpr int kMaxExactSteps = 50; // per cycle under the specified rules
constexpr double kSettled = 0.1;   // a total centre move of at most this settles (specified rules)

enum class CycleEnd { Settled, StepBudget, Restart, Stopped };

// Exact steps following the CA rows; stepsLeft is reset per cycle under the specified rules and
// shared by all cycles under the unit-free ones, which settle only when no centre moves (or the
// moves are within the tolerance, as K-means' passes).
CycleEnd exactSteps(const RowCaTable &ca, RowScanSteps &scan, RowHooks &hooks, FekmCycleEvents &events,
                    std::vector<double> &centres, std::vector<double> &means, RowFekmResult &result,
                    int &stepsLeft, bool unitFree, double tolerance)
{
    const int rows = ca.rows;
    const int k = ca.k;
    const int d = ca.d;
    if (rows == 0)
        return CycleEnd::Settled; // no row to step on: finish with the centres as they are
    std::vector<double> previous(centres.size());
    int row = -1;
    for (int step = 0; stepsLeft > 0; ++step) {
        if (!hooks.progress({0, 0, result.cycles, result.steps}))
            return CycleEnd::Stopped;
        ++result.steps;
        --stepsLeft;
        if (row < rows - 1)
            ++row;
        previous.swap(centres);
        scan.step(row, previous.data(), centres.data());
        double change = 0.0;
        for (int c = 0; c < k; ++c)
            change += rowDistance(previous.data() + qsizetype(c) * d, centres.data() + qsizetype(c) * d, d);
        events.stepDone(step, centres.data(), change);
        if (!(change > (unitFree ? 0.0 : kSettled)) ||
            (unitFree && centresSettled(previous.data(), centres.data(), k, d, tolerance)))
            return CycleEnd::Settled;
        // Unit-free: the last step of the budget ends the run where K-means' last pass ends it.
        if (unitFree && stepsLeft == 0)
            return CycleEnd::StepBudget;
        // Checked against the next row's centres, or the last row's once the rows run out.
        const int check = row < rows - 1 ? row + 1 : row;
        const int outside = centreOutside(ca, check, centres.data(), unitFree);
        if (outside >= 0) {
            const double dist =
                rowDistance(centres.data() + qsizetype(outside) * d, ca.centre(check, outside), d);
            events.radiusLeft(dist, ca.radius(check, outside), centres.data());
            means = centres;
            return CycleEnd::Restart;
        }
    }
    return CycleEnd::StepBudget;
}

} // namespace

int centreOutside(const RowCaTable &ca, int row, const double *centres, bool pairs)
{
    int first = -1; // the first centre outside its radius
    double largest = -std::numeric_limits<double>::infinity(), second = largest; // the two largest excesses
    for (int c = 0; c < ca.k; ++c) {
        const double excess =
            rowDistance(centres + qsizetype(c) * ca.d, ca.centre(row, c), ca.d) - ca.radius(row, c);
        if (!(excess <= 0.0)) {
            if (first < 0)
                first = c;
            if (!pairs || std::isnan(excess))
                return first; // a NaN distance or radius counts as outside
        }
        second = std::max(second, std::min(largest, excess));
        largest = std::max(largest, excess);
    }
    // With one centre there is no border to cross.
    if (first < 0 || (pairs && (ca.k == 1 || largest + second <= 0.0)))
        return -1;
    return first;
}

double ruleRadius(RadiusRule rule, int row, double radius, int restarts)
{
    const double growth = rule == RadiusRule::SqrtRow || rule == RadiusRule::Drift
                              ? std::sqrt(double(row) + 1.0)
                          : rule == RadiusRule::Row ? double(row) + 1.0
                                                    : 1.0;
    // Doubled at each restart: the radii that failed were too tight for this data. Past the
    // largest double the radius is infinite, and every point of a row is then in doubt.
    return std::ldexp(radius * growth, restarts);
}

void widenRadii(RowCaTable &ca, RadiusRule rule, int restarts)
{
    const int stride = ca.d + 1;
    // Drift: each centre's doubt (the square of its growth) and its last move, from row to row.
    std::vector<double> doubt(size_t(ca.k), 0.0), lastMove(size_t(ca.k), 0.0), lastRadius(size_t(ca.k), 0.0);
    for (int r = 0; r < ca.rows; ++r) {
        double *row = ca.values.data() + size_t(qsizetype(r) * ca.k * stride);
        // A centre whose sample members all sit on it (one member, or none) has no spread of its
        // own to measure; it takes its row's largest radius. Zero stays zero only when the whole
        // row is zero.
        double largest = 0.0;
        for (int c = 0; c < ca.k; ++c)
            largest = std::max(largest, row[size_t(c * stride + ca.d)]);
        for (int c = 0; c < ca.k; ++c) {
            double &radius = row[size_t(c * stride + ca.d)];
            const double own = radius == 0.0 ? largest : radius;
            if (rule != RadiusRule::Drift) {
                radius = ruleRadius(rule, r, own, restarts);
                continue;
            }
            // The doubt of the rows before carries over, grown by as much as the centre's move
            // grew (at most twice) where the move before was more than that row's radius: a
            // smaller move is the sample's own noise. With no such move the doubt is r + 1, as
            // under sqrt-row.
            const double move = r > 0 ? rowDistance(ca.centre(r, c), ca.centre(r - 1, c), ca.d) : 0.0;
            double growth = 1.0;
            if (lastMove[size_t(c)] > lastRadius[size_t(c)] && move > lastMove[size_t(c)])
                growth = std::min(move / lastMove[size_t(c)], 2.0);
            doubt[size_t(c)] = doubt[size_t(c)] * growth * growth + 1.0;
            lastMove[size_t(c)] = move;
            lastRadius[size_t(c)] = own;
            radius = std::ldexp(own * std::sqrt(doubt[size_t(c)]), restarts);
        }
    }
}

RowFekmResult runFekmCycles(qint64 n, int d, const double *initial, const RowFekmParams &params,
                            FekmSampleRun &sample, RowScanSteps &scan, RowHooks &hooks, FekmCycleEvents &events)
{
    const int k = params.k;
    RowFekmResult result;
    result.centres.assign(initial, initial + qsizetype(k) * d);
    if (n == 0)
        return result;
    const bool unitFree = params.rules == FekmRules::UnitFree;

    std::vector<double> means = result.centres;
    RowCaTable ca;
    ca.k = k;
    ca.d = d;
    int stepsLeft = unitFree ? params.maxPasses : kMaxExactSteps;
    for (int cyclesLeft = kMaxCycles;;) {
        ++result.cycles;
        result.centres = means; // the centres reached so far
        if (!events.cycleStarted(result.cycles, means.data())) {
            result.end = FekmEnd::Stopped;
            break;
        }

        // Under the unit-free rules a cycle makes at most the steps its budget has left, one per
        // CA row: a longer sample run would only add rows that no step reaches.
        sample.run(means.data(), unitFree ? stepsLeft : params.maxPasses, ca, result);
        if (unitFree)
            widenRadii(ca, params.radiusRule, result.cycles - 1);
        if (!hooks.progress({0, 0, result.cycles, result.steps, true})) {
            result.end = FekmEnd::Stopped; // the sample run was stopped, or the scan is not wanted
            break;
        }
        events.sampleRunDone(ca);

        const qint64 read = scan.scan(ca, params.capacity);
        hooks.readPoints(read, false);
        result.reads += read;
        result.boundaryPoints = scan.boundaryCount();
        result.boundaryPointsMax = std::max(result.boundaryPointsMax, result.boundaryPoints);
        if (!hooks.progress({0, read, result.cycles, result.steps, true})) {
            result.end = FekmEnd::Stopped; // within the scan's read
            break;
        }
        if (read < n) {
            events.scanned(result.boundaryPoints, true);
            result.end = FekmEnd::BoundaryListFull;
            break;
        }
        if (!events.scanned(result.boundaryPoints, false)) {
            result.end = FekmEnd::Stopped;
            break;
        }

        result.centres = means;
        events.stepsStarting(result.centres.data());
        if (!unitFree)
            stepsLeft = kMaxExactSteps;
        const CycleEnd end =
            exactSteps(ca, scan, hooks, events, result.centres, means, result, stepsLeft, unitFree,
                       params.tolerance);
        if (end == CycleEnd::Stopped) {
            result.end = FekmEnd::Stopped;
            break;
        }
        if (end != CycleEnd::Restart) {
            result.end = end == CycleEnd::Settled ? FekmEnd::Settled : FekmEnd::StepBudget;
            break;
        }
        // Unit-free: every cycle made a step of the shared budget, which so bounds the cycles.
        if (!unitFree && --cyclesLeft == 0) {
            result.end = FekmEnd::CycleBudget;
            break;
        }
    }
    result.sampleReads = sample.reads();
    return result;
}
