#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what lands there: the program
# (it answers --version), a desktop entry that desktop-file-validate accepts and an icon that
# renders. Then builds the Debian package (cpack -G DEB) and lists its dependencies, which
# dpkg-shlibdeps takes from the binaries. The .deb is left in the build dir.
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

(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log") || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "package: cpack made no .deb" >&2; cat "$work/cpack.log" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || { echo "package: $(basename "$deb") declares no dependencies" >&2; exit 1; }
echo "package: $(basename "$deb"), depends on: $depends"
dpkg-deb -c "$deb" | awk '{ print "    " $NF }'
cp "$deb" "$build/"
echo "package: $build/$(basename "$deb")"
