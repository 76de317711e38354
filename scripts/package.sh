#!/usr/bin/env bash
# Builds the Debian package build-release/zarnel_<version>_amd64.deb from a
# Release build in build-release/ with CPack, then checks it with lintian
# (installed here, once, since only packaging needs it). Fails when lintian
# reports an error; its warnings are printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

if ! dpkg-query -W -f='${Status}' lintian 2>/dev/null | grep -q 'install ok installed'; then
    echo "package: installing lintian"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends lintian
fi

build="$root/build-release"
# The optimisation and hardening Debian builds its own packages with
# (CMake's Release default is -O3 and no hardening).
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG -D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" \
    -DZARNEL_SANITIZE= -DZARNEL_BUILD_UI=ON -DZARNEL_BUILD_TESTS=OFF -DZARNEL_BUILD_BENCH=OFF
rm -f "$build"/zarnel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/zarnel_*_amd64.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "package: CPack made no zarnel_*_amd64.deb" >&2; exit 1; }

echo "package: $deb"
lintian --fail-on error "$deb"
echo "package: lintian found no errors"
