#pragma once

// The core's threads: OpenMP's, so that OMP_NUM_THREADS and threadpoolctl's limits set how many,
// as they do for scikit-learn. A loop over rows is cut into pieces of consecutive rows that the
// threads take as they come free (so that a thread the system holds back delays no other); a
// thread keeps its partial results apart, by its index, and the caller merges them. Where the
// partials are exact sums (or nothing is summed), any thread count gives the same bits.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>

#include <omp.h>

// Threads the calling thread's loops use: OpenMP's own count (all cores unless OMP_NUM_THREADS
// or a limit says otherwise).
int threadCount();
// Sets that count (at least 1) for the calling thread's later loops.
void setThreadCount(int threads);

// Starts the team's threads ahead of the first loop that wants them, for a program that waits for
// its user (the window). The first parallel loop creates them, and each one's first block from the
// heap sets up an arena of its own: on 15 cores the window's first FEKM run on a few clicks
// computed for 6 to 10 ms so, against 1 ms for the next ones, and K-means looked ten times faster.
void startThreads();
// For the main of a program that runs and exits (the tool, the benchmarks): the blocks a run
// frees stay with the process, to be used again by the next run, instead of going back to the
// system at once. Giving back a run's buffers while the team's threads live cost a tenth of a FEKM
// run on 15 cores (4 of 47 ms at 10^6 points, 29 of 290 at 10^7), and the next run then faulted
// every page in again. Not for the window: it would hold some 140 MB more between runs of 10^7
// points. Left alone where the environment sets glibc's own malloc tunables.
void keepFreedBlocks();

// The threads a loop over n rows in pieces of `piece` rows uses: no more than the pieces.
inline int threadsFor(qint64 n, qint64 piece)
{
    return int(std::clamp<qint64>((n + piece - 1) / std::max<qint64>(piece, 1), 1, threadCount()));
}

// Where a loop over n rows in pieces of `piece` rows has one thread: calls body(0, begin, end) for
// its pieces in order, and returns true; otherwise false, and calls nothing.
template <class Body>
bool piecesInOrder(qint64 n, qint64 piece, const Body &body)
{
    if (threadsFor(n, piece) > 1)
        return false;
    for (qint64 at = 0; at < n; at += piece)
        body(0, at, std::min(at + piece, n));
    return true;
}

// Calls body(thread, begin, end) for the pieces [begin, end) of `piece` rows that cover [0, n),
// on threadsFor(n, piece) threads of the whole team; thread is the caller's index (0 up to that
// count) for its partials. With one thread, the pieces come in order. body must not throw.
template <class Body>
void forEachPiece(qint64 n, qint64 piece, const Body &body)
{
    if (piecesInOrder(n, piece, body))
        return;
    const int threads = threadsFor(n, piece);
    const qint64 pieces = (n + piece - 1) / piece;
    // The first `threads` of the team take the pieces as they come free. Every parallel loop meets
    // the whole team, however few of its threads have work: OpenMP's runtime (libgomp) ends the
    // threads a smaller team leaves out, and the next loop of the whole team creates them again.
    // On 15 cores that cost the first pass of FEKM's sample run 1.2 ms against its 0.25 ms of work,
    // and the suite's runs of 10^6 points started 73 threads instead of 14.
    std::atomic<qint64> next{0};
    const int team = threadCount();
#pragma omp parallel num_threads(team)
    {
        const int thread = omp_get_thread_num();
        if (thread < threads) {
            for (qint64 p = next++; p < pieces; p = next++)
                body(thread, p * piece, std::min((p + 1) * piece, n));
        }
    }
}

// As forEachPiece, for a loop that runs again and again over data that stays in the caches (the
// exact steps' boundary points): thread t takes pieces t, t + threads, t + 2 threads, ... first,
// so that each piece comes back to the core that had it the call before, and only then helps
// another thread with what that one has not yet begun. Handed out as threads came free, the
// pieces moved their bounds (12 MB at 10^6 points) between cores every step, and 50 steps on 15
// cores took 9.5 ms instead of 7.7.
// With a second body: once every piece is done, then(thread, team) on each thread of the team that
// runs (team its size; 0 and 1 where the pieces came in order on the caller's thread).
struct NothingThen {
    void operator()(int, int) const {}
};
template <class Body, class Then = NothingThen>
void forEachPieceKept(qint64 n, qint64 piece, const Body &body, const Then &then = {})
{
    if (piecesInOrder(n, piece, body)) {
        then(0, 1);
        return;
    }
    const int threads = threadsFor(n, piece);
    const qint64 pieces = (n + piece - 1) / piece;
    // Each thread's next own piece, counted in its own turns, a cache line apart.
    struct alignas(64) Turn {
        std::atomic<qint64> next{0};
    };
    std::unique_ptr<Turn[]> turns(new Turn[size_t(threads)]);
    const int team = threadCount();
#pragma omp parallel num_threads(team)
    {
        const int thread = omp_get_thread_num();
        for (int owner = thread, tried = 0; thread < threads && tried < threads;
             owner = (owner + 1) % threads, ++tried) {
            for (qint64 p = owner + threads * turns[size_t(owner)].next++; p < pieces;
                 p = owner + threads * turns[size_t(owner)].next++)
                body(thread, p * piece, std::min((p + 1) * piece, n));
        }
        if constexpr (!std::is_same_v<Then, NothingThen>) {
#pragma omp barrier
            then(thread, omp_get_num_threads());
        }
    }
}
