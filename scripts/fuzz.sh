#!/usr/bin/env bash
# Fuzzes every reader of outside input: builds the libFuzzer targets in fuzz/ with clang, ASan
# and UBSan (into build-fuzz, or FUZZ_BUILD_DIR), then runs each target for the given seconds
# (default 60) on a copy of its seed corpus, fuzz/corpus/NAME/ for fuzz_NAME, with the dictionary
# fuzz/NAME.dict where there is one. Any crash, sanitizer report, leak, timeout or out-of-memory
# fails the run and leaves the input that reproduces it in build-fuzz/crashes/NAME/; rerun one
# with build-fuzz/fuzz/fuzz_NAME FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/fuzz.sh [seconds per target]" >&2; exit 2; }

# libomp-14-dev: clang's OpenMP, which the core is built with.
scripts/install-deps.sh clang libfuzzer-14-dev libclang-rt-14-dev libomp-14-dev
build=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DFEKM_FUZZ=ON -DBUILD_TESTING=OFF -DFEKM_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
summary=()
for target in "$build"/fuzz/fuzz_*; do
    [[ -f $target && -x $target ]] || continue
    name=${target##*/fuzz_}
    work=$build/work/$name
    crashes=$build/crashes/$name
    log=$build/logs/$name.log
    rm -rf "$work" "$crashes"
    mkdir -p "$work" "$crashes" "$(dirname "$log")"
    [[ -d fuzz/corpus/$name ]] && cp -r "fuzz/corpus/$name/." "$work/"

    options=()
    [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")

    echo "fuzz: $name for $seconds s (log: $log)"
    result=0
    # Absolute paths: a target may change its working directory while it runs an input.
    "$target" "$(realpath "$work")" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -artifact_prefix="$(realpath "$crashes")/" -print_final_stats=1 "${options[@]}" >"$log" 2>&1 || result=$?
    # Reports that did not end the process count as much as those that did.
    if [[ $result -eq 0 ]] && { grep -E "ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|fuzz check failed" \
        "$log" >/dev/null || compgen -G "$crashes/*" >/dev/null; }; then
        result=1
    fi

    final=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    line="$name: ${execs:-?} inputs, ${rate:-?}/s, $(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$final" || echo 'cov: ? ft: ?')"
    if [[ $result -ne 0 ]]; then
        status=1
        line="$line  FAILED (exit $result); reproducing input in $crashes/"
        grep -E -A30 "ERROR:|runtime error:|fuzz check failed|==[0-9]+== ?ERROR" "$log" | head -60 >&2 || true
        ls -l "$crashes" >&2 || true
    else
        rmdir "$crashes" 2>/dev/null || true
    fi
    summary+=("$line")
done

[[ ${#summary[@]} -gt 0 ]] || { echo "fuzz: no target was built" >&2; exit 1; }
printf 'fuzz: %s\n' "${summary[@]}"
[[ $status -eq 0 ]] && echo "fuzz: no fault found" || echo "fuzz: FAULTS FOUND" >&2
exit $status
