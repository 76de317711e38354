#!/usr/bin/env bash
# Writes a settings file for the demonstration: COM1 at 9600 baud, HEX,
# 16 one-byte units a line, 16 lines kept, an 18-pixel font; everything else
# the defaults. The record is written by zarnel-cfg (built with the program;
# ZARNEL_CFG names another copy).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cfg="${ZARNEL_CFG:-$root/build/tools/zarnel-cfg}"
if [ ! -x "$cfg" ]; then
    echo "demo-config: $cfg is missing; build first (scripts/build.sh)" >&2
    exit 1
fi
"$cfg" write "$1" port=COM1 baudIndex=6 dataBitsIndex=3 lfHeight=18 columns=16 rows=16 format=HEX
