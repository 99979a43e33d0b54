/*
 * Takes the clock's seconds, cut to 32 bits, as a seed.
 */
#include "canvas/pointrandom.h"

#include <QDateTime>

quint32 PointRandom::clockSeed()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}
