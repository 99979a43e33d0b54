#!/usr/bin/env bash
# End to end, as a person would: builds, starts the program in a real X window under Xvfb,
# scatters points with real mouse clicks, presses K-Means, FEKM and Clear by their places on
# the screen and checks screenshots of the window after every step; then opens 40,000 points,
# runs K-means with latency, watches its progress, stops it with Esc, and closes the window
# during a second run; then runs both algorithms on 60,000 and on 10^6 points (a file of that size
# draws as one cloud), checking the screen against Export Picture.
# Usage: scripts/e2e.sh [SHOTS_DIR]
# The screenshots go to SHOTS_DIR, or else to a new temporary folder; either way it is printed.
# BUILD_DIR picks the build to test (default build); FEKM_LANGUAGE (tr or en, default tr) the
# window's language. Exits non-zero on the first failed check.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
    scripts/install-deps.sh
    scripts/build.sh
    build=${BUILD_DIR:-build}
    shots=${1:-$(mktemp -d -t fekm-e2e.XXXXXX)}
    mkdir -p "$shots"
    shots=$(cd "$shots" && pwd)
    echo "e2e: screenshots in $shots"
    XDG_RUNTIME_DIR=$(mktemp -d)
    # Settings of its own: a remembered Y axis up, language or rule set of the user's would
    # change what the checks see.
    XDG_CONFIG_HOME=$(mktemp -d)
    export XDG_RUNTIME_DIR XDG_CONFIG_HOME
    trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"' EXIT
    xvfb-run -a -s "-screen 0 2400x1600x24" "$0" --inside "$build/fekm" "$shots"
    exit
fi

# ---- inside Xvfb ----
program=$2
shots=$3
title="Fast and Exact K-Means"
# The window's language, whatever the machine's locale: Türkçe unless FEKM_LANGUAGE=en. Its numbers
# follow it: f takes a decimal comma in Türkçe, a point in English.
language=${FEKM_LANGUAGE:-tr}
half=0,5
[ "$language" = tr ] || half=0.5
k=2                 # the k spin box's starting value
timeout=60          # seconds to wait for anything to show (generous: sanitizer builds are slow)
range=100           # the Range box's starting value: points land within this many pixels of a click
min_point_pixels=900  # a click adds 200 points of 3 x 3 pixels; at least 100 of them must show
palette=("255,0,0" "0,0,255" "0,255,0" "0,255,255" "255,0,255" "255,128,0" "255,0,128" "0,0,128"
         "0,128,255" "0,128,0")
white=255,255,255
black=0,0,0
outline=48,48,48    # the centre markers' outline: dark, but neither black nor a palette colour

