#!/usr/bin/env bash
# Installs what is missing, builds, lays out a demo installation in demo/ and runs the program
# there until it is stopped (Ctrl+C), following the copies it restarts. With a display the window
# shows; without one it runs headless.
#
# With --postgres the tables are on a private PostgreSQL server that the script starts in demo/pg,
# fills with the demo tables (kivdb --server ... demo) and stops when the demo ends; VORA.INI names
# its two databases. With --sms-status CODE the SMS sink answers every text with that HTTP status,
# as a failing messaging service would. These options come first; other arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tests/e2e/pg-lib.sh"
postgres=0
sink_status=()
while (($#)); do
  case "$1" in
    --postgres) postgres=1; shift ;;
    --sms-status)
      [[ "${2:-}" =~ ^[1-5][0-9][0-9]$ ]] || { echo "demo.sh: --sms-status takes an HTTP status such as 500" >&2; exit 2; }
      sink_status=(--status "$2"); shift 2 ;;
    *) break ;;
  esac
done
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build" --programs  # the tests are built by scripts/test.sh
sink_pid=""
trap 'kill "$sink_pid" 2>/dev/null || true; pg_stop' EXIT
servers=()
if ((postgres)); then
  pg_start "$root/demo/pg"
  pg_create_database qel
  pg_create_database local
  servers=(--server "$(pg_connection qel)" "$(pg_connection local)")
  echo "The tables are on the PostgreSQL server in demo/pg: psql \"$(pg_connection qel)\" (and dbname=local)"
fi
bash "$root/scripts/make-demo.sh" "$root/build/program" "$root/demo" "${servers[@]}"
cd "$root/demo/program"
# The SMS sink: a stand-in for the messaging service on loopback. Every text the program sends
# is printed here as it arrives and kept in demo/sms-received.txt; qelsys.ini points the gateway
# at it (SMSServiceUrl in section KIV).
sink_out="$root/demo/sms-sink.out"
: > "$sink_out"
./kivsmssink --port 0 --record "$root/demo/sms-received.txt" "${sink_status[@]}" > "$sink_out" 2>&1 &
sink_pid=$!
for _ in $(seq 50); do grep -q listening "$sink_out" && break; sleep 0.1; done
sink_port="$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$sink_out" | head -1)"
if [ -z "$sink_port" ]; then
  echo "The SMS sink did not start:" >&2; cat "$sink_out" >&2; exit 1
fi
sed -i "s|^SMSServiceUrl=.*|SMSServiceUrl=http://127.0.0.1:$sink_port|" "$root/demo/qeldata/qelsys.ini"
grep -q '^SMSServiceUrl=' "$root/demo/qeldata/qelsys.ini" ||
  sed -i "/^\[KIV\]/a SMSServiceUrl=http://127.0.0.1:$sink_port" "$root/demo/qeldata/qelsys.ini"
echo "SMS sink on http://127.0.0.1:$sink_port; the texts it receives are printed below and kept in demo/sms-received.txt"
((${#sink_status[@]} == 0)) || echo "The sink answers every text with status ${sink_status[1]}: the program logs each as failed"
tail -n +2 -f "$sink_out" --pid="$sink_pid" &
# The status page of the day, on loopback (port KIV_STATUS_PORT, default 8470).
status_port="${KIV_STATUS_PORT:-8470}"
ini="$root/demo/program/VORA.INI"
if grep -qi '^StatusPagePort=' "$ini"; then
  sed -i "s|^StatusPagePort=.*|StatusPagePort=$status_port|I" "$ini"
elif grep -qi '^\[KIV\]' "$ini"; then
  sed -i "/^\[KIV\]/Ia StatusPagePort=$status_port" "$ini"
else
  printf '\n[KIV]\nStatusPagePort=%s\n' "$status_port" >> "$ini"
fi
echo "Status page: http://127.0.0.1:$status_port/ (open it in a browser once the program has started)"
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
# Without arguments the demo asks for the employee synchronization at once ("SyncEmp"), so the
# local employee file is brought in step during the first pass.
[ "$#" -gt 0 ] || set -- SyncEmp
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
