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
for tool in cpack dpkg-deb dpkg-shlibdeps systemd-analyze sqlite3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (scripts/deps.sh installs it)"
    exit 77
  fi
done

name=kiv-acty-handler
work="$(mktemp -d "${TMPDIR:-/tmp}/kiv-package-XXXXXX")"
cleanup() {
  local rc=$?
  [ -z "${PROG_PID:-}" ] || kill -KILL "$PROG_PID" 2>/dev/null || true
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
    grep -qF -- "$1" "$inst"/logs/*.Log 2>/dev/null && return 0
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

if ((failures)); then
  echo "--- program output (last 30 lines):"
  tail -30 "$work/program.out"
  echo "$failures check(s) failed"
  exit 1
fi
echo "package, unit and installed program: all checks passed"
