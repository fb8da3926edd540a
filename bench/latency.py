#!/usr/bin/env python3
"""How soon the running program handles work, measured from outside as another program sees it.

  bench/latency.py PROGRAMDIR callin [--wake on|off] [--count N] [--spread SECONDS] [--postgres]
  bench/latency.py PROGRAMDIR alert  [--wake on|off] [--count N] [--spread SECONDS]

With --postgres (callin only) the demo's tables are on a private PostgreSQL server started for the
run (tests/engine/pg_server.sh), and the program wakes on the server's notices of new call-ins.

PROGRAMDIR is an installed program directory (cmake --install BUILD --prefix BUILD/program). A demo
installation is laid out in a temporary folder (scripts/make-demo.sh) with IdlTime=5, the SMS sink
on loopback and the program running headless.

callin: N call-ins (default 100) are added at random moments over the spread by `kivdb add-callin`,
as the phone call handler adds them; a call-in counts as handled once the program has committed its
network record (its local record is then written back: deleted or no longer waiting). Prints p50
and p99 of stored -> handled.

alert: N shifts (default 50) of a guard of their own are written into the current week, coming due
(start + grace time) at random moments over the spread; prints p50 and p99 of the due minute -> the
missed check-in text arriving at the sink (the k-th text matched with the k-th due moment).
"""
import argparse
import os
import random
import re
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timedelta

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DELPHI_EPOCH = datetime(1899, 12, 30)
GUARD = 9999  # the alert benchmark's own guard
GUARD_MOBILE = "+15559999999"


def day_number(dt):
    return (dt - DELPHI_EPOCH).days


def day_fraction(dt):
    return (dt.hour * 3600 + dt.minute * 60 + dt.second + dt.microsecond / 1e6) / 86400.0


def percentile(values, p):
    ordered = sorted(values)
    k = max(0, min(len(ordered) - 1, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[k]


def set_ini(path, section, key, value):
    lines = open(path, encoding="latin-1").read().splitlines()
    out, in_section, done = [], False, False
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("["):
            if in_section and not done:
                out.append(f"{key}={value}")
                done = True
            in_section = stripped.lower() == f"[{section.lower()}]"
        elif in_section and stripped.lower().startswith(key.lower() + "="):
            line, done = f"{key}={value}", True
        out.append(line)
    if not done:
        if not in_section:
            out.append(f"[{section}]")
        out.append(f"{key}={value}")
    open(path, "w", encoding="latin-1").write("\n".join(out) + "\n")


class Sink:
    """The SMS sink on loopback; the moment each text arrives, by recipient."""

    def __init__(self, program_dir):
        self.arrivals = []
        self.proc = subprocess.Popen([os.path.join(program_dir, "kivsmssink"), "--port", "0"],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"127\.0\.0\.1:(\d+)", line)
        if not match:
            sys.exit("the SMS sink did not start: " + line)
        self.port = int(match.group(1))
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            match = re.search(r"SMS #\d+ to (\S+)", line)
            if match:
                self.arrivals.append((time.time(), match.group(1)))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Server:
    """A private PostgreSQL server with the demo's two databases."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kiv-latency-pg-")
        os.chmod(self.folder, 0o755)
        self.script = os.path.join(ROOT, "tests", "engine", "pg_server.sh")
        subprocess.run(["bash", self.script, "start", self.folder], check=True)
        for name in ("qel", "local"):
            subprocess.run(["psql", "-X", "-q", self.connection("postgres"), "-c", f'CREATE DATABASE "{name}"'],
                           check=True)

    def connection(self, db):
        return f"host={self.folder} port=5499 user=kivtest dbname={db}"

    def query(self, db, sql):
        out = subprocess.run(["psql", "-X", "-q", "-t", "-A", self.connection(db), "-c", sql], check=True,
                             capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line]

    def stop(self):
        subprocess.run(["bash", self.script, "stop", self.folder])


class LocalCallIns:
    """The demo's local call-in table and employees, in a SQLite file or on the server."""

    def __init__(self, demo, server):
        self.demo, self.server = demo, server

    def rows(self, sql):
        if self.server:
            return [line.split("|") for line in self.server.query("local", sql)]
        table_file = "KivEmpL.dat" if "LocalEmployeeMaster" in sql else "KivMstL.dat"
        with sqlite3.connect(os.path.join(self.demo, "localdata", table_file), timeout=5) as db:
            return [[str(v) for v in row] for row in db.execute(sql.replace('"', ""))]

    def waiting(self, ids=None):
        where = "upper(trim(\"ActivityState\")) = 'C'"
        if ids is not None:
            where += " AND \"KivId\" IN (" + ",".join(str(i) for i in ids) + ")"
        return {int(row[0]) for row in self.rows(f'SELECT "KivId" FROM "LocalKIVMaster" WHERE {where}')}


def lay_out(program_dir, work, wake, sink_port, server=None):
    demo = os.path.join(work, "demo")
    servers = ["--server", server.connection("qel"), server.connection("local")] if server else []
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "make-demo.sh"), program_dir, demo] + servers, check=True,
                   stdout=subprocess.DEVNULL)
    ini = os.path.join(demo, "program", "VORA.INI")
    set_ini(ini, "Global", "IdlTime", "5")
    set_ini(ini, "Global", "WakeOnCallIn", "1" if wake else "0")
    # Only the guards' missed check-ins are messaged: one text per due shift.
    for key, value in [("SendNotCalledinAdmin", 0), ("SendNotCalledinEmp", 1), ("SendNotCalledOutAdmin", 0),
                       ("SendNotCalledOutEmp", 0), ("SendNotInsGraceTime", 1), ("SendNotInsUpToTime", 120)]:
        set_ini(ini, "Call Processing", key, str(value))
    set_ini(os.path.join(demo, "qeldata", "qelsys.ini"), "KIV", "SMSServiceUrl", f"http://127.0.0.1:{sink_port}")
    return demo


