#!/usr/bin/env bash
# The live plot under a steady stream: the real Zarnel window on an X server
# of its own (Xvfb), fed by zarnel-sim --mode csv at 65000 bytes a second
# (1000 lines of 8 numbers a second, 8000 values a second) for 60 s, once
# with the plot closed and once with it open, the two taking turns in each
# round. Each run gives the CPU of Zarnel and of its X server over the
# stream, in percent of one core, and the values the plot holds at the end
# against the values sent (lines sent x 8).
#
# The plot is opened by Zarnel.ini ([Plot] Open=true opens it at start, as
# when it was open at the last exit); with ZARNEL_PLOT_REPORT set, Zarnel
# prints the plot's counts ("zarnel: plot: 8 series, 480000 values") on
# stderr as it ends, then its frames: "zarnel: plot: 240 frames, 3.50 ms of
# CPU each, last 250 ms apart", kept in prog.err with KEEP=1. Zarnel starts
# first, on a COM1 that leads nowhere, so that the plot is open before the
# device sends its first line; the
# simulated device then appears and Zarnel opens it on its next try (every
# half second; the device's bytes wait in the pseudo-terminal meanwhile).
# CPU is counted from the device's start until it has seen its last byte
# taken. The program is ended with SIGTERM, which closes it as the window's
# close button does.
#
# Targets: the total CPU (Zarnel + X server) with the plot open at most
# 1.5x that with it closed; no value lost.
#
# Usage: bench/plot_stream_bench.sh [--seconds S] [--repeat N] [--rate B]
#   --seconds S  length of each stream (default 60)
#   --repeat N   rounds of closed/open (default 1); the order alternates
#   --rate B     bytes a second (default 65000; 65 bytes a line)
# With KEEP=1 in the environment the runs' folders (Zarnel's and the
# device's output) are left in /tmp/zarnel-plot-bench.* for a look.
#
# No real serial device of the machine is opened: COM1 leads to the
# simulated device's pseudo-terminal in a configuration folder of the run's
# own (and to a missing file once it is gone); run as root, the script runs
# in a mount namespace of its own where /dev/ttyS* and the like are covered
# by /dev/null.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_path="$root/bench/$(basename "${BASH_SOURCE[0]}")"

# shellcheck source=scripts/benchlib.sh
source "$root/scripts/benchlib.sh"
enter_masked_namespace "$script_path" "$@"

seconds=60
repeat=1
rate=65000
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --rate) rate="$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -uo/p' "$script_path" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "plot_stream_bench: unknown option $1" >&2; exit 2 ;;
    esac
done
for v in "$seconds" "$repeat" "$rate"; do
    [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "plot_stream_bench: want whole numbers above 0" >&2; exit 2; }
done

