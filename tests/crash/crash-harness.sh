#!/usr/bin/env bash
# The crash harness: no call-in lost or doubled and no alert or notice repeated or dropped, whatever
# kills the program.
#
# On a real installation (tests/e2e/make-installation.sh, profile "crash"): 1,000 waiting call-ins,
# more arriving all the time (kivdb add-callin, as the phone call handler adds them), and 200 shifts
# whose guards never call in, coming due during the run; some of the waiting call-ins are early,
# late or from a telephone their post does not know, each with a notice to the post's captain. The
# real program runs headless and is killed with SIGKILL and started again, again and again: at
# random moments, and every other time the moment the SMS sink takes a message (between a send and
# what the program records of it).
# A second handler shares QEL's data (as handlers on several machines share it): its own program
# folder, local data and call-ins (every other arrival is its), killed and started again too.
# Meanwhile another process holds the write lock of each table file in turn, at random moments.
# Then the program runs until the work is done and every table and the SMS sink are checked
# (tests/e2e/check-installation.sh): each call-in exactly once in PhoneCallInMaster and none left
# waiting (in either handler's local data), each due shift marked once, each alert and each notice
# received once across both handlers (a repeat across a
# kill, while its request was under way, is counted apart as an in-flight repeat, one per kill at
# most; the notices are also counted apart), PRAGMA integrity_check ok on every file. Last the same
# data, copied before the run (with the call-ins that arrived during it), is run undisturbed (no
# kills, no locks) and each call-in's process result and codes and each shift's state are compared
# with it (tests/e2e/compare-runs.sh). Non-zero exit on any loss, doubling or difference.
#
#   short form (CI):  crash-harness.sh --bin ... (10 kills, locks held 3 s)
#   long form:        crash-harness.sh --long --from build/program (200 kills, locks held 10 s)
#
# With --follow-up missed call-in alerts are followed to resolution (EscalateAfterMinutes=1,
# AckByReply=1, SendAllClear=1): the due shifts' alerts climb from the post to the site, the client
# and the defaults while the program is killed; meanwhile a third process answers some alerts as
# their recipients would (a reply "OK CODE" to the sink from a number that was texted, the code read
# from the texts the sink took) and checks some alerted guards in (kivdb add-callin on the handler
# that owns the alert), and the check also counts each kind of follow-up text (levels, "taken by",
# all clear): none doubled or dropped, none out of order, none without its reply or call-in.
#
# With --postgres the tables are on a private PostgreSQL server started beside the installation
# (DIR-pg; the undisturbed run on copies of its databases) and stopped at the end; the second
# process takes each table's lock with psql (LOCK TABLE ... IN EXCLUSIVE MODE: writers wait,
# readers go on, as under SQLite's BEGIN IMMEDIATE), and the checks read copies of the tables in
# SQLite files (DIR/copy, DIR/reference/copy).
#
# Usage: crash-harness.sh (--from INSTALLED_DIR | --bin FILE...) [--long] [--kills N] [--callins N]
#          [--due N] [--arrivals N] [--lock-secs S] [--final-timeout SECS] [--postgres] [--follow-up] [--keep]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$here/../e2e"
source "$e2e/run-lib.sh"

program_args=() keep=0 postgres=0 follow_up=0 kills=10 callins=1000 due=200 arrivals="" lock_secs=3 final_timeout=200
min_gap=5 max_gap=60  # tenths of a second a copy runs before it is killed
while (($#)); do
  case "$1" in
    --from) program_args+=(--from "$2"); shift 2 ;;
    --bin) program_args+=(--bin "$2"); shift 2 ;;
    --long) kills=200 lock_secs=10 final_timeout=420; shift ;;
    --kills) kills="$2"; shift 2 ;;
    --callins) callins="$2"; shift 2 ;;
    --due) due="$2"; shift 2 ;;
    --arrivals) arrivals="$2"; shift 2 ;;
    --lock-secs) lock_secs="$2"; shift 2 ;;
    --final-timeout) final_timeout="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --postgres) postgres=1; shift ;;
    --follow-up) follow_up=1; shift ;;
    *) echo "crash-harness: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#program_args[@]})) || { echo "usage: crash-harness.sh (--from INSTALLED_DIR | --bin FILE...) [--long] ..." >&2; exit 2; }
