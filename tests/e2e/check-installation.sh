#!/usr/bin/env bash
# Checks an installation made by make-installation.sh after the program has run on it, against
# DIR/expect, and prints the figures. Exit status 1 on any loss, doubling or wrong value.
#
#   every table file     PRAGMA integrity_check is ok (every SQLite file under the data folders);
#                        skipped with --on-server (DIR is then a copy of the server's tables)
#   call-ins             each expected call-in exactly once in PhoneCallInMaster (matched by EmpId,
#                        local call date and minute, caller id), none left waiting in
#                        LocalKIVMaster, no network record that matches no call-in; with --codes
#                        also the process result, Status, ProcessedType and SchId of each
#   schedule             each shift's check-in and check-out marks as expected (due shifts "X")
#   SMS sink             each expected message (missed call-in alerts, and the early, late and
#                        unauthorised-caller notices, also counted apart) received exactly once,
#                        none unexpected; a repeat
#                        that straddles a kill of the program (--kills) is counted apart as an
#                        in-flight repeat, at most one per kill, unless the program had recorded
#                        the earlier copy as sent (then it was answered, not in flight)
#   message log          each expected message has its CellPhoneMsgLog record, sent ("S"); no
#                        KivErrorMsglog record
#   employees            LocalEmployeeMaster equal to the master list (with --employees)
#   follow-up            with --follow-up (alerts followed to resolution; --alerts names each
#                        handler's KivAlert file): the texts told apart by kind and level ("/Level
#                        n", "/Taken by", all clear; the "/Reply OK" code left out of the level-1
#                        kinds above), each doubled like any text; every level an alert reached
#                        received by its number (DIR/expect/ladder.csv) and the guard, never
#                        without the level before; "taken by" to every other number texted about
#                        an acknowledged alert and all clear to every number of an alert a call-in
#                        resolved, each only for an alert the harness replied to
#                        (DIR/expect/replied.csv) or checked in (DIR/expect/cleared.csv)
#
# Usage: check-installation.sh --dir DIR --sink-record FILE [--kills FILE] [--codes] [--employees]
#        [--attempts-failed FILE] [--on-server] [--follow-up --alerts FILE...]
set -euo pipefail

dir="" record="" kills="" codes=0 employees=0 failed_attempts="" on_server=0 follow_up=0
alert_files=()
while (($#)); do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --sink-record) record="$2"; shift 2 ;;
    --kills) kills="$2"; shift 2 ;;
    --codes) codes=1; shift ;;
    --employees) employees=1; shift ;;
    --attempts-failed) failed_attempts="$2"; shift 2 ;;
    --on-server) on_server=1; shift ;;
    --follow-up) follow_up=1; shift ;;
    --alerts) alert_files+=("$2"); shift 2 ;;
    *) echo "check-installation: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$dir" ] && [ -n "$record" ] || { echo "usage: check-installation.sh --dir DIR --sink-record FILE ..." >&2; exit 2; }
qel="$dir/qeldata" local="$dir/localdata" expect="$dir/expect" work="$dir/work"
mkdir -p "$work"
failures=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
# Prints at most 20 lines of a listing, then how many more there were.
show() { awk -v what="$1" 'NR <= 20 { print "  " what ": " $0 } END { if (NR > 20) print "  ... and " NR - 20 " more" }'; }

# ---- integrity of every table file --------------------------------------------------------------
if ((on_server)); then
  echo "integrity: not checked, the tables are on a PostgreSQL server"
else
  checked=0
  while IFS= read -r -d '' f; do
    [ "$(head -c 15 "$f" 2>/dev/null | tr -d '\0')" = "SQLite format 3" ] || continue
    checked=$((checked + 1))
    result="$(sqlite3 -batch "$f" 'PRAGMA integrity_check;' 2>&1 | tr '\n' ' ')"
    [ "$result" = "ok " ] || fail "integrity_check of $f: $result"
  done < <(find "$qel" "$local" "$dir/program" -type f ! -name '*-wal' ! -name '*-shm' -print0)
  echo "integrity: $checked table file(s) checked"
fi

