#!/bin/sh
# Measures the suite (bench_fekm_suite) and writes its pick of the unit-free rules' default radius
# rule and f into src/clustering/radiusdefault.h; rebuild afterwards. Heavy: at the default sizes
# (clicks of 10^6 and 10^7 points) it takes most of an hour on two loaded cores.
#   scripts/pick-radius-default.sh [bench_fekm_suite arguments, e.g. --sizes 1000000]
# BUILD_DIR (default build) names the build directory; PYTHON (default python3), with
# scikit-learn, gives the photograph's pixels.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
cmake --build "$build" --target bench_fekm_suite -j2
china=$(mktemp --suffix=.npy)
trap 'rm -f "$china"' EXIT
"${PYTHON:-python3}" -c "import sys, numpy; from sklearn.datasets import load_sample_image as l
numpy.save(sys.argv[1], l('china.jpg').reshape(-1, 3).astype(float))" "$china"
"$build/bench/bench_fekm_suite" --china "$china" --write-default "$root/src/clustering/radiusdefault.h" "$@"
