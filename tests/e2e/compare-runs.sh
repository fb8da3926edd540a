#!/usr/bin/env bash
# Compares what the program left in an installation with what it left in a reference copy of the
# same data that it ran undisturbed (no kills, no locks). Prints the figures; exit status 1 on any
# difference.
#
#   call-ins   each call-in's process result and codes in PhoneCallInMaster: AutoProcessResult,
#              Status, ProcessedType, SchId, SchDate, TznId, TznMatchLevel and the actual call
#              date and minute; matched by employee, local call date and minute and caller id (as
#              check-installation.sh matches them). A call-in written in one and not the other
#              counts too.
#   schedule   each shift's check marks, start, end and hours in every weekly schedule file of
#              DIR/expect/weeks.csv, matched by SchId: a call-in applied to its shift once, and to
#              no other shift.
#
# Usage: compare-runs.sh --dir DIR --reference DIR
set -euo pipefail

dir="" ref=""
while (($#)); do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --reference) ref="$2"; shift 2 ;;
    *) echo "compare-runs: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$dir" ] && [ -n "$ref" ] || { echo "usage: compare-runs.sh --dir DIR --reference DIR" >&2; exit 2; }
failures=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
show() { awk -v what="$1" 'NR <= 20 { print "  " what ": " $0 } END { if (NR > 20) print "  ... and " NR - 20 " more" }'; }
letters() { echo "upper(trim(coalesce($1, '')))"; }

# ---- call-ins -------------------------------------------------------------------------------------
outcome() {
  echo "CREATE TEMP VIEW $1 AS SELECT EmpId, LocalCalledInDate AS LocalDay, CAST(round(LocalCalledInTime * 1440) AS INT) AS LocalMin,
    CallerID, AutoProcessResult || '/' || $(letters Status) || '/' || $(letters ProcessedType) || '/SchId ' || coalesce(SchId, 0) ||
    ' of week ' || coalesce(SchDate, '-') || '/zone ' || coalesce(TznId, '-') || ' level ' || coalesce(TznMatchLevel, '-') ||
    '/actual ' || coalesce(ActualCalledInDate, '-') || ' ' || coalesce(CAST(round(ActualCalledInTime * 1440) AS INT), '-') AS codes
    FROM $2.PhoneCallInMaster;"
}
prelude="ATTACH '$dir/qeldata/KivMast.dat' AS run; ATTACH '$ref/qeldata/KivMast.dat' AS ref;
$(outcome r run) $(outcome u ref)"
q() { printf '%s\n%s\n' "$prelude" "$1" | sqlite3 -batch -noheader -separator ' ' ":memory:"; }
same_key="r.EmpId = u.EmpId AND r.LocalDay = u.LocalDay AND r.LocalMin = u.LocalMin AND r.CallerID = u.CallerID"
compared="$(q "SELECT count(*) FROM r JOIN u ON $same_key;")"
diff_sql="SELECT 'EmpId', r.EmpId, 'day', r.LocalDay, 'minute', r.LocalMin, 'undisturbed', u.codes, 'got', r.codes
  FROM r JOIN u ON $same_key WHERE r.codes <> u.codes"
different="$(q "SELECT count(*) FROM ($diff_sql);")"
only_run_sql="SELECT 'EmpId', EmpId, 'day', LocalDay, 'minute', LocalMin, 'caller', CallerID FROM r
  WHERE NOT EXISTS (SELECT 1 FROM u WHERE $same_key)"
only_ref_sql="SELECT 'EmpId', EmpId, 'day', LocalDay, 'minute', LocalMin, 'caller', CallerID FROM u
  WHERE NOT EXISTS (SELECT 1 FROM r WHERE $same_key)"
only_run="$(q "SELECT count(*) FROM ($only_run_sql);")"
only_ref="$(q "SELECT count(*) FROM ($only_ref_sql);")"
echo "against the undisturbed run: $compared call-in(s) compared, $different with another result or codes," \
     "$only_run written only here, $only_ref written only there"
((different == 0)) || { fail "$different call-in(s) written with other codes than the undisturbed run gives:"; q "$diff_sql;" | show codes; }
((only_run == 0)) || { fail "$only_run call-in(s) the undisturbed run did not write:"; q "$only_run_sql;" | show "only here"; }
((only_ref == 0)) || { fail "$only_ref call-in(s) only the undisturbed run wrote:"; q "$only_ref_sql;" | show "only there"; }

# ---- schedule -------------------------------------------------------------------------------------
shift_state() {
  echo "CREATE TEMP VIEW $1 AS SELECT SchId, $(letters CheckInStatus) || '/' || $(letters KivCheckedIn) || ' ' ||
    $(letters CheckOutStatus) || '/' || $(letters KivCheckedOut) || ' start ' || StartDate || ' ' || CAST(round(StartTime * 1440) AS INT) ||
    ' end ' || EndDate || ' ' || CAST(round(EndTime * 1440) AS INT) || ' pay ' || round(PayHrs, 4) || ' bill ' || round(BillingHrs, 4) ||
    ' ' || $(letters TimeChanged) AS state FROM $2.ScheduleCurrent;"
}
shifts=0 shifts_different=0
while IFS=, read -r week file; do
  [ "$week" = week ] && continue
  sq() {
    printf '%s\n%s\n' "ATTACH '$dir/qeldata/$file' AS run; ATTACH '$ref/qeldata/$file' AS ref; $(shift_state r run) $(shift_state u ref)" "$1" |
      sqlite3 -batch -noheader -separator ' ' ":memory:"
  }
  sch_sql="SELECT 'week', $week, 'SchId', u.SchId, 'undisturbed', u.state, 'got', coalesce(r.state, 'no such row')
    FROM u LEFT JOIN r ON r.SchId = u.SchId WHERE r.state IS NOT u.state"
  n="$(sq "SELECT count(*) FROM u;")"
  d="$(sq "SELECT count(*) FROM ($sch_sql);")"
  shifts=$((shifts + n))
  shifts_different=$((shifts_different + d))
  ((d == 0)) || { fail "$d shift(s) of week $week left otherwise than by the undisturbed run:"; sq "$sch_sql;" | show shift; }
done < "$dir/expect/weeks.csv"
echo "against the undisturbed run: $shifts shift(s) compared, $shifts_different left otherwise"

((failures == 0)) || exit 1