# ---- the sink's record, with repeats told apart --------------------------------------------------
# sink.csv: one line per expected key (EmpId, kind, To) received: count, in-flight repeats, repeats.
touch "$record"
awk -F'\t' -v KILLS="${kills:-/dev/null}" -v OUT="$work/sink.csv" -v FOLLOW="$follow_up" '
function dfc(y, m, d) { y -= (m <= 2); era = int(y / 400); yoe = y - era * 400
  doy = int((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1
  return era * 146097 + yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy }
function secs(s) { return dfc(substr(s, 1, 4) + 0, substr(s, 6, 2) + 0, substr(s, 9, 2) + 0) * 86400 + \
                          substr(s, 12, 2) * 3600 + substr(s, 15, 2) * 60 + substr(s, 18, 2) }
function kind(b) {
  if (index(b, "/You have NOT Checked In/")) return "in-emp"
  if (index(b, "/Not Checked In/")) return "in"
  if (index(b, "/You have NOT Called Out/")) return "out-emp"
  if (index(b, "/Not Called Out/")) return "out"
  if (index(b, "/Early On/")) return "early"
  if (index(b, "/Late On/")) return "late"
  if (index(b, "/Early Off/")) return "early-off"
  if (index(b, "/Late Off/")) return "late-off"
  if (index(b, "/Call in from Non Authorized Number ")) return "nonauth"
  return "other"
}
# With alerts followed up: the all clear, "taken by" (the kind of the text it repeats), the level.
function followed(b,    k, level) {
  if (match(b, /^QEL [^\/]*\/(Checked In|Called Out) [0-9][0-9]:[0-9][0-9]\//)) return "clear"
  sub(/\/Reply OK [A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$/, "", b)
  if (index(b, "/Taken by ")) return kind(b) "/taken"
  level = 1
  if (match(b, /\/Level [0-9]+$/)) { level = substr(b, RSTART + 7) + 0; b = substr(b, 1, RSTART - 1) }
  return kind(b) (level > 1 ? "/L" level : "")
}
BEGIN { nk = 0; while ((getline line < KILLS) > 0) if (line != "") K[++nk] = secs(line) }
{
  emp = 0
  if (match($5, /^QEL Guard[0-9]+ /)) emp = substr($5, RSTART + 9, RLENGTH - 10) + 0
  key = emp "," (FOLLOW ? followed($5) : kind($5)) "," $3
  if (!(key in N)) { order[++nkeys] = key; N[key] = 0 }
  T[key, ++N[key]] = secs($1)
}
END {
  print "EmpId,kind,To,received,inflight,repeats" > OUT
  for (i = 1; i <= nkeys; i++) {
    key = order[i]; inflight = 0; repeats = 0
    for (j = 2; j <= N[key]; j++) {
      hit = 0
      for (k = 1; k <= nk; k++)
        if (!used[k] && K[k] >= T[key, j - 1] - 1 && K[k] <= T[key, j] + 1) { used[k] = 1; hit = 1; break }
      if (hit) inflight++; else repeats++
    }
    split(key, p, ",")
    print p[1] ",\"" p[2] "\",\"" p[3] "\"," N[key] "," inflight "," repeats > OUT
  }
}' "$record"

# ---- one SQLite session over the expectations and every table ------------------------------------
db="$work/check.db"
rm -f "$db"
{
  echo ".mode csv"
  for t in callins shifts messages employees weeks; do echo ".import --csv '$expect/$t.csv' exp_$t"; done
  echo ".import --csv '$work/sink.csv' got_msg"
  if [ -n "$failed_attempts" ] && [ -s "$failed_attempts" ]; then
    echo ".import --csv '$failed_attempts' exp_failed"
  else
    echo "CREATE TABLE exp_failed(EmpId, LocalDay, LocalMin, CallerID);"
  fi
  if ((follow_up)); then
    for t in ladder replied cleared; do echo ".import --csv '$expect/$t.csv' exp_$t"; done
  fi
} | sqlite3 -batch "$db"

attach="ATTACH '$qel/KivMast.dat' AS km; ATTACH '$local/KivMstL.dat' AS kl; ATTACH '$qel/CellMsgL.dat' AS ml;
ATTACH '$qel/KivErrLg.dat' AS el; ATTACH '$local/KivEmpL.dat' AS le;"
view="CREATE TEMP VIEW sch AS "
i=0
while IFS=, read -r week file; do
  [ "$week" = week ] && continue
  attach+=" ATTACH '$qel/$file' AS w$i;"
  ((i > 0)) && view+=" UNION ALL "
  view+="SELECT $week AS week, SchId, CheckInStatus, KivCheckedIn, CheckOutStatus, KivCheckedOut FROM w$i.ScheduleCurrent"
  i=$((i + 1))
done < "$expect/weeks.csv"
view+=";"
if ((follow_up)); then
  # Every handler's alerts past their mark, with the numbers texted about each (level 1's from the
  # expectations, the later levels' from the ladder, the guard's at each level).
  view+=" CREATE TEMP VIEW alerts AS SELECT 0 AS EmpId, 0 AS Level, '' AS AckTelNo, '' AS AllClear, '' AS State WHERE 0"
  i=0
  for f in "${alert_files[@]}"; do
    attach+=" ATTACH '$f' AS a$i;"
    view+=" UNION ALL SELECT EmpId, Level, trim(coalesce(AckTelNo, '')), upper(trim(coalesce(AllClear, ''))),
      upper(trim(State)) FROM a$i.KivAlert WHERE CallType = 1 AND upper(trim(State)) IN ('O', 'A', 'U', 'R')"
    i=$((i + 1))
  done
  view+="; CREATE TEMP VIEW alert_numbers AS
    SELECT a.EmpId, 1 AS level, e.\"To\", e.kind FROM alerts a JOIN exp_messages e ON CAST(e.EmpId AS INT) = a.EmpId AND e.kind IN ('in', 'in-emp')
    UNION ALL SELECT a.EmpId, CAST(l.level AS INT), l.\"To\", 'in/L' || l.level FROM alerts a JOIN exp_ladder l ON CAST(l.level AS INT) <= a.Level
    UNION ALL SELECT a.EmpId, CAST(l.level AS INT), e.\"To\", 'in-emp/L' || l.level FROM alerts a JOIN exp_ladder l ON CAST(l.level AS INT) <= a.Level
      JOIN exp_messages e ON CAST(e.EmpId AS INT) = a.EmpId AND e.kind = 'in-emp';
  CREATE TEMP VIEW levels AS SELECT g.*, substr(g.kind, 1, instr(g.kind, '/L') - 1) AS base,
    CAST(substr(g.kind, instr(g.kind, '/L') + 2) AS INT) AS level FROM got_msg g WHERE g.kind LIKE '%/L%';"
fi
# A repeat straddling a kill is in flight unless the message log shows the earlier copy sent. With
# alerts followed up, the log cannot tell a level's text from the next one's to the same number
# (same call type and guard), so the kill alone decides.
inflight_sql="min(CAST(g.inflight AS INT), max(CAST(g.received AS INT) - coalesce((SELECT count(*) FROM ml.CellPhoneMsgLog l, exp_messages e
    WHERE e.EmpId = g.EmpId AND e.kind = g.kind AND e.\"To\" = g.\"To\" AND l.CallerID = e.\"To\" AND l.CallType = CAST(e.code AS INT)
    AND l.Name LIKE 'Guard' || e.EmpId || ' %' AND upper(trim(l.SendStatus)) = 'S'), 0), 0))"
((!follow_up)) || inflight_sql="CAST(g.inflight AS INT)"
# Network records with their call-in key; letters compared trimmed and in capitals.
prelude="$attach $view
CREATE TEMP VIEW net AS SELECT EmpId, LocalCalledInDate AS LocalDay, CAST(round(LocalCalledInTime * 1440) AS INT) AS LocalMin,
  CallerID, AutoProcessResult, upper(trim(Status)) AS Status, upper(trim(ProcessedType)) AS ProcessedType, SchId,
  upper(trim(ActivityState)) AS ActivityState FROM km.PhoneCallInMaster;
CREATE TEMP VIEW got AS SELECT g.EmpId, g.kind, g.\"To\", CAST(g.received AS INT) AS received, $inflight_sql AS inflight
  FROM got_msg g;
CREATE TEMP VIEW callin_count AS SELECT e.*, (SELECT count(*) FROM net n WHERE n.EmpId = CAST(e.EmpId AS INT)
  AND n.LocalDay = CAST(e.LocalDay AS INT) AND n.LocalMin = CAST(e.LocalMin AS INT) AND n.CallerID = e.CallerID) AS n
  FROM exp_callins e;"
q() { printf '%s\n%s\n' "$prelude" "$1" | sqlite3 -batch -noheader -separator ' ' "$db"; }
letters() { echo "upper(trim(coalesce($1, '')))"; }

# ---- call-ins -----------------------------------------------------------------------------------
expected="$(q "SELECT count(*) FROM exp_callins;")"
once="$(q "SELECT count(*) FROM callin_count WHERE n = 1;")"
lost="$(q "SELECT count(*) FROM callin_count WHERE n = 0;")"
doubled="$(q "SELECT count(*) FROM callin_count WHERE n > 1;")"
extra_copies="$(q "SELECT coalesce(sum(n - 1), 0) FROM callin_count WHERE n > 1;")"
waiting="$(q "SELECT count(*) FROM kl.LocalKIVMaster WHERE upper(trim(ActivityState)) = 'C';")"
network="$(q "SELECT count(*) FROM net;")"
phantom="$(q "SELECT count(*) FROM net n WHERE NOT EXISTS (SELECT 1 FROM exp_callins e WHERE n.EmpId = CAST(e.EmpId AS INT)
  AND n.LocalDay = CAST(e.LocalDay AS INT) AND n.LocalMin = CAST(e.LocalMin AS INT) AND n.CallerID = e.CallerID)
  AND NOT EXISTS (SELECT 1 FROM exp_failed f WHERE n.EmpId = CAST(f.EmpId AS INT)
  AND n.LocalDay = CAST(f.LocalDay AS INT) AND n.LocalMin = CAST(f.LocalMin AS INT) AND n.CallerID = f.CallerID);")"
not_d="$(q "SELECT count(*) FROM net WHERE ActivityState <> 'D';")"
echo "call-ins: $expected expected, $once written once, $lost lost, $doubled doubled ($extra_copies extra record(s)), $waiting left waiting; PhoneCallInMaster holds $network record(s), $phantom matching no call-in"
((lost == 0)) || { fail "$lost call-in(s) lost (not in PhoneCallInMaster):"; q "SELECT 'EmpId', EmpId, 'day', LocalDay, 'minute', LocalMin, 'caller', CallerID FROM callin_count WHERE n = 0;" | show lost; }
((doubled == 0)) || { fail "$doubled call-in(s) doubled in PhoneCallInMaster:"; q "SELECT 'EmpId', EmpId, 'day', LocalDay, 'minute', LocalMin, 'caller', CallerID, 'records', n FROM callin_count WHERE n > 1;" | show doubled; }
((waiting == 0)) || { fail "$waiting call-in(s) left waiting in LocalKIVMaster:"; q "SELECT 'KivId', KivId, 'EmpId', EmpId, 'caller', CallerID FROM kl.LocalKIVMaster WHERE upper(trim(ActivityState)) = 'C';" | show waiting; }
((phantom == 0)) || { fail "$phantom PhoneCallInMaster record(s) match no call-in:"; q "SELECT 'EmpId', EmpId, 'day', LocalDay, 'minute', LocalMin, 'caller', CallerID FROM net n WHERE NOT EXISTS (SELECT 1 FROM exp_callins e WHERE n.EmpId = CAST(e.EmpId AS INT) AND n.LocalDay = CAST(e.LocalDay AS INT) AND n.LocalMin = CAST(e.LocalMin AS INT) AND n.CallerID = e.CallerID);" | show phantom; }
# The write-back's own identity of the local record, where the network table carries one: no
# identity may appear twice.
if [ "$(q "SELECT count(*) FROM pragma_table_info('PhoneCallInMaster', 'km') WHERE name = 'LocalKivRef';")" = 1 ]; then
  ref_doubled="$(q "SELECT count(*) FROM (SELECT LocalKivRef FROM km.PhoneCallInMaster WHERE LocalKivRef IS NOT NULL GROUP BY 1 HAVING count(*) > 1);")"
  echo "call-in identities (LocalKivRef): $(q "SELECT count(DISTINCT LocalKivRef) FROM km.PhoneCallInMaster;") distinct, $ref_doubled written more than once"
  ((ref_doubled == 0)) || { fail "$ref_doubled LocalKivRef value(s) on more than one PhoneCallInMaster record:"; q "SELECT LocalKivRef, count(*) FROM km.PhoneCallInMaster GROUP BY 1 HAVING count(*) > 1;" | show identity; }
fi
((not_d == 0)) || fail "$not_d PhoneCallInMaster record(s) without ActivityState D"
codes_sql="SELECT 'EmpId', e.EmpId, 'caller', e.CallerID, 'type', e.CallType, 'expected', e.AutoProcessResult || '/' || e.Status || '/' || e.ProcessedType || '/SchId ' || e.SchId,
  'got', n.AutoProcessResult || '/' || n.Status || '/' || n.ProcessedType || '/SchId ' || coalesce(n.SchId, 0)
  FROM exp_callins e JOIN net n ON n.EmpId = CAST(e.EmpId AS INT) AND n.LocalDay = CAST(e.LocalDay AS INT)
  AND n.LocalMin = CAST(e.LocalMin AS INT) AND n.CallerID = e.CallerID
  WHERE n.AutoProcessResult <> CAST(e.AutoProcessResult AS INT) OR n.Status <> e.Status OR n.ProcessedType <> e.ProcessedType
  OR (CAST(e.SchId AS INT) > 0 AND coalesce(n.SchId, 0) <> CAST(e.SchId AS INT))"
wrong_codes="$(q "SELECT count(*) FROM ($codes_sql);")"
echo "call-in codes: $wrong_codes written with other codes than expected; results written: $(q "SELECT group_concat(AutoProcessResult || ' x' || c, ', ') FROM (SELECT AutoProcessResult, count(*) AS c FROM net GROUP BY 1);")"
if ((wrong_codes > 0)); then
  if ((codes)); then
    fail "$wrong_codes call-in(s) written with wrong codes (result/Status/ProcessedType/SchId):"
  else
    echo "  (reported, not failed: after a kill the same call-in may meet its shift already checked in)"
  fi
  q "$codes_sql;" | show codes
fi

# ---- schedule -------------------------------------------------------------------------------------
shifts="$(q "SELECT count(*) FROM exp_shifts;")"
sched_sql="SELECT 'SchId', e.SchId, 'EmpId', e.EmpId, 'role', e.role,
  'expected', e.CheckInStatus || '/' || e.KivCheckedIn || ' ' || e.CheckOutStatus || '/' || e.KivCheckedOut,
  'got', coalesce($(letters s.CheckInStatus) || '/' || $(letters s.KivCheckedIn) || ' ' || $(letters s.CheckOutStatus) || '/' || $(letters s.KivCheckedOut), 'no such row')
  FROM exp_shifts e LEFT JOIN sch s ON s.week = CAST(e.week AS INT) AND s.SchId = CAST(e.SchId AS INT)
  WHERE s.SchId IS NULL OR $(letters s.CheckInStatus) <> e.CheckInStatus OR $(letters s.KivCheckedIn) <> e.KivCheckedIn
  OR $(letters s.CheckOutStatus) <> e.CheckOutStatus OR $(letters s.KivCheckedOut) <> e.KivCheckedOut"
wrong_shifts="$(q "SELECT count(*) FROM ($sched_sql);")"
due="$(q "SELECT count(*) FROM exp_shifts WHERE KivCheckedIn = 'X' OR KivCheckedOut = 'X';")"
due_marked="$(q "SELECT count(*) FROM exp_shifts e JOIN sch s ON s.week = CAST(e.week AS INT) AND s.SchId = CAST(e.SchId AS INT)
  WHERE (e.KivCheckedIn = 'X' AND $(letters s.KivCheckedIn) = 'X') OR (e.KivCheckedOut = 'X' AND $(letters s.KivCheckedOut) = 'X');")"
echo "schedule: $shifts shift(s), $due due of which $due_marked marked X, $wrong_shifts with other marks than expected"
((wrong_shifts == 0)) || { fail "$wrong_shifts shift(s) with wrong marks (CheckInStatus/KivCheckedIn CheckOutStatus/KivCheckedOut):"; q "$sched_sql;" | show shift; }

# ---- SMS sink ---------------------------------------------------------------------------------------
msgs="$(q "SELECT count(*) FROM exp_messages;")"
received="$(q "SELECT count(*) FROM exp_messages e JOIN got_msg g ON g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\";")"
dropped="$(q "SELECT count(*) FROM exp_messages e WHERE NOT EXISTS (SELECT 1 FROM got_msg g WHERE g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\");")"
# A repeat is excused as in flight only when a kill fell between the two receipts and the program
# never recorded the earlier copy as sent: a copy logged as sent was answered, not in flight.
inflight="$(q "SELECT coalesce(sum(inflight), 0) FROM got;")"
repeats="$(q "SELECT coalesce(sum(received - 1 - inflight), 0) FROM got WHERE received > 1;")"
# The follow-up texts (a level after the first, "taken by", all clear) are judged apart below.
followed_kind=0
((!follow_up)) || followed_kind="(g.kind LIKE '%/L%' OR g.kind LIKE '%/taken' OR g.kind = 'clear')"
unexpected="$(q "SELECT count(*) FROM got_msg g WHERE NOT $followed_kind AND NOT EXISTS (SELECT 1 FROM exp_messages e WHERE g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\");")"
lines="$(wc -l < "$record")"
# The notices of call-ins, counted apart: each call-in may be taken again after a lock or a kill.
notice_kinds="'early', 'late', 'early-off', 'late-off', 'nonauth'"
echo "notices: $(q "SELECT count(*) FROM exp_messages WHERE kind IN ($notice_kinds);") expected," \
     "$(q "SELECT count(*) FROM exp_messages e JOIN got_msg g ON g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\" WHERE e.kind IN ($notice_kinds);") received," \
     "$(q "SELECT count(*) FROM exp_messages e WHERE e.kind IN ($notice_kinds) AND NOT EXISTS (SELECT 1 FROM got_msg g WHERE g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\");") dropped," \
     "$(q "SELECT coalesce(sum(received - 1 - inflight), 0) FROM got WHERE received > 1 AND kind IN ($notice_kinds);") repeated," \
     "$(q "SELECT coalesce(sum(inflight), 0) FROM got WHERE kind IN ($notice_kinds);") in-flight repeat(s)"
