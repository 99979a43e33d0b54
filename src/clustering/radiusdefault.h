#pragma once

// The unit-free rules' default radius rule and f: the pair with the least geometric-mean time
// against K-means over the benchmark's suite among those that restart at most once on any of its
// data sets. `scripts/pick-radius-default.sh` rewrites this file from a new measurement.

#include "clustering/fekm.h"

constexpr RadiusRule kDefaultRadiusRule = RadiusRule::SqrtRow;
constexpr double kDefaultUnitFreeF = 3.5;
