// The call-in processing end to end: call-ins per second through MainActivity and the write-back
// (time-zone guess, shift lookup and match, network record, local deletion), on a week of 50,000
// shifts for 5,000 guards in four time zones, beside a floor of the same indexed reads and writes
// issued directly on SQLite (goal: the engine within 1.5x of the floor). The same at 500 shifts for
// 50 guards shows how the cost per call-in grows with the schedule (goal: within 2x). Both sizes run
// on SQLite files and on a private PostgreSQL server the benchmark starts (QEL's and the local
// tables in two databases on a local socket), as a site with its data on a server runs. That server
// runs with fsync off (tests/engine/pg_server.sh): its figures leave out the disk flushes that
// SQLite's include.
//
// Each iteration adds a batch of waiting call-ins (not timed) and then processes the batch; the
// network master grows as it would in use. A last benchmark measures the heap's growth over
// 100,000 call-ins.
#include "autoupdate/ZTznCalc.h"
#include "autoupdate/zEmpShft.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/MemoryFigures.h"
#include "db/TableCatalog.h"
#include "../tests/common/NotifyObjects.h"

#include "PgTestServer.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <random>

namespace {

constexpr int kShiftsPerGuard = 10;
constexpr int kBatch = 100;
const TDateTime kWeekStart = EncodeDate(2024, 1, 7);  // a Sunday

QTemporaryDir &Scratch() {
  static QTemporaryDir dir;
  return dir;
}

// Zone k (1..4) is 4 + k hours behind Greenwich; the dispatch office is in zone 1.
int ZoneOf(int guard) { return guard % 4 + 1; }
// Guard g's first shift of a day starts at 06:00 + (g mod 8) hours in the guard's zone.
TDateTime FirstStart(int guard, int day) { return kWeekStart + day + (6 + guard % 8) / 24.0; }

// Where a run's tables are: the folders of the installation, and the servers that hold the tables
// of each database instead of its folder (empty for SQLite files).
struct Installation {
  QString Dir;
  QString QelServer;
  QString LocalServer;
};

constexpr char kWeekFolder[] = "20240107.SCH";

// Fills the QEL tables in qelDir (files, or the tables of the server that holds the folder): the
// time zones and the week's schedule for `guards` guards.
void FillQel(const QString &qelDir, int guards) {
  {
    TtbTable t;
    t.SetTableName(qelDir + "TznMast.dat");
    t.Open();
    for (int k = 1; k <= 4; ++k) {
      t.Insert();
      t.FieldByName("TznID").SetAsInteger(k);
      t.FieldByName("GmtOffsetSign").SetAsString("-");
      t.FieldByName("GmtOffset").SetAsDateTime((4 + k) / 24.0);
      t.FieldByName("DayLightSaving").SetAsString("N");
      t.Post();
    }
  }
  TtbTable sch;
  sch.SetTableName(qelDir + kWeekFolder + "/SchCurr.Dat");
  sch.Open();
  sch.StartTransaction();
  for (int g = 1; g <= guards; ++g) {
    for (int s = 0; s < kShiftsPerGuard; ++s) {
      // A shift every day, and a short second one on days 0, 2 and 4.
      const int day = s < 7 ? s : (s - 7) * 2;
      const TDateTime start = FirstStart(g, day) + (s < 7 ? 0 : 10 / 24.0);
      const TDateTime end = start + (s < 7 ? 8 : 4) / 24.0;
      sch.Insert();
      sch.FieldByName("SchId").SetAsInteger(0);
      sch.FieldByName("EmpId").SetAsInteger(g);
      sch.FieldByName("DayOfSch").SetAsInteger(day + 1);
      sch.FieldByName("StartDate").SetAsDateTime(DateOf(start));
      sch.FieldByName("StartTime").SetAsDateTime(TimeOf(start));
      sch.FieldByName("EndDate").SetAsDateTime(DateOf(end));
      sch.FieldByName("EndTime").SetAsDateTime(TimeOf(end));
      // Monitored in the dispatch office's zone (the no-call-in scan's times).
      sch.FieldByName("MonStartDate").SetAsDateTime(DateOf(start));
      sch.FieldByName("MonStartTime").SetAsDateTime(TimeOf(start));
      sch.FieldByName("MonEndDate").SetAsDateTime(DateOf(end));
      sch.FieldByName("MonEndTime").SetAsDateTime(TimeOf(end));
      sch.FieldByName("TznId").SetAsInteger(ZoneOf(g));
      sch.FieldByName("CheckInStatus").SetAsString("U");
      sch.FieldByName("CheckOutStatus").SetAsString("U");
      sch.FieldByName("SitCode").SetAsString("SITE");
      sch.Post();
    }
  }
  sch.Commit();
}

// Every table of both databases (the schedule update also reads the authorised numbers and the
// recipients) at their places below the installation's folder, empty but for what FillQel fills: files, or tables on
// the servers, whose databases hold the folders meanwhile.
void CreateTables(const Installation &in, int guards) {
  QDir().mkpath(in.Dir + "local");
  QDir().mkpath(in.Dir + "qel/" + kWeekFolder);
  TtbDatabase qel{nullptr, "QEL"}, local{nullptr, "KIV"};
  qel.SetAliasName(in.Dir + "qel/");
  qel.SetConnection(in.QelServer);
  local.SetAliasName(in.Dir + "local/");
  local.SetConnection(in.LocalServer);
  for (const TtbTableDef &def : TableCatalog()) {
    const QString folder = in.Dir + (def.DatabaseName == "KIV" ? "local/" : "qel/");
    TbCreateTableAt(def, folder + (def.TableName == "ScheduleCurrent" ? QString(kWeekFolder) + '/' : QString()) + def.FileName);
  }
  FillQel(in.Dir + "qel/", guards);
  // The server plans by its statistics, as its autovacuum would have them soon after a week is loaded.
  for (const QString &server : {in.QelServer, in.LocalServer})
    if (!server.isEmpty())
      pgtest::Psql(server, "ANALYZE");
}

// The folder with the QEL files (time zones, one schedule week, an empty network master) and an
// empty local master, for `guards` guards; built once per size and copied per run.
QString BaseInstallation(int guards) {
  static std::map<int, QString> built;
  if (auto it = built.find(guards); it != built.end())
    return it->second;
  const QString base = Scratch().filePath(QString("base%1/").arg(guards));
  CreateTables({base, {}, {}}, guards);
  built[guards] = base;
  return base;
}

// The same on two fresh databases of the benchmark's server, made for each run.
Installation ServerInstallation(int guards, const char *name) {
  const Installation in{Scratch().filePath(QString("%1%2/").arg(name).arg(guards)), pgtest::NewDatabase(),
                        pgtest::NewDatabase()};
  CreateTables(in, guards);
  return in;
}

// A fresh copy of the installation for one benchmark run, in `into` (the scratch folder when
// empty).
QString CopyInstallation(int guards, const char *name, const QString &into = {}) {
  const QString from = BaseInstallation(guards);
  const QString to = (into.isEmpty() ? Scratch().path() : into) + QString("/%1%2/").arg(name).arg(guards);
  QDir(to).removeRecursively();
  QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString file = files.next().mid(from.size());
    QDir().mkpath(QFileInfo(to + file).path());
    QFile::copy(from + file, to + file);
  }
  return to;
}