pid=
cleanup() { [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT

fail() {
    echo "e2e: FAILED: $*" >&2
    if [ -s "$shots/program.log" ]; then
        echo "e2e: the program's output:" >&2
        sed 's/^/    /' "$shots/program.log" >&2
    fi
    exit 1
}
ok() { echo "e2e: ok: $*"; }

# ---- reading screenshots ----

shot() { import -window "$win" "$shots/$1.png"; }

# "count r,g,b" for every colour inside a WxH+X+Y region of a screenshot.
colours() {
    convert "$1" -alpha off -crop "$2" +repage -depth 8 -format %c histogram:info:- |
        sed -E 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2,\3,\4/'
}

count_of() { # file region colour
    colours "$1" "$2" | awk -v c="$3" '$2 == c { n += $1 } END { print n + 0 }'
}

# Connected areas of a two-level image: "width height x y area level", level 255 or 0.
components() { # file threshold connectivity
    convert "$1" -alpha off -colorspace gray -threshold "$2" \
        -define connected-components:verbose=true -connected-components "$3" null: |
        awk 'NR > 1 { split($2, g, /[x+]/); lvl = $5; gsub(/[^0-9]/, "", lvl)
                      print g[1], g[2], g[3], g[4], $4, lvl }'
}

# ---- the window's parts, found in the first screenshot ----

locate() { # screenshot
    local file=$1 band
    # The drawing area's viewport is the largest pure white area; the two log panes are the
    # next two, side by side to its right.
    read -r cw ch cx cy < <(components "$file" 99.9% 4 |
        awk '$6 == 255 { print $5, $1, $2, $3, $4 }' | sort -rn | head -n 1 | cut -d' ' -f2-)
    mapfile -t panes < <(components "$file" 99.9% 4 |
        awk -v cx="$cx" '$6 == 255 && $1 >= 150 && $2 >= 150 && $3 > cx { print $3, $1 "x" $2 "+" $3 "+" $4 }' |
        sort -n | cut -d' ' -f2)
    if [ "${cw:-0}" -lt 500 ] || [ "${ch:-0}" -lt 500 ]; then
        fail "no drawing area of at least 500 x 500 found"
    fi
    [ ${#panes[@]} -eq 2 ] || fail "expected two log panes right of the drawing area, found ${#panes[@]}"
    canvas=${cw}x${ch}+${cx}+${cy}
    fekm_pane=${panes[0]}
    kmeans_pane=${panes[1]}
    ok "drawing area $canvas, FEKM pane $fekm_pane, K-means pane $kmeans_pane"

    # The buttons are the first three outlined boxes of the topmost row of controls above the
    # drawing area: dark rings at least 40 pixels wide (letters are smaller).
    band=$shots/buttons-band.png
    convert "$file" -crop "$((cx + cw))x${cy}+0+0" +repage "$band"
    mapfile -t buttons < <(components "$band" 80% 8 |
        awk '$6 == 0 && $1 >= 40 && $2 >= 12 && $2 <= 60 { print $4, $3, $1, $2 }' |
        sort -n -k1,1 -k2,2 |
        awk 'NR == 1 { top = $1 } $1 <= top + 3 { print $2, $1, $3, $4 }' | sort -n | head -n 3)
    [ ${#buttons[@]} -eq 3 ] || fail "expected three buttons above the drawing area, found ${#buttons[@]}"
    local x y w h names=(Clear K-Means FEKM) i=0 first_h=
    for b in "${buttons[@]}"; do
        read -r x y w h <<<"$b"
        [ -z "$first_h" ] && first_h=$h
        [ "$h" -eq "$first_h" ] || fail "the three buttons differ in height: ${buttons[*]}"
        button_x[i]=$((x + w / 2))
        button_y[i]=$((y + h / 2))
        ok "button ${names[i]} at ${w}x${h}+${x}+${y}, pressed at (${button_x[i]}, ${button_y[i]})"
        i=$((i + 1))
    done
}

# ---- actions ----

click_at() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
# Replaces the text of the box at x y with the given one, as a person would: click, select, type, Enter.
type_into() {
    click_at "$1" "$2"
    xdotool key ctrl+a
    xdotool type "$3"
    xdotool key Return
}
press() { # 0 Clear, 1 K-Means, 2 FEKM
    click_at "${button_x[$1]}" "${button_y[$1]}"
}

# Takes screenshots under one name until the named check passes on one.
await() { # name what check [args...]
    local name=$1 what=$2 deadline=$((SECONDS + timeout))
    shift 2
    while :; do
        shot "$name"
        "$@" "$shots/$name.png" && return 0
        [ $SECONDS -lt $deadline ] || fail "$what: not seen within ${timeout}s (see $name.png)"
        sleep 0.2
    done
}

# ---- checks on one screenshot ----

box_around() { # x y: the region where a click's points land, clipped to the drawing area
    local l=$(($1 - range - 4)) t=$(($2 - range - 4)) r=$(($1 + range + 4)) b=$(($2 + range + 4))
    [ $l -ge "$cx" ] || l=$cx
    [ $t -ge "$cy" ] || t=$cy
    [ $r -le $((cx + cw)) ] || r=$((cx + cw))
    [ $b -le $((cy + ch)) ] || b=$((cy + ch))
    echo "$((r - l))x$((b - t))+${l}+${t}"
}

has_points_at() { # x y file
    [ "$(count_of "$3" "$(box_around "$1" "$2")" $black)" -ge $min_point_pixels ]
}

no_black_on_canvas() { [ "$(count_of "$1" "$canvas" $black)" -eq 0 ]; }
canvas_is_blank() { [ "$(colours "$1" "$canvas" | awk -v w=$white '$2 != w' | wc -l)" -eq 0 ]; }
pane_has_text() { [ "$(count_of "$1" "$2" $white)" -lt "$(pane_area "$2")" ]; }
pane_is_blank() { [ "$(count_of "$1" "$2" $white)" -eq "$(pane_area "$2")" ]; }
pane_area() { local g=${1%%+*}; echo $((${g%x*} * ${g#*x})); }
same_region() { # file1 file2 region
    convert "$1" -crop "$3" +repage "$shots/a.png"
    convert "$2" -crop "$3" +repage "$shots/b.png"
    compare -metric AE "$shots/a.png" "$shots/b.png" null: 2>/dev/null
}

fekm_done() { # file: the points coloured again and the FEKM pane rewritten
    no_black_on_canvas "$1" && ! same_region "$shots/04-click.png" "$1" "$fekm_pane"
}

# The centre markers on the drawing area: every area of the outline colour (the outline closes
# around each cross, and inside and outside each ring), as "x0 y0 x1 y1 w h" in window pixels.
marker_areas() { # file
    convert "$1" -alpha off -crop "$canvas" +repage -fill black +opaque "rgb($outline)" \
        -fill white -opaque "rgb($outline)" -define connected-components:verbose=true \
        -connected-components 8 null: |
        awk -v cx="$cx" -v cy="$cy" 'NR > 1 && $NF ~ /255/ { split($2, g, /[x+]/)
            print g[3] + cx, g[4] + cy, g[3] + cx + g[1] - 1, g[4] + cy + g[2] - 1, g[1], g[2] }'
}

# The screenshot with every marker's area, grown by 2 pixels, painted white: what the points show.
without_markers() { # file out
    local draw=() x0 y0 x1 y1 w h
    while read -r x0 y0 x1 y1 w h; do
        draw+=(-draw "rectangle $((x0 - 2)),$((y0 - 2)) $((x1 + 2)),$((y1 + 2))")
    done < <(marker_areas "$1")
    convert "$1" -fill white "${draw[@]}" "$2"
}

# K-means' crosses: k outlines of exactly 15 x 15 pixels; FEKM's rings: k outlines of at least
# 25 x 25 (each ring's outer outline, whatever cross it touches).
check_markers() { # file run crosses rings
    local crosses rings
    crosses=$(marker_areas "$1" | awk '$5 == 15 && $6 == 15' | wc -l)
    rings=$(marker_areas "$1" | awk '$5 >= 25 && $6 >= 25' | wc -l)
    [ "$crosses" -eq "$3" ] || fail "$2: $crosses crosses of K-means' centres on the drawing area, expected $3"
    [ "$rings" -eq "$4" ] || fail "$2: $rings rings of FEKM's centres on the drawing area, expected $4"
    ok "$2: $crosses crosses and $rings rings mark the centres"
}

# Every point in a palette colour of a cluster below k, each of those colours present; the
# markers' areas left out (they show palette colours and the outline).
check_colours() { # file run
    local used=0 i n others points=$shots/points-only.png
    without_markers "$1" "$points"
    set -- "$points" "$2"
    for i in "${!palette[@]}"; do
        n=$(count_of "$1" "$canvas" "${palette[i]}")
        if [ "$i" -lt $k ]; then
            [ "$n" -ge 9 ] || fail "$2: palette colour $i (${palette[i]}) missing on the drawing area"
            used=$((used + 1))
        else
            [ "$n" -eq 0 ] || fail "$2: palette colour $i (${palette[i]}) shows, but k is $k"
        fi
    done
    others=$(colours "$1" "$canvas" | awk -v w=$white -v p=" ${palette[*]} " \
        '$2 != w && index(p, " " $2 " ") == 0 { printf " %s (%d px)", $2, $1 }')
    [ -z "$others" ] || fail "$2: colours outside the palette on the drawing area:$others"
    ok "$2: $used distinct palette colours for k = $k, no black point left, no other colour"
}

# ---- the run ----

# Starts the program with these arguments (its output into LOG) and waits for its window: pid, win.
start_program() {
    local log=$1
    shift
    "$program" --language "$language" "$@" >"$log" 2>&1 &
    pid=$!
    win=
    for _ in $(seq $((timeout * 5))); do
        win=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.2
    done
    [ -n "$win" ] || fail "no window named \"$title\" appeared"
}

# A fixed seed: the same clicks every time, so a check never depends on where random points fell.
start_program "$shots/program.log" --seed 7
ok "window $win is up"

# Larger than its starting 724 x 400, so the drawing area is roomy and the status line shows whole
# (there is no window manager).
xdotool windowsize "$win" 1400 900
window_is_large() { [ "$(convert "$1" -format '%w %h' info:)" = "1400 900" ]; }
await 01-start "the window at 1400 x 900" window_is_large
sleep 1 # let the layout settle before finding the parts
shot 01-start
locate "$shots/01-start.png"
canvas_is_blank "$shots/01-start.png" || fail "the drawing area is not empty at start"
pane_is_blank "$shots/01-start.png" "$kmeans_pane" || fail "the K-means pane is not empty at start"
pane_has_text "$shots/01-start.png" "$fekm_pane" || fail "the FEKM pane does not show the instruction text"
ok "at start: empty drawing area, empty K-means pane, instruction text in the FEKM pane"

# Four clicks, one in each quarter of the drawing area, far enough apart that their points
# cannot mix.
clicks=()
for f in "1 1" "3 1" "1 3" "3 3"; do
    read -r fx fy <<<"$f"
    clicks+=("$((cx + cw * fx / 4)) $((cy + ch * fy / 4))")
done
n=0
for c in "${clicks[@]}"; do
    read -r x y <<<"$c"
    click_at "$x" "$y"
    await 02-clicks "black points around the click at ($x, $y)" has_points_at "$x" "$y"
    n=$((n + 1))
done
total=$(count_of "$shots/02-clicks.png" "$canvas" $black)
near=0
for c in "${clicks[@]}"; do
    read -r x y <<<"$c"
    near=$((near + $(count_of "$shots/02-clicks.png" "$(box_around "$x" "$y")" $black)))
done
[ "$total" -eq "$near" ] || fail "black pixels away from the clicks: $((total - near)) of $total"
others=$(colours "$shots/02-clicks.png" "$canvas" | awk -v w=$white -v b=$black '$2 != w && $2 != b' | wc -l)
[ "$others" -eq 0 ] || fail "colours other than black and white after the clicks"
ok "$n clicks: $total black pixels, all within $range pixels of a click, nothing else drawn"

press 1
kmeans_done() { no_black_on_canvas "$1" && pane_has_text "$1" "$kmeans_pane"; }
await 03-kmeans "the K-Means run colouring the points and writing its pane" kmeans_done
check_colours "$shots/03-kmeans.png" "K-Means"
check_markers "$shots/03-kmeans.png" "K-Means" $k 0
same_region "$shots/02-clicks.png" "$shots/03-kmeans.png" "$fekm_pane" ||
    fail "K-Means changed the FEKM pane"
ok "K-Means wrote its pane and left the FEKM pane alone"

# One more click: black points that only a FEKM run over all points can colour.
read -r x y <<<"$((cx + cw / 2)) $((cy + ch / 2))"
click_at "$x" "$y"
await 04-click "black points around the click at ($x, $y)" has_points_at "$x" "$y"
ok "a fifth click adds black points after K-Means"

press 2
await 05-fekm "the FEKM run colouring every point and writing its pane" fekm_done
check_colours "$shots/05-fekm.png" "FEKM"
check_markers "$shots/05-fekm.png" "FEKM" $k $k
same_region "$shots/04-click.png" "$shots/05-fekm.png" "$kmeans_pane" ||
    fail "FEKM changed what the K-means pane shows"
ok "FEKM rewrote its pane; the K-means pane shows what it showed before"

# K-Means again, now on the same points as FEKM (README's picture after both runs).
press 1
kmeans_again() { ! same_region "$shots/05-fekm.png" "$1" "$kmeans_pane"; }
await 06-kmeans-again "the second K-Means run rewriting its pane" kmeans_again
check_colours "$shots/06-kmeans-again.png" "K-Means again"
check_markers "$shots/06-kmeans-again.png" "K-Means again" $k $k
ok "K-Means again rewrote its pane"

# Clear works again once FEKM is over: the controls came back.
press 0
clear_done() { canvas_is_blank "$1" && pane_is_blank "$1" "$fekm_pane" && pane_is_blank "$1" "$kmeans_pane"; }
await 07-clear "Clear emptying the drawing area and both panes" clear_done
ok "Clear after FEKM empties the drawing area and both panes"

# A file of small units through the File menu, as a person opens one: Ctrl+O, the path typed
# into Qt's own file dialog, Enter. Three clusters of 1,000 points, each within 0.5 of its centre
# (1, 1), (3, 1) and (2, 3): on the default scene they would be one blob of 3 x 3 squares in its
# corner; the view must spread them over the drawing area.
# k 3 for the file's three clusters: the k box is the first box right of the FEKM button in the
# buttons' row; its text selected and replaced, then Enter.
k_box() { # "x y w h" of the k box in the band that locate cut
    components "$shots/buttons-band.png" 80% 8 |
        awk -v after="${button_x[2]}" -v row="${button_y[2]}" \
            '$6 == 0 && $1 >= 30 && $2 >= 12 && $2 <= 30 && $3 > after && $4 < row && $4 + $2 > row { print $3, $4, $1, $2 }' |
        sort -n | head -n 1
}
second_row_box() { # n: "x y w h" of the nth box of the second row, from the left
    components "$shots/buttons-band.png" 80% 8 |
        awk -v row="${button_y[2]}" '$6 == 0 && $1 >= 30 && $2 >= 12 && $2 <= 30 && $4 > row + 20 { print $3, $4, $1, $2 }' |
        sort -n | sed -n "$1p"
}
read -r sx sy _ sh < <(k_box)
[ -n "${sx:-}" ] || fail "no k box right of the FEKM button"
type_into $((sx + 8)) $((sy + sh / 2)) 3
k=3
ok "k set to 3 in the box at ($sx, $sy)"
# f 1/2: a confidence radius is f times the square root of a mean distance, so on coordinates of a
# few units f 2 would make every point a boundary point and FEKM stop on its full list. The f box
# is the leftmost box of the second row.
read -r fx fy _ fh < <(second_row_box 1)
[ -n "${fx:-}" ] || fail "no f box in the second row"
type_into $((fx + 8)) $((fy + fh / 2)) $half
ok "f set to $half in the box at ($fx, $fy)"

csv=$shots/small-units.csv
awk 'BEGIN { srand(17); print "x,y"
             split("1 3 2", cxs, " "); split("1 1 3", cys, " ")
             for (c = 1; c <= 3; c++) for (i = 0; i < 1000; i++) {
                 do { dx = 2 * rand() - 1; dy = 2 * rand() - 1 } while (dx * dx + dy * dy > 1)
                 printf "%.6f,%.6f\n", cxs[c] + dx / 2, cys[c] + dy / 2 } }' >"$csv"
# A file dialog of the File menu, as a person uses it: the keys that open it, the path typed into
# Qt's own dialog, Enter. Real key presses (XTEST) go to the window with the input focus; there
# is no window manager.
through_dialog() { # title path keys...
    local title=$1 path=$2 dialog=
    shift 2
    xdotool windowfocus --sync "$win"
    xdotool key "$@"
    for _ in $(seq $((timeout * 5))); do
        dialog=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) && [ -n "$dialog" ] && break
        sleep 0.2
    done
    [ -n "$dialog" ] || fail "$* showed no \"$title\" dialog"
    sleep 0.5
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 5 "$path"
    # The first Enter may only take the completion that the name box offers.
    for _ in $(seq 10); do
        xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || break
        xdotool key Return
        sleep 0.5
    done
    ! xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || fail "the $title dialog did not close on Enter"
}
through_dialog "Open Points" "$csv" ctrl+o
ok "Ctrl+O, $csv typed into the file dialog, Enter"

# The black points' bounding box on the drawing area, "w h x y" in window pixels.
black_box() { # file
    convert "$1" -alpha off -crop "$canvas" +repage -fill white +opaque "rgb($black)" -format '%@' info: |
        sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\1 \2 \3 \4/' |
        awk -v cx="$cx" -v cy="$cy" 'NF == 4 { print $1, $2, $3 + cx, $4 + cy }'
}
spread_over_view() { # file: black points over at least half the drawing area's width or height
    local w h
    read -r w h _ _ < <(black_box "$1") || return 1
    [ "${w:-0}" -ge $((cw / 2)) ] || [ "${h:-0}" -ge $((ch / 2)) ]
}
await 08-small-units "the file's points spread over the drawing area" spread_over_view
read -r bw bh bx by < <(black_box "$shots/08-small-units.png")
# Where a point of the file shows: its box [0.5, 3.5] x [0.5, 3.5] is the black box.
at_file() { # fx fy -> x y
    awk -v fx="$1" -v fy="$2" -v bw="$bw" -v bh="$bh" -v bx="$bx" -v by="$by" \
        'BEGIN { printf "%d %d\n", bx + (fx - 0.5) / 3 * bw, by + (fy - 0.5) / 3 * bh }'
}
region_at() { # x y half
    echo "$((2 * $3))x$((2 * $3))+$(($1 - $3))+$(($2 - $3))"
}
for c in "1 1" "3 1" "2 3"; do
    read -r x y < <(at_file $c)
    n=$(count_of "$shots/08-small-units.png" "$(region_at "$x" "$y" $((bw / 12)))" $black)
    [ "$n" -ge 200 ] || fail "no cluster around the file's ($c), at ($x, $y) on screen: $n black pixels"
done
for gap in "2 1" "2 2"; do
    read -r x y < <(at_file $gap)
    n=$(count_of "$shots/08-small-units.png" "$(region_at "$x" "$y" $((bw / 40)))" $black)
    [ "$n" -eq 0 ] || fail "points between the clusters, at the file's ($gap): $n black pixels"
done
ok "the file's three clusters spread over ${bw} x ${bh} pixels of the ${cw} x ${ch} drawing area, apart"

press 1
await 09-small-units-kmeans "K-Means on the file's points" kmeans_done
press 2
small_fekm_done() { no_black_on_canvas "$1" && ! same_region "$shots/09-small-units-kmeans.png" "$1" "$fekm_pane"; }
await 10-small-units-runs "FEKM on the file's points" small_fekm_done
check_colours "$shots/10-small-units-runs.png" "K-Means and FEKM on the file"
check_markers "$shots/10-small-units-runs.png" "K-Means and FEKM on the file" $k $k
ok "both runs on the small-unit file: coloured points, crosses and rings at their centres"

scripts/xclose.py "$win"
rc=
for _ in $(seq $((timeout * 5))); do
    kill -0 "$pid" 2>/dev/null || { rc=0; wait "$pid" || rc=$?; break; }
    sleep 0.2
done
[ -n "$rc" ] || fail "the program did not end after its window was asked to close"
pid=
[ "$rc" -eq 0 ] || fail "the program ended with exit code $rc"
ok "closing the window ends the program with exit code 0"
# ---- a long run: its progress, Esc, the split durations, closing during a run ----

# 40,000 points spread evenly (many K-means passes), opened at start; at 100 us per point read a
# K-means pass waits 4 s.
long=$shots/long-run.csv
awk 'BEGIN { srand(1); for (i = 0; i < 40000; i++) printf "%.3f,%.3f\n", 500 + 4000 * rand(), 500 + 4000 * rand() }' >"$long"
pass_seconds=4

start_long() {
    start_program "$shots/program-long.log" "$long"
    xdotool windowsize "$win" 1400 900
    await "$1" "the 40,000 points at 1400 x 900" long_shown
    # The latency box is the eighth control in the focus chain, after the three buttons, k, the
    # two lists and f; tabbing into a spin box selects its text.
    xdotool windowfocus --sync "$win"
    xdotool key Tab Tab Tab Tab Tab Tab Tab
    xdotool type 100
    xdotool key Return
}
long_shown() { window_is_large "$1" && [ "$(count_of "$1" "$canvas" $black)" -ge 10000 ]; }

# The status line below the drawing area, and the progress bar's blue in it.
status_line() { echo "1400x$((900 - cy - ch - 12))+0+$((cy + ch + 12))"; }
progress_pixels() {
    colours "$1" "$(status_line)" | awk '{ split($2, c, ","); if (c[3] - c[1] > 60 && c[3] > 120) n += $1 }
                                         END { print n + 0 }'
}
shows_progress() { [ "$(progress_pixels "$1")" -ge 30 ]; }
stopped_shown() { [ "$(progress_pixels "$1")" -eq 0 ] && pane_has_text "$1" "$kmeans_pane"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

start_long 11-long-open
press 1
pressed=$(now_ms)
sleep $((pass_seconds + 1)) # in the second pass
shot 12-long-progress
shows_progress "$shots/12-long-progress.png" ||
    fail "no progress bar in the status line $(($(now_ms) - pressed)) ms into a K-means run (see 12-long-progress.png)"
pane_is_blank "$shots/12-long-progress.png" "$kmeans_pane" || fail "the K-means run ended before Esc"
ok "a K-means run with latency shows its progress bar in the status line"

xdotool windowfocus --sync "$win"
xdotool key Escape
escaped=$(now_ms)
await 13-long-stopped "the run stopping after Esc" stopped_shown
took=$(($(now_ms) - escaped))
[ $took -lt $((pass_seconds * 1000 - 500)) ] ||
    fail "the K-means pane was written ${took} ms after Esc: no sooner than the pass would have ended"
ok "Esc stopped the K-means run: its pane written and its progress gone ${took} ms after the key (goal 100 ms; screenshots every 0.2 s or more)"

# Closing the window during a run ends the program.
press 1
await 14-long-again "the progress of a second run" shows_progress
scripts/xclose.py "$win" # starting Python takes most of a second: the clock starts once it is sent
closing=$(now_ms)
rc=
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { rc=0; wait "$pid" || rc=$?; break; }
    sleep 0.02
done
took=$(($(now_ms) - closing))
[ -n "$rc" ] && [ $took -lt 2000 ] || fail "the program was still running ${took} ms after its window closed during a run"
pid=
[ "$rc" -eq 0 ] || fail "the program ended with exit code $rc after closing during a run"
ok "closing the window during a run ended the program ${took} ms after the close was sent (goal 500 ms), exit code 0"

# ---- a large data set: the screen shows what Export Picture writes ----

# 60,000 points in five clusters, more than the view paints from a picture of its points. The
# window is large enough that the view at 100 % and the exported picture (at least 1,000 pixels
# long) draw the points at one scale.
large=$shots/large.csv
awk 'BEGIN { srand(5); print "x,y"
             for (i = 0; i < 60000; i++) { c = i % 5
                 printf "%.4f,%.4f\n", 250 * c + 200 * rand(), 300 * (c % 2) + 250 * rand() } }' >"$large"
start_program "$shots/program-large.log"
xdotool windowsize "$win" 2300 1500
window_is_huge() { [ "$(convert "$1" -format '%w %h' info:)" = "2300 1500" ]; }
await 15-large-start "the window at 2300 x 1500" window_is_huge
sleep 1
shot 15-large-start
locate "$shots/15-large-start.png"
k=2
through_dialog "Open Points" "$large" ctrl+o
large_shown() { [ "$(count_of "$1" "$canvas" $black)" -ge 20000 ]; }
await 16-large-open "the 60,000 points on the drawing area" large_shown
ok "60,000 points opened"

# Export Picture through the File menu (its size as on screen, the first of the size dialog's
# choices), then the screenshot taken before it against the picture: the drawing area with its
# axes, pixel for pixel.
exported=0
screen_is_picture() { # name what
    exported=$((exported + 1))
    local picture=$shots/export-$exported.png dialog w h region differ
    rm -f "$picture"
    through_dialog "Export Picture" "$picture" --delay 400 alt+f e
    for _ in $(seq $((timeout * 5))); do
        [ -s "$picture" ] && break
        # The size dialog, if Enter has not yet taken it.
        dialog=$(xdotool search --onlyvisible --name "Export Picture" 2>/dev/null | head -n 1) || true
        [ -z "$dialog" ] || xdotool windowfocus --sync "$dialog" key Return || true
        sleep 0.2
    done
    [ -s "$picture" ] || fail "$2: Export Picture wrote no $picture"
    # Placed by its drawing area's top-left corner (the largest white area, as on the screen):
    # that corner stays where it is when a scroll bar comes or goes.
    read -r w h < <(convert "$picture" -format '%w %h\n' info:)
    read -r px py < <(components "$picture" 99.9% 4 | awk '$6 == 255 { print $5, $3, $4 }' | sort -rn |
        head -n 1 | cut -d' ' -f2-)
    region=${w}x${h}+$((cx - px))+$((cy - py))
    convert "$shots/$1.png" -alpha off -crop "$region" +repage "$shots/a.png"
    convert "$picture" -alpha off "$shots/b.png"
    differ=$(compare -metric AE "$shots/a.png" "$shots/b.png" null: 2>&1 || true)
    [ "$differ" = 0 ] ||
        fail "$2: Export Picture's $w x $h pixels differ from the screen's in $differ (see $1.png and export-$exported.png)"
    ok "$2: Export Picture wrote the screen's $w x $h pixels of the drawing area and its axes"
}
# The screenshot to compare: once the run's end shows, a moment for the last repaint.
settled_shot() { sleep 1; shot "$1"; }

press 1
await 17-large-kmeans "K-Means colouring the 60,000 points" kmeans_done
settled_shot 17-large-kmeans
check_markers "$shots/17-large-kmeans.png" "K-Means on 60,000 points" $k 0
screen_is_picture 17-large-kmeans "K-Means on 60,000 points"

# The unit-free rules, whose boundary list has no limit: under the original ones the points near
# the border of two clusters overflow it, and FEKM ends without centres to mark.
choose_rules() { xdotool windowfocus --sync "$win"; xdotool key --delay 400 alt+r "$1"; }
choose_rules u
press 2
# Done when its pane is new and no point is left black (the run shows its marks while it runs).
large_fekm_done() { no_black_on_canvas "$1" && ! same_region "$shots/17-large-kmeans.png" "$1" "$fekm_pane"; }
await 18-large-fekm "FEKM on the 60,000 points" large_fekm_done
settled_shot 18-large-fekm
check_markers "$shots/18-large-fekm.png" "FEKM on 60,000 points" $k $k
screen_is_picture 18-large-fekm "FEKM on 60,000 points"

# A run stopped in its second pass: 20 us per point read makes a pass of 1.2 s. The latency box
# is the second box of the second row.
read -r lx ly _ lh < <(second_row_box 2)
[ -n "${lx:-}" ] || fail "no latency box in the second row"
type_into $((lx + 8)) $((ly + lh / 2)) 20
read -r sx sy _ sh < <(k_box)
[ -n "${sx:-}" ] || fail "no k box right of the FEKM button"
k=3
type_into $((sx + 8)) $((sy + sh / 2)) $k
large_progress() { # file: the progress bar's blue below the drawing area
    colours "$1" "2300x$((1500 - cy - ch - 12))+0+$((cy + ch + 12))" |
        awk '{ split($2, c, ","); if (c[3] - c[1] > 60 && c[3] > 120) n += $1 } END { exit !(n >= 30) }'
}
press 1
await 19-large-running "the progress of a K-Means run with latency" large_progress
sleep 1.5
xdotool windowfocus --sync "$win"
xdotool key Escape
large_stopped() { ! large_progress "$1" && ! same_region "$shots/18-large-fekm.png" "$1" "$kmeans_pane"; }
await 20-large-stopped "the K-Means run stopping after Esc" large_stopped
settled_shot 20-large-stopped
check_markers "$shots/20-large-stopped.png" "a stopped K-Means run" $k 2
screen_is_picture 20-large-stopped "a stopped K-Means run"

scripts/xclose.py "$win"
wait "$pid" || true
pid=

# ---- a million points: one drawing of the cloud ----

# 10^6 points in eight round clusters, as NumPy writes them: a file this large opens into one
# item that draws its points itself. The same checks as on the 60,000: the colours, the markers,
# and the screen against Export Picture.
million=$shots/million.npy
python3 - "$million" <<'PY'
import array, random, struct, sys
r = random.Random(8)
centres = [(r.uniform(0, 1000), r.uniform(0, 1000)) for _ in range(8)]
values = array.array("d")
for i in range(1000000):
    x, y = centres[i % 8]
    values.extend((x + r.gauss(0, 40), y + r.gauss(0, 40)))
header = "{'descr': '<f8', 'fortran_order': False, 'shape': (1000000, 2), }"
header += " " * (63 - (10 + len(header)) % 64) + "\n"
with open(sys.argv[1], "wb") as f:
    f.write(b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode())
    values.tofile(f)
PY
start_program "$shots/program-million.log"
xdotool windowsize "$win" 2300 1500
await 21-million-start "the window at 2300 x 1500" window_is_huge
sleep 1
shot 21-million-start
locate "$shots/21-million-start.png"
k=2
through_dialog "Open Points" "$million" ctrl+o
opened=$(now_ms)
million_shown() { [ "$(count_of "$1" "$canvas" $black)" -ge 100000 ]; }
await 22-million-open "the 10^6 points on the drawing area" million_shown
ok "10^6 points opened and on screen $(($(now_ms) - opened)) ms after the dialog closed (screenshots every 0.2 s or more)"

press 1
pressed=$(now_ms)
await 23-million-kmeans "K-Means colouring the 10^6 points" kmeans_done
ok "K-Means on 10^6 points: every point coloured and the pane written $(($(now_ms) - pressed)) ms after the press"
settled_shot 23-million-kmeans
check_colours "$shots/23-million-kmeans.png" "K-Means on 10^6 points"
check_markers "$shots/23-million-kmeans.png" "K-Means on 10^6 points" $k 0
screen_is_picture 23-million-kmeans "K-Means on 10^6 points"

choose_rules u
press 2
million_fekm_done() { no_black_on_canvas "$1" && ! same_region "$shots/23-million-kmeans.png" "$1" "$fekm_pane"; }
await 24-million-fekm "FEKM on the 10^6 points" million_fekm_done
settled_shot 24-million-fekm
check_colours "$shots/24-million-fekm.png" "FEKM on 10^6 points"
check_markers "$shots/24-million-fekm.png" "FEKM on 10^6 points" $k $k
screen_is_picture 24-million-fekm "FEKM on 10^6 points"

# View > Y axis up: the screen flipped, and Export Picture the screen's way up too.
xdotool windowfocus --sync "$win"
xdotool key --delay 400 alt+v y
flipped() { ! same_region "$shots/24-million-fekm.png" "$1" "$canvas"; }
await 25-million-y-up "the view flipped by Y axis up" flipped
settled_shot 25-million-y-up
check_markers "$shots/25-million-y-up.png" "Y axis up on 10^6 points" $k $k
screen_is_picture 25-million-y-up "Y axis up on 10^6 points"

scripts/xclose.py "$win"
wait "$pid" || true
pid=

echo "e2e: all checks passed (screenshots in $shots)"
