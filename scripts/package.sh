#!/usr/bin/env bash
# Builds the programs into build/ (or the folder given as $1) and makes the Debian package from
# them (CPack's DEB generator); prints the package's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target programs
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
ls "$build"/package/*.deb
