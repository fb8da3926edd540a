#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build"
cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 600
# Each fuzz target briefly, when clang is there (scripts/deps.sh installs it): any finding fails.
if command -v clang++ >/dev/null; then
  KIV_FUZZ_SEED=1 bash "$root/scripts/fuzz.sh" 20
fi
