// The exact sum against a plain double +=: ns per add into one accumulator on click-like
// coordinates, on values over 1e-6 .. 1e9 and on values of both signs; ns per add scattered over as
// many accumulators as a run of 50 rows x 256 clusters x 32 dimensions holds; ns per value() and
// per merge; bytes per accumulator. The best of five passes each.
#include "clustering/exactsum.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

template <typename F>
double bestNanosecondsPer(size_t count, F &&f)
{
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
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

struct Row {
    const char *name;
    std::vector<double> values;
};

} // namespace

int main()
{
    constexpr size_t n = size_t(1) << 22;
    std::mt19937_64 random(1);
    const Row rows[] = {{"click-like 0..5000", clickLike(random, n)},
                        {"1e-6 .. 1e9", spanning(random, n, false)},
                        {"1e-6 .. 1e9, both signs", spanning(random, n, true)}};

    std::printf("ns per add into one accumulator, %zu values, best of 5\n", n);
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

    // The scan's pattern: each point goes to the sums of its row and cluster, far apart in memory.
    constexpr size_t accumulators = size_t(50) * 256 * 32;
    std::vector<unsigned> slot(n);
    for (unsigned &s : slot)
        s = unsigned(random() % accumulators);
    std::printf("\nns per add scattered over %zu accumulators (%.1f MB of ExactSum, %.1f MB of double)\n",
                accumulators, accumulators * sizeof(ExactSum) / 1e6, accumulators * sizeof(double) / 1e6);
    std::printf("%-26s %12s %12s %8s\n", "data", "double +=", "add", "ratio");
    for (const Row &row : rows) {
        std::vector<double> plainSums(accumulators);
        std::vector<ExactSum> sums(accumulators);
        const double plain = bestNanosecondsPer(n, [&] {
            for (size_t i = 0; i < n; ++i)
                plainSums[slot[i]] += row.values[i];
        });
        const double add = bestNanosecondsPer(n, [&] {
            for (size_t i = 0; i < n; ++i)
                sums[slot[i]].add(row.values[i]);
        });
        sink = plainSums[0] + sums[0].value();
        std::printf("%-26s %12.2f %12.2f %8.1f\n", row.name, plain, add, add / plain);
    }

    std::printf("\nns per read and per merge, on accumulators of 100 terms each\n");
    std::printf("%-26s %12s %12s %12s\n", "data", "value()", "empty()", "add(sum)");
    constexpr size_t readCount = 10000;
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
