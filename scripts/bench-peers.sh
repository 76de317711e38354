#!/usr/bin/env bash
# Measures one and the same pseudo-terminal flood against Zarnel and against
# other serial monitors from Debian's packages (tio, picocom, minicom,
# cutecom), each run as a black box, and prints one table.
#
# Every measurement: zarnel-sim opens a pseudo-terminal (in a configuration
# folder of the measurement's own, with COM1 mapped to it) and is stopped at
# once; the program is started on that pseudo-terminal and left to settle;
# then the simulated device is let go with N bytes of the 00..FF pattern at
# full speed. Wall time runs from then until the device has seen its last
# byte taken (it exits when the slave's queue drains). CPU seconds are the
# program's utime+stime (all threads) from /proc/<pid>/stat, from just before
# the flood until the program is idle again after it (work it deferred is
# counted), so CPU s/MiB covers reading, formatting and drawing.
#
# Terminal programs run under `script` on a pseudo-terminal of 80x24 whose
# output is drained to /dev/null; cutecom runs under Xvfb and is driven with
# xdotool; Zarnel runs on Qt's offscreen platform. The CPU of whoever drains
# the program's output (script, or the X server) is shown apart and is not
# in the ratio.
#
# Paced runs: the same simulated device at a line's speed (bytes a second,
# in writes of --paced-chunk bytes) for a fixed time, into Zarnel and cutecom
# on an X server of their own (Xvfb), as a user sees them; the table gives
# the CPU of the program and of its X server, in percent of one core, over
# that time. "idle" as a rate: the port open on a device that sends nothing.
# Beside Zarnel, "Qt floor" (build/bench/paint_floor) is a bare Qt Widgets
# window on the same kind of X server that shows the last 8 x 8 bytes and a
# byte count, repainting their rectangle at most 30 times a second: what
# any Qt window showing live data at that frame rate costs on this machine.
# With --repeat N every paced run is made N times, the programs taking turns
# within each round, and the table gives medians with the lowest and highest
# total; a second Zarnel binary (--zarnel-before) takes its turns beside the
# built one, for a before/after in the same run.
#
# Usage: scripts/bench-peers.sh [--bytes N] [--limit SECONDS] [--only LIST]
#                               [--paced RATES] [--paced-seconds S]
#                               [--paced-chunk N] [--repeat N]
#                               [--zarnel-before BINARY] [--grid LIST]
#                               [--no-flood] [--no-install] [--no-cross-check]
#   --bytes N       bytes in each flood (default 16777216)
#   --paced RATES   comma-separated rates in bytes a second for the paced
#                   runs, or "idle" (default 25600,1000,idle; cutecom runs
#                   at the first only); "none" skips them
#   --paced-seconds S  length of each paced run (default 20)
#   --paced-chunk N bytes a write of the paced device (default 64, as a
#                   USB serial adapter delivers them); 0 = what 10 ms at
#                   the rate brings
#   --repeat N      rounds of paced runs (default 1)
#   --zarnel-before BINARY  another zarnel binary measured in the paced runs
#                   beside the built one (as "Zarnel-before")
#   --grid LIST     comma-separated COLUMNSxROWS: units a line and rows kept
#                   of Zarnel and of the Qt floor in the paced runs, each
#                   grid a series of its own (default 8x8,16x40: the peer
#                   table's and a usual window's)
#   --limit S       bound of each measurement from the start of the flood
#                   (default 120); the program is killed then
#   --only LIST     comma-separated names to run: zarnel,tio,picocom,minicom,
#                   cutecom,cat,floor (default all; floor: paced runs only)
#   --no-flood      only the paced runs
#   --no-install    do not apt-get missing packages (they are reported n/a)
#   --no-cross-check  skip build/bench/window_flood_bench at the end
#
# No real serial device of the machine is opened: every program is given a
# /dev/pts path (Zarnel a COM name whose map entry leads to one, and to a
# missing file once the simulated device is gone), and when run as root the
# whole script runs in a mount namespace of its own where /dev/ttyS*,
# /dev/ttyUSB*, /dev/ttyACM* and /dev/ttyAMA* are covered by /dev/null.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
script_path="$root/scripts/$(basename "${BASH_SOURCE[0]}")"

# ---- a mount namespace of our own, with the machine's serial devices covered
# shellcheck source=scripts/benchlib.sh
source "$root/scripts/benchlib.sh"
enter_masked_namespace "$script_path" "$@"

