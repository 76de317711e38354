#!/usr/bin/env bash
# Configures and builds Zarnel in build/ (or the folder given as the first
# argument); further arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DZARNEL_WERROR=ON "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