// A waiting check-in: its guard and the moment it is stamped with.
struct WaitingCallIn {
  int Guard;
  qint64 Date;
  double Time;
};

// `count` waiting check-ins, each at 2 minutes past a random guard's first shift of
// a random weekday, stamped in the dispatch office's zone.
std::vector<WaitingCallIn> NextCallIns(int guards, std::mt19937 &rng, int &sequence, int count) {
  std::vector<WaitingCallIn> callIns;
  for (int i = 0; i < count; ++i) {
    const int guard = static_cast<int>(rng() % static_cast<unsigned>(guards)) + 1;
    const int day = 1 + static_cast<int>(rng() % 5);  // not at a week edge
    // The guard's zone is (zone - 1) hours behind the dispatch office's.
    const TDateTime local0 = IncMinute(FirstStart(guard, day), 2) + (ZoneOf(guard) - 1) / 24.0;
    // Distinct stored moments keep the scan's order stable.
    const TDateTime stored = local0 + (++sequence % 1000) / 86400000.0;
    callIns.push_back({guard, static_cast<qint64>(DateOf(stored)), TimeOf(stored)});
  }
  return callIns;
}

// The insert of a waiting check-in (parameters 1 to 3: date, time, guard) with marker as the
// parameter sign: '?' for SQLite, '$' for the server.
QByteArray WaitingInsert(char marker) {
  return QByteArray(R"(INSERT INTO "LocalKIVMaster" ("Status","ProcessedType","OriginalProcessType","AutoProcessResult",)"
                    R"("ActivityState","ActivityDate","ActivityTime","EmpId","EmpFirstName","EmpLastName","LocalCalledInDate",)"
                    R"("LocalCalledInTime","ActualCalledInDate","ActualCalledInTime","CallType","CallerID","CompanyId",)"
                    R"("KIVCallHandlerID") VALUES ('O','M','M',1,'C',?1,?2,?3,'Firstname','Lastname',?1,?2,?1,?2,1,)"
                    R"('+15550100101',1,'KIVCH'))")
      .replace('?', marker);
}

