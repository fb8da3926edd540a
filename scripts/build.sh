#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1) and installs the program directory
# into that folder's program/ subfolder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" --prefix "$build/program" >/dev/null
