#!/usr/bin/env bash
# Sets up what running needs, builds the four programs it starts, starts
# the simulated device on a pseudo-terminal mapped to COM1 and opens Zarnel
# on it. Without a display it runs the window on a virtual display (Xvfb),
# saves a screenshot after a few seconds of live data and prints its path.
# The build folder, build-run/, is its own: no tests or benchmarks are
# built, so a first run waits only for the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" --run
build="$root/build-run"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DZARNEL_BUILD_TESTS=OFF -DZARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
    --target zarnel zarnel-sim zarnel-cfg zarnel-shot

# The port map lives in a folder of this run's own: COM1 leads to the
# simulated device and to nothing of the machine's.
XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$XDG_CONFIG_HOME"
}
trap cleanup EXIT

# Zarnel keeps its settings in the directory it starts from.
rundir="$build/run"
mkdir -p "$rundir"
if [ ! -e "$rundir/Zarnel.cfg" ]; then
    ZARNEL_CFG="$build/tools/zarnel-cfg" "$root/scripts/demo-config.sh" "$rundir/Zarnel.cfg"
fi

"$build/tools/zarnel-sim" --port COM1 --rate 1500 --mode mixed --quiet &
pids+=($!)
for _ in $(seq 50); do
    [ -L "$XDG_CONFIG_HOME/zarnel/ports/COM1" ] && break
    sleep 0.1
done

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    cd "$rundir" && "$build/ui/zarnel"
    exit 0
fi

echo "run: no display here; running Zarnel on a virtual display (Xvfb)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
export DISPLAY="$display"
(cd "$rundir" && exec "$build/ui/zarnel") &
zarnel_pid=$!
pids+=("$zarnel_pid")
sleep 6
shot="$rundir/zarnel-screenshot.png"
"$build/tools/zarnel-shot" "$shot"
kill -TERM "$zarnel_pid"
wait "$zarnel_pid" || true
echo "run: screenshot of Zarnel with live data: $shot"