def start_program(demo):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program = os.path.join(demo, "program")
    return subprocess.Popen([os.path.join(program, "Qelavhn")], cwd=program, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_program(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_until_quiet(callins, timeout):
    """Until no call-in waits (the program's first pass has run)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not callins.waiting():
            return True
        time.sleep(0.2)
    return False


def bench_callins(program_dir, demo, count, spread, proc, server):
    local = os.path.join(demo, "localdata")
    callins = LocalCallIns(demo, server)
    if not wait_until_quiet(callins, 120):
        sys.exit("the demo's call-ins were not handled")
    guards = [int(row[0]) for row in callins.rows('SELECT "EmpID" FROM "LocalEmployeeMaster"')]
    moments = sorted(random.uniform(0, spread) for _ in range(count))
    stored, handled = {}, {}
    begin = time.time()
    kivdb = [os.path.join(program_dir, "kivdb")]
    if server:
        kivdb += ["--server", f"{local}={server.connection('local')}"]

    def poll():
        pending = [k for k in stored if k not in handled]
        if not pending:
            return
        waiting = callins.waiting(pending)
        now = time.time()
        for k in pending:
            if k not in waiting:
                handled[k] = now

    for at in moments:
        while time.time() < begin + at:
            poll()
            time.sleep(0.02)
        out = subprocess.run(kivdb + ["add-callin", local, str(random.choice(guards)), "1"], check=True,
                             capture_output=True, text=True).stdout
        stored[int(out.split()[-1])] = time.time()
    deadline = time.time() + 420
    while len(handled) < len(stored) and time.time() < deadline and proc.poll() is None:
        poll()
        time.sleep(0.02)
    if len(handled) < len(stored):
        sys.exit(f"only {len(handled)} of {len(stored)} call-ins were handled")
    return [handled[k] - stored[k] for k in stored]


def current_week_file(qel):
    today = datetime.now()
    weeks = sorted(d for d in os.listdir(qel) if d.upper().endswith(".SCH"))
    current = [d for d in weeks if datetime.strptime(d[:8], "%Y%m%d") <= today]
    return os.path.join(qel, current[-1], "SchCurr.Dat")


def add_guard(qel):
    with sqlite3.connect(os.path.join(qel, "EmpMast.dat")) as db:
        db.execute("INSERT INTO EmployeeMaster (EmpID, FirstName, LastName) VALUES (?, 'Bench', 'Guard')", (GUARD,))
    with sqlite3.connect(os.path.join(qel, "EmpPhone.dat")) as db:
        db.execute("INSERT INTO EmployeeTelePhones (EmpID, SortOrder, PhoneType, PhoneNo) "
                   "VALUES (?, '0001', 'Mobile', ?)", (GUARD, GUARD_MOBILE))


def bench_alerts(demo, count, spread, sink):
    qel = os.path.join(demo, "qeldata")
    add_guard(qel)
    week = current_week_file(qel)
    # Due at random moments from a minute on: start = due - grace (1 minute), seconds at random.
    begin = datetime.now() + timedelta(seconds=60)
    starts = sorted(begin + timedelta(seconds=random.uniform(0, spread)) - timedelta(minutes=1) for _ in range(count))
    with sqlite3.connect(week, timeout=10) as db:
        row = db.execute("SELECT * FROM ScheduleCurrent LIMIT 1")
        cols = [c[0] for c in row.description]
        template = dict(zip(cols, row.fetchone()))
        for start in starts:
            end = start + timedelta(hours=8)
            values = dict(template, SchId=None, EmpId=GUARD, CheckInStatus="U", CheckOutStatus="U", KivCheckedIn="",
                          KivCheckedOut="", StartDate=day_number(start), StartTime=day_fraction(start),
                          EndDate=day_number(end), EndTime=day_fraction(end), MonStartDate=day_number(start),
                          MonStartTime=day_fraction(start), MonEndDate=day_number(end), MonEndTime=day_fraction(end))
            db.execute(f"INSERT INTO ScheduleCurrent ({','.join(values)}) VALUES ({','.join('?' * len(values))})",
                       list(values.values()))
    # The due moment: the minute of start + grace (seconds ignored), as the scan compares.
    dues = sorted((s + timedelta(minutes=1)).replace(second=0, microsecond=0).timestamp() for s in starts)
    deadline = dues[-1] + 420
    while time.time() < deadline:
        texts = sorted(t for t, to in sink.arrivals if to == GUARD_MOBILE)
        if len(texts) >= count:
            break
        time.sleep(0.2)
    texts = sorted(t for t, to in sink.arrivals if to == GUARD_MOBILE)
    if len(texts) < count:
        sys.exit(f"only {len(texts)} of {count} alerts arrived")
    return [t - d for t, d in zip(texts, dues)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program_dir")
    parser.add_argument("kind", choices=["callin", "alert"])
    parser.add_argument("--wake", choices=["on", "off"], default="on")
    parser.add_argument("--count", type=int)
    parser.add_argument("--spread", type=float, default=120)
    parser.add_argument("--postgres", action="store_true")
    args = parser.parse_args()
    if args.postgres and args.kind != "callin":
        parser.error("--postgres measures call-ins only")
    count = args.count or (100 if args.kind == "callin" else 50)
    random.seed(20)
    program_dir = os.path.abspath(args.program_dir)
    server = Server() if args.postgres else None
    with tempfile.TemporaryDirectory() as work:
        sink = Sink(program_dir)
        try:
            demo = lay_out(program_dir, work, args.wake == "on", sink.port, server)
            proc = start_program(demo)
            try:
                if args.kind == "alert":
                    latencies = bench_alerts(demo, count, args.spread, sink)
                else:
                    latencies = bench_callins(program_dir, demo, count, args.spread, proc, server)
            finally:
                stop_program(proc)
        finally:
            sink.stop()
            if server:
                server.stop()
    print(f"{args.kind} latency{' on the server' if server else ''}, wake {args.wake}, {count} over {args.spread:.0f} s: "
          f"p50 {statistics.median(latencies):.2f} s, p99 {percentile(latencies, 99):.2f} s, "
          f"max {max(latencies):.2f} s")


if __name__ == "__main__":
    main()
