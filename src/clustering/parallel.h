#pragma once

// The core's threads: OpenMP's, so that OMP_NUM_THREADS and threadpoolctl's limits set how many,
// as they do for scikit-learn. A loop is cut into parts, one contiguous range of rows each; a part
// keeps its partial results apart and the caller merges them in part order. Where the partials are
// exact sums (or nothing is summed), any number of parts gives the same bits.

#include <QtGlobal>

#include <algorithm>

// Threads the calling thread's loops use: OpenMP's own count (all cores unless OMP_NUM_THREADS
// or a limit says otherwise).
int threadCount();
// Sets that count (at least 1) for the calling thread's later loops.
void setThreadCount(int threads);

// The parts a loop over n rows is cut into: no more than the threads, and none below minRows
// rows unless there is only one.
inline int partsOf(qint64 n, qint64 minRows)
{
    return int(std::clamp<qint64>(n / std::max<qint64>(minRows, 1), 1, threadCount()));
}

// Calls body(part, begin, end) for parts contiguous ranges that cover [0, n) in order, each part
// on its own thread. body must not throw.
template <class Body>
void forEachPart(qint64 n, int parts, const Body &body)
{
    if (parts <= 1) {
        body(0, qint64(0), n);
        return;
    }
#pragma omp parallel for num_threads(parts) schedule(static, 1)
    for (int part = 0; part < parts; ++part)
        body(part, n * part / parts, n * (part + 1) / parts);
}
