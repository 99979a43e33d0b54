#!/usr/bin/env bash
# Starts the built program in a real X window under Xvfb and saves a screenshot of it.
# Usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
XDG_RUNTIME_DIR=$(mktemp -d)
# Settings of its own: the window at its starting size, whatever the user's last one was.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_RUNTIME_DIR XDG_CONFIG_HOME
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"' EXIT
# Larger than the window's starting 1,100 x 720, so that it shows whole.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    build/fekm --language tr & pid=$!
    for _ in $(seq 50); do
        win=$(xdotool search --name "Fast and Exact K-Means" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
        sleep 0.2
    done
    [ -n "${win:-}" ] || { echo "window did not appear" >&2; kill $pid; exit 1; }
    sleep 1
    import -window "$win" "$1"
    scripts/xclose.py "$win"
    wait $pid
' _ "$out"
