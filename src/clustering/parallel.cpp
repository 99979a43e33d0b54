/*
 * Reads and sets OpenMP's thread limit, raising anything below 1 to 1.
 */
#include "clustering/parallel.h"

#include <omp.h>

int threadCount()
{
    return std::max(1, omp_get_max_threads());
}

void setThreadCount(int threads)
{
    omp_set_num_threads(std::max(1, threads));
}
