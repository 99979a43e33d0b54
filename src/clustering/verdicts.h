#pragma once

#include "clustering/clustertables.h"

// A point's verdict against one CA row, computed in full: its nearest centre b and whether it is
// in doubt, exactly as classifyAgainstRow decides them, with what bounds carried to later rows
// start from: the distance to b, the slack (the least of d(j) - d(b) - R(j) - R(b) over the other
// centres j; positive when not in doubt) and its centre w, the witness, the smallest distance,
// and the smallest distance to a centre other than b and w.
struct Verdict {
    int best;
    int doubt;
    int witness;
    double nearest;
    double slack;
    double smallest;
    double third;
};

// The verdicts of a block of 2-D points against one row of k <= kMaxClusters entries, on the
// widest vector unit the processor has (every path gives the same bits).
void verdicts(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out);
