#!/usr/bin/env bash
# The Debian package end to end: made by cpack from the build folder, its control fields,
# conffiles, contents and maintainer scripts read with dpkg-deb, its systemd unit verified and rated
# with systemd-analyze (a weakened unit must fail the rating), then unpacked into a scratch root
# (dpkg -x) where the installed program runs on a test installation: outside a service manager it
# processes and ends on SIGTERM; under one its daily restart ends it with the unit's restart status,
# the restart date written into the state file the settings name, the settings left as they are.
#
# Usage: package-test.sh --build BUILD_DIR [--keep]
set -euo pipefail
build="" keep=0
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "package-test: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || { echo "usage: package-test.sh --build BUILD_DIR [--keep]" >&2; exit 2; }
for tool in cpack dpkg-deb dpkg-shlibdeps systemd-analyze sqlite3 setfacl getfacl curl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (scripts/deps.sh installs it)"
    exit 77
  fi
done

name=kiv-acty-handler
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kiv-package-XXXXXX")"
# Copies of the program (and the restarter) started from the scratch roots, ours or a restart's.
scratch_copies() { pgrep -f "^$work/[a-z]+/opt/$name/(Qelavhn|DEvUdaVaruvazur\.exe)( |$)" || true; }
cleanup() {
  local rc=$?
  [ -z "${PROG_PID:-}" ] || kill -KILL "$PROG_PID" 2>/dev/null || true
  [ -z "${SINK_PID:-}" ] || kill -TERM "$SINK_PID" 2>/dev/null || true
  for pid in $(scratch_copies); do kill -KILL "$pid" 2>/dev/null || true; done
  if ((rc == 0 && !keep)); then rm -rf "$work"; else echo "the scratch folder stays in $work"; fi
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what="$1"; shift; "$@" || fail "$what"; }

# ---- the package ----------------------------------------------------------------------------------
(cd "$build" && cpack --config CPackConfig.cmake -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "cpack failed" >&2; exit 1; }
deb="$(ls "$work"/out/*.deb)"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = "$name"
check "architecture" test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends="$(field Depends)"
# Computed from the binaries, plus the maintainer scripts' adduser and the certificate authorities.
for dep in adduser ca-certificates libc6 libqt6core6 libqt6widgets6 libsqlite3-0 libcurl4 libsystemd0; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done

mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
check "conffiles" test "$(cat "$work/control/conffiles")" = "/etc/$name/VORA.INI"
for script in postinst prerm postrm; do
  check "$script is executable" test -x "$work/control/$script"
  check "$script parses" sh -n "$work/control/$script"
done
check "postinst creates the system group" grep -q "addgroup --system --quiet \"\$name\"" "$work/control/postinst"
check "postinst creates the system user" grep -q "adduser --system --quiet --ingroup \"\$name\"" "$work/control/postinst"
check "postinst hands the data and log folders to the user" \
  grep -q "install -d -o \"\$name\" -g \"\$name\" -m 0750 \"\$root/var/lib/\$name\" \"\$root/var/log/\$name\"" "$work/control/postinst"
# Remove keeps data and logs: only the purge branch deletes them.
check "postrm deletes data and logs on purge only" \
  awk '/rm -rf/ && prev !~ /"\$1" = purge/ { bad = 1 } { prev = $0 } END { exit bad }' "$work/control/postrm"
check "postrm purges data, logs and settings" grep -q 'rm -rf "/var/lib/$name" "/var/log/$name" "/etc/$name"' "$work/control/postrm"

# "mode path" or "mode path -> target", one a line.
dpkg-deb -c "$deb" | awk '{ line = $1; for (i = 6; i <= NF; i++) line = line " " $i; print line }' > "$work/contents"
for entry in \
  "-rwxr-xr-x ./opt/$name/Qelavhn" "-rwxr-xr-x ./opt/$name/DEvUdaVaruvazur.exe" "-rwxr-xr-x ./opt/$name/kivdb" \
  "-rwxr-xr-x ./opt/$name/kivmsg" "-rw-r--r-- ./opt/$name/Version.INI" \
  "lrwxrwxrwx ./opt/$name/VORA.INI -> ../../etc/$name/VORA.INI" "lrwxrwxrwx ./opt/$name/Temp -> /tmp" \
  "-rw-r----- ./etc/$name/VORA.INI" "-rw-r--r-- ./lib/systemd/system/$name.service"; do
  grep -qxF -- "$entry" "$work/contents" || fail "the package lacks: $entry"
