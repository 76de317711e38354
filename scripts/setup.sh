#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that Zarnel needs.
# Idempotent: packages already present are skipped and nothing is fetched
# when all of them are installed.
#
#   setup.sh          everything: building, running, testing, benchmarks
#   setup.sh --run    only what building and running the program needs
set -euo pipefail

# Building the program and its tools (with its plot and its ports on other
# machines), and showing it on a virtual display.
run_packages=(
  build-essential
  cmake
  qt6-base-dev
  qt6-base-dev-tools
  libqt6svg6
  libqcustomplot-dev
  pkg-config
  libgensio-dev
  libgl-dev
  libx11-dev
  xvfb
  xauth
  fonts-dejavu-core
)

# The tests, the sanitizer and fuzz builds, the benchmarks, the install
# checks, the second font the pixel tests draw with, the server the tests
# of ports on other machines (RFC 2217 and raw TCP) run, and the compiler
# cache that lets the three builds of a test run reuse earlier work.
test_packages=(
  ser2net
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  clang
  libclang-rt-14-dev
  desktop-file-utils
  appstream
  fonts-noto-mono
  ccache
)

packages=("${run_packages[@]}")
case "${1:-}" in
  --run) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "usage: setup.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