arrivals="${arrivals:-$((kills * 4 < 300 ? kills * 4 : 300))}"
# The kill phase lasts about kills x the mean gap; the due shifts come due over that span.
phase_secs=$((kills * (min_gap + max_gap) / 20))
due_span=$(((phase_secs + 59) / 60))

skip_unless_online
((!postgres)) || skip_unless_pg
inst="$(mktemp -d "${TMPDIR:-/tmp}/kiv-crash-XXXXXX")"
work="$inst/work"
record="$inst/sms-received.txt"
second="$inst/second"
ref="$inst/reference"  # the undisturbed run's copy, named here for the clean-up
arrival_pid="" lock_pid="" second_pid="" follow_pid=""
cleanup() {
  local rc=$?
  touch "$work/stop-locks" "$work/stop-pacing" "$work/stop-follow-up" 2>/dev/null || true
  [ -z "$follow_pid" ] || wait "$follow_pid" 2>/dev/null || true
  [ -z "$arrival_pid" ] || wait "$arrival_pid" 2>/dev/null || true
  [ -z "$lock_pid" ] || wait "$lock_pid" 2>/dev/null || true
  kill_all_copies "$ref" 2>/dev/null || true
  (PROG_PID="$second_pid"; kill_all_copies "$second") 2>/dev/null || true
  finish_installation "$inst" "$keep" "$rc"
}
trap cleanup EXIT
t0="$(date +%s)"
server_args=()
((!follow_up)) || server_args=(--follow-up)
if ((postgres)); then
  pg_start "$inst-pg"
  server_args+=(--postgres "$PG_DIR")
fi

stage_program_files "$inst/staging" "${program_args[@]}"
start_sink "$record" "$inst/sms-sink.out" "$inst/staging/kivsmssink"
bash "$e2e/make-installation.sh" --out "$inst" --from "$inst/staging" --profile crash --sink-url "$SINK_URL" \
  --callins "$callins" --due "$due" --due-span "$due_span" --arrivals "$arrivals" "${server_args[@]}"
rm -rf "$inst/staging"
prog="$inst/program" local="$inst/localdata" qel="$inst/qeldata"
# The same installation for the undisturbed run, copied before the program first runs.
ref="$inst/reference"
mkdir -p "$ref"
cp -a "$prog" "$local" "$qel" "$inst/expect" "$ref/"
sed -i "s#$inst/#$ref/#g" "$ref/program/VORA.INI"
if ((postgres)); then
  # Its own databases, copies of the installation's.
  pg_create_database qel_ref qel
  pg_create_database local_ref local
  sed 's/dbname=\([a-z]*\)$/dbname=\1_ref/' "$inst/servers" > "$ref/servers"
  sed -i 's/^\(\(FirstCompanyDB\)\?Connection=.*dbname=[a-z]*\)$/\1_ref/' "$ref/program/VORA.INI"
fi
# ---- the second handler: QEL's data shared, its own program folder, local data and call-ins --------
mkdir -p "$second"
cp -a "$prog" "$second/program"
cp -a "$local" "$second/localdata"
ln -s "$qel" "$second/qeldata"
ln -s "$inst/expect" "$second/expect"
sed -i -e "s#^IDHandle=.*#IDHandle=AVH2#" -e "s#$prog/#$second/program/#g" -e "s#$local/#$second/localdata/#g" \
  "$second/program/VORA.INI"
if ((postgres)); then
  pg_create_database local_second local
  sed 's/^\(localdata .*dbname=\)local$/\1local_second/' "$inst/servers" > "$second/servers"
  sed -i 's/^\(Connection=.*dbname=\)local$/\1local_second/' "$second/program/VORA.INI"
  psql -X -q "$(server_of "$second" localdata)" -c 'DELETE FROM "LocalKIVMaster"'
