#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as the first argument) and installs the
# program directory into that folder's program/ subfolder. With --programs only what the program
# directory holds is built (the demo); without it everything, the tests and benchmarks too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
targets=()
for arg in "$@"; do
  case "$arg" in
    --programs) targets=(--target programs) ;;
    *) build="$arg" ;;
  esac
done
# Line tables only (-g1): backtraces keep their file and line, and the build takes a fifth less time
# than with full debug information.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
cmake --install "$build" --prefix "$build/program" >/dev/null
