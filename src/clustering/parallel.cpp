#include "clustering/parallel.h"

#include <QtGlobal>

#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <omp.h>

int threadCount()
{
    return std::max(1, omp_get_max_threads());
}

void setThreadCount(int threads)
{
    omp_set_num_threads(std::max(1, threads));
}

void startThreads()
{
#pragma omp parallel num_threads(threadCount())
    {
        // And each thread's first block from the heap, which sets up the thread's own arena.
        void *block = std::malloc(std::size_t(1) << 16);
        if (block)
            static_cast<volatile char *>(block)[0] = 0;
        std::free(block);
    }
}

void keepFreedBlocks()
{
#if defined(__GLIBC__)
    if (!qEnvironmentVariableIsEmpty("GLIBC_TUNABLES") || !qEnvironmentVariableIsEmpty("MALLOC_MMAP_MAX_") ||
        !qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_") || !qEnvironmentVariableIsEmpty("MALLOC_TRIM_THRESHOLD_"))
        return;
    // No block of its own (each one's unmapping is felt on every core), and a free heap top of
    // any size kept.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}