echo "alerts: $msgs expected, $received received, $dropped dropped, $repeats repeated, $inflight in-flight repeat(s) (a kill while the request was under way), $unexpected unexpected; the sink took $lines message(s)"
# Named apart, though the unexpected messages include them: a missed call-in message about a shift
# whose guard did call.
called_sql="SELECT g.EmpId, g.kind, g.\"To\", g.received FROM got_msg g JOIN exp_shifts s ON s.EmpId = g.EmpId
  WHERE (s.role IN ('on time', 'early', 'late', 'called in', 'arrival') AND g.kind IN ('in', 'in-emp'))
  OR (s.role = 'checked out' AND g.kind IN ('out', 'out-emp'))"
called="$(q "SELECT count(*) FROM ($called_sql);")"
echo "missed call-in messages about shifts that were called in: $called"
((called == 0)) || { fail "$called missed call-in message(s) about shifts whose guards called:"; q "SELECT 'EmpId', EmpId, 'kind', kind, 'to', \"To\", 'received', received FROM ($called_sql);" | show called; }
((dropped == 0)) || { fail "$dropped expected message(s) never reached the sink:"; q "SELECT 'EmpId', EmpId, 'kind', kind, 'to', \"To\" FROM exp_messages e WHERE NOT EXISTS (SELECT 1 FROM got_msg g WHERE g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\");" | show dropped; }
((repeats == 0)) || { fail "$repeats message(s) repeated beyond in-flight repeats:"; q "SELECT 'EmpId', EmpId, 'kind', kind, 'to', \"To\", 'received', received, 'in-flight', inflight FROM got WHERE received - 1 - inflight > 0;" | show repeated; }
((unexpected == 0)) || { fail "$unexpected message(s) nobody should have received:"; q "SELECT 'EmpId', EmpId, 'kind', kind, 'to', \"To\", 'received', received FROM got_msg g WHERE NOT $followed_kind AND NOT EXISTS (SELECT 1 FROM exp_messages e WHERE g.EmpId = e.EmpId AND g.kind = e.kind AND g.\"To\" = e.\"To\");" | show unexpected; }