bytes=16777216
limit=120
only="zarnel,tio,picocom,minicom,cutecom,cat,floor"
install=1
cross_check=1
paced_rates=25600,1000,idle
paced_seconds=20
paced_chunk=64
repeat=1
zarnel_before=""
grids=8x8,16x40
flood=1
while [ $# -gt 0 ]; do
    case "$1" in
        --bytes) bytes="$2"; shift 2 ;;
        --limit) limit="$2"; shift 2 ;;
        --only) only="$2"; shift 2 ;;
        --paced) paced_rates="$2"; shift 2 ;;
        --paced-seconds) paced_seconds="$2"; shift 2 ;;
        --paced-chunk) paced_chunk="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --zarnel-before) zarnel_before="$2"; shift 2 ;;
        --grid) grids="$2"; shift 2 ;;
        --no-flood) flood=0; shift ;;
        --no-install) install=0; shift ;;
        --no-cross-check) cross_check=0; shift ;;
        -h|--help) sed -n '2,/^set -uo/p' "$script_path" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench-peers: unknown option $1" >&2; exit 2 ;;
    esac
done
wanted() { [[ ",$only," == *",$1,"* ]]; }
use_grid() {  # COLUMNSxROWS: the grid of the paced runs that follow
    if [[ ! "$1" =~ ^([1-9][0-9]{0,2})x([1-9][0-9]{0,3})$ ]]; then
        echo "bench-peers: --grid wants COLUMNSxROWS[,...], e.g. 16x40, not '$1'" >&2
        exit 2
    fi
    grid="$1"
    grid_columns=${BASH_REMATCH[1]}
    grid_rows=${BASH_REMATCH[2]}
    grid_text="$grid_columns x $grid_rows"
}
for g in ${grids//,/ }; do use_grid "$g"; done
use_grid "${grids%%,*}"

script_start=$EPOCHREALTIME
load0=$(cut -d' ' -f1-3 /proc/loadavg)
sim="$root/build/tools/zarnel-sim"
zarnel="$root/build/ui/zarnel"
floor="$root/build/bench/paint_floor"
if [ ! -x "$sim" ] || [ ! -x "$zarnel" ] || [ ! -x "$root/build/tools/zarnel-cfg" ]; then
    echo "bench-peers: building Zarnel first (scripts/build.sh)"
    bash "$root/scripts/build.sh" || { echo "bench-peers: build failed" >&2; exit 1; }
fi
hz=$(getconf CLK_TCK)

work="$(mktemp -d /tmp/zarnel-peers.XXXXXX)"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- packages: installed when missing (apt-get update only then)
declare -A why_na=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
need=(tio picocom minicom cutecom xvfb xdotool bsdutils time procps)
missing=()
for p in "${need[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$install" = 1 ] && [ "$(id -u)" = 0 ]; then
        echo "bench-peers: installing ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$work/apt.log" 2>&1
        for p in "${missing[@]}"; do
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" \
                >>"$work/apt.log" 2>&1 || why_na[$p]="package $p could not be installed (not in Debian 12?)"
        done
    else
        for p in "${missing[@]}"; do why_na[$p]="package $p is not installed"; done
    fi
fi
for p in "${need[@]}"; do
    installed "$p" || why_na[$p]="${why_na[$p]:-package $p is not installed}"
done
if [ -n "${why_na[bsdutils]:-}${why_na[time]:-}${why_na[procps]:-}" ]; then
    echo "bench-peers: script(1), /usr/bin/time and ps are needed" >&2
    exit 1
fi