done
! grep -q "kivsmssink" "$work/contents" || fail "the package ships the test stand-in kivsmssink"
if grep -v -E "^[^ ]+ \./(opt/$name|etc/$name|lib/systemd/system)(/|$| )|^d[^ ]+ \./(opt|etc|lib|lib/systemd)/$" "$work/contents"; then
  fail "the package holds files outside its folders (above)"
fi

# ---- the unit ---------------------------------------------------------------------------------------
root="$work/root"
dpkg -x "$deb" "$root"
unit="$root/lib/systemd/system/$name.service"
# verify wants the program where ExecStart names it: a copy of the unit points into the scratch root.
mkdir -p "$work/unit"
sed "s|^ExecStart=/opt/|ExecStart=$root/opt/|" "$unit" > "$work/unit/$name.service"
if ! systemd-analyze verify "$work/unit/$name.service" > "$work/verify.out" 2>&1 || [ -s "$work/verify.out" ]; then
  cat "$work/verify.out" >&2
  fail "systemd-analyze verify"
fi
for line in Type=notify NotifyAccess=main "User=$name" "Group=$name" WatchdogSec=15min Restart=on-failure \
  RestartForceExitStatus=75 SuccessExitStatus=75 Environment=QT_QPA_PLATFORM=offscreen ProtectSystem=strict \
  ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes "StateDirectory=$name" "LogsDirectory=$name" \
  "ExecStart=/opt/$name/Qelavhn" IPAddressDeny=any IPAddressAllow=localhost ProcSubset=pid PrivateUsers=yes \
  MemoryMax=512M TasksMax=128; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
# The settings are root's: the service writes nothing in /etc.
! grep -q "^ReadWritePaths=/etc" "$unit" || fail "the unit lets the service write /etc"
# Exposure 1.0 today, the limit; dropping any one of the main protections exceeds it.
threshold=10
systemd-analyze security --offline=yes --threshold=$threshold "$unit" > "$work/security.out" 2>&1 ||
  { tail -3 "$work/security.out" >&2; fail "systemd-analyze security rates the unit over $threshold"; }
grep "Overall exposure level" "$work/security.out" || true
for weakened in ProtectSystem ProtectHome PrivateTmp NoNewPrivileges PrivateDevices SystemCallFilter \
  RestrictAddressFamilies CapabilityBoundingSet PrivateUsers IPAddressDeny; do
  grep -v "^$weakened=" "$unit" > "$work/unit/weak.service"
  if systemd-analyze security --offline=yes --threshold=$threshold "$work/unit/weak.service" >/dev/null 2>&1; then
    fail "a unit without $weakened= passes the threshold"
  fi
done

# ---- the installed program on a test installation -----------------------------------------------------
prog="$root/opt/$name"
inst="$work/inst"
mkdir -p "$inst/logs" "$inst/data" "$inst/qel" "$inst/bus"
logs="$inst/logs"
chmod 700 "$inst/bus"
"$prog/kivdb" init "$inst/data" "$inst/qel" > /dev/null
printf '[Branches]\r\nBrnID=0\r\n' > "$inst/data/VORASys.ini"
printf '[SCHEDULE]\r\nStartDayOfWeek=1\r\n[KivModule]\r\nEnabled=1\r\n[TimeZones]\r\nEnabled=0\r\n[Branches]\r\nEnabled=0\r\n[KIV]\r\nSMSServiceUrl=http://127.0.0.1:9\r\n' \
  > "$inst/qel/qelsys.ini"
