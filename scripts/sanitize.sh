#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (into build-asan, or
# BUILD_DIR) and runs the whole test suite there, then the end-to-end check with that build.
# Any sanitizer report, leaks included, fails the run; the reports are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFEKM_SANITIZE=ON -DFEKM_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)"
# A build dir configured some other way would pass without checking anything. (No grep -q: an
# early exit of grep would fail the pipe.)
ldd "$build/fekm" | grep libasan >/dev/null || { echo "sanitize: $build/fekm is not built with ASan" >&2; exit 1; }

reports=$(mktemp -d -t fekm-sanitize.XXXXXX)
# ASan and LSan reports go to files, printed below, so that none is lost whatever a process's
# exit status. UBSan ignores log_path in this runtime; its reports stay in the test's output, and
# -fno-sanitize-recover makes each one end the process with a failure.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900) || status=1
BUILD_DIR=$build scripts/e2e.sh || status=1

if compgen -G "$reports/*" >/dev/null; then
    echo "sanitize: sanitizer reports:" >&2
    for f in "$reports"/*; do
        echo "---- $f" >&2
        cat "$f" >&2
    done
    status=1
fi
if [ $status -eq 0 ]; then
    rm -rf "$reports"
    echo "sanitize: no sanitizer report, all tests passed"
fi
exit $status