# ---- helpers
fmt() { awk -v v="$1" -v f="$2" 'BEGIN { printf f, v }'; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
descendants() {  # the process and all below it
    ps -e -o pid=,ppid= | awk -v r="$1" '
        { parent[$1] = $2 }
        END { for (p in parent) { q = p
                while (q != r && (q in parent) && q > 1) q = parent[q]
                if (q == r) print p } }'
}
opener() {  # which process below $1 has $2 open
    local p dirs=() found
    for p in $(descendants "$1"); do dirs+=("/proc/$p/fd"); done
    [ ${#dirs[@]} -gt 0 ] || return 1
    found=$(find "${dirs[@]}" -maxdepth 1 -lname "$2" 2>/dev/null | sed -n '1s#^/proc/\([0-9]*\)/.*#\1#p')
    [ -n "$found" ] && echo "$found"
}
since() { calc "$(now) - $1"; }
stop_tree() {  # TERM, then KILL after 5 s, every process below $1
    local p list i
    list=$(descendants "$1")
    # shellcheck disable=SC2086
    [ -n "$list" ] && kill -TERM $list 2>/dev/null
    for i in $(seq 50); do
        list=$(descendants "$1")
        [ -z "$list" ] && break
        sleep 0.1
    done
    for p in $list; do kill -KILL "$p" 2>/dev/null; done
    wait "$1" 2>/dev/null
}

# Zarnel's settings file, written by the program's own tool: COM1 at 9600
# baud, 8 data bits, font 20, white background, one-byte units, COLUMNS
# units a line, ROWS rows; format 1 = HEX, 0 = TEXT.
zarnel_config() {  # file format columns rows
    "$root/build/tools/zarnel-cfg" write "$1" baudIndex=6 lfHeight=20 backColor=0xFFFFFF \
        columns="$3" rows="$4" formatIndex="$2" >/dev/null
}

results=()  # program|mode|wall|bytes|cpu|rss0|rss1|drain|settle|note
record() { local IFS='|'; results+=("$*"); }
paced=()    # program|mode|rate|seconds|cpu%|drain%|note
# The rate field carries the grid: each grid is a series of its own.
record_paced() {
    local fields=("$@")
    fields[2]="${fields[2]}@$grid"
    local IFS='|'
    paced+=("${fields[*]}")
}

# ---- the parts of one measurement. They share the variables of the
# measurement that calls them (t, mode, pts, cmd, simpid, prog, launcher,
# drainpid, xpid, display, reader, note), as bash scopes locals dynamically.

# start_device ARGS...: zarnel-sim on COM1 with ARGS, stopped as soon as
# it has its pseudo-terminal (pts); false when it did not get one.
start_device() {
    XDG_CONFIG_HOME="$t/cfg" "$sim" --port COM1 "$@" --quiet >"$t/sim.out" 2>"$t/sim.err" &
    simpid=$!
    pids+=("$simpid")
    local i
    pts=""
    for i in $(seq 500); do
        pts=$(sed -n 's/^zarnel-sim: COM1 -> \(\/dev\/pts\/[0-9]*\)$/\1/p' "$t/sim.out" 2>/dev/null)
        [ -n "$pts" ] && break
        sleep 0.01
    done
    kill -STOP "$simpid" 2>/dev/null
    if [ -z "$pts" ] || [ "$(readlink "$t/cfg/zarnel/ports/COM1")" != "$pts" ]; then
        kill -KILL "$simpid" 2>/dev/null
        return 1
    fi
}

# An X server of the measurement's own; its CPU is counted as the drain.
start_xvfb() {
    local i
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$t/display" >/dev/null 2>&1 &
    xpid=$!
    pids+=("$xpid")
    for i in $(seq 100); do
        display=$(cat "$t/display" 2>/dev/null)
        [ -n "$display" ] && break
        sleep 0.05
    done
    drainpid=$xpid
}

timefmt='%U %S %M'

launch_term() {  # under script, on an 80x24 pseudo-terminal drained to /dev/null
    mkfifo "$t/screen"
    { head -c 16384 >"$t/screen.head"; exec cat >/dev/null; } <"$t/screen" &
    reader=$!
    pids+=("$reader")
    (cd "$t/run" && exec env HOME="$t/home" XDG_CONFIG_HOME="$t/cfg" TERM=xterm \
        script -qfec "stty rows 24 cols 80; exec /usr/bin/time -o $t/time -f '$timefmt' ${cmd[*]}" \
        /dev/null </dev/null >"$t/screen" 2>"$t/script.err") &
    launcher=$!
    drainpid=$launcher
}

launch_raw() {  # the reference: no display at all
    (cd "$t/run" && stty -F "$pts" raw -echo && exec /usr/bin/time -o "$t/time" -f "$timefmt" \
        "${cmd[@]}" >/dev/null 2>"$t/prog.err") &
    launcher=$!
}

# Zarnel on Qt's offscreen platform, or with "x11" on an X server of its
# own (whose CPU is then counted), as a user sees it.
launch_zarnel() {
    local screen="$1" format=0
    case "$mode" in hex | paced-hex) format=1 ;; esac
    # The flood (offscreen) keeps the 8 x 8 of the peer table; the paced
    # runs (on an X server) use --grid.
    local columns=8 rows=8
    [ "$screen" = x11 ] && columns=$grid_columns rows=$grid_rows
    zarnel_config "$t/run/Zarnel.cfg" "$format" "$columns" "$rows"
    local platform=(QT_QPA_PLATFORM=offscreen)
    if [ "$screen" = x11 ]; then
        start_xvfb
        platform=(QT_QPA_PLATFORM=xcb DISPLAY=":$display")
    fi
    (cd "$t/run" && exec env "${platform[@]}" XDG_CONFIG_HOME="$t/cfg" HOME="$t/home" \
        XDG_RUNTIME_DIR="$t/home" /usr/bin/time -o "$t/time" -f "$timefmt" "${cmd[@]}" \
        >"$t/prog.err" 2>&1) &
    launcher=$!
}

# The paced table's floor, a bare Qt window (paint_floor), on an X server of
# its own like Zarnel's.
launch_floor() {
    start_xvfb
    (cd "$t/run" && exec env QT_QPA_PLATFORM=xcb DISPLAY=":$display" XDG_CONFIG_HOME="$t/cfg" \
        HOME="$t/home" XDG_RUNTIME_DIR="$t/home" /usr/bin/time -o "$t/time" -f "$timefmt" \
        "${cmd[@]}" >"$t/prog.err" 2>&1) &
    launcher=$!
}

launch_cutecom() {  # on an X server of its own, driven with xdotool
    start_xvfb
    mkdir -p "$t/home/.config/CuteCom"
    {
        echo '[sessions]'
        echo '1\BaudRate=115200'
        echo '1\DataBits=8'
        echo "1\\Device=$pts"
        echo '1\FlowControl=0'
        echo '1\OpenMode=3'
        echo '1\Parity=0'
        echo '1\StopBits=1'
        echo '1\autoReconnect=false'
        echo '1\name=Default'
        echo '1\showCtrlCharacters=false'
        echo '1\showTimestamp=false'
        echo 'size=1'
    } >"$t/home/.config/CuteCom/CuteCom5.conf"
    (cd "$t/run" && exec env DISPLAY=":$display" HOME="$t/home" XDG_CONFIG_HOME="$t/home/.config" \
        XDG_RUNTIME_DIR="$t/home" /usr/bin/time -o "$t/time" -f "$timefmt" "${cmd[@]}" \
        >"$t/prog.err" 2>&1) &
    launcher=$!
    local win="" i
    for i in $(seq 100); do
        win=$(DISPLAY=":$display" xdotool search --name '^CuteCom - ' 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || return 0
    sleep 1
    # No window manager: give the window the focus, then type Alt+X ("Hex
    # output") and Alt+O ("Open") through XTEST.
    DISPLAY=":$display" xdotool windowfocus --sync "$win" >/dev/null 2>&1
    sleep 0.2
    case "$mode" in hex | paced-hex)
        DISPLAY=":$display" xdotool key alt+x >/dev/null 2>&1
        sleep 0.3
        ;;
    esac
    DISPLAY=":$display" xdotool key alt+o >/dev/null 2>&1
    # On a pseudo-terminal it then reports a failed ioctl in a box whose OK
    # closes the port again: the box is left open (the port is read and
    # shown meanwhile).
    local box=""
    for i in $(seq 30); do
        box=$(DISPLAY=":$display" xdotool search --name '^Device Error$' 2>/dev/null | head -1)
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] && note="${note:+$note; }its 'Device Error' box (an ioctl a pty refuses) left open, as OK closes the port"
    return 0
}

# launch KIND: starts the program of that kind on pts.
launch() {
    case "$1" in
        term) launch_term ;;
        raw) launch_raw ;;
        zarnel) launch_zarnel offscreen ;;
        zarnel-x11) launch_zarnel x11 ;;
        floor-x11) launch_floor ;;
        cutecom) launch_cutecom ;;
    esac
    pids+=("$launcher")
}

