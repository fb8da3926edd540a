#!/usr/bin/env bash
# A working day end to end: lays out the "day" installation (make-installation.sh), starts the SMS
# sink, runs the real program headless on it until every call-in is processed and every due shift
# (one of them coming due a minute into the run) is marked and messaged, ends it, and checks every
# table and the sink (check-installation.sh). Non-zero exit on any difference.
#
# With --postgres the tables are on a private PostgreSQL server started beside the installation
# (DIR-pg) and stopped at the end; the check reads a copy of them in SQLite files (DIR/copy).
#
# With --hold-network-master SECS another program holds the write lock of the network call-in file
# (KivMast.dat) from before the program starts until SECS seconds after: the call-ins that wait
# behind it are held back, no guard who called in is reported missing meanwhile (the check counts
# such messages), and once the lock is gone every call-in is written within the backoff.
#
# Usage: day-test.sh (--from INSTALLED_DIR | --bin FILE...) [--postgres] [--keep] [--timeout SECS]
#          [--hold-network-master SECS]
# The installation is made in a temporary folder, removed after a pass unless --keep is given
# (which keeps the server running too).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/run-lib.sh"

program_args=() keep=0 timeout=240 postgres=0 hold_secs=0
while (($#)); do
  case "$1" in
    --from) program_args+=(--from "$2"); shift 2 ;;
    --bin) program_args+=(--bin "$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    --postgres) postgres=1; shift ;;
    --timeout) timeout="$2"; shift 2 ;;
    --hold-network-master) hold_secs="$2"; shift 2 ;;
    *) echo "day-test: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#program_args[@]})) || { echo "usage: day-test.sh (--from INSTALLED_DIR | --bin FILE...) [--keep]" >&2; exit 2; }

skip_unless_online
((!postgres)) || skip_unless_pg
inst="$(mktemp -d "${TMPDIR:-/tmp}/kiv-day-XXXXXX")"
record="$inst/sms-received.txt"
trap 'finish_installation "$inst" "$keep"' EXIT
server_args=()
if ((postgres)); then
  pg_start "$inst-pg"
  server_args=(--postgres "$PG_DIR")
fi

# The sink's binary comes with the program files; start it from a staging copy of them.
stage_program_files "$inst/staging" "${program_args[@]}"
start_sink "$record" "$inst/sms-sink.out" "$inst/staging/kivsmssink"
bash "$here/make-installation.sh" --out "$inst" --from "$inst/staging" --profile day --sink-url "$SINK_URL" "${server_args[@]}"
rm -rf "$inst/staging"
want="$(($(wc -l < "$inst/expect/messages.csv") - 1))"

hold_pid=""
if ((hold_secs > 0)); then
  ((!postgres)) || { echo "day-test: --hold-network-master holds a SQLite file" >&2; exit 2; }
  { printf '.timeout 5000\nBEGIN IMMEDIATE;\nSELECT '\''held'\'';\n'; sleep "$hold_secs"; printf 'COMMIT;\n'; } |
    sqlite3 -bail -batch "$inst/qeldata/KivMast.dat" > "$inst/hold.out" 2>&1 &
  hold_pid=$!
  for _ in $(seq 100); do grep -q held "$inst/hold.out" && break; sleep 0.1; done
  grep -q held "$inst/hold.out" || { echo "could not hold KivMast.dat: $(cat "$inst/hold.out")" >&2; exit 1; }
  hold_started="$(date +%s)"
fi
# On the server: every statement and session logged, and the program's sessions sampled, so that the
# run reports its connections and statements per call-in.
sampler=""
if ((postgres)); then
  psql -X -q "$(pg_connection postgres)" -c "ALTER SYSTEM SET log_statement = 'all'" \
    -c "ALTER SYSTEM SET log_connections = on" -c "ALTER SYSTEM SET log_line_prefix = '%m [%p] %a '" \
    -c "SELECT pg_reload_conf()" >/dev/null
  echo 0 > "$inst/pg-sessions-peak"
  (
    peak=0
    while sleep 0.5; do
      n="$(psql -X -Atq "$(pg_connection postgres)" -c "SELECT count(*) FROM pg_stat_activity
             WHERE backend_type = 'client backend' AND application_name <> 'psql'" 2>/dev/null)" || continue
      if ((n > peak)); then peak=$n; echo "$peak" > "$inst/pg-sessions-peak"; fi
    done
  ) &
  sampler=$!
fi

started="$(date +%s)"
# "SyncEmp": the employee files are synchronized on the first pass (otherwise a run that finds the
# local file filled first synchronizes a quarter of an hour later).
start_program "$inst" "$inst/program.out" SyncEmp
done_rc=0
if [ -n "$hold_pid" ]; then
  wait "$hold_pid" || true
  released="$(date +%s)"
  echo "KivMast.dat held $((released - hold_started)) s from before the start"
  # Written within the backoff after the release (2, 4, 8, ... seconds between tries), with room
  # for a busy machine.
  written_rc=1
  for _ in $(seq 60); do
    set -- $(progress "$inst" "$record")
    if [ "$1" = 0 ]; then written_rc=0; break; fi
    sleep 0.5
  done
  if ((written_rc)); then
    echo "FAIL: call-ins still waiting 30 s after the network master was released" >&2
    done_rc=1
  else
    echo "every call-in written $(( $(date +%s) - released )) s after the release"
  fi
fi
wait_until_done "$inst" "$record" "$want" "$timeout" || done_rc=$?
stop_program "$inst" 30 || done_rc=1
echo "the program ran $(( $(date +%s) - started )) s"
if [ -n "$sampler" ]; then
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  callins="$(($(wc -l < "$inst/expect/callins.csv") - 1))"
  # The program's lines only: psql's and the tools' (kivdb) are left out.
  program_lines() { grep -vE '\] (psql|kivdb[^ ]*|\[unknown\]|) ' "$PG_DIR/server.log" || true; }
  statements="$(program_lines | grep -cE 'LOG:  (statement|execute [^<]*): ' || true)"
  sessions="$(grep 'connection authorized' "$PG_DIR/server.log" | grep -vcE 'application_name=(psql|kivdb)' || true)"
  echo "on the server: at most $(cat "$inst/pg-sessions-peak") session(s) of the program at once, $sessions opened," \
       "$statements statement(s) for $callins call-in(s)"
fi

check_rc=0
checked="$inst"
if ((postgres)); then
  checked="$inst/copy"
  copy_to_sqlite "$inst" "$checked"
  server_args=(--on-server)
fi
bash "$here/check-installation.sh" --dir "$checked" --sink-record "$record" --codes --employees "${server_args[@]}" || check_rc=$?
if ((done_rc || check_rc)); then
  echo "--- the program's error log lines (last 40):"
  cat "$inst"/program/Logs/*_Error.Log 2>/dev/null | tail -40 || true
  exit 1
fi
