#!/usr/bin/env bash
# Lays out a real installation of the activity handler in a folder, for the end-to-end tests:
#
#   DIR/program     the program directory: the installed files, VORA.INI (one-minute idle time,
#                   the "Call Processing" switches on), Version.INI, Logs/, Temp/
#   DIR/localdata   LocalKIVMaster with waiting call-ins, LocalEmployeeMaster, VORASys.ini
#   DIR/qeldata     qelsys.ini (the gateway pointed at the SMS sink), the QEL tables and the weekly
#                   schedule files (kivdb init), filled through kivdb import from generated CSV
#   DIR/servers     with --postgres only: the connection of each data folder whose tables are on
#                   the server (tests/e2e/pg-lib.sh)
#   DIR/expect      what the run must leave behind, read by check-installation.sh:
#                   callins.csv, shifts.csv, messages.csv, employees.csv
#
# Every time is relative to now (the minute the script starts), so the installation is "today".
# Two profiles:
#   day    a working day in small: on-time, early, late, unauthorised, other-call-type and
#          unknown-employee call-ins waiting, a check-out by call, shifts whose guards never call
#          in (due already, and one coming due a minute into the run), a missed check-out,
#          recipients at post, site, client and default level, a local employee file that differs
#          from the master
#   crash  bulk: --callins waiting check-ins on posts that are not monitored (on time; one in ten
#          late and one in ten early, told to the post's captain; one in twenty from a telephone
#          the front desk post does not know, told to its captain), --due shifts on monitored posts
#          coming due over the next --due-span minutes, and --arrivals spare shifts whose call-ins
#          the crash harness adds while the program runs (listed in DIR/expect/arrivals.csv)
#
# With --follow-up (crash profile) missed call-in alerts are followed to resolution (escalation each
# minute, acknowledgement by reply, all clear): the due shifts' site, client and default recipients
# are added for the levels after the post's, DIR/expect/ladder.csv names the number of each level
# after the first, and DIR/expect/follow-up.csv says what the harness does about each due shift's
# alert (reply from the post's number to level 1, from the site's to level 2, a call-in, or nothing).
#
# With --postgres PGDIR the tables are on the private server whose socket is in PGDIR
# (pg-lib.sh pg_start), in two new databases, "qel" and "local", that VORA.INI names; the folders
# keep the other files.
#
# Usage: make-installation.sh --out DIR (--from INSTALLED_DIR | --bin FILE...) [--profile day|crash]
#          [--sink-url URL] [--callins N] [--due N] [--due-span MIN] [--arrivals N] [--postgres PGDIR]
#          [--follow-up]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/pg-lib.sh"

