#!/usr/bin/env bash
# Sets everything up, builds and runs every test: once in a normal build,
# then again under AddressSanitizer with UndefinedBehaviorSanitizer, and the
# tests of the libraries (worker, formatter, send hand-off) under
# ThreadSanitizer, and last the fuzz targets for ZARNEL_FUZZ_SECONDS
# seconds each (default 20). Stops at the first failing step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

# Each test program points XDG_CONFIG_HOME at a folder of its own; this
# one catches anything started outside them.
XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

run_suite() {
    local build="$1"
    shift
    echo "== $(basename "$build")"
    "$root/scripts/build.sh" "$build" "$@"
    (cd "$build" && ctest --output-on-failure --timeout 300 -j "$jobs")
}

run_suite "$root/build"
if [ "${ZARNEL_SKIP_SANITIZERS:-0}" != 1 ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    # Leaks inside the libraries used, each named with its reason there.
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    run_suite "$root/build-asan" -DZARNEL_SANITIZE=address -DZARNEL_BUILD_UI=ON \
        -DZARNEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    run_suite "$root/build-tsan" -DZARNEL_SANITIZE=thread -DZARNEL_BUILD_UI=OFF \
        -DZARNEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    echo "== build-fuzz"
    ZARNEL_FUZZ_SECONDS="${ZARNEL_FUZZ_SECONDS:-20}" "$root/scripts/fuzz.sh"
fi