# ---- alerts followed to resolution -----------------------------------------------------------------
if ((follow_up)); then
  kinds="$(q "SELECT group_concat(kind || ' x' || n, ', ') FROM (SELECT kind, sum(CAST(received AS INT)) AS n FROM got_msg GROUP BY 1 ORDER BY 1);")"
  echo "texts by kind: $kinds"
  echo "follow-up texts: $(q "SELECT coalesce(sum(received), 0) FROM got g WHERE $followed_kind;") received," \
       "$(q "SELECT coalesce(sum(received - 1 - inflight), 0) FROM got g WHERE received > 1 AND $followed_kind;") doubled (beyond in-flight repeats)," \
       "$(q "SELECT coalesce(sum(inflight), 0) FROM got g WHERE $followed_kind;") in-flight repeat(s)"
  echo "alerts: $(q "SELECT count(*) FROM alerts;") followed ($(q "SELECT group_concat(State || ' x' || n, ', ') FROM (SELECT State, count(*) AS n FROM alerts GROUP BY 1);"));" \
       "levels reached: $(q "SELECT group_concat('level ' || Level || ' x' || n, ', ') FROM (SELECT Level, count(*) AS n FROM alerts GROUP BY 1);");" \
       "$(q "SELECT count(*) FROM exp_replied;") reply(ies) given, $(q "SELECT count(*) FROM exp_cleared;") call-in(s) of alerted guards"
  # Each level an alert reached, to its number and the guard.
  lvl_sql="SELECT 'EmpId', n.EmpId, 'kind', n.kind, 'to', n.\"To\" FROM alert_numbers n WHERE n.level > 1 AND NOT EXISTS
    (SELECT 1 FROM got_msg g WHERE CAST(g.EmpId AS INT) = n.EmpId AND g.kind = n.kind AND g.\"To\" = n.\"To\")"
  n="$(q "SELECT count(*) FROM ($lvl_sql);")"
  echo "levels after the first: $(q "SELECT count(*) FROM alert_numbers WHERE level > 1;") text(s) due by the alerts' levels, $n dropped"
  ((n == 0)) || { fail "$n level text(s) the alerts reached never reached the sink:"; q "$lvl_sql;" | show dropped; }
  # A level without the one before for that alert, or to a number its level does not text.
  order_sql="SELECT 'EmpId', g.EmpId, 'kind', g.kind, 'to', g.\"To\" FROM levels g WHERE NOT EXISTS (SELECT 1 FROM got_msg p
    WHERE p.EmpId = g.EmpId AND p.kind = CASE WHEN g.level = 2 THEN g.base ELSE g.base || '/L' || (g.level - 1) END
    AND (g.base = 'in' OR p.\"To\" = g.\"To\"))"
  n="$(q "SELECT count(*) FROM ($order_sql);")"
  ((n == 0)) || { fail "$n level text(s) received without the level before:"; q "$order_sql;" | show order; }
  stray_sql="SELECT 'EmpId', g.EmpId, 'kind', g.kind, 'to', g.\"To\" FROM levels g WHERE NOT EXISTS (SELECT 1 FROM alert_numbers n
    WHERE n.EmpId = CAST(g.EmpId AS INT) AND n.kind = g.kind AND n.\"To\" = g.\"To\")"
  n="$(q "SELECT count(*) FROM ($stray_sql);")"
  ((n == 0)) || { fail "$n level text(s) to a number the alert's level does not text:"; q "$stray_sql;" | show stray; }
  # "Taken by" to every other number texted about an acknowledged alert; the all clear to every
  # number of an alert a call-in resolved; each only where the harness replied or called in.
  owed="SELECT DISTINCT n.EmpId, n.\"To\", 'taken' AS what FROM alerts a JOIN alert_numbers n ON n.EmpId = a.EmpId
      WHERE a.AckTelNo <> '' AND n.\"To\" <> a.AckTelNo
    UNION SELECT DISTINCT n.EmpId, n.\"To\", 'clear' FROM alerts a JOIN alert_numbers n ON n.EmpId = a.EmpId WHERE a.AllClear = 'Y'"
  got_end="SELECT CAST(g.EmpId AS INT) AS EmpId, g.\"To\", CASE WHEN g.kind = 'clear' THEN 'clear' ELSE 'taken' END AS what
    FROM got_msg g WHERE g.kind = 'clear' OR g.kind LIKE '%/taken'"
  drop_sql="SELECT 'EmpId', EmpId, 'text', what, 'to', \"To\" FROM ($owed) o WHERE NOT EXISTS
    (SELECT 1 FROM ($got_end) g WHERE g.EmpId = o.EmpId AND g.\"To\" = o.\"To\" AND g.what = o.what)"
  stray_sql="SELECT 'EmpId', EmpId, 'text', what, 'to', \"To\" FROM ($got_end) g WHERE NOT EXISTS
    (SELECT 1 FROM ($owed) o WHERE g.EmpId = o.EmpId AND g.\"To\" = o.\"To\" AND g.what = o.what)"
  unasked_sql="SELECT 'EmpId', EmpId, 'text', what, 'to', \"To\" FROM ($got_end) g WHERE
    (what = 'taken' AND EmpId NOT IN (SELECT CAST(EmpId AS INT) FROM exp_replied))
    OR (what = 'clear' AND EmpId NOT IN (SELECT CAST(EmpId AS INT) FROM exp_cleared))"
  echo "\"taken by\" and all clear: $(q "SELECT count(*) FROM ($owed) WHERE what = 'taken';") and $(q "SELECT count(*) FROM ($owed) WHERE what = 'clear';") owed by the alerts' ends," \
       "$(q "SELECT count(*) FROM ($drop_sql);") dropped, $(q "SELECT count(*) FROM ($stray_sql);") to a number not owed one"
  n="$(q "SELECT count(*) FROM ($drop_sql);")"
  ((n == 0)) || { fail "$n \"taken by\" or all clear text(s) owed never reached the sink:"; q "$drop_sql;" | show dropped; }
  n="$(q "SELECT count(*) FROM ($stray_sql);")"
  ((n == 0)) || { fail "$n \"taken by\" or all clear text(s) to a number not owed one:"; q "$stray_sql;" | show stray; }
  n="$(q "SELECT count(*) FROM ($unasked_sql);")"
  ((n == 0)) || { fail "$n \"taken by\" or all clear text(s) for an alert nobody replied to or checked in:"; q "$unasked_sql;" | show unasked; }
  # Every reply given counted, every call-in given resolved its alert with the all clear.
  unheard_sql="SELECT 'EmpId', r.EmpId, 'from', r.\"From\", 'body', r.Body FROM exp_replied r WHERE NOT EXISTS
    (SELECT 1 FROM alerts a WHERE a.EmpId = CAST(r.EmpId AS INT) AND a.AckTelNo <> '')"
  n="$(q "SELECT count(*) FROM ($unheard_sql);")"
  ((n == 0)) || { fail "$n reply(ies) to an open alert not taken as its acknowledgement:"; q "$unheard_sql;" | show reply; }
  unresolved_sql="SELECT 'EmpId', c.EmpId FROM exp_cleared c WHERE NOT EXISTS
    (SELECT 1 FROM alerts a WHERE a.EmpId = CAST(c.EmpId AS INT) AND a.State = 'R' AND a.AllClear = 'Y')"
  n="$(q "SELECT count(*) FROM ($unresolved_sql);")"
  ((n == 0)) || { fail "$n call-in(s) of an alerted guard that did not end the alert with the all clear:"; q "$unresolved_sql;" | show callin; }
fi

# ---- message log ------------------------------------------------------------------------------------
log_sql="SELECT e.EmpId, e.kind, e.\"To\", (SELECT count(*) FROM ml.CellPhoneMsgLog l WHERE l.CallerID = e.\"To\"
  AND l.CallType = CAST(e.code AS INT) AND l.Name LIKE 'Guard' || e.EmpId || ' %' AND upper(trim(l.SendStatus)) = 'S') AS n FROM exp_messages e"
unlogged="$(q "SELECT count(*) FROM ($log_sql) WHERE n = 0;")"
logged_twice="$(q "SELECT count(*) FROM ($log_sql) WHERE n > 1;")"
unsent="$(q "SELECT count(*) FROM ml.CellPhoneMsgLog WHERE upper(trim(SendStatus)) <> 'S';")"
errors="$(q "SELECT count(*) FROM el.KivErrorMsglog;")"
echo "message log: $(q "SELECT count(*) FROM ml.CellPhoneMsgLog;") record(s); $unlogged expected message(s) without a sent record, $logged_twice with more than one, $unsent not sent, $errors KivErrorMsglog record(s)"
((unlogged == 0)) || { fail "$unlogged message(s) without their CellPhoneMsgLog record:"; q "SELECT 'EmpId', EmpId, 'kind', kind, 'to', \"To\" FROM ($log_sql) WHERE n = 0;" | show unlogged; }
((unsent == 0)) || fail "$unsent CellPhoneMsgLog record(s) not sent (SendStatus other than S)"
((errors == 0)) || { fail "$errors KivErrorMsglog record(s):"; q "SELECT SendToTelNo, EventSubCode FROM el.KivErrorMsglog;" | show error; }

# ---- employees ----------------------------------------------------------------------------------------
if ((employees)); then
  emp_sql="SELECT 'EmpID', m.EmpID, 'master', m.FirstName || ' ' || m.LastName || ' ' || m.KivPassword,
    'local', coalesce(l.FirstName || ' ' || l.LastName || ' ' || l.KivPassword, 'missing')
    FROM exp_employees m LEFT JOIN le.LocalEmployeeMaster l ON l.EmpID = CAST(m.EmpID AS INT)
    WHERE l.EmpID IS NULL OR l.FirstName IS NOT m.FirstName OR l.LastName IS NOT m.LastName OR l.KivPassword <> CAST(m.KivPassword AS INT)
    UNION ALL SELECT 'EmpID', l.EmpID, 'master', 'missing', 'local', l.FirstName || ' ' || l.LastName FROM le.LocalEmployeeMaster l
    WHERE NOT EXISTS (SELECT 1 FROM exp_employees m WHERE CAST(m.EmpID AS INT) = l.EmpID)"
  emp_diff="$(q "SELECT count(*) FROM ($emp_sql);")"
  echo "employees: $(q "SELECT count(*) FROM exp_employees;") in the master, $(q "SELECT count(*) FROM le.LocalEmployeeMaster;") in the local file, $emp_diff difference(s)"
  ((emp_diff == 0)) || { fail "$emp_diff difference(s) between LocalEmployeeMaster and EmployeeMaster:"; q "$emp_sql;" | show employee; }
fi

if ((failures)); then
  echo "check: $failures failure(s)"
  exit 1
fi
echo "check: all tables as expected"