build="${ZARNEL_BUILD_DIR:-$root/build}"
zarnel="$build/ui/zarnel"
sim="$build/tools/zarnel-sim"
cfgtool="$build/tools/zarnel-cfg"
for f in "$zarnel" "$sim" "$cfgtool"; do
    [ -x "$f" ] || { echo "plot_stream_bench: $f is missing (build zarnel, zarnel-sim, zarnel-cfg)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "plot_stream_bench: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

line_bytes=65
bytes=$((rate * seconds / line_bytes * line_bytes))  # whole lines
hz=$(getconf CLK_TCK)
work="$(mktemp -d /tmp/zarnel-plot-bench.XXXXXX)"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

has_open() {  # whether process $1 has file $2 open
    find "/proc/$1/fd" -maxdepth 1 -lname "$2" 2>/dev/null | grep -q .
}

rows=()  # plot|wall|zarnel%|xvfb%|total%|plotted|sent|note

# run PLOT (open|closed) ROUND
run() {
    local plot="$1" t="$work/$1-$2"
    mkdir -p "$t/cfg/zarnel/ports" "$t/home" "$t/run"
    chmod 700 "$t/home"
    ln -s "$t/no-device" "$t/cfg/zarnel/ports/COM1"
    # TEXT without a column count: lines end at CR, as the device ends them.
    "$cfgtool" write "$t/run/Zarnel.cfg" format=TEXT columns=0 rows=40 >/dev/null ||
        { rows+=("$plot|-|-|-|-|-|-|zarnel-cfg failed"); return; }
    printf '[Plot]\nOpen=%s\n' "$([ "$plot" = open ] && echo true || echo false)" >"$t/run/Zarnel.ini"
    echo "plot_stream_bench: round $2, plot $plot..." >&2

    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$t/display" >/dev/null 2>&1 &
    local xpid=$! display="" i
    pids+=("$xpid")
    for i in $(seq 100); do
        display=$(cat "$t/display" 2>/dev/null)
        [ -n "$display" ] && break
        sleep 0.05
    done
    # Zarnel first, on a COM1 that leads nowhere yet: it tries again every
    # half second, so the device's first line reaches a plot already open.
    (cd "$t/run" && exec env QT_QPA_PLATFORM=xcb DISPLAY=":$display" XDG_CONFIG_HOME="$t/cfg" \
        HOME="$t/home" XDG_RUNTIME_DIR="$t/home" ZARNEL_PLOT_REPORT=1 "$zarnel" \
        >"$t/prog.err" 2>&1) &
    local zpid=$!
    pids+=("$zpid")
    sleep 3  # the windows shown and settled
    if ! kill -0 "$zpid" 2>/dev/null; then
        rows+=("$plot|-|-|-|-|-|-|Zarnel ended at start: $(head -c 120 "$t/prog.err" | tr '\n' ' ')")
        kill -TERM "$xpid" 2>/dev/null
        wait 2>/dev/null
        return
    fi

    local c0 d0 c1 d1 t0 t1
    c0=$(ticks "$zpid")
    d0=$(ticks "$xpid")
    t0=$(now)
    XDG_CONFIG_HOME="$t/cfg" "$sim" --port COM1 --mode csv --rate "$rate" --bytes "$bytes" \
        --quiet >"$t/sim.out" 2>"$t/sim.err" &
    local simpid=$! pts=""
    pids+=("$simpid")
    for i in $(seq 500); do
        pts=$(sed -n 's/^zarnel-sim: COM1 -> \(\/dev\/pts\/[0-9]*\)$/\1/p' "$t/sim.out" 2>/dev/null)
        [ -n "$pts" ] && break
        sleep 0.01
    done
    for i in $(seq 100); do
        [ -n "$pts" ] && has_open "$zpid" "$pts" && break
        sleep 0.05
    done
    if [ -z "$pts" ] || ! has_open "$zpid" "$pts"; then
        kill -KILL "$simpid" "$zpid" "$xpid" 2>/dev/null
        wait 2>/dev/null
        rows+=("$plot|-|-|-|-|-|-|Zarnel did not open the device's pseudo-terminal")
        return
    fi
    wait "$simpid" 2>/dev/null  # it ends once the last byte was taken
    c1=$(ticks "$zpid") || c1=""
    d1=$(ticks "$xpid")
    t1=$(now)
    # The last lines through the worker and into the plot, then the end.
    sleep 1
    kill -TERM "$zpid" 2>/dev/null
    for i in $(seq 100); do
        kill -0 "$zpid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$zpid" 2>/dev/null
    wait "$zpid" 2>/dev/null
    kill -TERM "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    if [ -z "$c1" ]; then
        rows+=("$plot|-|-|-|-|-|-|Zarnel ended during the run")
        return
    fi

    local sent_bytes lines sent plotted="-" wall zcpu xcpu note=""
    sent_bytes=$(sed -n 's/^zarnel-sim: sent \([0-9]*\) bytes.*/\1/p' "$t/sim.err")
    sent_bytes=${sent_bytes:-0}
    lines=$((sent_bytes / line_bytes))
    sent=$((lines * 8))
    [ $((sent_bytes % line_bytes)) = 0 ] || note="a part line was sent"
    if [ "$plot" = open ]; then
        plotted=$(sed -n 's/^zarnel: plot: [0-9]* series, \([0-9]*\) values.*/\1/p' "$t/prog.err" | tail -1)
        [ -z "$plotted" ] && { plotted="?"; note="no plot report"; }
        extra=$(sed -n 's/^zarnel: plot: [0-9]* series, [0-9]* values, \(.*\)/\1/p' "$t/prog.err" | tail -1)
        [ -n "$extra" ] && note="${note:+$note; }$extra"
    fi
    wall=$(calc "$t1 - $t0")
    zcpu=$(calc "($c1 - $c0) / $hz / $wall * 100")
    xcpu=$(calc "($d1 - $d0) / $hz / $wall * 100")
    rows+=("$plot|$wall|$zcpu|$xcpu|$(calc "$zcpu + $xcpu")|$plotted|$sent|$note")
}

load0=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$repeat"); do
    if [ $((round % 2)) = 1 ]; then
        run closed "$round"
        run open "$round"
    else
        run open "$round"
        run closed "$round"
    fi
done
load1=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== the plot under $((rate / line_bytes)) lines of 8 numbers a second for ${seconds} s (Xvfb, $repeat round(s))"
printf '%-7s %7s %9s %9s %9s %10s %10s %7s  %s\n' plot "wall s" "zarnel %" "X srv %" "total %" plotted sent lost note
status=0
for r in "${rows[@]}"; do
    IFS='|' read -r plot wall zcpu xcpu total plotted sent note <<<"$r"
    lost="-"
    if [ "$plot" = open ] && [[ "$plotted" =~ ^[0-9]+$ ]]; then
        lost=$((sent - plotted))
        [ "$lost" != 0 ] && status=1
    fi
    if [ "$wall" = - ]; then
        printf '%-7s %s\n' "$plot" "n/a: $note"
        status=1
        continue
    fi
    printf '%-7s %7.1f %9.1f %9.1f %9.1f %10s %10s %7s  %s\n' "$plot" "$wall" "$zcpu" "$xcpu" \
        "$total" "$plotted" "$sent" "$lost" "$note"
done
# open/closed of each round, then their median, lowest and highest
ratios=$(printf '%s\n' "${rows[@]}" | awk -F'|' '
    $2 != "-" { total[$1, ++n[$1]] = $5 }
    END { for (i = 1; i <= n["open"] && i <= n["closed"]; i++)
              if (total["closed", i] > 0) printf "%.3f\n", total["open", i] / total["closed", i] }' |
    sort -n)
if [ -n "$ratios" ]; then
    count=$(echo "$ratios" | wc -l)
    median=$(echo "$ratios" | awk -v n="$count" '{ v[NR] = $1 } END {
        print (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }')
    echo "total CPU open/closed: median ${median}x over $count round(s) (lowest $(echo "$ratios" | head -1)x," \
        "highest $(echo "$ratios" | tail -1)x); target at most 1.5x"
    awk -v m="$median" 'BEGIN { exit !(m > 1.5) }' && status=1
fi
echo "load average before: $load0; after: $load1 (other work on the machine is noise in these figures)"
exit $status