else
  sqlite3 -batch "$second/localdata/KivMstL.dat" 'DELETE FROM LocalKIVMaster;'
fi
rm -rf "$second/program/Logs"/*
want="$(($(wc -l < "$inst/expect/messages.csv") - 1))"
echo "EmpId,LocalDay,LocalMin,CallerID" > "$work/failed-attempts.csv"
: > "$work/arrivals-added.txt"
: > "$work/kills.txt"
: > "$work/locks.log"
t_setup="$(date +%s)"

# ---- the phone call handler: new call-ins while the program runs ---------------------------------
# Each is added once; a write refused because a table is locked is tried again a second later, as
# the phone call handler would (the add is one transaction: refused means not added).
# Adds one call-in of employee $2 at $3 from caller $4 on post $5 to installation $1 (client $6,
# site $7, site code $8, post number $9: by default Northwind Tower's, the post number its id).
add_callin() {
  kivdb_on "$1" add-callin "$1/localdata" "$2" 1 --at "$3" --caller "$4" --client "${6:-1}" --site "${7:-101}" \
    --site-code "${8:-NWT}" --post-id "$5" --post "${9:-$5}" >> "$work/arrivals.out" 2>&1
}
add_arrivals() {
  local pace_ms=$((phase_secs * 1000 / (arrivals > 0 ? arrivals : 1)))
  local emp pst day min caller sch at tries n=0 handler
  tail -n +2 "$inst/expect/arrivals.csv" | while IFS=, read -r emp pst day min caller sch; do
    [ -e "$work/stop-pacing" ] || sleep "$(awk -v ms="$((pace_ms / 2 + RANDOM % (pace_ms + 1)))" 'BEGIN { printf "%.3f", ms / 1000 }')"
    at="$(date -u -d "@$(( (day - 25569) * 86400 + min * 60 ))" '+%F %H:%M')"
    # Every other call-in reaches the second handler's phone line.
    n=$((n + 1)) handler="$inst"
    ((n % 2)) || handler="$second"
    for tries in $(seq 30); do
      if add_callin "$handler" "$emp" "$at" "$caller" "$pst"; then
        echo "$emp,$day,$min,\"$caller\",1,16,\"C\",\"A\",$sch" >> "$inst/expect/callins.csv"
        echo "$emp|$at|$caller|$pst" >> "$work/arrivals-added.txt"
        continue 2
      fi
      sleep 1
    done
    echo "$emp,$day,$min,\"$caller\"" >> "$work/failed-attempts.csv"
  done
}

# ---- the recipients and the guards: replies to alerts, call-ins of alerted guards -----------------
# The alert texts the sink took, as "EmpId To level code" lines.
alert_texts() {
  [ -f "$record" ] || return 0
  awk -F'\t' 'match($5, /\/Reply OK [A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$/) && index($5, "/Not Checked In/") {
    code = substr($5, RSTART + 10, 4); level = 1
    if (match($5, /\/Level [0-9]+\//)) level = substr($5, RSTART + 7, RLENGTH - 8) + 0
    if (match($5, /^QEL Guard[0-9]+ /)) print substr($5, RSTART + 9, RLENGTH - 10) + 0, $3, level, code
  }' "$record"
}
# The installation whose handler owns the alert of employee $1 (its mark committed there).
owner_of() {
  local h n
  for h in "$inst" "$second"; do
    n="$(count_in "$h" localdata KivAlert.dat \
      "SELECT count(*) FROM \"KivAlert\" WHERE \"EmpId\" = $1 AND upper(trim(\"State\")) IN ('O', 'A', 'U', 'R');")"
    [ "${n:-0}" != 0 ] && { echo "$h"; return 0; }
  done
  return 1
}
# Works through DIR/expect/follow-up.csv until every action is done (or stop-follow-up): a reply
# "OK CODE" from the post's number once its level-1 text is out, from the site's once level 2 is,
# or a call-in of the guard (a minute after the shift's start, on time) once the alert is owned.
follow_alerts() {
  local -A done_=()
  local emp pst sch day min action pending level to code t at caller h n=0
  while [ ! -e "$work/stop-follow-up" ]; do
    pending=0
    alert_texts > "$work/alert-texts.txt"
    while IFS=, read -r emp pst sch day min action; do
      [ "$action" != none ] && [ -z "${done_[$emp]:-}" ] || continue
      pending=$((pending + 1))
      case "$action" in
        reply1|reply2)
          level="${action#reply}"
          read -r to code < <(awk -v e="$emp" -v l="$level" -v g="+1555200$emp" \
            '$1 == e && $3 == l && $2 != g { print $2, $4; exit }' "$work/alert-texts.txt") || continue
          # Any case, blanks around and between: as a person types it.
          ((emp % 2)) && code="  ok ${code,,} "
          ((emp % 2)) || code="OK $code"
          if curl -s -f -o /dev/null --data-urlencode "From=$to" --data-urlencode "Body=$code" "$SINK_URL/sink/replies"; then
            echo "$emp,\"$to\",\"$code\"" >> "$inst/expect/replied.csv"
            done_[$emp]=1
          fi ;;
        callin)
          grep -q "^$emp " "$work/alert-texts.txt" || continue
          h="$(owner_of "$emp")" || continue
          t=$((day * 1440 + min + 1))
          at="$(date -u -d "@$(( (t / 1440 - 25569) * 86400 + t % 1440 * 60 ))" '+%F %H:%M')"
          caller="+1555019$(printf %04d $((emp % 10000)))"
          if add_callin "$h" "$emp" "$at" "$caller" "$pst" 2 201 HW3 $((pst - 2)); then
            echo "$emp,$((t / 1440)),$((t % 1440)),\"$caller\",1,16,\"C\",\"A\",$sch" >> "$inst/expect/callins.csv"
            echo "$emp|$at|$caller|$pst|2|201|HW3|$((pst - 2))" >> "$work/arrivals-added.txt"
            echo "$emp" >> "$inst/expect/cleared.csv"
            done_[$emp]=1
          fi ;;
      esac
    done < <(tail -n +2 "$inst/expect/follow-up.csv")
    ((pending)) || return 0
    sleep 2
  done
}
# How many alerts of installation $1 are still under way: awaiting their mark, or open below the
# defaults' level (the last).
ladders_running() {
  count_in "$1" localdata KivAlert.dat "SELECT count(*) FROM \"KivAlert\" WHERE upper(trim(\"State\")) = 'W'
    OR (upper(trim(\"State\")) = 'O' AND \"Level\" < 4);"
}
# Waits until the follow-up actions are done and no ladder of either handler is under way, or $1
# seconds have passed; returns 1 on the time-out.
wait_ladders_done() {
  local limit="$1" started a b
  started="$(date +%s)"
  while :; do
    a="$(ladders_running "$inst")" b="$(ladders_running "$second")"
    if [ "$a" = 0 ] && [ "$b" = 0 ] && { [ -z "$follow_pid" ] || ! alive "$follow_pid"; }; then return 0; fi
    if (($(date +%s) - started >= limit)); then
      echo "follow-up not done after $limit s: ${a:-?} and ${b:-?} ladder(s) under way$( [ -n "$follow_pid" ] && alive "$follow_pid" && echo ', replies or call-ins still to give')" >&2
      return 1
    fi
    sleep 3
  done
}

# ---- the second process: each table's write lock in turn, at random moments ---------------------
table_files() {
  echo "$local/KivMstL.dat"; echo "$second/localdata/KivMstL.dat"; echo "$qel/KivMast.dat"
  find "$qel" -name SchCurr.Dat | sort
  echo "$qel/CellMsgL.dat"; echo "$qel/KivErrLg.dat"; echo "$local/KivEmpL.dat"
  # Files the program keeps of its own in the local data folder (an outbox, for example).
  find "$local" -maxdepth 1 -type f ! -name '*-wal' ! -name '*-shm' ! -name KivMstL.dat ! -name KivEmpL.dat -print | sort |
    while read -r f; do [ "$(head -c 15 "$f" 2>/dev/null | tr -d '\0')" = "SQLite format 3" ] && echo "$f"; done
}
# On the server: the same tables, each as "FOLDER SCHEMA.TABLE".
server_tables() {
  local t
  echo "localdata public.LocalKIVMaster"; echo "qeldata public.PhoneCallInMaster"
  find "$qel" -maxdepth 1 -type d -name '*.SCH' | sort | while read -r t; do echo "qeldata $(basename "$t").ScheduleCurrent"; done
  echo "qeldata public.CellPhoneMsgLog"; echo "qeldata public.KivErrorMsglog"; echo "localdata public.LocalEmployeeMaster"
  psql -X -q -t -A "$(server_of "$inst" localdata)" -c "SELECT 'localdata public.' || table_name FROM information_schema.tables
    WHERE table_schema = 'public' AND table_name NOT IN ('LocalKIVMaster', 'LocalEmployeeMaster') ORDER BY table_name"
}
# Holds the write lock of table $1 (a file, or "FOLDER SCHEMA.TABLE" on the server) for
# $lock_secs; prints "held" first when it got it, or the error.
hold_lock() {
  if ((postgres)); then
    local folder="${1%% *}" table="${1#* }"
    { printf "SET lock_timeout = 5000;\nBEGIN;\nLOCK TABLE \"%s\".\"%s\" IN EXCLUSIVE MODE;\nSELECT 'held';\n" \
        "${table%.*}" "${table##*.}"
      printf 'SELECT pg_sleep(%s);\nCOMMIT;\n' "$lock_secs"; } |
      psql -X -q -t -A -v ON_ERROR_STOP=1 "$(server_of "$inst" "$folder")" 2>&1 || true
  else
    { printf '.timeout 5000\nBEGIN IMMEDIATE;\nSELECT '\''held'\'';\n'; sleep "$lock_secs"; printf 'COMMIT;\n'; } 2>/dev/null |
      sqlite3 -bail -batch "$1" 2>&1 || true
  fi
}
hold_locks() {
  local i=0 f files held
  while [ ! -e "$work/stop-locks" ]; do
    sleep "$((1 + RANDOM % 3)).$((RANDOM % 10))"
    [ ! -e "$work/stop-locks" ] || break
    if ((postgres)); then mapfile -t files < <(server_tables); else mapfile -t files < <(table_files); fi
    f="${files[i % ${#files[@]}]}"
    i=$((i + 1))
    since="$(date '+%F %T')"
    held="$(hold_lock "$f")"
    if [ "${held%%$'\n'*}" = held ]; then
      echo "$since held $lock_secs s $f" >> "$work/locks.log"
    else
      echo "$since could not take $f: ${held//$'\n'/ }" >> "$work/locks.log"
    fi
  done
}

add_arrivals &
arrival_pid=$!
if ((follow_up)); then
  echo "EmpId,From,Body" > "$inst/expect/replied.csv"
  echo "EmpId" > "$inst/expect/cleared.csv"
  follow_alerts &
  follow_pid=$!
fi
hold_locks &
lock_pid=$!

tenths() { local now="${EPOCHREALTIME/[.,]/}"; echo $((now / 100000)); }

# Waits until the outbox of installation $1 holds no message still to be decided, sent or logged
# (states W, P, L, M: a message sent while the message log was held is logged by a retry seconds
# later), or $2 seconds have passed; returns 1 on the time-out.
wait_outbox_logged() {
  local inst="$1" limit="$2" started n
  started="$(date +%s)"
  while :; do
    n="$(count_in "$inst" localdata KivOutbx.dat \
         "SELECT count(*) FROM \"KivSmsOutbox\" WHERE upper(trim(\"State\")) IN ('W', 'P', 'L', 'M');")"
    [ "$n" = 0 ] && return 0
    if (($(date +%s) - started >= limit)); then
      echo "the outbox still holds ${n:-?} message(s) not sent or not logged after $limit s" >&2
      return 1
    fi
    sleep 1
  done
}

# ---- kill, restart, kill ... ------------------------------------------------------------------------
self_ended=0 restarted_copies=0 on_send=0
# The second handler's copy, started when none runs; sets second_pid.
start_second() {
  if [ -z "$second_pid" ] || ! alive "$second_pid"; then
    [ -z "$second_pid" ] || wait "$second_pid" 2>/dev/null || true
    local first_pid="${PROG_PID:-}"
    start_program "$second" "$second/program.out"
    second_pid="$PROG_PID" PROG_PID="$first_pid"
  fi
}
# Kills the second handler's copy and the copies its restarter started.
kill_second() {
  local pid
  for pid in $second_pid $(PROG_PID="$second_pid" other_copies "$second"); do
    date '+%F %T' >> "$work/kills.txt"
    kill -KILL "$pid" 2>/dev/null || true
    while alive "$pid"; do sleep 0.05; done
  done
  second_pid=""
}
for ((k = 1; k <= kills; k++)); do
  start_second
  start_program "$inst" "$inst/program.out"
  # The moment of the kill, in tenths of a second after the start, measured by the clock (the
  # polling itself takes time on a busy machine).
  # Every other copy is killed the moment the sink takes a message, if one comes before its time:
  # a copy is then between a send and what it records about it, the window a random moment seldom
  # hits when the sink answers at once.
  gap=$((min_gap + RANDOM % (max_gap - min_gap + 1)))
  started="$(tenths)"
  sent_before="$(stat -c %s "$record" 2>/dev/null || echo 0)"
  while alive "$PROG_PID" && (($(tenths) - started < gap)); do
    if ((k % 2 == 0)) && [ "$(stat -c %s "$record" 2>/dev/null || echo 0)" != "$sent_before" ]; then
      on_send=$((on_send + 1))
      break
    fi
    sleep 0.02
  done
  if ! alive "$PROG_PID"; then
    rc=0; wait "$PROG_PID" || rc=$?
    t=$(($(tenths) - started))
    echo "copy $k ended by itself after $((t / 10)).$((t % 10)) s (exit status $rc)"
    self_ended=$((self_ended + 1))
    PROG_PID=""
  else
    date '+%F %T' >> "$work/kills.txt"
    kill -KILL "$PROG_PID"
    wait "$PROG_PID" 2>/dev/null || true
    PROG_PID=""
  fi
  # A copy the restarter started counts as ours: gone too before the next start.
  for pid in $(other_copies "$inst"); do
    restarted_copies=$((restarted_copies + 1))
    date '+%F %T' >> "$work/kills.txt"
    kill -KILL "$pid" 2>/dev/null || true
    while alive "$pid"; do sleep 0.05; done
  done
  # The second handler goes down with every other kill, so that each also runs alone at times.
  ((k % 2)) || kill_second
done
t_kills="$(date +%s)"

# ---- run to completion ------------------------------------------------------------------------------
touch "$work/stop-pacing"
start_second
start_program "$inst" "$inst/program.out"
wait "$arrival_pid" 2>/dev/null || true
arrival_pid=""
sleep 10
touch "$work/stop-locks"
wait "$lock_pid" 2>/dev/null || true
lock_pid=""
done_rc=0
wait_until_done "$inst" "$record" "$want" "$final_timeout" || done_rc=$?
second_waiting=""
for _ in $(seq "$final_timeout"); do
  second_waiting="$(count_in "$second" localdata KivMstL.dat \
    "SELECT count(*) FROM \"LocalKIVMaster\" WHERE upper(trim(\"ActivityState\")) = 'C';")"
  [ "$second_waiting" != 0 ] || break
  sleep 1
done
if ((follow_up)); then
  wait_ladders_done 420 || done_rc=$?
  touch "$work/stop-follow-up"
  wait "$follow_pid" 2>/dev/null || true
  follow_pid=""
fi
wait_outbox_logged "$inst" 60 || done_rc=$?
wait_outbox_logged "$second" 60 || done_rc=$?
stop_program "$inst" 30 || done_rc=1
(PROG_PID="$second_pid"; stop_program "$second" 30) || done_rc=1
second_pid=""
stop_sink
t_done="$(date +%s)"

echo "--- crash harness figures"
echo "kills: $(wc -l < "$work/kills.txt") SIGKILL(s) ($on_send the moment the sink took a message, $restarted_copies of copies the restarter had started), $self_ended copy(ies) ended by itself"
echo "locks: $(grep -c ' held ' "$work/locks.log" || true) write lock(s) held $lock_secs s, $(grep -c 'could not take' "$work/locks.log" || true) not taken;" \
     "per file: $(grep ' held ' "$work/locks.log" | awk '{ n[$NF]++ } END { for (f in n) { k = split(f, p, "/"); g = p[k] == "SchCurr.Dat" ? p[k - 1] "/" p[k] : p[k]; printf "%s x%d  ", g, n[f] } }' || true)"
echo "arrivals: $(($(wc -l < "$inst/expect/callins.csv") - 1 - callins)) call-in(s) added while the program ran, $(($(wc -l < "$work/failed-attempts.csv") - 1)) refused 30 times"
echo "time: set-up $((t_setup - t0)) s, kill phase $((t_kills - t_setup)) s, final run $((t_done - t_kills)) s"
check_rc=0
checked="$inst" check_args=() second_checked="$second"
if ((postgres)); then
  checked="$inst/copy" check_args=(--on-server) second_checked="$second/copy"
  copy_to_sqlite "$inst" "$checked"
  ((!follow_up)) || copy_to_sqlite "$second" "$second_checked"
fi
((!follow_up)) || check_args+=(--follow-up --alerts "$checked/localdata/KivAlert.dat" --alerts "$second_checked/localdata/KivAlert.dat")
bash "$e2e/check-installation.sh" --dir "$checked" --sink-record "$record" --kills "$work/kills.txt" \
  --attempts-failed "$work/failed-attempts.csv" "${check_args[@]}" || check_rc=$?
echo "second handler: ${second_waiting:-?} call-in(s) left waiting in its local data"
[ "$second_waiting" = 0 ] || { echo "FAIL: the second handler left ${second_waiting:-unknown} call-in(s) waiting"; check_rc=1; }

# ---- the same data, undisturbed ---------------------------------------------------------------------
echo "--- the undisturbed run of the same data"
t_ref="$(date +%s)"
while IFS='|' read -r emp at caller pst cln sit code pno; do
  add_callin "$ref" "$emp" "$at" "$caller" "$pst" $cln $sit $code $pno || { echo "could not add a call-in to the reference" >&2; exit 1; }
done < "$work/arrivals-added.txt"
start_sink "$ref/sms-received.txt" "$ref/sms-sink.out" "$prog/kivsmssink"
sed -i "s#^SMSServiceUrl=.*#SMSServiceUrl=$SINK_URL#" "$ref/qeldata/qelsys.ini"
start_program "$ref" "$ref/program.out"
ref_rc=0
wait_until_done "$ref" "$ref/sms-received.txt" "$want" "$final_timeout" || ref_rc=$?
wait_outbox_logged "$ref" 60 || ref_rc=$?
stop_program "$ref" 30 || ref_rc=1
stop_sink
echo "time: undisturbed run $(($(date +%s) - t_ref)) s"
compare_rc=0
ref_checked="$ref"
if ((postgres && !ref_rc)); then
  ref_checked="$ref/copy"
  copy_to_sqlite "$ref" "$ref_checked"
fi
((ref_rc)) || bash "$e2e/compare-runs.sh" --dir "$checked" --reference "$ref_checked" || compare_rc=$?
if ((done_rc || check_rc || ref_rc || compare_rc)); then
  echo "--- the program's error log lines (last 30):"
  cat "$prog"/Logs/*_Error.Log 2>/dev/null | grep -v '^\s*$' | tail -30 || true
  exit 1
fi
