#!/usr/bin/env bash
# Two copies of the program on one local database kept on a PostgreSQL server, as two machines of a
# site run them: the copy that holds the database's active lock processes, the other stands by
# ("standby" on its /healthz, 200). While call-ins arrive and shifts come due, the active copy is
# killed with SIGKILL again and again; each time the other takes over (its /healthz leaves
# "standby") and the killed one is started again and stands by. The time from each kill to the
# takeover is measured and must stay within 10 s. Then the work is finished and every table and
# the SMS sink are checked (tests/e2e/check-installation.sh): each call-in written once, each due
# shift marked once, each alert received once (a repeat across a kill, while its request was under
# way, is counted apart, one per kill at most).
#
# Usage: standby-test.sh --bin FILE... [--kills N] [--callins N] [--due N] [--keep]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$here/../e2e"
source "$e2e/run-lib.sh"

program_args=() keep=0 kills=6 callins=300 due=40 final_timeout=240 max_takeover_ms=10000
while (($#)); do
  case "$1" in
    --bin) program_args+=(--bin "$2"); shift 2 ;;
    --kills) kills="$2"; shift 2 ;;
    --callins) callins="$2"; shift 2 ;;
    --due) due="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "standby-test: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#program_args[@]})) || { echo "usage: standby-test.sh --bin FILE... [--kills N]" >&2; exit 2; }
arrivals=$((kills * 4))
phase_secs=$((kills * 10))  # each copy runs 4 to 10 s before it is killed, plus the takeover

skip_unless_online
skip_unless_pg
inst="$(mktemp -d "${TMPDIR:-/tmp}/kiv-standby-XXXXXX")"
work="$inst/work" record="$inst/sms-received.txt" other="$inst/other"
arrival_pid="" pid_a="" pid_b=""
cleanup() {
  local rc=$?
  touch "$work/stop-pacing" 2>/dev/null || true
  [ -z "$arrival_pid" ] || wait "$arrival_pid" 2>/dev/null || true
  for pid in $pid_a $pid_b; do kill -KILL "$pid" 2>/dev/null || true; done
  finish_installation "$inst" "$keep" "$rc"
}
trap cleanup EXIT
pg_start "$inst-pg"
stage_program_files "$inst/staging" "${program_args[@]}"
start_sink "$record" "$inst/sms-sink.out" "$inst/staging/kivsmssink"
bash "$e2e/make-installation.sh" --out "$inst" --from "$inst/staging" --profile crash --sink-url "$SINK_URL" \
  --callins "$callins" --due "$due" --due-span $(((phase_secs + 59) / 60)) --arrivals "$arrivals" --postgres "$PG_DIR"
