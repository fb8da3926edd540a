# Shared steps of the end-to-end scripts (sourced): the SMS sink, starting, stopping and following
# the real program on an installation made by make-installation.sh, and the progress figures.
#
# The program runs headless (QT_QPA_PLATFORM=offscreen) with a message bus of its own
# (KIV_BUS_DIR), so that its single-instance rule sees only the copies of this installation.

source "$(dirname "${BASH_SOURCE[0]}")/pg-lib.sh"

# Copies the program files named by "--from DIR" and "--bin FILE" pairs (the scripts' own arguments)
# into folder $1.
stage_program_files() {
  local dest="$1"
  shift
  mkdir -p "$dest"
  while (($# >= 2)); do
    if [ "$1" = --from ]; then cp -a "$2/." "$dest/"; else cp -a "$2" "$dest/"; fi
    shift 2
  done
}

# Ends a script's run on installation $1: every copy of the program and the sink stopped, the
# private server stopped (kept with the installation when $2, keep, is 1); the installation removed
# after a pass unless kept. $3 is the run's exit status (default: the status the trap was called with).
finish_installation() {
  local inst="$1" keep="$2" rc="${3:-$?}"
  kill_all_copies "$inst" 2>/dev/null || true
  stop_sink
  if ((keep)) && [ -n "${PG_DIR:-}" ]; then
    echo "the server stays up: psql \"$(pg_connection qel)\"; stop it with: bash $PG_SERVER_SH stop $PG_DIR"
  else
    pg_stop
  fi
  if ((rc == 0 && !keep)); then rm -rf "$inst"; else echo "the installation stays in $inst"; fi
}

# Starts kivsmssink on a free loopback port, recording into $1; sets SINK_PID and SINK_URL.
start_sink() {
  local record="$1" log="$2" sink="$3" port=""
  : > "$log"
  "$sink" --port 0 --record "$record" > "$log" 2>&1 &
  SINK_PID=$!
  for _ in $(seq 100); do
    port="$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -1)"
    [ -z "$port" ] || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "the SMS sink did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  SINK_URL="http://127.0.0.1:$port"
}

stop_sink() {
  [ -n "${SINK_PID:-}" ] || return 0
  kill -TERM "$SINK_PID" 2>/dev/null || true
  wait "$SINK_PID" 2>/dev/null || true
  SINK_PID=""
}

# Starts the program of installation $1 in the background, its output appended to $2, with the
# command-line arguments that follow; sets PROG_PID.
start_program() {
  local inst="$1" log="$2"
  shift 2
  mkdir -p "$inst/bus"
  chmod 700 "$inst/bus"
  (cd "$inst/program" && exec env KIV_BUS_DIR="$inst/bus" QT_QPA_PLATFORM=offscreen "$inst/program/Qelavhn" "$@") >> "$log" 2>&1 &
  PROG_PID=$!
}

# Whether process $1 runs (a process that has ended but is not yet reaped counts as ended).
alive() { kill -0 "$1" 2>/dev/null && ! grep -q ') Z' "/proc/$1/stat" 2>/dev/null; }

# Copies of the installation's program other than our own child: the ones the restarter started,
# and the restarter itself (its daily restart, or a memory-driven one).
other_copies() {
  local inst="$1"
  pgrep -x -f "$inst/program/(Qelavhn|DEvUdaVaruvazur\.exe)( .*)?" | grep -vx "${PROG_PID:-0}" || true
}

# Asks the running program to end (SIGTERM stands for the session's end) and waits up to $2
# seconds; a copy that does not end is killed, and that is reported. Returns 1 when it had to kill.
stop_program() {
  local inst="$1" wait_secs="${2:-30}" rc=0
  [ -n "${PROG_PID:-}" ] || return 0
  kill -TERM "$PROG_PID" 2>/dev/null || true
  for _ in $(seq $((wait_secs * 5))); do
    alive "$PROG_PID" || break
    sleep 0.2
  done
  if alive "$PROG_PID"; then
    echo "the program did not end within $wait_secs s of SIGTERM; killed" >&2
    kill -KILL "$PROG_PID" 2>/dev/null || true
    rc=1
  fi
  wait "$PROG_PID" 2>/dev/null || true
  PROG_PID=""
  return $rc
}

# Kills our copy and every copy the restarter started, and waits until all are gone.
kill_all_copies() {
  local inst="$1" pid
  if [ -n "${PROG_PID:-}" ]; then
    kill -KILL "$PROG_PID" 2>/dev/null || true
    wait "$PROG_PID" 2>/dev/null || true
    PROG_PID=""
  fi
  for pid in $(other_copies "$inst"); do
    kill -KILL "$pid" 2>/dev/null || true
    while alive "$pid"; do sleep 0.05; done
  done
}

# Progress figures of an installation: waiting call-ins, due shifts not yet marked, messages at the
# sink, as "WAITING UNMARKED RECEIVED".
progress() {
  local inst="$1" record="$2" waiting unmarked=0 week file
  waiting="$(count_in "$inst" localdata KivMstL.dat \
             "SELECT count(*) FROM \"LocalKIVMaster\" WHERE upper(trim(\"ActivityState\")) = 'C';")"
  while IFS=, read -r week file; do
    [ "$week" = week ] && continue
    local ids n
    ids="$(awk -F, -v w="$week" '$1 == w && ($7 == "\"X\"" || $9 == "\"X\"") { printf "%s%s", sep, $2; sep = "," }' "$inst/expect/shifts.csv")"
    [ -n "$ids" ] || continue
    n="$(count_in "$inst" qeldata "$file" \
      "SELECT count(*) FROM \"ScheduleCurrent\" WHERE \"SchId\" IN ($ids) AND
       NOT (upper(trim(coalesce(\"KivCheckedIn\", ''))) = 'X' OR upper(trim(coalesce(\"KivCheckedOut\", ''))) = 'X');")"
    unmarked=$((unmarked + ${n:-1}))  # a table that cannot be read now counts as not done
  done < "$inst/expect/weeks.csv"
  echo "${waiting:-?} $unmarked $( [ -f "$record" ] && wc -l < "$record" || echo 0)"
}

# Waits until nothing waits, every due shift is marked and the sink has taken at least $3 messages
# and nothing more for one poll, or until $4 seconds have passed. Returns 1 on the time-out.
wait_until_done() {
  local inst="$1" record="$2" want="$3" limit="$4" started now p last=""
  started="$(date +%s)"
  while :; do
    p="$(progress "$inst" "$record")"
    set -- $p
    if [ "$1" = 0 ] && [ "$2" = 0 ] && [ "$3" -ge "$want" ] && [ "$p" = "$last" ]; then
      return 0
    fi
    last="$p"
    now="$(date +%s)"
    if ((now - started >= limit)); then
      echo "not done after $limit s: $1 call-in(s) waiting, $2 due shift(s) not marked, $3 of $want message(s) at the sink" >&2
      return 1
    fi
    if [ -n "${PROG_PID:-}" ] && ! alive "$PROG_PID" && [ -z "$(other_copies "$inst")" ]; then
      echo "the program ended by itself before the work was done" >&2
      return 1
    fi
    sleep 3
  done
}

# Whether the program will think itself online: it sends no text message unless a network
# interface other than loopback is up and running (IFF_UP and IFF_RUNNING), even to a sink on
# loopback.
machine_online() {
  local i flags
  for i in /sys/class/net/*; do
    [ "$(basename "$i")" = lo ] && continue
    # IFF_UP in the flags; IFF_RUNNING is the carrier (unreadable while the interface is down).
    flags="$(cat "$i/flags" 2>/dev/null || echo 0)"
    (((flags & 0x1) == 0x1)) && [ "$(cat "$i/carrier" 2>/dev/null)" = 1 ] && return 0
  done
  return 1
}

# The exit status CTest counts as a skipped test.
readonly SKIPPED=77
skip_unless_online() {
  if ! machine_online; then
    echo "skipped: no network interface other than loopback is up, and offline the program sends no text message"
    exit $SKIPPED
  fi
}
