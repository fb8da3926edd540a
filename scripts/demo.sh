#!/usr/bin/env bash
# Installs what is missing, builds, lays out a demo installation in demo/ and runs the program
# there until it is stopped (Ctrl+C), following the copies it restarts. With a display the window
# shows; without one it runs headless.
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
program="$PWD/Qelavhn"
# The program restarts itself through the restarter (daily, and at once when the day's restart is
# already due at start-up), and the new copy runs on without this script. So the script follows
# each copy until the last one has ended: Ctrl+C reaches the running copy (it stays in this process
# group), and a TERM or HUP sent to the script is passed on to it.
pid=""
stopping=0
# A process that has ended but is not yet reaped counts as ended.
alive() { kill -0 "$1" 2>/dev/null && ! grep -q ') Z' "/proc/$1/stat" 2>/dev/null; }
trap 'stopping=1; [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true' TERM HUP
trap 'stopping=1' INT  # Ctrl+C has reached the program already; a second signal would kill it
"$program" "$@" &
pid=$!
while :; do
  wait "$pid" 2>/dev/null || true       # our own first copy
  while alive "$pid"; do  # a copy the restarter started
    sleep 1
  done
  [ "$stopping" -eq 0 ] || break
  # A restart: the restarter starts the new copy once the old one has ended.
  pid=""
  for _ in $(seq 30); do
    pid="$(pgrep -n -x -f "$program( .*)?" || true)"
    [ -z "$pid" ] || break
    pgrep -x -f "$PWD/DEvUdaVaruvazur.exe .*" >/dev/null || break
    sleep 1
  done
  [ -n "$pid" ] || break
  echo "The program restarted itself (process $pid); following it."
done
