#!/usr/bin/env bash
# Sets everything up, builds and runs every benchmark. The end-to-end ones
# use the simulated device on pseudo-terminals in a configuration folder of
# their own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
bench="$root/build/bench"
echo "== unit formatter: AddByte throughput per format and unit length"
"$bench/formatter_bench"
echo "== serial link: 16 MiB flood into worker and formatter; 1 MiB sent"
"$bench/serial_link_bench"
echo "== one scan of the process table for other holders of the port (run every 10 s)"
"$bench/port_holders_bench"
echo "== Exit while the line holds a 64 KiB transfer: stop and close (target at most 1 s)"
"$bench/line_wait_bench"
echo "== zarnel-log: 64 MiB flood into a HEX log with timestamps and into a raw capture"
echo "   (targets: log at least 20 MB/s and at most 0.03 CPU s/MiB, raw at least 50 MB/s)"
"$bench/zarnel_log_bench"
echo "== monitor view: one repaint with 8, 1000 and 100000 kept lines"
"$bench/view_paint_bench"
echo "== the window under a 1 MB/s flood for 10 s"
"$bench/window_flood_bench" 1000000 10 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
echo "== 16 MiB flood into the window without a capture, with a raw one and with a HEX log"
for kind in none raw log; do
    "$bench/capture_flood_bench" "$kind" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
done
echo "== find over 64 MiB of kept HEX lines: count all, and next from the top to a match near the end"
echo "   (target under 200 ms each)"
"$bench/find_bench"
echo "== receive history: appending blocks; Show Again of 64 MiB (target under 1 s)"
"$bench/history_bench"
echo "== the window under a 256 MiB flood: resident memory with the default history bound"
"$bench/history_flood_bench" 0 256 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
echo "== Open Capture of 1 GiB and Show Again of 600 MiB (bound 4 GiB) beside a 100 kB/s stream"
"$bench/history_job_bench" open 1024 4096 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
"$bench/history_job_bench" show 600 4096 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
echo "== one line of 16 MiB: LF-ended text into TEXT without a column count"
"$bench/long_line_bench" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
if [ -x "$bench/remote_flood_bench" ]; then
    echo "== a port through ser2net (rfc2217://, loopback) against a local one: flood and paced"
    echo "   (target: paced CPU at most 1.2x the local port's)"
    "$bench/remote_flood_bench" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
fi
echo "== the live plot's feed: CSV lines of 8 numbers into samples"
"$bench/plot_feed_bench"
if [ -x "$bench/plot_redraw_bench" ]; then
    echo "== the plot: 1,000,000 values zoomed out (target under 50 ms); one live frame of 8 series"
    QT_QPA_PLATFORM=offscreen "$bench/plot_redraw_bench" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
    QT_QPA_PLATFORM=offscreen "$bench/plot_frame_bench" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
    echo "== the plot open and closed under 8 series at 1000 values a second each, 60 s on Xvfb"
    "$root/bench/plot_stream_bench.sh" --seconds 60 --repeat 2
fi
echo "== the same 16 MiB flood into Zarnel and into peer serial monitors; paced runs on Xvfb"
"$root/scripts/bench-peers.sh" --no-cross-check
