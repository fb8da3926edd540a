#!/usr/bin/env bash
# Builds the programs into build/ (or the folder given as $1) and makes the Debian package from
# them (CPack's DEB generator) in that folder's package/ subfolder; prints the package's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bash "$root/scripts/build.sh" "$build" --programs
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
ls "$build"/package/*.deb
