#!/usr/bin/env bash
# Installs what is missing, builds, lays out a demo installation in demo/ and runs the program
# there until it is stopped (Ctrl+C). With a display the window shows; without one it runs headless.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build"
bash "$root/scripts/make-demo.sh" "$root/build/program" "$root/demo"
cd "$root/demo/program"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  echo "No display: running headless. Logs: $root/demo/program/Logs/"
fi
exec ./Qelavhn "$@"
