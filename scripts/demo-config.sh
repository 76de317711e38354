#!/usr/bin/env bash
# Writes a settings file for the demonstration: COM1 at 9600 baud, HEX,
# 16 one-byte units a line, 16 lines kept; everything else the defaults.
set -euo pipefail
out="$1"
bytes=()
for _ in $(seq 132); do bytes+=(0); done
word() {  # offset value: a little-endian 32-bit field
    local offset=$1 value=$2 i
    for i in 0 1 2 3; do
        bytes[$((offset + i))]=$(((value >> (8 * i)) & 0xFF))
    done
}
word 4 6           # 9600 baud
word 8 3           # 8 data bits
word 40 18         # font height in pixels
word 108 0xFFFFFF  # white background
word 112 16        # columns
word 116 16        # rows
word 128 1         # HEX
printf "$(printf '\\x%02x' "${bytes[@]}")" >"$out"
