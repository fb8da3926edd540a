#!/usr/bin/env bash
# A working day end to end: lays out the "day" installation (make-installation.sh), starts the SMS
# sink, runs the real program headless on it until every call-in is processed and every due shift
# (one of them coming due a minute into the run) is marked and messaged, ends it, and checks every
# table and the sink (check-installation.sh). Non-zero exit on any difference.
#
# With --postgres the tables are on a private PostgreSQL server started beside the installation
# (DIR-pg) and stopped at the end; the check reads a copy of them in SQLite files (DIR/copy).
#
# Usage: day-test.sh (--from INSTALLED_DIR | --bin FILE...) [--postgres] [--keep] [--timeout SECS]
# The installation is made in a temporary folder, removed after a pass unless --keep is given
# (which keeps the server running too).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/run-lib.sh"

program_args=() keep=0 timeout=240 postgres=0
while (($#)); do
  case "$1" in
    --from) program_args+=(--from "$2"); shift 2 ;;
    --bin) program_args+=(--bin "$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    --postgres) postgres=1; shift ;;
    --timeout) timeout="$2"; shift 2 ;;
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

started="$(date +%s)"
# "SyncEmp": the employee files are synchronized on the first pass (otherwise a run that finds the
# local file filled first synchronizes a quarter of an hour later).
start_program "$inst" "$inst/program.out" SyncEmp
done_rc=0
wait_until_done "$inst" "$record" "$want" "$timeout" || done_rc=$?
stop_program "$inst" 30 || done_rc=1
echo "the program ran $(( $(date +%s) - started )) s"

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