rm -rf "$inst/staging"
prog="$inst/program"
# The other machine: its own program folder and message bus, the same local and QEL data.
mkdir -p "$other"
cp -a "$prog" "$other/program"
sed -i "s#$prog/#$other/program/#g" "$other/program/VORA.INI"
rm -rf "$other/program/Logs"/*
# Each copy's status page on a free loopback port.
free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then echo "$candidate"; return; fi
  done
  return 1
}
port_a="$(free_port)" port_b="$(free_port)"
printf '\n[KIV]\nStatusPagePort=%s\n' "$port_a" >> "$prog/VORA.INI"
printf '\n[KIV]\nStatusPagePort=%s\n' "$port_b" >> "$other/program/VORA.INI"
health() { curl -s -m 2 "http://127.0.0.1:$1/healthz" 2>/dev/null | head -1 || true; }
want="$(($(wc -l < "$inst/expect/messages.csv") - 1))"
echo "EmpId,LocalDay,LocalMin,CallerID" > "$work/failed-attempts.csv"
: > "$work/kills.txt"
: > "$work/takeovers.txt"

# ---- the phone call handler: new call-ins while the copies run ----------------------------------
add_arrivals() {
  local pace_ms=$((phase_secs * 1000 / arrivals)) emp pst day min caller sch at tries
  tail -n +2 "$inst/expect/arrivals.csv" | while IFS=, read -r emp pst day min caller sch; do
    [ -e "$work/stop-pacing" ] || sleep "$(awk -v ms="$((pace_ms / 2 + RANDOM % (pace_ms + 1)))" 'BEGIN { printf "%.3f", ms / 1000 }')"
    at="$(date -u -d "@$(( (day - 25569) * 86400 + min * 60 ))" '+%F %H:%M')"
    for tries in $(seq 30); do
      if kivdb_on "$inst" add-callin "$inst/localdata" "$emp" 1 --at "$at" --caller "$caller" --client 1 --site 101 \
           --site-code NWT --post-id "$pst" --post "$pst" >> "$work/arrivals.out" 2>&1; then
        echo "$emp,$day,$min,\"$caller\",1,16,\"C\",\"A\",$sch" >> "$inst/expect/callins.csv"
        continue 2
      fi
      sleep 1
    done
    echo "$emp,$day,$min,\"$caller\"" >> "$work/failed-attempts.csv"
  done
}

now_ms() { local t="${EPOCHREALTIME/[.,]/}"; echo $((t / 1000)); }
# Waits until the copy on port $1 leaves standby (answers other than "standby" and "starting");
# prints the milliseconds waited, or fails after $2 ms.
await_active() {
  local start h
  start="$(now_ms)"
  while (($(now_ms) - start < $2)); do
    h="$(health "$1")"
    case "$h" in standby | starting* | "") ;; *) echo $(($(now_ms) - start)); return 0 ;; esac
    sleep 0.05
  done
  return 1
}
# Waits until the copy on port $1 answers "standby" (200), within $2 s.
await_standby() {
  for _ in $(seq $(($2 * 10))); do
    [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1/healthz" 2>/dev/null)" = 200 ] &&
      [ "$(health "$1")" = standby ] && return 0
    sleep 0.1
  done
  return 1
}

start_program "$inst" "$inst/program.out"
pid_a="$PROG_PID"
await_active "$port_a" 60000 > /dev/null || { echo "FAIL: the first copy did not become active" >&2; exit 1; }
start_program "$other" "$other/program.out"
pid_b="$PROG_PID"
await_standby "$port_b" 60 || { echo "FAIL: the second copy shows no standby on /healthz: $(health "$port_b")" >&2; exit 1; }
echo "the second copy stands by: /healthz 200 \"$(health "$port_b")\""
add_arrivals &
arrival_pid=$!

# ---- kill the active copy, again and again ------------------------------------------------------
fail=0
active=a
for ((k = 1; k <= kills; k++)); do
  sleep "$((4 + RANDOM % 7)).$((RANDOM % 10))"
  if [ "$active" = a ]; then victim="$pid_a" standby_port="$port_b"; else victim="$pid_b" standby_port="$port_a"; fi
  [ "$(health "$standby_port")" = standby ] || { echo "FAIL: before kill $k the other copy is not on standby" >&2; fail=1; }
  date '+%F %T' >> "$work/kills.txt"
  kill -KILL "$victim"
  wait "$victim" 2>/dev/null || true
  if ms="$(await_active "$standby_port" 30000)"; then
    echo "$ms" >> "$work/takeovers.txt"
    echo "kill $k: the other copy took over after $ms ms"
  else
    echo "FAIL: kill $k: the other copy did not take over within 30 s" >&2
    fail=1
  fi
  # The killed copy comes back and stands by.
  if [ "$active" = a ]; then
    start_program "$inst" "$inst/program.out"; pid_a="$PROG_PID" active=b
    await_standby "$port_a" 60 || { echo "FAIL: the restarted copy shows no standby" >&2; fail=1; }
  else
    start_program "$other" "$other/program.out"; pid_b="$PROG_PID" active=a
    await_standby "$port_b" 60 || { echo "FAIL: the restarted copy shows no standby" >&2; fail=1; }
  fi
done

# ---- finish the work, then check ------------------------------------------------------------------
touch "$work/stop-pacing"
wait "$arrival_pid" 2>/dev/null || true
arrival_pid=""
if [ "$active" = a ]; then PROG_PID="$pid_a"; else PROG_PID="$pid_b"; fi
wait_until_done "$inst" "$record" "$want" "$final_timeout" || fail=1
for pid in $pid_a $pid_b; do PROG_PID="$pid" stop_program "$inst" 30 || fail=1; done
pid_a="" pid_b=""
stop_sink

echo "--- standby figures"
sort -n "$work/takeovers.txt" | awk -v max="$max_takeover_ms" '
  { t[NR] = $1; sum += $1 } END {
    if (NR == 0) { print "no takeover measured"; exit 1 }
    printf "takeover after SIGKILL: %d kills, min %d ms, median %d ms, max %d ms, mean %d ms\n", NR, t[1], t[int((NR + 1) / 2)], t[NR], sum / NR
    if (t[NR] > max) { printf "FAIL: a takeover took longer than %d ms\n", max; exit 1 } }' || fail=1
copy_to_sqlite "$inst" "$inst/copy"
bash "$e2e/check-installation.sh" --dir "$inst/copy" --sink-record "$record" --kills "$work/kills.txt" \
  --attempts-failed "$work/failed-attempts.csv" --on-server || fail=1
if ((fail)); then
  echo "--- the copies' error log lines (last 20 each):"
  cat "$prog"/Logs/*_Error.Log 2>/dev/null | grep -v '^\s*$' | tail -20 || true
  cat "$other"/program/Logs/*_Error.Log 2>/dev/null | grep -v '^\s*$' | tail -20 || true
  exit 1
fi
