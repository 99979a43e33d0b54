#include "clustering/nearest.h"

namespace {

void assignNearestPortable(const Point *points, qsizetype count, const Point *centres, int k, int *index,
                           double *dist)
{
    for (qsizetype i = 0; i < count; ++i) {
        const Nearest best = nearestCentre(points[i].x, points[i].y, centres, k);
        index[i] = best.index;
        dist[i] = best.distance;
    }
}

void classifyPortable(const Point *points, qsizetype count, const CaEntry *row, int k, int *index,
                      unsigned char *doubt)
{
    for (qsizetype i = 0; i < count; ++i) {
        double d[kMaxClusters];
        for (int c = 0; c < k; ++c)
            d[c] = distance(points[i].x, points[i].y, row[c].x, row[c].y);
        const int b = nearest(k, [&](int c) { return d[c]; }).index;
        bool boundary = false;
        for (int j = 0; j < k && !boundary; ++j)
            boundary = j != b && d[j] - d[b] <= row[j].radius + row[b].radius;
        index[i] = b;
        doubt[i] = boundary;
    }
}

KernelPath activePath = KernelPath::Portable;

} // namespace

void assignNearest(const Point *points, qsizetype count, const Point *centres, int k, int *index,
                   double *dist)
{
    assignNearestPortable(points, count, centres, k, index, dist);
}

void classifyAgainstRow(const Point *points, qsizetype count, const CaEntry *row, int k, int *index,
                        unsigned char *doubt)
{
    classifyPortable(points, count, row, k, index, doubt);
}

KernelPath kernelPath()
{
    return activePath;
}

void setKernelPath(KernelPath path)
{
    activePath = path;
}

const char *kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Avx2:
        return "AVX2";
    case KernelPath::Avx512:
        return "AVX-512";
    case KernelPath::Portable:
        break;
    }
    return "portable";
}
