#!/usr/bin/env bash
# What the program costs a PostgreSQL server, measured from the server's side: the "day" installation
# on a private server (fsync on, as a site runs it) with every statement and session logged, the real
# program run until the day's work is done, then
#   - one pass-to-pass interval with nothing to do (an empty pass and its idle wait),
#   - the same interval with one call-in that matches a shift and is texted to two recipients (the
#     late check-in of the day, its shift reset and the call-in stored again),
# each counted per session role: the loop, the outbox sender, the standby lock, the call-in wake
# listener (told apart by what each session runs). The program's sessions are sampled all along
# (peak, and steady at the end). Passes are told apart by the standby lock's round trip at each
# pass start.
#
# Usage: bench/pg-figures.sh --from INSTALLED_DIR [--keep]
# Prints the figures; the server log and the samples stay in the installation when --keep is given.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e" && pwd)"
source "$here/run-lib.sh"

from="" keep=0
while (($#)); do
  case "$1" in
    --from) from="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "pg-figures: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$from" ] || { echo "usage: pg-figures.sh --from INSTALLED_DIR [--keep]" >&2; exit 2; }
skip_unless_online
skip_unless_pg

inst="$(mktemp -d "${TMPDIR:-/tmp}/kiv-figures-XXXXXX")"
record="$inst/sms-received.txt"
trap 'finish_installation "$inst" "$keep"' EXIT
pg_start "$inst-pg"
# As a site runs it: every commit flushed to disk (the test server runs without).
bash "$PG_SERVER_SH" halt "$PG_DIR"
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_owner() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
as_owner "$pg_bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 60 \
  -o "-k $PG_DIR -c listen_addresses= -p 5499 -c fsync=on -c max_connections=200" start >/dev/null
sql() { psql -X -Atq -v ON_ERROR_STOP=1 "$(pg_connection "$1")" -c "$2"; }

stage_program_files "$inst/staging" --from "$from"
start_sink "$record" "$inst/sms-sink.out" "$inst/staging/kivsmssink"
bash "$here/make-installation.sh" --out "$inst" --from "$inst/staging" --profile day --sink-url "$SINK_URL" \
  --postgres "$PG_DIR" > /dev/null
rm -rf "$inst/staging"
want="$(($(wc -l < "$inst/expect/messages.csv") - 1))"
# The late check-in (guard 1003, shift 3), kept aside to be stored again later.
sql local 'CREATE TABLE measure_callin AS SELECT * FROM "LocalKIVMaster" WHERE "EmpId" = 1003'
late_week_file="$(awk -F, '$2 == 3 { print $1; exit }' "$inst/expect/shifts.csv")"
late_schema="$(awk -F, -v w="$late_week_file" '$1 == w { print $2; exit }' "$inst/expect/weeks.csv")"
late_schema="$(dirname "$late_schema")"

sql postgres "ALTER SYSTEM SET log_statement = 'all'" >/dev/null
sql postgres "ALTER SYSTEM SET log_connections = on" >/dev/null
sql postgres "ALTER SYSTEM SET log_line_prefix = '%m [%p] %d %a '" >/dev/null
sql postgres "SELECT pg_reload_conf()" >/dev/null
log="$PG_DIR/server.log"

# Samples of the program's sessions: "seconds count" lines, and each role's sessions at the end.
samples="$inst/sessions.txt"
( while sleep 0.25; do
    n="$(sql postgres "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'
                       AND application_name LIKE 'Qelavhn%'" 2>/dev/null)" || continue
    echo "$(date +%s.%N) $n"
  done ) > "$samples" &
sampler=$!

# The pass starts: the standby lock's round trips (a take, then a confirmation each pass).
pass_starts() { grep -cE "LOG:  (statement|execute [^:]*): (SELECT 1$|SELECT pg_try_advisory_lock)" "$log" || true; }
wait_passes() {  # waits until $1 pass starts have been logged
  for _ in $(seq 400); do (($(pass_starts) >= $1)) && return 0; sleep 0.5; done
  echo "pg-figures: no pass start after 200 s" >&2; return 1
}
line_count() { wc -l < "$log"; }

start_program "$inst" "$inst/program.out" SyncEmp
wait_until_done "$inst" "$record" "$want" 240
# Two passes more: the first may still send what the day left; the interval after it is empty.
n=$(pass_starts); wait_passes $((n + 1))
empty_from=$(line_count); wait_passes $((n + 2)); empty_to=$(line_count)

# One matched and texted call-in: the late check-in's shift made waiting again, and the call-in stored.
sql qel "UPDATE \"$late_schema\".\"ScheduleCurrent\" SET \"CheckInStatus\" = 'U', \"KivCheckedIn\" = '' WHERE \"SchId\" = 3"
cols="$(sql local "SELECT string_agg(quote_ident(column_name), ',') FROM information_schema.columns
                   WHERE table_schema = 'public' AND table_name = 'LocalKIVMaster' AND is_identity = 'NO'")"
texted=$(wc -l < "$record")
n=$(pass_starts)
callin_from=$(line_count)
callin_at=$(date +%s.%N)
sql local "INSERT INTO \"LocalKIVMaster\" ($cols) SELECT $cols FROM measure_callin"
wait_passes $((n + 2))
callin_to=$(line_count)
echo "call-in texted to $(( $(wc -l < "$record") - texted )) recipient(s)"
steady="$(sql postgres "SELECT string_agg(datname || ':' || application_name, ' ' ORDER BY backend_start)
                        FROM pg_stat_activity WHERE application_name LIKE 'Qelavhn%'")"
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
stop_program "$inst" 30 || true
set +o pipefail  # the summaries below stop reading early (head)

# Each program session's role, from what it runs.
declare -A role
while read -r pid; do
  body="$(grep -E "\[$pid\] .* LOG:  (statement|execute)" "$log" | head -40)"
  if grep -q pg_try_advisory_lock <<<"$body"; then role[$pid]=lock
  elif grep -q 'LISTEN ' <<<"$body"; then role[$pid]=listener
  elif grep -qE 'lock_timeout = 30000|"KivSmsOutbox"' <<<"$(head -5 <<<"$body")"; then role[$pid]=sender
  elif grep -q 'CellPhoneMsgLog' <<<"$(sed -n 6,8p <<<"$body")"; then role[$pid]=sender
  else role[$pid]=loop; fi
done < <(grep 'connection authorized' "$log" | grep 'application_name=Qelavhn' | sed -E 's/.*\[([0-9]+)\].*/\1/')

statements_between() {  # lines $1..$2 of the log: the program's statements as "role db text"
  sed -n "$(($1 + 1)),$2p" "$log" | grep -E '\] \S+ Qelavhn[^:]* LOG:  (statement|execute [^:]*): ' |
    sed -E 's/^\S+ \S+ \S+ \[([0-9]+)\] (\S+) .* LOG:  (statement|execute [^:]*): /\1 \2 /' |
    while read -r pid db text; do echo "${role[$pid]:-other} $db $text"; done
}
by_role() { awk '{ n[$1 "/" $2]++; t++ } END { for (k in n) printf "  %-16s %d\n", k, n[k]; printf "  %-16s %d\n", "all", t }' | sort; }

echo "== sessions of the program: peak $(awk '$2 > p { p = $2 } END { print p + 0 }' "$samples") at once," \
     "$(grep 'connection authorized' "$log" | grep -c 'application_name=Qelavhn') opened; at the end: $steady"
for pid in "${!role[@]}"; do
  echo "  session $pid: ${role[$pid]}, $(grep -E "\[$pid\] " "$log" | grep -m1 -oE 'database=\S+')," \
       "$(grep -cE "\[$pid\] .* LOG:  (statement|execute)" "$log") statement(s)"
done
echo "== an empty pass (pass start to pass start, idle wait included):"
statements_between "$empty_from" "$empty_to" | by_role
echo "== a matched and texted call-in (its pass start to the next, idle wait included):"
statements_between "$callin_from" "$callin_to" | by_role
echo "== the call-in's top 10 statements:"
statements_between "$callin_from" "$callin_to" | cut -c1-150 | sort | uniq -c | sort -rn | head -10
# The call-in's pass on the server: from the loop's first statement after the insert to its last
# one before the idle wait (the loop's statements within 5 s of each other).
echo "== the call-in's pass on the server (loop statements, first to last):"
sed -n "$((callin_from + 1)),${callin_to}p" "$log" | grep -E '\] \S+ Qelavhn' | grep -E 'LOG:  (statement|execute)' |
  while read -r day time _ pidf _; do pid="${pidf//[^0-9]/}"; [ "${role[$pid]:-}" = loop ] && echo "$day $time"; done |
  awk '{ split($2, a, ":"); s = a[1] * 3600 + a[2] * 60 + a[3]; if (NR == 1) f = s; else if (s - l > 5) exit; l = s }
       END { printf "  %.0f ms\n", (l - f) * 1000 }'
