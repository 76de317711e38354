# Shared by the benchmark scripts that run whole programs; sourced, not run.

# Runs the calling script again, when run as root, in a mount namespace of
# its own where the machine's serial devices are covered by /dev/null, so
# that nothing the run starts can open one. Call first, with the script's
# path and arguments; in the namespace it returns, with the covered devices
# in the array masked.
enter_masked_namespace() {
    local script="$1"
    shift
    if [ "$(id -u)" = 0 ] && [ -z "${ZARNEL_BENCH_NS:-}" ] && command -v unshare >/dev/null &&
        unshare -m --propagation private true 2>/dev/null; then
        ZARNEL_BENCH_NS=1 exec unshare -m --propagation private bash "$script" "$@"
    fi
    masked=()
    if [ -n "${ZARNEL_BENCH_NS:-}" ]; then
        local d
        for d in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/rfcomm*; do
            [ -e "$d" ] || continue
            mount --bind /dev/null "$d" 2>/dev/null && masked+=("$d")
        done
    fi
}

calc() { awk "BEGIN { printf \"%.6f\", ($1) }"; }
now() { echo "$EPOCHREALTIME"; }
ticks() {  # utime+stime of a process in clock ticks, all threads
    local s
    s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    s=${s##*) }
    # shellcheck disable=SC2086
    set -- $s
    echo $((${12} + ${13}))
}