// Adds waiting check-ins (a batch unless told) in one transaction, as the phone system's program does.
void AddWaitingCallIns(sqlite3 *local, int guards, std::mt19937 &rng, int &sequence, int count = kBatch) {
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(local, WaitingInsert('?').constData(), -1, &ins, nullptr);
  sqlite3_exec(local, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const WaitingCallIn &c : NextCallIns(guards, rng, sequence, count)) {
    sqlite3_bind_int64(ins, 1, c.Date);
    sqlite3_bind_double(ins, 2, c.Time);
    sqlite3_bind_int(ins, 3, c.Guard);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_exec(local, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
}

void AddWaitingCallIns(PGconn *local, int guards, std::mt19937 &rng, int &sequence, int count = kBatch) {
  const QByteArray sql = WaitingInsert('$');
  PQclear(PQexec(local, "BEGIN"));
  for (const WaitingCallIn &c : NextCallIns(guards, rng, sequence, count)) {
    const QByteArray date = QByteArray::number(c.Date), time = QByteArray::number(c.Time, 'g', 17),
                     guard = QByteArray::number(c.Guard);
    const char *values[] = {date.constData(), time.constData(), guard.constData()};
    PQclear(PQexecParams(local, sql.constData(), 3, nullptr, values, nullptr, nullptr, 0));
  }
  PQclear(PQexec(local, "COMMIT"));
}

sqlite3 *OpenRaw(const QString &path) {
  sqlite3 *db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  sqlite3_busy_timeout(db, 1000);
  // As durable as the engine makes every file: a commit is on disk when it returns.
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return db;
}

// ---- through the data module ----
// Points the data module at the installation with the benchmark's tolerances and zones and
// connects both databases; false when they cannot be opened.
bool PrepareDataModule(TKivDb_Dm &dm, const Installation &in) {
  GlbLocalDataDir = in.Dir + "local/";
  GlbLocalDataConnection = in.LocalServer;
  FirstCompanyDBConnection = in.QelServer;
  GlbIDHandle = "BENCH";
  // A failure's own words, beside the benchmark's error.
  dm.OnGeneralMsg = [](TGeneralMsgTypes kind, const QString &text) {
    if (kind == tgmsgLogFailMsg || kind == tgmsgLogFailMsgWithDesc || kind == tgmsgDoCriticalError)
      fprintf(stderr, "%s\n", qPrintable(text));
  };
  dm.SysVars.QELDataDir = in.Dir + "qel/";
  dm.SysVars.Pvar_SchStartDow1 = 1;
  dm.SysVars.Pvar_TimeZonesEnabled1 = true;
  dm.InzVars();
  dm.EmpoyeeShifts->SetCheckInEarlyBeforeStart(10);
  dm.EmpoyeeShifts->SetCheckInEarlyBeforeGrace(15);
  dm.EmpoyeeShifts->SetCheckInLateAfterStart(5);
  dm.EmpoyeeShifts->SetCheckInLateAfterGrace(20);
  dm.TimeZoneCalc1.reset(new TzTimeZoneCalc(true, dm.SysVars.QELDataDir, 0));
  // The databases first: on a server the time zones are found through the QEL database.
  return dm.OpenDatabases() && dm.TimeZoneCalc1->IsDispatchTznIdOk(1);
}

// Where the tables are: SQLite files or a server.
enum class Store { Sqlite, Server };

// The waiting call-ins are added beside the data module, on a connection of their own.
struct LocalFeed {
  sqlite3 *File = nullptr;
  PGconn *Server = nullptr;
  explicit LocalFeed(const Installation &in) {
    if (in.LocalServer.isEmpty())
      File = OpenRaw(in.Dir + "local/KivMstL.dat");
    else
      Server = PQconnectdb(in.LocalServer.toUtf8().constData());
  }
  ~LocalFeed() {
    sqlite3_close_v2(File);
    PQfinish(Server);
  }
  void Add(int guards, std::mt19937 &rng, int &sequence) {
    if (Server)
      AddWaitingCallIns(Server, guards, rng, sequence);
    else
      AddWaitingCallIns(File, guards, rng, sequence);
  }
};

void BM_CallInEngine(benchmark::State &state, Store store) {
  const int guards = static_cast<int>(state.range(0));
  const Installation in =
      store == Store::Sqlite ? Installation{CopyInstallation(guards, "engine"), {}, {}} : ServerInstallation(guards, "engine-pg");
  TKivDb_Dm dm;
  if (!PrepareDataModule(dm, in)) {
    state.SkipWithError("cannot open the databases");
    return;
  }
  LocalFeed local(in);
  std::mt19937 rng(7);
  int sequence = 0;
  for (auto _ : state) {
    state.PauseTiming();
    local.Add(guards, rng, sequence);
    state.ResumeTiming();
    dm.UpdateQelWithCallInRecs();
  }
  if (dm.ReadSuccTimesCounter != dm.ReadTimesCounter)
    state.SkipWithError("a call-in failed");
  state.counters["shifts"] = guards * kShiftsPerGuard;
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- a whole pass of the data module's activities ----
// What a wake costs: the call-in auto-update, the no-call-in scan (check-ins and check-outs, test
// mode with a site no shift has, so due shifts are marked without a message) and the closing of
// idle tables, on Wednesday noon of the week of 50,000 shifts. An untimed first pass marks what is
// due. Then each iteration is a pass with nothing waiting and nothing due, or (Arg 1) a pass with
// one call-in, added untimed before it (goal: the empty pass within 1.2x of the other).
void BM_Pass(benchmark::State &state) {
  const int guards = 5000;
  const bool withCallIn = state.range(0) == 1;
  const QString dir = CopyInstallation(guards, withCallIn ? "pass1-" : "pass0-");
  const TDateTime noon = kWeekStart + 3 + 0.5;
  SetClock([noon] { return noon; });
  GlbSendNotCalledinAdmin = GlbSendNotCalledOutAdmin = true;
  GlbSendNotInsGraceTime = GlbSendNotOutsGraceTime = 0;
  GlbSendNotInsUpToTime = GlbSendNotOutsUpToTime = 120;
  GlbTestMode = true;
  GlbTestSiteId = -1;
  TKivDb_Dm dm;
  if (!PrepareDataModule(dm, {dir, {}, {}})) {
    state.SkipWithError("cannot open the databases");
    return;
  }
  TNotifyObjects objects(dm);
  const auto pass = [&dm, &objects] {
    dm.AutoUpdateQelFromLocalKivDb();
    objects.Scan().CheckSchForNoCallIn();
    dm.CloseUnusedNonLocalTablesActivity();
  };
  pass();
  sqlite3 *local = OpenRaw(GlbLocalDataDir + "KivMstL.dat");
  std::mt19937 rng(11);
  int sequence = 0;
  for (auto _ : state) {
    if (withCallIn) {
      state.PauseTiming();
      AddWaitingCallIns(local, guards, rng, sequence, 1);
      state.ResumeTiming();
    }
    pass();
  }
  if (withCallIn && dm.ReadTimesCounter != state.iterations())
    state.SkipWithError("a call-in was not taken");
  if (objects.Scan().NoCallInNextDue() == 0)
    state.SkipWithError("the scan did not run to its end");
  sqlite3_close_v2(local);
  GlbSendNotCalledinAdmin = GlbSendNotCalledOutAdmin = GlbTestMode = false;
  SetClock({});
}

// ---- heap growth over a long run: 100,000 call-ins processed in batches ----
// The heap in use after the first 1,000 call-ins (every table open, every statement prepared) is
// compared with the heap after all of them (goal: under 1 MB of growth). The files live in
// /dev/shm when it exists, so that the durable commits do not make the run take hours.
void BM_CallInHeapGrowth(benchmark::State &state) {
  constexpr int kGuards = 50, kCallIns = 100000, kWarmUp = 1000;
  QTemporaryDir shm(QDir("/dev/shm").exists() ? "/dev/shm/kivbench-XXXXXX" : QString());
  const QString dir = CopyInstallation(kGuards, "heap", shm.path());
  TKivDb_Dm dm;
  if (!PrepareDataModule(dm, {dir, {}, {}})) {
    state.SkipWithError("cannot open the databases");
    return;
  }
  sqlite3 *local = OpenRaw(GlbLocalDataDir + "KivMstL.dat");
  std::mt19937 rng(11);
  int sequence = 0;
  qint64 heapAfterWarmUp = 0, heapAtEnd = 0, sqliteAfterWarmUp = 0, sqliteAtEnd = 0;
  for (auto _ : state) {
    for (int done = 0; done < kCallIns; done += kBatch) {
      if (done == kWarmUp) {
        heapAfterWarmUp = GetHeapInUse();
        sqliteAfterWarmUp = sqlite3_memory_used();
      }
      AddWaitingCallIns(local, kGuards, rng, sequence);
      dm.UpdateQelWithCallInRecs();
    }
    heapAtEnd = GetHeapInUse();
    sqliteAtEnd = sqlite3_memory_used();
  }
  if (dm.ReadSuccTimesCounter != dm.ReadTimesCounter)
    state.SkipWithError("a call-in failed");
  state.counters["heap_after_warmup_bytes"] = static_cast<double>(heapAfterWarmUp);
  state.counters["heap_growth_bytes"] = static_cast<double>(heapAtEnd - heapAfterWarmUp);
  // SQLite's own share (page caches, prepared statements): what the program's code adds is the rest.
  state.counters["sqlite_growth_bytes"] = static_cast<double>(sqliteAtEnd - sqliteAfterWarmUp);
  state.SetItemsProcessed(state.iterations() * kCallIns);
  sqlite3_close_v2(local);
}

// ---- the floor: the same indexed reads and writes on the SQLite C API ----
struct Raw {
  sqlite3 *Db;
  explicit Raw(const QString &path) : Db(OpenRaw(path)) {}
  ~Raw() {
    for (auto &[sql, s] : Stmts)
      sqlite3_finalize(s);
    sqlite3_close_v2(Db);
  }
  std::map<const char *, sqlite3_stmt *> Stmts;
  sqlite3_stmt *Get(const char *sql) {
    sqlite3_stmt *&s = Stmts[sql];
    if (!s)
      sqlite3_prepare_v3(Db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
  }
  void Exec(const char *sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
};

// Steps the statement and reads every column of each row, as a cursor does; the rows read.
int ReadRows(sqlite3_stmt *s) {
  int rows = 0;
  double sink = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(s); ++c)
      sink += sqlite3_column_type(s, c) == SQLITE_TEXT ? sqlite3_column_bytes(s, c) : sqlite3_column_double(s, c);
  }
  benchmark::DoNotOptimize(sink);
  sqlite3_reset(s);
  return rows;
}

void BM_CallInFloor(benchmark::State &state) {
  const int guards = static_cast<int>(state.range(0));
  const QString dir = CopyInstallation(guards, "floor");
  Raw local(dir + "local/KivMstL.dat"), net(dir + "qel/KivMast.dat"), tzn(dir + "qel/TznMast.dat"),
      sch(dir + "qel/20240107.SCH/SchCurr.Dat");
  std::mt19937 rng(7);
  int sequence = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AddWaitingCallIns(local.Db, guards, rng, sequence);
    state.ResumeTiming();
    for (int i = 0; i < kBatch; ++i) {
      // The oldest waiting call-in.
      sqlite3_stmt *s = local.Get("SELECT rowid,* FROM LocalKIVMaster WHERE ActivityState = 'C' "
                                  "ORDER BY ActivityState,ActivityDate,ActivityTime,rowid LIMIT 1");
      if (sqlite3_step(s) != SQLITE_ROW)
        break;
      const qint64 rowid = sqlite3_column_int64(s, 0);
      const int emp = sqlite3_column_int(s, 14);
      const qint64 date = sqlite3_column_int64(s, 7);
      const double time = sqlite3_column_double(s, 8);
      ReadRows(s);
      const QByteArray ref = QString("%1/%2/%3").arg(rowid).arg(emp).arg(FormatDateTime("yyyymmddhhnnsszzz", date + time)).toUtf8();
      // Written before? The guard's zone from the call's day, the zone's record.
      s = net.Get("SELECT rowid,* FROM PhoneCallInMaster WHERE LocalKivRef = ?1 ORDER BY LocalKivRef,rowid LIMIT 1");
      sqlite3_bind_text(s, 1, ref.constData(), -1, SQLITE_TRANSIENT);
      ReadRows(s);
      const int dos = DayOfWeek(static_cast<double>(date));
      s = sch.Get("SELECT rowid,* FROM ScheduleCurrent WHERE EmpId = ?1 AND DayOfSch = ?2 "
                  "ORDER BY EmpId,DayOfSch,StartTime,rowid LIMIT 1");
      sqlite3_bind_int(s, 1, emp);
      sqlite3_bind_int(s, 2, dos);
      ReadRows(s);
      s = tzn.Get("SELECT rowid,* FROM TimeZoneMaster WHERE TznID = ?1 ORDER BY TznID,rowid LIMIT 1");
      sqlite3_bind_int(s, 1, ZoneOf(emp));
      ReadRows(s);
      // The shifts of the day before, the day and the day after.
      for (int d = dos - 1; d <= dos + 1; ++d) {
        s = sch.Get("SELECT rowid,* FROM ScheduleCurrent WHERE EmpId = ?1 AND DayOfSch = ?2 AND StartTime >= 0 "
                    "AND StartTime <= ?3 ORDER BY EmpId,DayOfSch,StartTime,rowid");
        sqlite3_bind_int(s, 1, emp);
        sqlite3_bind_int(s, 2, d);
        sqlite3_bind_double(s, 3, EncodeTime(23, 59, 59, 999));
        ReadRows(s);
      }
      // The network record, checked again under the write lock.
      s = local.Get("SELECT rowid,* FROM LocalKIVMaster WHERE rowid = ?1");
      sqlite3_bind_int64(s, 1, rowid);
      ReadRows(s);
      net.Exec("BEGIN IMMEDIATE");
      s = net.Get("SELECT rowid,* FROM PhoneCallInMaster WHERE LocalKivRef = ?1 ORDER BY LocalKivRef,rowid LIMIT 1");
      sqlite3_bind_text(s, 1, ref.constData(), -1, SQLITE_TRANSIENT);
      ReadRows(s);
      s = net.Get("INSERT INTO PhoneCallInMaster (Status,ProcessedType,OriginalProcessType,AutoProcessResult,ActivityState,"
                  "ActivityDate,ActivityTime,ClnId,SitID,SiteCode,PstId,PostNo,EmpId,EmpFirstName,EmpLastName,"
                  "LocalCalledInDate,LocalCalledInTime,ActualCalledInDate,ActualCalledInTime,CallType,CallerID,Comments,"
                  "SchId,SchDate,TznMatchLevel,TznId,BrnId,CompanyId,CallInCodeId,KIVActyHandlerID,KIVCallHandlerID,"
                  "MessageAttached,MessageRead,MessageReadBy,MessageReadDt,MessageReadTime,AttachedMessageId,ChangedBy,"
                  "ChangedDt,ChangedTime,LocalKivRef) VALUES ('C','M','M',8,'D',?1,?2,0,0,'',0,0,?3,'Firstname',"
                  "'Lastname',?1,?2,?1,?2,1,'+15550100101',NULL,?4,?1,2,?5,0,1,NULL,'BENCH','KIVCH',NULL,NULL,NULL,NULL,"
                  "NULL,NULL,'BENCH',?1,?2,?6)");
      sqlite3_bind_int64(s, 1, date);
      sqlite3_bind_double(s, 2, time);
      sqlite3_bind_int(s, 3, emp);
      sqlite3_bind_int(s, 4, 1);
      sqlite3_bind_int(s, 5, ZoneOf(emp));
      sqlite3_bind_text(s, 6, ref.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_step(s);
      net.Exec("COMMIT");
      s = net.Get("SELECT rowid,* FROM PhoneCallInMaster WHERE rowid = ?1");
      sqlite3_bind_int64(s, 1, sqlite3_last_insert_rowid(net.Db));
      ReadRows(s);
      // The local record, checked again and deleted; the cursor moves to the next one.
      s = local.Get("SELECT rowid,* FROM LocalKIVMaster WHERE rowid = ?1");
      sqlite3_bind_int64(s, 1, rowid);
      ReadRows(s);
      local.Exec("BEGIN IMMEDIATE");
      s = local.Get("DELETE FROM LocalKIVMaster WHERE rowid = ?1");
      sqlite3_bind_int64(s, 1, rowid);
      sqlite3_step(s);
      local.Exec("COMMIT");
      s = local.Get("SELECT rowid,* FROM LocalKIVMaster WHERE (ActivityState,ActivityDate,ActivityTime,rowid) > ('C',?1,?2,?3) "
                    "ORDER BY ActivityState,ActivityDate,ActivityTime,rowid LIMIT 1");
      sqlite3_bind_int64(s, 1, date);
      sqlite3_bind_double(s, 2, time);
      sqlite3_bind_int64(s, 3, rowid);
      ReadRows(s);
    }
  }
  state.counters["shifts"] = guards * kShiftsPerGuard;
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK_CAPTURE(BM_CallInEngine, SQLite, Store::Sqlite)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_CallInEngine, PostgreSQL, Store::Server)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CallInFloor)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CallInHeapGrowth)->Iterations(1)->Unit(benchmark::kSecond);
