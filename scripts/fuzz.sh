#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/, replays each
# target's corpus (tests/fuzz/corpus/<target>/, where every crash found
# becomes a file), then fuzzes each target for ZARNEL_FUZZ_SECONDS seconds
# (default 20; 0 replays only). The fuzzing works on a copy of the corpus,
# so a run never changes the repository. Exits non-zero, naming the input,
# when any target crashes or breaks one of its checks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${ZARNEL_FUZZ_SECONDS:-20}"
targets=(settings_fuzz send_parser_fuzz formatter_fuzz ansi_parser_fuzz)
limits=(-timeout=10 -rss_limit_mb=2048)

if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "fuzz: ZARNEL_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi
if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found; run scripts/setup.sh" >&2
    exit 2
fi

# The compiler is read from CC/CXX only when the folder is first configured.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DZARNEL_FUZZ=ON -DZARNEL_WERROR=ON \
    -DZARNEL_BUILD_UI=OFF -DZARNEL_BUILD_TESTS=OFF -DZARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

for target in "${targets[@]}"; do
    fuzzer="$build/tests/fuzz/$target"
    corpus="$root/tests/fuzz/corpus/$target"

    # Every corpus file once, on its own, so that a failing one is named.
    mapfile -t inputs < <(find "$corpus" -type f 2>/dev/null | sort)
    echo "== $target: replaying ${#inputs[@]} corpus files"
    for input in "${inputs[@]}"; do
        if ! "$fuzzer" "${limits[@]}" "$input" >"$work/replay.log" 2>&1; then
            cat "$work/replay.log" >&2
            echo "fuzz: $target fails on corpus file $input" >&2
            failed=1
        fi
    done

    if [ "$seconds" -eq 0 ]; then
        continue
    fi
    echo "== $target: fuzzing for ${seconds}s"
    rm -rf "$work/corpus"
    mkdir -p "$work/corpus"
    if [ "${#inputs[@]}" -gt 0 ]; then
        cp "${inputs[@]}" "$work/corpus/"
    fi
    # Crashing inputs are kept in the build folder, outside the temporary one.
    artifacts="$build/fuzz-artifacts/$target"
    mkdir -p "$artifacts"
    if ! "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1; then
        cat "$work/fuzz.log" >&2
        written="$(sed -n 's/.*Test unit written to //p' "$work/fuzz.log")"
        echo "fuzz: $target found a failing input:" >&2
        echo "${written:-(none written; see the log above)}" >&2
        failed=1
    else
        grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::new_units_added)' \
            "$work/fuzz.log" || true
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "fuzz: FAILED" >&2
    exit 1
fi
echo "fuzz: all targets passed"
