#!/usr/bin/env bash
# The status page in a real browser: lays out the demo installation (kivdb demo: a day with on-time,
# early, late and unauthorised call-ins and shifts nobody called in for), runs the real program
# headless on it with the page on a free loopback port and the SMS sink standing in for the
# messaging service, waits for the first pass, then loads the page in headless Chromium and checks
# the DOM: the late, early, missed and unauthorised rows with their states. The screenshots (desk
# and phone) are kept in the output folder.
#
# Usage: status-page-test.sh (--from INSTALLED_DIR | --bin FILE...) --out DIR [--keep]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/run-lib.sh"

program_args=() keep=0 out=""
while (($#)); do
  case "$1" in
    --from) program_args+=(--from "$2"); shift 2 ;;
    --bin) program_args+=(--bin "$2"); shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "status-page-test: unknown argument $1" >&2; exit 2 ;;
  esac
done
if ((${#program_args[@]} == 0)) || [ -z "$out" ]; then
  echo "usage: status-page-test.sh (--from INSTALLED_DIR | --bin FILE...) --out DIR [--keep]" >&2
  exit 2
fi
browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then
  echo "skipped: chromium is not installed (scripts/deps.sh installs it)"
  exit $SKIPPED
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
inst="$(mktemp -d "${TMPDIR:-/tmp}/kiv-status-XXXXXX")"
trap 'finish_installation "$inst" "$keep"' EXIT

stage_program_files "$inst/staging" "${program_args[@]}"
bash "$root/scripts/make-demo.sh" "$inst/staging" "$inst" >/dev/null
rm -rf "$inst/staging"
start_sink "$inst/sms-received.txt" "$inst/sms-sink.out" "$inst/program/kivsmssink"
sed -i "/^\[KIV\]/a SMSServiceUrl=$SINK_URL" "$inst/qeldata/qelsys.ini"

# A free loopback port for the page.
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port found" >&2; exit 1; }
printf '\n[KIV]\nStatusPagePort=%s\n' "$port" >> "$inst/program/VORA.INI"
url="http://127.0.0.1:$port/"

start_program "$inst" "$inst/program.out" SyncEmp
# The first pass has ended when status.json names its time.
passed=0
for _ in $(seq 120); do
  if curl -sf "${url}status.json" 2>/dev/null | grep -q '"lastPass":"'; then passed=1; break; fi
  sleep 0.5
done
if ((!passed)); then
  echo "the first pass did not end within 60 s; the program's output:" >&2
  tail -40 "$inst/program.out" >&2
  exit 1
fi

fail=0
check() {  # check WHAT COMMAND...: runs the command, reports WHAT when it fails
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}
health="$(curl -s -o /dev/null -w '%{http_code}' "${url}healthz")"
check "/healthz answers 200 after the pass (got $health)" test "$health" = 200

run_browser() { timeout 90 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars "$@" 2>>"$inst/chromium.err"; }
run_browser --dump-dom "$url" > "$out/status-page.html"
run_browser --window-size=1280,2400 --screenshot="$out/status-page.png" "$url" >/dev/null
run_browser --window-size=390,2400 --screenshot="$out/status-page-phone.png" "$url" >/dev/null
dom="$(tr -d '\n' < "$out/status-page.html")"

# The row of a shift or call-in as the browser built it: its <tr> element, by its data attribute.
row() { grep -oP "<tr class=\"$1\" $2>.*?</tr>" <<<"$dom" || true; }
has() { grep -qF -- "$2" <<<"$1"; }
late="$(row shift 'data-state="checked-in-late"')"
early="$(row shift 'data-state="checked-in-early"')"
missed="$(row shift 'data-state="missed-check-in"')"
missed_out="$(row shift 'data-state="missed-check-out"')"
unauthorised="$(row callin 'data-auth="not-authorised"')"
check "the late check-in: Kofi Mensah, 65 minutes late" has "$late" "Kofi Mensah"
check "the late check-in shows its minutes" has "$late" "Checked in late (65 min)"
check "the early check-in: Nina Rossi, 65 minutes early" has "$early" "Checked in early (65 min)"
check "the early check-in's guard" has "$early" "Nina Rossi"
check "a missed check-in at the lobby: Rosa Diaz, alerted" has "$missed" "Rosa Diaz"
check "a missed check-in at the desert yard: Ben Adler" has "$missed" "Ben Adler"
check "the missed check-ins' state" has "$missed" "Missed, alerted"
check "the missed check-out: Mei Lin" has "$missed_out" "Missed check-out, alerted"
check "the unauthorised caller's call-in: Ivan Horvat" has "$unauthorised" "Ivan Horvat"
check "the unauthorised caller's number, marked" has "$unauthorised" "+15559990000"
check "the unauthorised caller's mark" has "$unauthorised" "Not authorised"
# Offline the program sends no text and logs each as failed.
if machine_online; then sent_state=sent; else sent_state=failed; fi
check "the texts of today are listed ($sent_state)" has "$dom" "data-send=\"$sent_state\""
check "the page runs no script" bash -c '! grep -qi "<script" "$1"' _ "$out/status-page.html"
for shot in status-page.png status-page-phone.png; do
  check "the screenshot $shot was taken" test -s "$out/$shot"
done

stop_program "$inst" 30 || true
if ((fail)); then
  echo "the page's DOM is in $out/status-page.html" >&2
  exit 1
fi
echo "the screenshots are in $out"