# The shipped settings name the system's folders; the test's copy names the scratch ones.
settings="$root/etc/$name/VORA.INI"
check "the shipped settings log to /var/log/$name" grep -qx "LogFilePath=/var/log/$name/" "$settings"
check "the shipped settings keep the local data in /var/lib/$name" grep -qx "path=/var/lib/$name/" "$settings"
check "the shipped settings keep the restart date under /var/lib/$name" \
  grep -qx "ReStartStateFile=/var/lib/$name/ReStart.INI" "$settings"
write_settings() {  # the restart date; the settings name a state file in the scratch data folder
  printf '[Global]\r\nIDHandle=AVHN\r\nIdlTime=1\r\nLogFilePath=%s/logs/\r\n[Setup]\r\nQelActyHandlerReStartTime=00:00\r\nReStartStateFile=%s/data/ReStart.INI\r\n[Database Setup]\r\nFirstCompanyDBPath=%s/qel/\r\n[DATA]\r\npath=%s/data/\r\n' \
    "$inst" "$inst" "$inst" "$inst" > "$settings"
  printf '[Setup]\r\nQelActyHandlerReStartLastDate=%s\r\n' "$1" > "$inst/data/ReStart.INI"
}
run_program() {  # extra environment as arguments; sets PROG_PID
  (cd "$prog" && exec env KIV_BUS_DIR="$inst/bus" QT_QPA_PLATFORM=offscreen "$@" "$prog/Qelavhn") >> "$work/program.out" 2>&1 &
  PROG_PID=$!
}
wait_for_log() {  # text, seconds
  for _ in $(seq $(($2 * 5))); do
    grep -qF -- "$1" "$logs"/*.Log 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# Outside a service manager: the program runs its passes and ends on SIGTERM as before.
write_settings "$(date +%Y.%m.%d)"
run_program
check "the start line" wait_for_log "QEL Devozudi Zozodiz Started" 60
# The first activity of the first pass has run, and the program goes on into its idle wait.
check "the installed program runs a pass" wait_for_log "Local Kiv Employee Master Closed" 60
sleep 2
check "the installed program keeps running" kill -0 "$PROG_PID"
kill -TERM "$PROG_PID"
wait "$PROG_PID" || fail "the program ended with status $? on SIGTERM"
PROG_PID=""
check "the end line" wait_for_log "QEL Devozudi Zozodiz Ended" 5

# Under a service manager, the daily restart ends the program with the unit's restart status.
write_settings "$(date -d yesterday +%Y.%m.%d)"
settings_sum="$(md5sum < "$settings")"
run_program NOTIFY_SOCKET="$work/nobody-listens.sock"
status=0
wait "$PROG_PID" || status=$?
PROG_PID=""
check "the restart's exit status under the service manager (got $status)" test "$status" = 75
check "the restart line" wait_for_log ">>> Restarting program at scheduled time to Clean up and renew process" 1
check "the restart date stored in the state file" \
  grep -q "QelActyHandlerReStartLastDate=$(date +%Y.%m.%d)" "$inst/data/ReStart.INI"
check "the settings are not written" test "$(md5sum < "$settings")" = "$settings_sum"
check "the settings link is still a link" test -L "$prog/VORA.INI"

# ---- an operator's first day: the README's service steps on a fresh unpacked package -----------------
# The README's marked steps run as written, adapted to a scratch root: the system's folders become
# folders under it, the service user's commands run as the test's user, and the lines that need the
# real system (apt, systemctl) are checked for their place but not run: the package is unpacked and the
# program started by hand instead. QEL's folder is the demo's; the service runs on the packaged settings.
fresh="$work/fresh"
dpkg -x "$deb" "$fresh"
mkdir -p "$fresh/srv/qel" "$fresh/var/log/$name"  # QEL's existing folder; the unit's LogsDirectory
"$fresh/opt/$name/kivdb" demo "$fresh/var/lib/$name" "$fresh/srv/qel" > "$work/demo.out"
rm -f "$fresh/var/lib/$name/VORASys.ini"  # a new installation has none: setup makes it
# The packaged settings as they are, their system folders moved under the scratch root, and the status
# page on a free port.
settings="$fresh/etc/$name/VORA.INI"
check "the packaged settings hold no restart date" bash -c "! grep -q '^QelActyHandlerReStartLastDate' '$settings'"
status_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
sed -i -e "s#=\(/var/lib/$name\|/var/log/$name\)#=$fresh\1#" -e "s/^StatusPagePort=.*/StatusPagePort=$status_port/" "$settings"
source "$here/../e2e/run-lib.sh"
# The stand-in for the messaging service is not in the package: the build's own.
start_sink "$work/sms-received.txt" "$work/sink.out" "$build/tools/smssink/kivsmssink"
sed -i "s|^SMSServiceUrl=.*|SMSServiceUrl=$SINK_URL|" "$fresh/srv/qel/qelsys.ini"
steps="$(sed -n '/^<!-- service-steps/,/^<!-- \/service-steps -->/p' "$here/../../README.md" | sed -n 's/^    //p')"
check "the README has its service steps" test -n "$steps"
adapt() {
  sed -e "s|sudo -u $name ||" -e "s|u:$name:|u:$(id -un):|g" \
    -e "s#\(^\|[ '=]\)\(/opt/$name\|/etc/$name\|/etc/systemd/system\|/var/lib/$name\|/var/log/$name\|/srv/qel\)#\1$fresh\2#g"
}
ran=0
while IFS= read -r line; do
  case "$line" in
    "apt install ./build/package/$name"_*_amd64.deb)  # done above: the package unpacked
      [[ "$(basename "$deb")" == ${name}_*_amd64.deb ]] || fail "the README's apt line does not name $(basename "$deb")" ;;
    "systemctl daemon-reload" | "systemctl enable --now $name") ;;
    *)
      ran=$((ran + 1))
      echo "+ $line" >> "$work/steps.out"
      bash -c "$(printf '%s' "$line" | adapt)" >> "$work/steps.out" 2>&1 || fail "the README's step failed: $line"
      ;;
  esac