out="" from="" profile=day sink_url="" callins=1000 due=200 due_span=1 arrivals=0 PG_DIR="" follow_up=0
bins=()
while (($#)); do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --from) from="$2"; shift 2 ;;
    --bin) bins+=("$2"); shift 2 ;;
    --profile) profile="$2"; shift 2 ;;
    --sink-url) sink_url="$2"; shift 2 ;;
    --callins) callins="$2"; shift 2 ;;
    --due) due="$2"; shift 2 ;;
    --due-span) due_span="$2"; shift 2 ;;
    --arrivals) arrivals="$2"; shift 2 ;;
    --postgres) PG_DIR="$2"; shift 2 ;;
    --follow-up) follow_up=1; shift ;;
    *) echo "make-installation: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$out" ] || { [ -z "$from" ] && ((${#bins[@]} == 0)); }; then
  echo "usage: make-installation.sh --out DIR (--from INSTALLED_DIR | --bin FILE...) [--profile day|crash] ..." >&2
  exit 2
fi
case "$profile" in day|crash) ;; *) echo "make-installation: unknown profile $profile" >&2; exit 2 ;; esac

mkdir -p "$out"
out="$(cd "$out" && pwd)"
prog="$out/program" local="$out/localdata" qel="$out/qeldata" expect="$out/expect" work="$out/work"
if [ -e "$prog" ] || [ -e "$qel" ] || [ -e "$local" ]; then
  echo "make-installation: $out holds an installation already" >&2
  exit 1
fi
mkdir -p "$prog/Logs" "$prog/Temp" "$local" "$qel" "$expect" "$work"

if [ -n "$from" ]; then
  cp -a "$from/." "$prog/"
else
  for f in "${bins[@]}"; do cp -a "$f" "$prog/"; done
fi
for f in Qelavhn kivdb kivsmssink DEvUdaVaruvazur.exe; do
  [ -x "$prog/$f" ] || { echo "make-installation: $f is missing from the program files" >&2; exit 1; }
done
if [ -n "$PG_DIR" ]; then
  pg_create_database qel
  pg_create_database local
  printf 'qeldata %s\nlocaldata %s\n' "$(pg_connection qel)" "$(pg_connection local)" > "$out/servers"
fi
kivdb() { kivdb_on "$out" "$@"; }

# ---- settings -----------------------------------------------------------------------------------
if [ "$profile" = day ]; then
  notify_out=1 ins_upto=120
else
  # The crash run lasts long and messages only missed check-ins; the called-in shifts sit on posts
  # that are not monitored, so nothing the lock holder delays can turn a called-in shift into an
  # alert.
  notify_out=0 ins_upto=600
fi
cat > "$prog/VORA.INI" <<INI
[Global]
IDHandle=AVHN
IdlTime=1
LogFilePath=$prog/Logs/

[Setup]
MaximumLogKiloBytes=2048
AutoChangeLogWhenOverLoad=1
MaxLogFilesToKeep=50
QelActyHandlerReStartTime=23:59
QelActyHandlerReStartLastDate=$(date +%Y.%m.%d)
AvHnMemLogging=0

[Qel Integration]
NotIntegrated=0

[Call Processing]
AutoCheckinEarlyBeforeStartTime=5
AutoCheckinLateAfterstartTime=5
AutoCheckinEarlyBeforeGraceTime=15
AutoCheckinLateAfterGraceTime=15
AutoCheckInOnTimeEnable=1
AutoCheckInEarlyEnable=1
AutoCheckInLateEnable=1
CheckinSendMessageSchduleEarlyEnabled=1
CheckinSendMessageSchduleLateEnabled=1
SendNotCalledinAdmin=1
SendNotCalledinEmp=1
SendNotInsGraceTime=0
SendNotInsUpToTime=$ins_upto
AutoCheckOutEarlyBeforeStartTime=5
AutoCheckOutLateAfterstartTime=5
AutoCheckOutEarlyBeforeGraceTime=15
AutoCheckOutLateAfterGraceTime=15
AutoCheckOutOnTimeEnable=1
AutoCheckOutEarlyEnable=1
AutoCheckOutLateEnable=1
CheckOutSendMessageSchduleEarlyEnabled=1
CheckOutSendMessageSchduleLateEnabled=1
SendNotCalledOutAdmin=$notify_out
SendNotCalledOutEmp=$notify_out
SendNotOutsGraceTime=0
SendNotOutsUpToTime=120
NotUpdSchNonAutNum=1
SndMsgNonAutNum=1
CheckInAutoDispatchReview=0
CheckInManualDispatchReview=0
CheckOutAutoDispatchReview=0
CheckOutManualDispatchReview=0

[Database Setup]
FirstCompanyDBPath=$qel/

[DATA]
path=$local/
INI
if ((follow_up)); then
  sed -i '/^CheckOutManualDispatchReview=/a EscalateAfterMinutes=1\nAckByReply=1\nSendAllClear=1\nReplyPollSeconds=5' "$prog/VORA.INI"
fi
if [ -n "$PG_DIR" ]; then
  sed -i -e "/^FirstCompanyDBPath=/a FirstCompanyDBConnection=$(server_of "$out" qeldata)" \
    -e "/^path=/a Connection=$(server_of "$out" localdata)" "$prog/VORA.INI"
fi
printf '[Version]\nVersionNo=2016.003\nUpdateNo=1\n' > "$prog/Version.INI"
printf '[Branches]\nBrnID=0\n' > "$local/VORASys.ini"
cat > "$qel/qelsys.ini" <<INI
[SCHEDULE]
StartDayOfWeek=1
TimeInclusiveHrsCalc=0

[KivModule]
Enabled=1

[TimeZones]
Enabled=1
DispatchTimeZone=1
DaylightSavingRegion=1

[Branches]
Enabled=0

[KIV]
SID=ACe2etest
Token=e2e-token
AuthTelNo=+15550000000
SMSServiceUrl=${sink_url}
INI

kivdb init "$local" "$qel" > "$work/init.out"

# ---- generated tables ---------------------------------------------------------------------------
# Now as a day number (day 0 = 1899-12-30, the tables' Date) and a minute of the day, local time.
now_day=$(( $(date -u -d "$(date +%F)" +%s) / 86400 + 25569 ))
now_min=$(( 10#$(date +%H) * 60 + 10#$(date +%M) ))

awk -v profile="$profile" -v FOLLOW="$follow_up" -v D0="$now_day" -v M0="$now_min" -v W="$work" -v E="$expect" \
    -v NCALL="$callins" -v NDUE="$due" -v SPAN="$due_span" -v NARR="$arrivals" '
function hhmm(m) { return sprintf("%02d:%02d", int(m / 60), m % 60) }
function dayof(off) { t = M0 + off; return D0 + (t >= 0 ? int(t / 1440) : -int((-t + 1439) / 1440)) }
function minof(off) { t = (M0 + off) % 1440; return t < 0 ? t + 1440 : t }
function dow(d) { return ((d + 6) % 7) + 1 }   # 1 = Sunday; the schedule week starts on Sunday
function csvq(s) { return "\"" s "\"" }
function emp(id, last, mobile, inLocal, localLast) {
  print id "," csvq("Guard" id) "," csvq(last) "," (id * 7 % 10000) "," csvq("555030" id) > (W "/EmployeeMaster.csv")
  print id "," csvq("Guard" id) "," csvq(last) "," (id * 7 % 10000) > (E "/employees.csv")
  if (inLocal) print id "," csvq("Guard" id) "," csvq(localLast) "," (id * 7 % 10000) ",\"KIVDB\"," D0 ",00:00" > (W "/LocalEmployeeMaster.csv")
  if (mobile) print id ",\"0001\",\"Mobile\"," csvq("+1555200" id) > (W "/EmployeeTelePhones.csv")
  print id ",\"0002\",\"Home\"," csvq("+1555300" id) > (W "/EmployeeTelePhones.csv")
}
# One shift: its schedule row (in the file of its start week) and what the run must leave on it.
function shift(id, empId, pst, off, len, inSt, kivIn, outSt, kivOut, role, expIn, expKivIn, expOut, expKivOut) {
  sd = dayof(off); sm = minof(off); ed = dayof(off + len); em = minof(off + len)
  dos = dow(sd); week = sd - dos + 1
  hrs = len / 60
  row = id "," CLN[pst] "," SIT[pst] "," csvq(CODE[pst]) "," pst "," PNO[pst] "," empId "," csvq(SHORT[dos]) ",1," dos "," \
        sd "," hhmm(sm) "," csvq(ed > sd ? "+" : " ") "," ed "," hhmm(em) "," hrs "," hrs ",\"A\",\"Y\",\"Y\"," \
        csvq(inSt) "," csvq(outSt) ",1," sd "," hhmm(sm) "," ed "," hhmm(em) "," csvq(kivIn) "," csvq(kivOut) \
        ",\"N\",\"N\",\"Y\",\"Y\",\"Regular\",0,1,\"KIVDB\"," D0 ",00:00"
  print row > (W "/sch-" week ".csv")
  WEEKS[week] = 1
  print week "," id "," empId "," pst "," csvq(role) "," csvq(expIn) "," csvq(expKivIn) "," csvq(expOut) "," csvq(expKivOut) > (E "/shifts.csv")
  SHIFT_DAY[id] = sd; SHIFT_MIN[id] = sm; SHIFT_ENDDAY[id] = ed; SHIFT_ENDMIN[id] = em
}
# One waiting call-in, as the phone call handler stores it, and the network record it must become.
function callin(kivId, empId, last, pst, callType, off, caller, result, status, ptype, schId) {
  d = dayof(off); m = minof(off)
  print kivId ",\"O\",\"M\",\"M\",1,\"C\"," d "," hhmm(m) "," CLN[pst] "," SIT[pst] "," csvq(CODE[pst]) "," pst "," PNO[pst] "," \
        empId "," csvq("Guard" empId) "," csvq(last) "," d "," hhmm(m) "," d "," hhmm(m) "," callType "," csvq(caller) \
        ",1,\"KIVDB\",\"N\",\"N\",\"KIVDB\"," D0 ",00:00" > (W "/LocalKIVMaster.csv")
  print empId "," d "," m "," csvq(caller) "," callType "," result "," csvq(status) "," csvq(ptype) "," schId > (E "/callins.csv")
}
# A message the sink must receive exactly once: the employee it is about, its kind, the number.
function msg(empId, kind, to, code) { print empId "," csvq(kind) "," csvq(to) "," code > (E "/messages.csv") }
function admin(empId, kind, pst, code,    n, nums, j) {
  n = split(ADMIN[pst], nums, " ")
  for (j = 1; j <= n; j++) msg(empId, kind, nums[j], code)
}
BEGIN {
  split("SUN MON TUE WED THR FRI SAT", SHORT, " ")
  # Posts 1 and 2 at site 101 (client 1), posts 3 and 4 at site 201 (client 2).
  CLN[1] = 1; SIT[1] = 101; CODE[1] = "NWT"; PNO[1] = 1
  CLN[2] = 1; SIT[2] = 101; CODE[2] = "NWT"; PNO[2] = 2
  CLN[3] = 2; SIT[3] = 201; CODE[3] = "HW3"; PNO[3] = 1
  CLN[4] = 2; SIT[4] = 201; CODE[4] = "HW3"; PNO[4] = 2
  CLN[5] = 1; SIT[5] = 101; CODE[5] = "NWT"; PNO[5] = 3
  split("Smith Lopez Kim Brown Novak Chen Okafor Walsh", LAST, " ")
  print "EmpID,FirstName,LastName,KivPassword,PhoneNo" > (W "/EmployeeMaster.csv")
  print "EmpID,FirstName,LastName,KivPassword" > (E "/employees.csv")
  print "EmpID,FirstName,LastName,KivPassword,ChangedBy,ChangedDt,ChangedTime" > (W "/LocalEmployeeMaster.csv")
  print "EmpID,SortOrder,PhoneType,PhoneNo" > (W "/EmployeeTelePhones.csv")
  print "week,SchId,EmpId,PstId,role,CheckInStatus,KivCheckedIn,CheckOutStatus,KivCheckedOut" > (E "/shifts.csv")
  print "KivId,Status,ProcessedType,OriginalProcessType,AutoProcessResult,ActivityState,ActivityDate,ActivityTime,ClnId,SitID,SiteCode,PstId,PostNo,EmpId,EmpFirstName,EmpLastName,LocalCalledInDate,LocalCalledInTime,ActualCalledInDate,ActualCalledInTime,CallType,CallerID,CompanyId,KIVCallHandlerID,MessageAttached,MessageRead,ChangedBy,ChangedDt,ChangedTime" > (W "/LocalKIVMaster.csv")
  print "EmpId,LocalDay,LocalMin,CallerID,CallType,AutoProcessResult,Status,ProcessedType,SchId" > (E "/callins.csv")
  print "EmpId,kind,To,code" > (E "/messages.csv")
  print "EmpId,PstId,CallAtDay,CallAtMin,Caller,SchId" > (E "/arrivals.csv")

  if (profile == "day") {
    # Recipients: post 1 has its own; post 2 falls to client 1 (its "X" row: both scans, no copy to
    # the defaults); posts 3 and 4 to site 201, whose "Y" row copies to the default recipient.
    ADMIN[1] = "+15550101001"; ADMIN[2] = "+15550102001"
    ADMIN[3] = "+15550103001 +15550109999"; ADMIN[4] = ADMIN[3]
    print "ID,Type,KivID,Name,EmpID,Last Name,First Name,SendToTelNo,Status" > (W "/KivSendToTelNo.csv")
    print "0,\"D\",0,\"Dispatch supervisor\",0,\"Grant\",\"Olivia\",\"+15550109999\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"C\",1,\"Northwind account manager\",0,\"Park\",\"Ellen\",\"+15550102001\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"S\",201,\"Warehouse 3 site lead\",0,\"Patel\",\"Raj\",\"+15550103001\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"P\",1,\"Lobby captain\",0,\"Hughes\",\"Tom\",\"+15550101001\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"S\",101,\"Retired site lead\",0,\"Old\",\"Nick\",\"+15550101999\",\"Inactive\"" > (W "/KivSendToTelNo.csv")
    print "0,\"X\",1,\"Northwind monitoring\",0,\"\",\"\",\"10\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"Y\",201,\"Warehouse 3 monitoring\",0,\"\",\"\",\"11\",\"Active\"" > (W "/KivSendToTelNo.csv")
    # Post 1 takes calls from its own telephone only.
    print "ID,Type,Kivid,Name,AuthTelNo,Description,Status" > (W "/KivAuthTelNo.csv")
    print "0,\"P\",1,\"NWT Main Lobby\",\"+15550100001\",\"Post telephone\",\"Active\"" > (W "/KivAuthTelNo.csv")

    for (e = 1001; e <= 1012; e++)
      emp(e, LAST[e % 8 + 1], e != 1010, e != 1011, e == 1012 ? "Old-Name" : LAST[e % 8 + 1])
    # A guard who left: still in the local file, gone from the master (an id above its last one).
    print 9001 ",\"Guard9001\",\"Gone\",1234,\"KIVDB\"," D0 ",00:00" > (W "/LocalEmployeeMaster.csv")

    # Called in: the call-in scan runs before the no-call-in scan, so no alert for 1001 to 1003.
    shift(1, 1001, 3, -20, 480, "U", "", "U", "", "on time", "C", "Y", "U", "")
    callin(1, 1001, LAST[1001 % 8 + 1], 3, 1, -19, "+15550170001", 16, "C", "A", 1)
    shift(2, 1002, 3, -25, 480, "U", "", "U", "", "early", "C", "Y", "U", "")
    callin(2, 1002, LAST[1002 % 8 + 1], 3, 1, -40, "+15550170002", 15, "C", "A", 2)
    admin(1002, "early", 3, 3)
    shift(3, 1003, 4, -40, 480, "U", "", "U", "", "late", "C", "Y", "U", "")
    callin(3, 1003, LAST[1003 % 8 + 1], 4, 1, -30, "+15550170003", 17, "C", "A", 3)
    admin(1003, "late", 4, 4)
    # From a telephone post 1 does not know: written with 30, the schedule left alone, the post told.
    shift(4, 1004, 1, -130, 480, "U", "", "U", "", "unauthorised", "U", "", "U", "")
    callin(4, 1004, LAST[1004 % 8 + 1], 1, 1, -129, "+15559999999", 30, "C", "A", 4)
    admin(1004, "nonauth", 1, 7)
    # A lunch check-out: left for a dispatcher.
    shift(5, 1005, 2, 180, 480, "U", "", "U", "", "quiet", "U", "", "U", "")
    callin(5, 1005, LAST[1005 % 8 + 1], 2, 7, -12, "+15550170005", 9, "O", "M", 0)
    # A check-out by call of a shift that ended three minutes ago: no missed check-out for it.
    shift(6, 1006, 2, -63, 60, "C", "Y", "U", "", "checked out", "C", "Y", "C", "Y")
    callin(6, 1006, LAST[1006 % 8 + 1], 2, 2, -2, "+15550170006", 19, "C", "A", 6)
    # Somebody nobody schedules.
    callin(7, 9999, "Nobody", 3, 1, -8, "+15550179999", 6, "O", "M", 0)
    # Missed check-ins: due already, and one coming due a minute into the run; 1010 has no mobile.
    shift(7, 1007, 1, -10, 480, "U", "", "U", "", "due", "U", "X", "U", "")
    admin(1007, "in", 1, 1); msg(1007, "in-emp", "+15552001007", 1)
    shift(8, 1008, 2, -3, 480, "U", "", "U", "", "due", "U", "X", "U", "")
    admin(1008, "in", 2, 1); msg(1008, "in-emp", "+15552001008", 1)
    shift(9, 1009, 3, 1, 480, "U", "", "U", "", "due", "U", "X", "U", "")
    admin(1009, "in", 3, 1); msg(1009, "in-emp", "+15552001009", 1)
    shift(10, 1010, 4, -5, 480, "U", "", "U", "", "due", "U", "X", "U", "")
    admin(1010, "in", 4, 1)
    # A missed check-out: checked in this morning, ended five minutes ago, nobody called out.
    shift(11, 1011, 4, -65, 60, "C", "Y", "U", "", "due out", "C", "Y", "U", "X")
    admin(1011, "out", 4, 2); msg(1011, "out-emp", "+15552001011", 2)
    # Later today: untouched.
    shift(12, 1012, 1, 240, 480, "U", "", "U", "", "quiet", "U", "", "U", "")
  } else {
    # Posts 1, 2 and 5 carry the called-in shifts and are not monitored ("Z" code 0), each with a
    # captain told of early, late and unauthorised call-ins; post 5 takes calls from its own
    # telephone only. Posts 3 and 4 carry the due shifts, each with one recipient.
    ADMIN[1] = "+15550101001"; ADMIN[2] = "+15550102001"; ADMIN[5] = "+15550105001"
    ADMIN[3] = "+15550103003"; ADMIN[4] = "+15550103004"
    print "ID,Type,KivID,Name,EmpID,Last Name,First Name,SendToTelNo,Status" > (W "/KivSendToTelNo.csv")
    print "0,\"P\",1,\"Lobby captain\",0,\"Hughes\",\"Tom\",\"+15550101001\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"P\",2,\"Garage captain\",0,\"Reyes\",\"Ana\",\"+15550102001\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"P\",3,\"Dock Gate captain\",0,\"Patel\",\"Raj\",\"+15550103003\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"P\",4,\"Patrol captain\",0,\"Okoro\",\"Ada\",\"+15550103004\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"P\",5,\"Front desk captain\",0,\"Lund\",\"Eva\",\"+15550105001\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"Z\",1,\"Lobby monitoring\",0,\"\",\"\",\"0\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"Z\",2,\"Garage monitoring\",0,\"\",\"\",\"0\",\"Active\"" > (W "/KivSendToTelNo.csv")
    print "0,\"Z\",5,\"Front desk monitoring\",0,\"\",\"\",\"0\",\"Active\"" > (W "/KivSendToTelNo.csv")
    if (FOLLOW) {
      # The levels after the post for the due shifts (site 201, client 2), then the defaults.
      print "0,\"S\",201,\"Harbor site lead\",0,\"Berg\",\"Lina\",\"+15550201001\",\"Active\"" > (W "/KivSendToTelNo.csv")
      print "0,\"C\",2,\"Harbor account manager\",0,\"Moss\",\"Ivan\",\"+15550202001\",\"Active\"" > (W "/KivSendToTelNo.csv")
      print "0,\"D\",0,\"Dispatch supervisor\",0,\"Grant\",\"Olivia\",\"+15550209999\",\"Active\"" > (W "/KivSendToTelNo.csv")
      print "level,To" > (E "/ladder.csv")
      print "2,\"+15550201001\"" > (E "/ladder.csv"); print "3,\"+15550202001\"" > (E "/ladder.csv")
      print "4,\"+15550209999\"" > (E "/ladder.csv")
      print "EmpId,PstId,SchId,StartDay,StartMin,action" > (E "/follow-up.csv")
    }
    print "ID,Type,Kivid,Name,AuthTelNo,Description,Status" > (W "/KivAuthTelNo.csv")
    print "0,\"P\",5,\"NWT Front Desk\",\"+15550100005\",\"Post telephone\",\"Active\"" > (W "/KivAuthTelNo.csv")

    sch = 0; e = 1000
    # Waiting check-ins of shifts that started in the last hour: on time, but one in ten ten
    # minutes late and one in ten ten minutes early (a notice each), and one in twenty at the front
    # desk from a telephone it does not know (a notice; the schedule is left alone, result 30).
    for (i = 0; i < NCALL; i++) {
      e++; sch++; pst = 1 + i % 2; off = -60 + i % 45
      late = i % 10 == 3; early = i % 10 == 7; nonauth = i % 20 == 11
      if (nonauth) pst = 5
      at = late ? off + 10 : (early ? off - 10 : off + 1)
      result = late ? 17 : (early ? 15 : (nonauth ? 30 : 16))
      emp(e, LAST[e % 8 + 1], 1, 1, LAST[e % 8 + 1])
      if (nonauth) shift(sch, e, pst, off, 480, "U", "", "U", "", "unauthorised", "U", "", "U", "")
      else shift(sch, e, pst, off, 480, "U", "", "U", "", "called in", "C", "Y", "U", "")
      callin(sch, e, LAST[e % 8 + 1], pst, 1, at, "+1555017" sprintf("%04d", i), result, "C", "A", sch)
      if (late) admin(e, "late", pst, 4)
      if (early) admin(e, "early", pst, 3)
      if (nonauth) admin(e, "nonauth", pst, 7)
    }
    # Shifts whose call-ins arrive while the program runs (the harness adds them).
    for (i = 0; i < NARR; i++) {
      e++; sch++; pst = 1 + i % 2; off = -50 + i % 40
      emp(e, LAST[e % 8 + 1], 1, 1, LAST[e % 8 + 1])
      shift(sch, e, pst, off, 480, "U", "", "U", "", "arrival", "C", "Y", "U", "")
      print e "," pst "," dayof(off + 2) "," minof(off + 2) ",+1555018" sprintf("%04d", i) "," sch > (E "/arrivals.csv")
    }
    # Shifts nobody calls in for, coming due from ten minutes ago to SPAN minutes from now.
    for (i = 0; i < NDUE; i++) {
      e++; sch++; pst = 3 + i % 2; off = -10 + int(i * (SPAN + 10) / (NDUE > 1 ? NDUE - 1 : 1))
      emp(e, LAST[e % 8 + 1], 1, 1, LAST[e % 8 + 1])
      # Followed up: one in four acknowledged from the post, one from the site at level 2, one
      # checked in by a call-in the harness adds once the alert is out (checked by call at the end).
      action = FOLLOW ? substr("reply1 reply2 callin none", 1 + 7 * (i % 4), 6) : "none"
      sub(/ +$/, "", action)
      if (FOLLOW) print e "," pst "," sch "," dayof(off) "," minof(off) "," action > (E "/follow-up.csv")
      if (action == "callin") shift(sch, e, pst, off, 480, "U", "", "U", "", "cleared", "C", "Y", "U", "")
      else shift(sch, e, pst, off, 480, "U", "", "U", "", "due", "U", "X", "U", "")
      admin(e, "in", pst, 1); msg(e, "in-emp", "+1555200" e, 1)
    }
    # Later today: untouched.
    for (i = 0; i < 20; i++) {
      e++; sch++; pst = 1 + i % 4
      emp(e, LAST[e % 8 + 1], 1, 1, LAST[e % 8 + 1])
      shift(sch, e, pst, 240 + i, 480, "U", "", "U", "", "quiet", "U", "", "U", "")
    }
  }
  for (w in WEEKS) print w > (W "/weeks.txt")
}'

# The weekly schedule files: the header once, rows from the awk output, in the file of their week.
sch_header="SchId,ClnId,SitId,SitCode,PstId,PostNo,EmpId,ShortDay,Week,DayOfSch,StartDate,StartTime,DayCrossOver,EndDate,EndTime,BillingHrs,PayHrs,HrsCalcInd,CheckInMonitoring,CheckOutMonitoring,CheckInStatus,CheckOutStatus,MonTznId,MonStartDate,MonStartTime,MonEndDate,MonEndTime,KivCheckedIn,KivCheckedOut,OverrideBillRates,OverridePayRates,PayInd,BillInd,ShiftType,BrnId,TznId,ChangedBy,ChangedDt,ChangedTime"
: > "$expect/weeks.csv"
echo "week,file" > "$expect/weeks.csv"
while read -r week; do
  folder="$(date -u -d "@$(( (week - 25569) * 86400 ))" +%Y%m%d).SCH"
  file="$qel/$folder/SchCurr.Dat"
  if [ ! -f "$file" ] && ! { on_server "$out" && [ -d "$qel/$folder" ]; }; then
    echo "make-installation: the week file $file is missing (kivdb init makes three weeks around today)" >&2
    exit 1
  fi
  { echo "$sch_header"; cat "$work/sch-$week.csv"; } > "$work/sch-$week.import.csv"
  kivdb import "$file" "$work/sch-$week.import.csv" >> "$work/import.out"
  echo "$week,$folder/SchCurr.Dat" >> "$expect/weeks.csv"
done < "$work/weeks.txt"

cat > "$work/TimeZoneMaster.csv" <<CSV
TznID,TznCode,Description,GmtOffsetSign,GmtOffset,DayLightSaving
1,"EST","Eastern Time","-",05:00,"Y"
2,"CST","Central Time","-",06:00,"Y"
CSV
cat > "$work/SiteMaster.csv" <<CSV
SitId,ClnID,SiteCode,Status,Name,City,State,TznId,LastPostNo
101,1,"NWT","A","Northwind Tower","Boston","MA",1,3
201,2,"HW3","A","Harbor Warehouse 3","Quincy","MA",1,2
CSV
cat > "$work/PostMaster.csv" <<CSV
PstId,PostNo,ClnID,SitId,Status,Name,TznId,WeeksInRotation
1,1,1,101,"A","Main Lobby",1,1
2,2,1,101,"A","Parking Garage",1,1
3,1,2,201,"A","Dock Gate",1,1
4,2,2,201,"A","Mobile Patrol",1,1
5,3,1,101,"A","Front Desk",1,1
CSV
for t in TimeZoneMaster SiteMaster PostMaster EmployeeMaster EmployeeTelePhones KivSendToTelNo KivAuthTelNo; do
  if [ "$(wc -l < "$work/$t.csv")" -gt 1 ]; then
    kivdb import "$t" "$work/$t.csv" --db "$qel/" >> "$work/import.out"
  fi
done
for t in LocalEmployeeMaster LocalKIVMaster; do
  if [ "$(wc -l < "$work/$t.csv")" -gt 1 ]; then
    kivdb import "$t" "$work/$t.csv" --db "$local/" >> "$work/import.out"
  fi
done
echo "installation ($profile) in $out: $(($(wc -l < "$expect/callins.csv") - 1)) waiting call-in(s)," \
     "$(grep -c '"due' "$expect/shifts.csv" || true) due shift(s), $(($(wc -l < "$expect/messages.csv") - 1)) expected message(s)"
