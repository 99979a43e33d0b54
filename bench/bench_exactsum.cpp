// The exact sum against a plain double +=: ns per add into one accumulator on click-like
// coordinates, on values over 1e-6 .. 1e9, on values of both signs and with exact zeros among them;
// ns per add spread over the sums of one step (8 clusters x 2 coordinates) and over as many
// accumulators as a run of 50 rows x 256 clusters x 32 dimensions holds; ns per value(), empty()
// and merge; bytes per accumulator. Each figure is the best of many passes, short ones where the
// data fits in the cache, so that a machine shared with other work still shows the real cost.
#include "clustering/exactsum.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

template <typename F>
double bestNanosecondsPer(size_t count, F &&f, int passes = 200)
{
    double best = 1e300;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ns / double(count));
    }
    return best;
}

// Keeps a result alive so that the work behind it is not optimised away.
volatile double sink;

std::vector<double> clickLike(std::mt19937_64 &random, size_t n)
{
    std::uniform_real_distribution<double> coordinate(0.0, 5000.0);
    std::vector<double> v(n);
    for (double &x : v)
        x = coordinate(random);
    return v;
}

std::vector<double> spanning(std::mt19937_64 &random, size_t n, bool bothSigns)
{
    std::uniform_real_distribution<double> decade(-6.0, 9.0);
    std::vector<double> v(n);
    for (double &x : v) {
        x = std::pow(10.0, decade(random));
        if (bothSigns && (random() & 1))
            x = -x;
    }
    return v;
}

std::vector<double> withZeros(std::vector<double> v)
{
    for (size_t i = 0; i < v.size(); i += 10)
        v[i] = 0.0;
    return v;
}

struct Row {
    const char *name;
    std::vector<double> values;
};

} // namespace

int main()
{
    constexpr size_t n = size_t(1) << 16;
    std::mt19937_64 random(1);
    const std::vector<double> click = clickLike(random, n);
    const Row rows[] = {{"click-like 0..5000", click},
                        {"1e-6 .. 1e9", spanning(random, n, false)},
                        {"1e-6 .. 1e9, both signs", spanning(random, n, true)},
                        {"click-like, 1 in 10 zero", withZeros(click)}};

    std::printf("ns per add into one accumulator, passes of %zu values\n", n);
    std::printf("%-26s %12s %12s %12s %8s\n", "data", "double +=", "add", "subtract", "ratio");
    for (const Row &row : rows) {
        const double plain = bestNanosecondsPer(n, [&] {
            double s = 0;
            for (double x : row.values)
                s += x;
            sink = s;
        });
        const double add = bestNanosecondsPer(n, [&] {
            ExactSum s;
            for (double x : row.values)
                s.add(x);
            sink = s.value();
        });
        const double subtract = bestNanosecondsPer(n, [&] {
            ExactSum s;
            for (double x : row.values)
                s.subtract(x);
            sink = s.value();
        });
        std::printf("%-26s %12.2f %12.2f %12.2f %8.1f\n", row.name, plain, add, subtract, add / plain);
    }

    // A step's pattern: each point's coordinates go to the sums of its cluster.
    constexpr size_t stepSums = 16;
    std::vector<unsigned> stepSlot(n);
    for (unsigned &s : stepSlot)
        s = unsigned(random() % stepSums);
    std::printf("\nns per add spread at random over %zu accumulators\n", stepSums);
    std::printf("%-26s %12s %12s %8s\n", "data", "double +=", "add", "ratio");
    for (const Row &row : rows) {
        std::vector<double> plainSums(stepSums);
        std::vector<ExactSum> sums(stepSums);
        const double plain = bestNanosecondsPer(n, [&] {
            for (size_t i = 0; i < n; ++i)
                plainSums[stepSlot[i]] += row.values[i];
        });
        const double add = bestNanosecondsPer(n, [&] {
            for (size_t i = 0; i < n; ++i)
                sums[stepSlot[i]].add(row.values[i]);
        });
        sink = plainSums[0] + sums[0].value();
        std::printf("%-26s %12.2f %12.2f %8.1f\n", row.name, plain, add, add / plain);
    }

    // The scan's pattern: each point goes to the sums of its row and cluster, far apart in memory.
    constexpr size_t accumulators = size_t(50) * 256 * 32;
    constexpr size_t scattered = size_t(1) << 22;
    std::vector<unsigned> slot(scattered);
    for (unsigned &s : slot)
        s = unsigned(random() % accumulators);
    const std::vector<double> clickMany = clickLike(random, scattered);
    std::printf(
        "\nns per add spread at random over %zu accumulators (%.1f MB of ExactSum, %.1f MB of double), "
        "%zu click-like values\n",
        accumulators, accumulators * sizeof(ExactSum) / 1e6, accumulators * sizeof(double) / 1e6, scattered);
    {
        std::vector<double> plainSums(accumulators);
        std::vector<ExactSum> sums(accumulators);
        const double plain = bestNanosecondsPer(
            scattered,
            [&] {
                for (size_t i = 0; i < scattered; ++i)
                    plainSums[slot[i]] += clickMany[i];
            },
            5);
        const double add = bestNanosecondsPer(
            scattered,
            [&] {
                for (size_t i = 0; i < scattered; ++i)
                    sums[slot[i]].add(clickMany[i]);
            },
            5);
        sink = plainSums[0] + sums[0].value();
        std::printf("%-26s %12s %12s %8s\n", "", "double +=", "add", "ratio");
        std::printf("%-26s %12.2f %12.2f %8.1f\n", "click-like 0..5000", plain, add, add / plain);
    }

    std::printf("\nns per read and per merge, on accumulators of 100 terms each\n");
    std::printf("%-26s %12s %12s %12s\n", "data", "value()", "empty()", "add(sum)");
    constexpr size_t readCount = n / 100;
    for (const Row &row : rows) {
        std::vector<ExactSum> sums(readCount);
        for (size_t i = 0; i < readCount * 100; ++i)
            sums[i % readCount].add(row.values[i]);
        const double read = bestNanosecondsPer(readCount, [&] {
            double s = 0;
            for (const ExactSum &e : sums)
                s += e.value();
            sink = s;
        });
        const double empty = bestNanosecondsPer(readCount, [&] {
            int s = 0;
            for (const ExactSum &e : sums)
                s += e.empty();
            sink = s;
        });
        const double merge = bestNanosecondsPer(readCount, [&] {
            ExactSum total;
            for (const ExactSum &e : sums)
                total.add(e);
            sink = total.value();
        });
        std::printf("%-26s %12.2f %12.2f %12.2f\n", row.name, read, empty, merge);
    }

    ExactSum wide;
    wide.add(1e300);
    wide.add(1e-300);
    std::printf("\nbytes per accumulator: %zu (one window of terms within about 128 binades), %zu once "
                "widened (terms 1e-300 and 1e300, or any infinity or NaN)\n",
                sizeof(ExactSum), wide.bytes());
    return 0;
}
