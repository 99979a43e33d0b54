#!/usr/bin/env bash
# Installs what building, testing and the real-window checks need, on Debian 12.
# Asks apt only for packages that are missing, so a second run is quick. Packages named as
# arguments are added (scripts/fuzz.sh asks for clang and libFuzzer).
set -euo pipefail

# g++ brings GCC's OpenMP runtime (libgomp), which the core's threads run on.
# qt6-charts-dev draws fekm-compare's chart; its CMake package needs Qt OpenGL's, which
# libqt6opengl6-dev holds and qt6-charts-dev does not pull in.
packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools libgl-dev
          qt6-charts-dev libqt6opengl6-dev
          qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
          xvfb xauth xdotool imagemagick x11-utils python3
          desktop-file-utils librsvg2-bin dpkg-dev file binutils)
# The Python module fekm: pybind11 builds it; its tests compare it with scikit-learn (on OpenBLAS,
# with the sample photographs that need PIL) and use threadpoolctl to keep BLAS on one thread.
packages+=(pybind11-dev python3-dev python3-numpy python3-pytest
           python3-sklearn libopenblas0-pthread python3-pil python3-threadpoolctl)
# fit on Dask arrays, and its tests and benchmark with a local cluster of worker processes (the
# module itself imports Dask only when it is given a Dask array).
packages+=(python3-dask python3-distributed)
# set_output(transform="pandas") and its tests.
packages+=(python3-pandas)
# The README's figures on a real data set need R and its maps package:
# scripts/install-deps.sh r-base-core r-cran-maps, then scripts/export-world-cities.sh.
# bench_kmeans and bench_kmeans_dims print scikit-learn's Lloyd beside the core's K-means with the
# packages above.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
