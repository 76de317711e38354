#!/usr/bin/env bash
# The program's command line: what it prints and the status it ends with.
# No display is reachable here and Qt is told to use X11, so a run that got
# as far as the window system would fail: --version and --help must not.
# Usage: command_line_test.sh ZARNEL VERSION
set -uo pipefail
zarnel="$1"
version="$2"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

failures=0
# arguments | exit status | stream that holds the text | text it holds (grep -E)
cases=(
    "--version|0|out|^zarnel ${version//./\\.}\$"
    "-v|0|out|^zarnel ${version//./\\.}\$"
    "--help|0|out|^Usage: zarnel \\[options\\]\$"
    "-h|0|out|--version +Show the version"
    "--bogus|2|err|^zarnel: Unknown option 'bogus'"
    "--bogus|2|err|^Usage: zarnel \\[options\\]\$"
    "-x --version|2|err|^zarnel: Unknown option 'x'"
    "COM1|2|err|^zarnel: Unexpected argument 'COM1'"
    "-platform|2|err|^zarnel: Missing value after '-platform'"
)
for case in "${cases[@]}"; do
    IFS='|' read -r args status stream pattern <<<"$case"
    out="$(mktemp)"
    err="$(mktemp)"
    # shellcheck disable=SC2086  # the arguments are split on purpose
    "$zarnel" $args >"$out" 2>"$err" </dev/null
    got=$?
    file="$out"
    [ "$stream" = err ] && file="$err"
    if [ "$got" -ne "$status" ]; then
        echo "FAIL: zarnel $args ended with $got, not $status"
        cat "$out" "$err"
        failures=$((failures + 1))
    elif ! grep -Eq -- "$pattern" "$file"; then
        echo "FAIL: zarnel $args: no line matching '$pattern' on std$stream:"
        cat "$file"
        failures=$((failures + 1))
    elif [ "$stream" = out ] && [ -s "$err" ]; then
        echo "FAIL: zarnel $args wrote to stderr:"
        cat "$err"
        failures=$((failures + 1))
    fi
    rm -f "$out" "$err"
done
[ "$failures" -eq 0 ] && echo "command line: ${#cases[@]} cases passed"
exit $((failures > 0))