stop_all() {  # the program, its X server and its screen reader
    stop_tree "$launcher"
    [ -n "$xpid" ] && { kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; }
    [ -n "$reader" ] && { kill -TERM "$reader" 2>/dev/null; wait "$reader" 2>/dev/null; }
    # A lock file that the killed program left for the pseudo-terminal.
    local lock=${pts#/dev/}
    lock="/run/lock/LCK..${lock//\//_}"
    [ -n "$prog" ] && [ -f "$lock" ] && [ "$(head -1 "$lock" | tr -d ' ')" = "$prog" ] && rm -f "$lock"
}

# wait_opened: the process below the launcher that has the pseudo-terminal
# open (prog), within 15 s; otherwise false, everything stopped, and the
# reason in opened_why.
wait_opened() {
    local deadline why
    prog=""
    deadline=$(calc "$(now) + 15")
    while [ "$(calc "$(now) < $deadline")" != 0.000000 ]; do
        prog=$(opener "$launcher" "$pts") && return 0
        kill -0 "$launcher" 2>/dev/null || break
        sleep 0.05
    done
    prog=""
    why=$(cat "$t/prog.err" "$t/script.err" 2>/dev/null | tr -d '\r' | grep -v -e '^$' -e XDG_RUNTIME | head -2 | tr '\n' ' ')
    [ -z "$why" ] && [ -f "$t/screen.head" ] &&
        why=$(tr -c '[:print:]\n' ' ' <"$t/screen.head" | grep -v '^ *$' | head -2 | tr '\n' ' ')
    stop_all
    kill -KILL "$simpid" 2>/dev/null
    wait 2>/dev/null
    opened_why="did not open the pty within 15 s ${why:0:120}"
    return 1
}

# prepare NAME: the measurement's folder, with COM1 leading to a missing
# file once the simulated device is gone.
prepare() {
    t="$work/$1"
    mkdir -p "$t/cfg/zarnel/ports" "$t/home" "$t/run"
    chmod 700 "$t/home"
    ln -s "$t/no-device" "$t/cfg/zarnel/ports/COM1"
    echo "bench-peers: $1..." >&2
}

# ---- one flood measurement
# measure PROGRAM MODE KIND NOTE COMMAND...
#   KIND: term (under script, 80x24), zarnel, cutecom, raw (cat reference)
measure() {
    local program="$1" mode="$2" kind="$3" note="$4"
    shift 4
    local t pts simpid prog launcher drainpid="" xpid="" display="" reader="" opened_why=""
    prepare "$program-$mode"
    if ! start_device --rate 0 --mode pattern --bytes "$bytes"; then
        record "$program" "$mode" - - - - - - - "n/a: zarnel-sim did not open a pseudo-terminal"
        return
    fi
    local cmd=("${@//@PTS@/$pts}")
    launch "$kind"
    if ! wait_opened; then
        record "$program" "$mode" - - - - - - - "n/a: $opened_why"
        return
    fi
    sleep 1
    local c0 d0 r0 c1 d1 r1 t0 t1 tdone
    c0=$(ticks "$prog")
    d0=$([ -n "$drainpid" ] && ticks "$drainpid" || echo 0)
    r0=$(rss "$prog")

    # The flood, bounded by the limit.
    t0=$(now)
    kill -CONT "$simpid"
    sleep "$limit" >/dev/null 2>&1 &
    local watchdog=$!
    wait -n "$simpid" "$watchdog"
    t1=$(now)
    local timedout=0
    if kill -0 "$simpid" 2>/dev/null; then
        timedout=1
        kill -TERM "$simpid" 2>/dev/null
        wait "$simpid"
    fi
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null

    # Until the program is idle again (at most 2 ticks in each of two
    # half seconds in a row), within the same limit.
    local last cur dlast
    c1=$(ticks "$prog") || c1=""
    d1=$([ -n "$drainpid" ] && ticks "$drainpid" || echo 0)
    r1=$(rss "$prog")
    last=$c1
    local idle=0 quiet=0
    [ -z "$last" ] && idle=1
    while [ -n "$last" ] && [ "$(calc "$(now) - $t0 < $limit - 0.5")" != 0.000000 ]; do
        sleep 0.5
        cur=$(ticks "$prog") || { idle=1; break; }
        dlast=$([ -n "$drainpid" ] && ticks "$drainpid" || echo 0)
        c1=$cur; d1=$dlast; r1=$(rss "$prog")
        if [ $((cur - last)) -le 2 ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 2 ] && { idle=1; break; }
        else
            quiet=0
        fi
        last=$cur
    done
    tdone=$(now)
    local alive=1
    kill -0 "$prog" 2>/dev/null || alive=0
    stop_all

    # A program that ended by itself when the device went away: its own
    # total from /usr/bin/time.
    local cpu_ticks
    if [ -n "$c1" ]; then
        cpu_ticks=$((c1 - c0))
    else
        local tu ts
        read -r tu ts _ < <(grep -E '^[0-9.]+ [0-9.]+ [0-9]+$' "$t/time" 2>/dev/null | tail -1)
        cpu_ticks=$(calc "(${tu:-0} + ${ts:-0}) * $hz - $c0")
        r1="exited"
    fi
    local sent
    sent=$(sed -n 's/.*sent \([0-9]*\) bytes.*/\1/p' "$t/sim.err" | tail -1)
    sent=${sent:-0}
    local wall settle mib
    wall=$(calc "$t1 - $t0")
    settle=$(calc "$tdone - $t1")
    mib=$(calc "$sent / 1048576")
    local cpu drain
    cpu=$(calc "$cpu_ticks / $hz / ($mib > 0 ? $mib : 1)")
    drain=$(calc "(${d1:-0} - ${d0:-0}) / $hz / ($mib > 0 ? $mib : 1)")
    [ -z "$drainpid" ] && drain="-"
    if [ "$timedout" = 1 ]; then
        note="${note:+$note; }stopped at ${limit} s: $(fmt "$mib" %.1f) of $(fmt "$(calc "$bytes / 1048576")" %.0f) MiB sent"
    elif [ "$sent" != "$bytes" ]; then
        note="${note:+$note; }device sent $sent bytes"
    fi
    [ "$alive" = 0 ] && note="${note:+$note; }ended by itself after the device closed"
    [ "$idle" = 0 ] && [ "$timedout" = 0 ] &&
        note="${note:+$note; }still busy when stopped at ${limit} s: CPU is a lower bound"
    record "$program" "$mode" "$wall" "$sent" "$cpu" "${r0:-?}" "${r1:-?}" "$drain" "$settle" "$note"
}

# ---- one paced measurement: the device sends RATE bytes a second for
# paced_seconds, as a line at that speed would; the CPU of the program and
# of its X server in percent of one core over that time.
# measure_paced PROGRAM MODE RATE KIND NOTE COMMAND...
measure_paced() {
    local program="$1" mode="$2" rate="$3" kind="$4" note="$5"
    shift 5
    local t pts simpid prog launcher drainpid="" xpid="" display="" reader="" opened_why=""
    prepare "${program// /-}-paced-$mode-$rate-$grid-$round"
    # A byte count, not a duration: the run starts when the device is let go.
    local device=(--rate "$rate" --mode pattern --bytes "$(calc "$rate * $paced_seconds" | cut -d. -f1)")
    [ "$rate" = idle ] && device=(--rate 1 --mode pattern --bytes 1)
    [ "$paced_chunk" != 0 ] && [ "$rate" != idle ] && device+=(--chunk "$paced_chunk")
    if ! start_device "${device[@]}"; then
        record_paced "$program" "$mode" "$rate" - - - "n/a: zarnel-sim did not open a pseudo-terminal"
        return
    fi
    local cmd=("${@//@PTS@/$pts}")
    launch "$kind"
    if ! wait_opened; then
        record_paced "$program" "$mode" "$rate" - - - "n/a: $opened_why"
        return
    fi
    sleep 1
    local c0 d0 c1 d1 t0 t1
    c0=$(ticks "$prog")
    d0=$([ -n "$drainpid" ] && ticks "$drainpid" || echo 0)
    t0=$(now)
    if [ "$rate" = idle ]; then
        # The device stays stopped: the port is open and nothing comes.
        sleep "$paced_seconds"
    else
        kill -CONT "$simpid"
        wait "$simpid" 2>/dev/null
    fi
    c1=$(ticks "$prog") || c1=""
    d1=$([ -n "$drainpid" ] && ticks "$drainpid" || echo 0)
    t1=$(now)
    stop_all
    if [ "$rate" = idle ]; then
        kill -KILL "$simpid" 2>/dev/null
        wait "$simpid" 2>/dev/null
    fi
    if [ -z "$c1" ]; then
        record_paced "$program" "$mode" "$rate" - - - "n/a: ended during the run"
        return
    fi
    local wall cpu drain
    wall=$(calc "$t1 - $t0")
    cpu=$(calc "($c1 - $c0) / $hz / $wall * 100")
    drain=$(calc "($d1 - $d0) / $hz / $wall * 100")
    [ -z "$drainpid" ] && drain="-"
    record_paced "$program" "$mode" "$rate" "$wall" "$cpu" "$drain" "$note"
}

na() { record "$1" "$2" - - - - - - - "n/a: $3"; }

# ---- the runs
flooding() { [ "$flood" = 1 ] && wanted "$1"; }
if flooding zarnel; then
    measure Zarnel hex zarnel "HEX, 1-byte units, 8 columns x 8 rows, offscreen" "$zarnel"
    measure Zarnel text zarnel "TEXT, 8 columns x 8 rows, offscreen" "$zarnel"
fi
if flooding tio; then
    if [ -n "${why_na[tio]:-}" ]; then na tio hex "${why_na[tio]}"; na tio text "${why_na[tio]}"
    else
        measure tio hex term "tio -x" tio -b 115200 -x @PTS@
        measure tio text term "" tio -b 115200 @PTS@
    fi
fi
if flooding picocom; then
    if [ -n "${why_na[picocom]:-}" ]; then na picocom hex "${why_na[picocom]}"; na picocom text "${why_na[picocom]}"
    else
        measure picocom hex term "no hex view: --imap maps every byte to [xx]" \
            picocom -q -b 115200 --nolock --imap spchex,tabhex,crhex,lfhex,8bithex,nrmhex @PTS@
        measure picocom text term "plain mode" picocom -q -b 115200 --nolock @PTS@
    fi
fi
if flooding minicom; then
    if [ -n "${why_na[minicom]:-}" ]; then na minicom hex "${why_na[minicom]}"; na minicom text "${why_na[minicom]}"
    else
        measure minicom hex term "minicom -H" minicom -o -c off -b 115200 -H -D @PTS@
        measure minicom text term "" minicom -o -c off -b 115200 -D @PTS@
    fi
fi
if flooding cutecom; then
    reason="${why_na[cutecom]:-}"
    [ -z "$reason" ] && [ -n "${why_na[xvfb]:-}" ] && reason="${why_na[xvfb]} (needed to run cutecom headless)"
    [ -z "$reason" ] && [ -n "${why_na[xdotool]:-}" ] && reason="${why_na[xdotool]} (needed to press Open)"
    if [ -n "$reason" ]; then na cutecom hex "$reason"; na cutecom text "$reason"
    else
        measure cutecom hex cutecom "Hex output ticked, Xvfb, xdotool" cutecom
        measure cutecom text cutecom "Plain, Xvfb, xdotool" cutecom
    fi
fi
if flooding cat; then
    measure "cat (ceiling)" raw raw "stty raw; cat >/dev/null: no display at all" cat @PTS@
fi
paced_zarnel() {  # LABEL BINARY RATE
    if [ -n "${why_na[xvfb]:-}" ]; then
        record_paced "$1" hex "$3" - - - "n/a: ${why_na[xvfb]}"
        [ "$3" != idle ] && record_paced "$1" text "$3" - - - "n/a: ${why_na[xvfb]}"
        return
    fi
    measure_paced "$1" hex "$3" zarnel-x11 "HEX, $grid_text, Xvfb" "$2"
    [ "$3" != idle ] && measure_paced "$1" text "$3" zarnel-x11 "TEXT, $grid_text, Xvfb" "$2"
}
paced_floor() {  # RATE
    local reason="" label="Qt floor" note="bare Qt window, $grid_text, Xvfb"
    [ -x "$floor" ] || reason="build/bench/paint_floor is not built (a build with the benchmarks)"
    [ -z "$reason" ] && [ -n "${why_na[xvfb]:-}" ] && reason="${why_na[xvfb]}"
    if [ -n "$reason" ]; then
        record_paced "$label" hex "$1" - - - "n/a: $reason"
        [ "$1" != idle ] && record_paced "$label" text "$1" - - - "n/a: $reason"
        return
    fi
    local size=(--columns "$grid_columns" --rows "$grid_rows")
    measure_paced "$label" hex "$1" floor-x11 "$note" "$floor" @PTS@ --hex "${size[@]}"
    [ "$1" != idle ] && measure_paced "$label" text "$1" floor-x11 "$note" "$floor" @PTS@ --text "${size[@]}"
}
if [ "$paced_rates" != none ]; then
    first_rate=${paced_rates%%,*}
    for round in $(seq "$repeat"); do
      for g in ${grids//,/ }; do
        use_grid "$g"
        for rate in ${paced_rates//,/ }; do
            if wanted zarnel; then
                paced_zarnel Zarnel "$zarnel" "$rate"
                [ -n "$zarnel_before" ] && paced_zarnel Zarnel-before "$zarnel_before" "$rate"
            fi
            wanted floor && paced_floor "$rate"
            if wanted cutecom && [ "$rate" = "$first_rate" ]; then
                reason="${why_na[cutecom]:-}"
                [ -z "$reason" ] && [ -n "${why_na[xvfb]:-}" ] && reason="${why_na[xvfb]}"
                [ -z "$reason" ] && [ -n "${why_na[xdotool]:-}" ] && reason="${why_na[xdotool]}"
                if [ -n "$reason" ]; then
                    record_paced cutecom hex "$rate" - - - "n/a: $reason"
                    record_paced cutecom text "$rate" - - - "n/a: $reason"
                else
                    measure_paced cutecom hex "$rate" cutecom "Hex output, Xvfb" cutecom
                    measure_paced cutecom text "$rate" cutecom "Plain, Xvfb" cutecom
                fi
            fi
        done
      done
    done
fi

# ---- the table
zcpu() {  # Zarnel's CPU s/MiB in a mode
    local r
    for r in "${results[@]}"; do
        IFS='|' read -r p m _ _ c _ <<<"$r"
        [ "$p" = Zarnel ] && [ "$m" = "$1" ] && [ "$c" != - ] && { echo "$c"; return; }
    done
}
if [ ${#results[@]} -gt 0 ]; then
    echo
    echo "Flood: $bytes bytes of the 00..FF pattern from zarnel-sim --rate 0 into each program,"
    echo "one run each, limit ${limit} s. This machine has $(nproc) cores and the run is noisy:"
    echo "take differences under ~20% as equal. Load average at the start: $load0, at the end:"
    echo "$(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine competes with every row)."
    echo
    printf '%-14s %-5s %8s %8s %9s %8s %8s %8s %9s %7s  %s\n' \
        program mode "wall s" "MB/s" "CPU s/MiB" "vs Zarn" "RSS0 KiB" "RSS1 KiB" "drain/MiB" "idle s" note
    printf '%s\n' "$(printf '%.0s-' $(seq 118))"
    for r in "${results[@]}"; do
        IFS='|' read -r p m wall sent cpu r0 r1 drain settle note <<<"$r"
        if [ "$wall" = - ]; then
            printf '%-14s %-5s %8s %8s %9s %8s %8s %8s %9s %7s  %s\n' "$p" "$m" n/a n/a n/a n/a - - - - "$note"
            continue
        fi
        mbs=$(fmt "$(calc "$sent / $wall / 1000000")" %.2f)
        ratio="-"
        z=$(zcpu "$m")
        if [ "$p" != Zarnel ] && [ "$m" != raw ] && [ -n "$z" ]; then
            if [ "$(calc "$z > 0")" != 0.000000 ]; then ratio=$(fmt "$(calc "$cpu / $z")" %.2f); fi
        fi
        [ "$drain" != - ] && drain=$(fmt "$drain" %.4f)
        printf '%-14s %-5s %8s %8s %9s %8s %8s %8s %9s %7s  %s\n' "$p" "$m" "$(fmt "$wall" %.2f)" "$mbs" \
            "$(fmt "$cpu" %.4f)" "$ratio" "$r0" "$r1" "$drain" "$(fmt "$settle" %.1f)" "$note"
    done
    echo
    echo "wall s: from letting the device go until it saw its last byte taken; MB/s = bytes / wall."
    echo "CPU s/MiB: the program's utime+stime, all threads, from just before the flood until it"
    echo "  was idle again ('idle s' after the device ended), per MiB; 'vs Zarn' = that / Zarnel's"
    echo "  in the same mode (>1: Zarnel uses less CPU). RSS0/RSS1: VmRSS before the flood and at the end."
    echo "drain/MiB: CPU of what takes the program's screen output (script for terminal programs,"
    echo "  the Xvfb server for cutecom), not in the ratio; Zarnel draws offscreen by itself."
fi

if [ ${#paced[@]} -gt 0 ]; then
    echo
    chunk_text="in writes of $paced_chunk bytes"
    [ "$paced_chunk" = 0 ] && chunk_text="in 10 ms ticks"
    echo "Paced: zarnel-sim --rate RATE for ${paced_seconds} s (pattern bytes $chunk_text),"
    echo "$repeat run(s) each, the programs taking turns in each round; idle: the port open, no data."
    echo
    # Medians over the rounds; "range" is the lowest and highest total.
    # The ratio is Zarnel's median total over cutecom's, same mode and rate.
    printf '%s\n' "${paced[@]}" | awk -F'|' '
        function median(list, n,   a, i, j, t) {
            n = split(list, a, " ")
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        {
            key = $1 "|" $2 "|" $3
            if (!(key in seen)) { seen[key] = 1; order[++keys] = key; note[key] = $7 }
            if ($4 == "-") { na[key] = $7; next }
            d = ($6 == "-") ? 0 : $6
            cpu[key] = cpu[key] " " $5; drain[key] = drain[key] " " d; total[key] = total[key] " " ($5 + d)
            v = $5 + d
            if (!runs[key] || v < lo[key]) lo[key] = v
            if (!runs[key] || v > hi[key]) hi[key] = v
            runs[key]++
        }
        END {
            printf "%-13s %-5s %11s %4s %7s %7s %7s %13s %9s  %s\n", "program", "mode", "B/s@grid", "runs", "CPU %", "X srv %", "total %", "range", "vs cutecom", "note"
            for (k = 1; k <= keys; k++) {
                key = order[k]; split(key, f, "|")
                if (!(key in runs)) { printf "%-13s %-5s %11s %4s %7s %7s %7s %13s %9s  %s\n", f[1], f[2], f[3], 0, "n/a", "n/a", "n/a", "-", "-", na[key]; continue }
                t = median(total[key]); c = "cutecom|" f[2] "|" f[3]
                ratio = "-"
                if (f[1] != "cutecom" && (c in runs) && median(total[c]) > 0) ratio = sprintf("%.2f", t / median(total[c]))
                printf "%-13s %-5s %11s %4d %7.2f %7.2f %7.2f %6.2f-%-6.2f %9s  %s\n", f[1], f[2], f[3], runs[key], median(cpu[key]), median(drain[key]), t, lo[key], hi[key], ratio, note[key]
            }
        }'
    echo "CPU %: utime+stime of the program (all threads) over the run, in percent of one core"
    echo "  (one clock tick over ${paced_seconds} s is $(fmt "$(calc "100 / $hz / $paced_seconds")" %.2f) points);"
    echo "  X srv %: the same for its Xvfb; total = both; vs cutecom: median totals, same mode and rate."
    if wanted floor; then
        echo "Qt floor: build/bench/paint_floor, no Zarnel code: the last COLUMNS x ROWS bytes of the grid and a count in"
        echo "  a bare Qt Widgets window, at most 30 repaints a second of their rectangle only."
    fi
fi
if [ ${#masked[@]} -gt 0 ]; then
    echo "Serial devices covered by /dev/null in this run's mount namespace: ${masked[*]}"
fi

if [ "$cross_check" = 1 ] && wanted zarnel && [ -x "$root/build/bench/window_flood_bench" ]; then
    echo
    echo "Cross-check, Zarnel in-process (build/bench/window_flood_bench 8000000 2):"
    XDG_CONFIG_HOME="$work/cross" timeout 60 "$root/build/bench/window_flood_bench" 8000000 2 2>/dev/null |
        sed 's/^/  /'
fi
echo
echo "bench-peers: took $(fmt "$(since "$script_start")" %.0f) s"