done <<< "$steps"
check "the README's steps ran (got $ran)" test "$ran" -ge 4
check "kivdb setup made VORASys.ini with branch 0" grep -q "VORASys.ini (branch 0" "$work/steps.out"
check "kivdb setup found everything" grep -qx "Ready: the program finds what it needs." "$work/steps.out"
check "kivdb setup never shows the token" bash -c "! grep -q demo-token-not-a-secret '$work/steps.out'"
check "the drop-in opens QEL's folder" grep -qx "ReadWritePaths=$fresh/srv/qel" "$fresh/etc/systemd/system/$name.service.d/qel.conf"
check "QEL's folder is open to the service user" bash -c "getfacl -p '$fresh/srv/qel' 2>/dev/null | grep -q '^default:user:$(id -un):rwx'"
check "the settings name QEL's folder" grep -qx "FirstCompanyDBPath=$fresh/srv/qel" "$settings"
check "nothing was changed outside the scratch root" \
  bash -c "! find /var/lib/$name /var/log/$name /etc/$name /etc/systemd/system/$name.service.d /srv/qel -newer '$deb' 2>/dev/null | grep -q ."

logs="$fresh/var/log/$name"
mkdir -p "$work/bus2" && chmod 700 "$work/bus2"
prog="$fresh/opt/$name"
(cd "$prog" && exec env KIV_BUS_DIR="$work/bus2" QT_QPA_PLATFORM=offscreen "$prog/Qelavhn") >> "$work/program2.out" 2>&1 &
PROG_PID=$!
check "the service's program starts" wait_for_log "QEL Devozudi Zozodiz Started" 60
check "its first pass processes the call-ins" wait_for_log "Process Result:" 120
sent=0
for _ in $(seq 600); do
  sent="$(grep -c "NOT Checked In" "$work/sms-received.txt" 2>/dev/null || true)"
  [ "${sent:-0}" -lt 2 ] || break
  sleep 0.2
