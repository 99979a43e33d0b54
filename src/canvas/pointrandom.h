#pragma once

#include <QRandomGenerator>

// The program's one source of random draws: seeded once, every draw a non-negative int,
// and the same seed always gives the same sequence.
class PointRandom
{
public:
    explicit PointRandom(quint32 seed = 1)
        : generator(seed)
    {}

    void seed(quint32 seed) { generator.seed(seed); }
    int draw() { return int(generator.generate() >> 1); }

    // Whole seconds since 1970-01-01 00:00 UTC: two starts within one second draw the same points.
    static quint32 clockSeed();

private:
    QRandomGenerator generator;
};
