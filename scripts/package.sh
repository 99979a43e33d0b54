#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what lands there: the program
# (it answers --version), a desktop entry that desktop-file-validate accepts, an icon that
# renders and the Python module fekm (it imports and fits). Then builds the Debian package
# (cpack -G DEB), lists its dependencies (dpkg-shlibdeps takes most from the binaries) and
# imports fekm from the package's own files, unpacked where Debian's Python looks for packages.
# The .deb is left in the build dir.
# BUILD_DIR picks the build (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${BUILD_DIR:-build}
work=$(mktemp -d -t fekm-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix"
for f in bin/fekm share/applications/fekm.desktop share/icons/hicolor/scalable/apps/fekm.svg; do
    [ -f "$prefix/$f" ] || { echo "package: $f was not installed" >&2; exit 1; }
done
desktop-file-validate "$prefix/share/applications/fekm.desktop"
rsvg-convert -w 48 -h 48 "$prefix/share/icons/hicolor/scalable/apps/fekm.svg" -o "$work/icon.png"
version=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/fekm" --version)
echo "package: installed into a temporary prefix: $version, desktop entry valid, icon renders"

# The module, imported from a tree by Debian's Python (not another python first on PATH).
python=/usr/bin/python3
python_dir=lib/python3/dist-packages
check_module() { # root of the installed tree
    "$python" -I -B -c '
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np, fekm
assert fekm.__file__.startswith(sys.argv[1]), fekm.__file__
X = np.random.default_rng(0).normal(size=(1000, 3))
m = fekm.FEKM(n_clusters=4, init="first").fit(X)
k = fekm.KMeans(n_clusters=4, init=m.init_centers_).fit(X)
assert np.allclose(m.cluster_centers_, k.cluster_centers_, rtol=1e-12, atol=1e-12)
print(f"fekm from {fekm.__file__}: FEKM and KMeans agree in {k.n_iter_} passes")' "$1/$python_dir"
}
check_module "$prefix" >/dev/null || { echo "package: the installed module fekm does not work" >&2; exit 1; }
echo "package: the Python module fekm imports and fits from the temporary prefix"

(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log") || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "package: cpack made no .deb" >&2; cat "$work/cpack.log" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || { echo "package: $(basename "$deb") declares no dependencies" >&2; exit 1; }
echo "package: $(basename "$deb"), depends on: $depends"
# Where the package puts the module must be on Debian's Python's own path.
"$python" -c 'import sys; sys.exit("/usr/lib/python3/dist-packages" not in sys.path)' ||
    { echo "package: /usr/lib/python3/dist-packages is not on $python's path" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/root"
[ -d "$work/root/usr/$python_dir/fekm" ] || { echo "package: no fekm in /usr/$python_dir" >&2; exit 1; }
echo "package: $(check_module "$work/root/usr")"
dpkg-deb -c "$deb" | awk '{ print "    " $NF }'
cp "$deb" "$build/"
echo "package: $build/$(basename "$deb")"