done
check "the missed check-in texts reach the sink (got ${sent:-0} to the guards)" test "${sent:-0}" -ge 2
check "the supervisors are texted about them" grep -q "/Not Checked In" "$work/sms-received.txt"
qel="$fresh/srv/qel"
ontime="$(sqlite3 "$qel/KivMast.dat" "SELECT count(*) FROM PhoneCallInMaster WHERE CallType = 1 AND AutoProcessResult = 16 AND ProcessedType = 'A' AND EmpId IN (1009, 1019)")"
check "the on-time check-ins are matched and checked in automatically (got $ontime of 2)" test "$ontime" = 2
marked="$(for f in "$qel"/*.SCH/SchCurr.Dat; do sqlite3 "$f" "SELECT count(*) FROM ScheduleCurrent WHERE EmpId IN (1009, 1019) AND KivCheckedIn = 'Y'"; done | awk '{ n += $1 } END { print n + 0 }')"
check "their shifts are marked checked in (got $marked)" test "$marked" -ge 2
waiting="$(sqlite3 "$fresh/var/lib/$name/KivMstL.dat" "SELECT count(*) FROM LocalKIVMaster WHERE ActivityState = 'C'")"
check "no call-in is left waiting (got $waiting)" test "$waiting" = 0
check "the status page answers /healthz" bash -c "curl -sf 'http://127.0.0.1:$status_port/healthz' >/dev/null"
check "the first start counts today as its restart day (in the state file)" \
  grep -q "^QelActyHandlerReStartLastDate=$(date +%Y.%m.%d)" "$fresh/var/lib/$name/ReStart.INI"
check "the settings are not written" bash -c "! grep -q '^QelActyHandlerReStartLastDate' '$settings'"
check "the program keeps running after its first pass" alive "$PROG_PID"
check "the packaged settings do not restart it after its first pass" bash -c "! grep -q '>>> Restarting program' '$logs'/*Normal.Log"
# kivmsg against it, as the README shows: the window is on the bus and ends after its activity.
check "kivmsg lists the program" bash -c "KIV_BUS_DIR='$work/bus2' '$prog/kivmsg' list | grep -q 'QEL Devozudi Zozodiz'"
KIV_BUS_DIR="$work/bus2" "$prog/kivmsg" send VESK_VORA_End_ActyHandler_Wait >> "$work/steps.out" 2>&1 ||
  fail "kivmsg send VESK_VORA_End_ActyHandler_Wait"
for _ in $(seq 300); do alive "$PROG_PID" || break; sleep 0.2; done
if alive "$PROG_PID"; then fail "the program did not end on kivmsg's request"; kill -TERM "$PROG_PID"; fi
wait "$PROG_PID" || true
PROG_PID=""
check "no copy of the program is left (a restart's)" test -z "$(scratch_copies)"

# A critical error as the README describes it: the error log's lines and /healthz answering 503.
sed -i '/^\[KivModule\]/,/^\[/ s/^Enabled=1/Enabled=0/' "$qel/qelsys.ini"
(cd "$prog" && exec env KIV_BUS_DIR="$work/bus2" QT_QPA_PLATFORM=offscreen "$prog/Qelavhn") >> "$work/program2.out" 2>&1 &
PROG_PID=$!
check "the critical error in the error log" wait_for_log "KIV Not enabledin QEL System Variables file : $fresh/srv/qel/qelsys.ini" 60
check "the critical error's first line" bash -c "grep -q 'Critical Error detected :' '$logs'/*Error.Log"
health="$(curl -s -w ' %{http_code}' "http://127.0.0.1:$status_port/healthz" || true)"
check "/healthz answers 503 with the reason (got: $health)" bash -c "[[ '$health' == *'KIV Not enabled'*' 503' ]]"
kill -TERM "$PROG_PID"
wait "$PROG_PID" || true
PROG_PID=""
stop_sink

if ((failures)); then
  echo "--- the README's steps:"
  cat "$work/steps.out"
  echo "--- program output (last 30 lines):"
  tail -30 "$work/program.out"
  echo "$failures check(s) failed"
  exit 1
fi
echo "package, unit and installed program: all checks passed"
