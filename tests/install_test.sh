#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what a user gets:
# the tree, the desktop entry and the metainfo (with their validators where
# installed), the manual pages, the help page, and the installed programs
# themselves: zarnel --version, then zarnel on the offscreen platform
# reading a second's worth of zarnel-sim's data and ending cleanly on
# SIGTERM, and zarnel-log writing lines of the same data.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

dest="$work/root"
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
usr="$dest/usr"
share="$usr/share"

# The tree.
for program in zarnel zarnel-log zarnel-sim; do
    [ -x "$usr/bin/$program" ] || fail "bin/$program is missing or not executable"
done
app=example.zarnel.Zarnel
files=(
    "applications/$app.desktop"
    "metainfo/$app.metainfo.xml"
    icons/hicolor/scalable/apps/zarnel.svg
    man/man1/zarnel.1.gz
    man/man1/zarnel-log.1.gz
    man/man1/zarnel-sim.1.gz
    zarnel/help.html
    doc/zarnel/copyright
    doc/zarnel/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    files+=("icons/hicolor/${size}x${size}/apps/zarnel.png")
done
for file in "${files[@]}"; do
    [ -s "$share/$file" ] || fail "share/$file is missing or empty"
done

# Each PNG is a picture of its folder's size (width and height are the
# big-endian words at bytes 16 and 20 of the file).
for size in 16 22 24 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/zarnel.png"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$w $h" = "$size $size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done

# The desktop entry starts the installed program with the installed icon.
desktop="$share/applications/$app.desktop"
grep -qx 'Exec=zarnel' "$desktop" || fail "the desktop entry does not run zarnel"
grep -qx 'Icon=zarnel' "$desktop" || fail "the desktop entry does not name the zarnel icon"
grep -q "<release version=\"$version\"" "$share/metainfo/$app.metainfo.xml" ||
    fail "the metainfo does not list release $version"

# The manual pages cover what a user needs to know.
for section in '(THE )?PORT MAP' 'SETTINGS FILES' FILES SIGNALS 'EXIT STATUS'; do
    for page in zarnel zarnel-log zarnel-sim; do
        grep -Eq "^\.SH $section\$" <(zcat "$share/man/man1/$page.1.gz") ||
            fail "$page(1) has no $section section"
    done
done
for name in Zarnel.cfg Zarnel.ini; do
    grep -q "$name" <(zcat "$share/man/man1/zarnel.1.gz") || fail "zarnel(1) does not mention $name"
done
# A tool's page, as the reader sees it, has an item for every option its
# --help lists, and quotes the hint after a wrong command line as the
# program prints it (the page's own full stop after the quote would make
# it look like part of the hint).
if command -v groff >/dev/null; then
    rendered() { zcat "$share/man/man1/$1.1.gz" | groff -man -Tascii -P-cbou -rLL=200n 2>/dev/null; }
    for program in zarnel-log zarnel-sim; do
        page="$(rendered "$program")"
        while read -r option; do
            grep -Eq -- "^       (-[a-z], )?$option( |\$)" <<<"$page" ||
                fail "$program(1) has no item for $option, which its --help lists"
        done < <("$usr/bin/$program" --help | grep -oE -- '^  (-[a-z], )?--[a-z][a-z-]*' |
            grep -oE -- '--[a-z][a-z-]*$')
    done
    hint="$("$usr/bin/zarnel-log" --bogus 2>&1 | tail -n 1)" || true
    [ "$hint" = "Try 'zarnel-log --help'." ] || fail "zarnel-log's hint is '$hint'"
    grep -qF -- "$hint" <<<"$(rendered zarnel-log)" || fail "zarnel-log(1) does not quote '$hint'"
    if grep -qF -- "$hint." <<<"$(rendered zarnel-log)"; then
        fail "zarnel-log(1) ends its quote of '$hint' with a second full stop"
    fi
fi

validated=()
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
    validated+=(desktop-entry)
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$share/metainfo/$app.metainfo.xml" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; fail "appstreamcli refused the metainfo"; }
    validated+=(metainfo)
fi

# The installed program, without a display.
[ "$(QT_QPA_PLATFORM=xcb DISPLAY= "$usr/bin/zarnel" --version)" = "zarnel $version" ] ||
    fail "the installed zarnel --version does not print 'zarnel $version'"
[ "$("$usr/bin/zarnel-log" --version)" = "zarnel-log $version" ] ||
    fail "the installed zarnel-log --version does not print 'zarnel-log $version'"

# The installed program on the installed simulated device. The port map
# and the start directory are this test's own.
export XDG_CONFIG_HOME="$work/config"
start="$work/start"
mkdir -p "$XDG_CONFIG_HOME" "$start"
# A settings file on COM1, so that start-up shows no warning box.
"$root/scripts/demo-config.sh" "$start/Zarnel.cfg"
cp "$start/Zarnel.cfg" "$work/Zarnel.cfg.before"
inode_before="$(stat -c %i "$start/Zarnel.cfg")"
"$usr/bin/zarnel-sim" --port COM1 --rate 2000 --quiet >"$work/sim.log" 2>&1 &
pids+=($!)
link="$XDG_CONFIG_HOME/zarnel/ports/COM1"
for _ in $(seq 100); do
    [ -L "$link" ] && break
    sleep 0.1
done
[ -L "$link" ] || { cat "$work/sim.log"; fail "zarnel-sim did not map COM1"; }
pty="$(readlink "$link")"

(cd "$start" && exec env QT_QPA_PLATFORM=offscreen "$usr/bin/zarnel") >"$work/zarnel.log" 2>&1 &
zarnel_pid=$!
pids+=("$zarnel_pid")
opened=0
for _ in $(seq 300); do
    if [ -d "/proc/$zarnel_pid/fd" ] &&
        find "/proc/$zarnel_pid/fd" -lname "$pty" 2>/dev/null | grep -q .; then
        opened=1
        break
    fi
    kill -0 "$zarnel_pid" 2>/dev/null || break
    sleep 0.1
done
[ "$opened" = 1 ] || { cat "$work/zarnel.log"; fail "the installed zarnel did not open $pty"; }
# Live data: the program reads on until a second's worth (2000 bytes at the
# simulator's rate) has gone through its reads.
bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$zarnel_pid/io" 2>/dev/null || echo 0; }
read_before="$(bytes_read)"
live=0
for _ in $(seq 300); do
    kill -0 "$zarnel_pid" 2>/dev/null || break
    if [ "$(bytes_read)" -ge $((read_before + 2000)) ]; then
        live=1
        break
    fi
    sleep 0.1
done
kill -0 "$zarnel_pid" 2>/dev/null || { cat "$work/zarnel.log"; fail "zarnel ended by itself"; }
[ "$live" = 1 ] || { cat "$work/zarnel.log"; fail "zarnel read no live data from $pty"; }
kill -TERM "$zarnel_pid"
status=0
wait "$zarnel_pid" || status=$?
[ "$status" = 0 ] || { cat "$work/zarnel.log"; fail "zarnel ended with status $status on SIGTERM"; }
# Saved at exit (a new file took the old one's place) with nothing changed.
[ "$(stat -c %i "$start/Zarnel.cfg")" != "$inode_before" ] || fail "Zarnel.cfg was not saved at exit"
cmp -s "$start/Zarnel.cfg" "$work/Zarnel.cfg.before" || fail "Zarnel.cfg changed in a run without changes"
[ -z "$(find "$start" -name 'Zarnel.cfg.new-*')" ] || fail "a half-saved settings file was left"

# The installed logger on the same device: HEX lines of the simulator's
# data on standard output, and a clean end on SIGTERM.
"$usr/bin/zarnel-log" --format HEX COM1 >"$work/log.out" 2>"$work/log.err" &
log_pid=$!
pids+=("$log_pid")
logged=0
for _ in $(seq 300); do
    kill -0 "$log_pid" 2>/dev/null || break
    if [ "$(grep -cE '^( [0-9A-F]{2}){8}$' "$work/log.out")" -ge 10 ]; then
        logged=1
        break
    fi
    sleep 0.1
done
[ "$logged" = 1 ] || { cat "$work/log.err"; fail "zarnel-log wrote no HEX lines of $pty"; }
kill -TERM "$log_pid"
status=0
wait "$log_pid" || status=$?
[ "$status" = 0 ] || { cat "$work/log.err"; fail "zarnel-log ended with status $status on SIGTERM"; }
grep -qx 'zarnel-log: COM1 opened' "$work/log.err" || { cat "$work/log.err"; fail "zarnel-log did not say it opened COM1"; }

echo "install: tree, ${validated[*]:-no validators}, --version and runs against zarnel-sim passed"
