#!/usr/bin/env bash
# Lays out a demo installation: $2/program (the program directory with the installed files and the
# settings), $2/localdata (the local data folder) and $2/qeldata (the QEL data folder).
# An existing demo keeps its data and settings; the program files are refreshed. A new demo counts
# today as restarted already, so the daily restart first happens tomorrow at its time.
# With "--server QELCONNECTION LOCALCONNECTION" ($3 to $5) the tables are made on those (empty)
# PostgreSQL databases instead, and VORA.INI names them; without, it names none.
set -euo pipefail
mkdir -p "$2"
installed="$(cd "$1" && pwd)"
demo="$(cd "$2" && pwd)"
program="$demo/program"
servers=()
[ "${3:-}" != --server ] || servers=(--server "$demo/qeldata=$4" --server "$demo/localdata=$5")
mkdir -p "$program/Logs" "$program/Temp" "$demo/localdata" "$demo/qeldata"
cp -a "$installed/." "$program/"
# Data folders without tables get the demo tables (kivdb demo): every table file, three weeks of
# schedules around today, waiting call-ins, and QEL's qelsys.ini (when missing). So do the new,
# empty databases of a demo on a server.
if ((${#servers[@]})) || { [ ! -e "$demo/localdata/KivMstL.dat" ] && [ ! -e "$demo/qeldata/KivMast.dat" ]; }; then
  "$program/kivdb" "${servers[@]}" demo "$demo/localdata" "$demo/qeldata" >/dev/null
fi
if [ ! -f "$program/VORA.INI" ]; then
  cat > "$program/VORA.INI" <<INI
[Global]
IDHandle=AVHN
IdlTime=1
LogFilePath=$program/Logs/

[Setup]
MaximumLogKiloBytes=512
AutoChangeLogWhenOverLoad=1
MaxLogFilesToKeep=20
QelActyHandlerReStartTime=03:00
QelActyHandlerReStartLastDate=$(date +%Y.%m.%d)
AvHnMemLogging=1
AvHnMemLogRestartLimit=40

[Qel Integration]
NotIntegrated=0

[Call Processing]
AutoCheckinEarlyBeforeStartTime=60
AutoCheckinLateAfterstartTime=60
AutoCheckinEarlyBeforeGraceTime=10
AutoCheckinLateAfterGraceTime=10
AutoCheckInOnTimeEnable=1
AutoCheckInEarlyEnable=1
AutoCheckInLateEnable=1
AutoCheckOutEarlyBeforeStartTime=60
AutoCheckOutLateAfterstartTime=60
AutoCheckOutEarlyBeforeGraceTime=10
AutoCheckOutLateAfterGraceTime=10
AutoCheckOutOnTimeEnable=1
AutoCheckOutEarlyEnable=1
AutoCheckOutLateEnable=1
GlbInsSchEarlyUpdOnlyEnabled=1
GlbInsSchLateUpdTimeEnabled=1
GlbInsSchLateUpdPayEnabled=1
GlbInsSchLateRoundedEnabled=1
GlbInsSchLateRoundedToTime=15
CheckinSendMessageSchduleEarlyEnabled=1
CheckinSendMessageSchduleLateEnabled=1
CheckOutSendMessageSchduleEarlyEnabled=1
CheckOutSendMessageSchduleLateEnabled=1
SendNotCalledinAdmin=1
SendNotCalledinEmp=1
SendNotInsGraceTime=15
SendNotInsUpToTime=120
SendNotCalledOutAdmin=1
SendNotCalledOutEmp=1
SendNotOutsGraceTime=15
SendNotOutsUpToTime=120
EscalateAfterMinutes=2
AckByReply=1
SendAllClear=1
ReplyPollSeconds=15
SndMsgNonAutNum=1
NotUpdSchNonAutNum=0

[Database Setup]
FirstCompanyDBPath=$demo/qeldata/

[DATA]
path=$demo/localdata/
INI
fi
# The product's data folder (the local call-in tables) and its branch.
grep -qi '^\[DATA\]' "$program/VORA.INI" || printf '\n[DATA]\npath=%s/localdata/\n' "$demo" >> "$program/VORA.INI"
# The servers of this run, or none.
sed -i -E '/^(FirstCompanyDB)?Connection=/Id' "$program/VORA.INI"
if ((${#servers[@]})); then
  sed -i -e "/^FirstCompanyDBPath=/Ia FirstCompanyDBConnection=$4" -e "/^path=/Ia Connection=$5" "$program/VORA.INI"
fi
[ -f "$demo/localdata/VORASys.ini" ] || printf '[Branches]\nBrnID=0\n' > "$demo/localdata/VORASys.ini"
# QEL's system variables: the KIV module on, weeks starting on Sunday, no time zones.
if [ ! -f "$demo/qeldata/qelsys.ini" ]; then
  cat > "$demo/qeldata/qelsys.ini" <<INI
[SCHEDULE]
StartDayOfWeek=1
TimeInclusiveHrsCalc=0

[KivModule]
Enabled=1

[TimeZones]
Enabled=0
DispatchTimeZone=0
DaylightSavingRegion=0

[Branches]
Enabled=0

[KIV]
SID=
Token=
AuthTelNo=
INI
fi
[ -f "$program/Version.INI" ] || printf '[Version]\nVersionNo=2016.003\nUpdateNo=1\n' > "$program/Version.INI"
