// The table engine against the same statements run directly on the SQLite C API, on
// LocalEmployeeMaster tables of 1,000 and 1,000,000 rows: FindKey, Next across a range, Insert
// and Delete. Compare items_per_second of each Engine/Direct pair; the goal is >= 70%. FindKey at
// 1,000 against 1,000,000 rows shows how the seek grows (goal: within 3x). The engine writes with
// synchronous=FULL: the Direct writes run with NORMAL (second argument 1) and FULL (2), so the pair
// with FULL shows the engine's own cost and NORMAL against FULL what durability costs.
//
// The walks: Next through a 50,000-row weekly schedule file on index "10", with distinct keys,
// with runs of 1,500 records sharing CheckInStatus+MonStartDate+MonStartTime, and with those runs
// and 5,000 NULL MonStartTimes. Goal: each walk within 1.5x of the distinct one.
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <random>

namespace {

QTemporaryDir &Scratch() {
  static QTemporaryDir dir;
  return dir;
}

// Creates a table file at path and fills it with `rows` records through one INSERT, in one
// transaction; bind sets the parameters of record i (0-based).
void FillTable(const char *table, const QString &path, const char *insertSql, int rows,
               const std::function<void(sqlite3_stmt *, int)> &bind) {
  TbCreateTableFile(*FindTableDef(table), path);
  sqlite3 *db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db, insertSql, -1, &ins, nullptr);
  for (int i = 0; i < rows; ++i) {
    bind(ins, i);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A filled table file of `rows` employees (EmpID 1..rows), built once, copied per use.
QString BaseTable(int rows) {
  static std::map<int, QString> built;
  auto it = built.find(rows);
  if (it != built.end())
    return it->second;
  const QString path = Scratch().filePath(QString("base%1.dat").arg(rows));
  FillTable("LocalEmployeeMaster", path,
            "INSERT INTO LocalEmployeeMaster (EmpID,FirstName,LastName,KivPassword,ChangedBy,ChangedDt,ChangedTime) "
            "VALUES (?1,'Firstname','Lastname-of-employee',?2,'BENCH',45300,0.5)",
            rows, [](sqlite3_stmt *ins, int i) {
              sqlite3_bind_int(ins, 1, i + 1);
              sqlite3_bind_int(ins, 2, (i + 1) % 9973);
            });
  built[rows] = path;
  return path;
}

QString CopyOf(int rows, const char *name) {
  const QString path = Scratch().filePath(QString("%1%2.dat").arg(name).arg(rows));
  QFile::remove(path);
  QFile::copy(BaseTable(rows), path);
  return path;
}

constexpr const char *kCols = "rowid,EmpID,FirstName,LastName,KivPassword,ChangedBy,ChangedDt,ChangedTime";

// Reads every column of the row, as the engine does.
void ReadRow(sqlite3_stmt *s, benchmark::State &state) {
  qint64 sum = sqlite3_column_int64(s, 0) + sqlite3_column_int64(s, 1) + sqlite3_column_int64(s, 4) + sqlite3_column_int64(s, 6);
  const QString a = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2));
  const QString b = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 3)), sqlite3_column_bytes(s, 3));
  const QString c = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 5)), sqlite3_column_bytes(s, 5));
  benchmark::DoNotOptimize(sum += sqlite3_column_double(s, 7) + a.size() + b.size() + c.size());
}

struct Direct {
  sqlite3 *Db = nullptr;
  explicit Direct(const QString &path, bool full = false) {
    sqlite3_open(path.toUtf8().constData(), &Db);
    sqlite3_exec(Db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
  ~Direct() { sqlite3_close_v2(Db); }
  sqlite3_stmt *Prepare(const QString &sql) {
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v3(Db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
  }
};

void OpenEngine(TtbTable &t, const QString &path) {
  t.SetTableName(path);
  t.Open();
}

// ---- FindKey ----
void BM_EngineFindKey(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  TtbTable t;
  OpenEngine(t, BaseTable(rows));
  std::mt19937 rng(1);
  for (auto _ : state)
    benchmark::DoNotOptimize(t.FindKey({static_cast<int>(rng() % rows) + 1}));
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectFindKey(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  Direct d(BaseTable(rows));
  sqlite3_stmt *s = d.Prepare(QString("SELECT %1 FROM LocalEmployeeMaster WHERE EmpID = ?1 ORDER BY EmpID,rowid LIMIT 1").arg(kCols));
  std::mt19937 rng(1);
  for (auto _ : state) {
    sqlite3_bind_int(s, 1, static_cast<int>(rng() % rows) + 1);
    if (sqlite3_step(s) == SQLITE_ROW)
      ReadRow(s, state);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

// ---- Next across a range ----
void BM_EngineNext(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  TtbTable t;
  OpenEngine(t, BaseTable(rows));
  t.SetRange({1}, {rows});
  for (auto _ : state) {
    t.Next();
    if (t.Eof())
      t.First();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectNext(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  Direct d(BaseTable(rows));
  sqlite3_stmt *s = d.Prepare(QString("SELECT %1 FROM LocalEmployeeMaster WHERE (EmpID,rowid) > (?1,?2) AND EmpID >= ?3 "
                                      "AND EmpID <= ?4 ORDER BY EmpID,rowid LIMIT 1").arg(kCols));
  qint64 key = 0, rowid = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, rowid);
    sqlite3_bind_int(s, 3, 1);
    sqlite3_bind_int(s, 4, rows);
    if (sqlite3_step(s) == SQLITE_ROW) {
      ReadRow(s, state);
      rowid = sqlite3_column_int64(s, 0);
      key = sqlite3_column_int64(s, 1);
    } else {
      key = rowid = 0;
    }
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

// ---- Insert (one transaction each) ----
void BM_EngineInsert(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  TtbTable t;
  OpenEngine(t, CopyOf(rows, "engins"));
  int id = rows;
  for (auto _ : state) {
    t.Insert();
    t.FieldByName("EmpID").SetAsInteger(++id);
    t.FieldByName("FirstName").SetAsString("Firstname");
    t.FieldByName("LastName").SetAsString("Lastname-of-employee");
    t.FieldByName("KivPassword").SetAsInteger(id % 9973);
    t.FieldByName("ChangedBy").SetAsString("BENCH");
    t.FieldByName("ChangedDt").SetAsInteger(45300);
    t.FieldByName("ChangedTime").SetAsFloat(0.5);
    t.Post();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectInsert(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  Direct d(CopyOf(rows, "dirins"), state.range(1) == 2);
  sqlite3_stmt *ins = d.Prepare("INSERT INTO LocalEmployeeMaster (EmpID,FirstName,LastName,KivPassword,ChangedBy,ChangedDt,"
                                "ChangedTime) VALUES (?1,?2,?3,?4,?5,?6,?7)");
  sqlite3_stmt *get = d.Prepare(QString("SELECT %1 FROM LocalEmployeeMaster WHERE rowid = ?1").arg(kCols));
  int id = rows;
  for (auto _ : state) {
    sqlite3_exec(d.Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int(ins, 1, ++id);
    sqlite3_bind_text(ins, 2, "Firstname", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, "Lastname-of-employee", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 4, id % 9973);
    sqlite3_bind_text(ins, 5, "BENCH", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 6, 45300);
    sqlite3_bind_double(ins, 7, 0.5);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqlite3_exec(d.Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(get, 1, sqlite3_last_insert_rowid(d.Db));  // the cursor stands on it
    if (sqlite3_step(get) == SQLITE_ROW)
      ReadRow(get, state);
    sqlite3_reset(get);
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(get);
  state.SetItemsProcessed(state.iterations());
}

// ---- Delete (one transaction each; the cursor moves to the following record) ----
void BM_EngineDelete(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  TtbTable t;
  OpenEngine(t, CopyOf(rows, "engdel"));
  t.First();
  for (auto _ : state) {
    if (t.Eof())
      state.SkipWithError("table emptied");
    t.Delete();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectDelete(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  Direct d(CopyOf(rows, "dirdel"), state.range(1) == 2);
  sqlite3_stmt *del = d.Prepare("DELETE FROM LocalEmployeeMaster WHERE rowid = ?1");
  sqlite3_stmt *next = d.Prepare(
      QString("SELECT %1 FROM LocalEmployeeMaster WHERE (EmpID,rowid) > (?1,?2) ORDER BY EmpID,rowid LIMIT 1").arg(kCols));
  qint64 key = 1, rowid = 1;
  for (auto _ : state) {
    sqlite3_exec(d.Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(del, 1, rowid);
    sqlite3_step(del);
    sqlite3_reset(del);
    sqlite3_exec(d.Db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(next, 1, key);
    sqlite3_bind_int64(next, 2, rowid);
    if (sqlite3_step(next) == SQLITE_ROW) {
      ReadRow(next, state);
      rowid = sqlite3_column_int64(next, 0);
      key = sqlite3_column_int64(next, 1);
    }
    sqlite3_reset(next);
  }
  sqlite3_finalize(del);
  sqlite3_finalize(next);
  state.SetItemsProcessed(state.iterations());
}

// ---- Walks on index "10" of a weekly schedule file ----
enum WalkKind { kDistinct = 0, kRuns = 1, kRunsAndNulls = 2 };

// A 50,000-row weekly file of the given kind, built once.
QString WeekFile(int kind) {
  static std::map<int, QString> built;
  auto it = built.find(kind);
  if (it != built.end())
    return it->second;
  const QString path = Scratch().filePath(QString("week%1.dat").arg(kind));
  FillTable("ScheduleCurrent", path,
            "INSERT INTO ScheduleCurrent (EmpId,SitCode,CheckInStatus,MonStartDate,MonStartTime,StartDate,StartTime,"
            "PayHrs,ChangedBy) VALUES (?1,'SITE',?2,?3,?4,?3,?4,8.0,'BENCH')",
            50000, [kind](sqlite3_stmt *ins, int i) {
              // Distinct: 100 shifts a day at distinct times. Runs: 1,500 shifts share the whole key.
              const int group = kind == kDistinct ? i / 100 : i / 1500;
              sqlite3_bind_int(ins, 1, i);
              sqlite3_bind_text(ins, 2, group % 2 ? "C" : "U", -1, SQLITE_STATIC);
              sqlite3_bind_int(ins, 3, 45300 + group);
              if (kind == kRunsAndNulls && i % 10 == 0)
                sqlite3_bind_null(ins, 4);
              else
                sqlite3_bind_double(ins, 4, kind == kDistinct ? (i % 100) / 100.0 : 0.25);
            });
  built[kind] = path;
  return path;
}

void BM_EngineWalkIndex10(benchmark::State &state) {
  TtbTable t;
  t.SetTableName(WeekFile(static_cast<int>(state.range(0))));
  t.SetIndexName(ScheduleCurrentIx::ByCheckIn);
  t.Open();
  int64_t rows = 0;
  for (auto _ : state) {
    for (t.First(); !t.Eof(); t.Next())
      ++rows;
  }
  if (rows != 50000 * static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the walk did not see every record once");
  state.SetItemsProcessed(rows);
}

}  // namespace

BENCHMARK(BM_EngineFindKey)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_DirectFindKey)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_EngineNext)->Arg(1000000);
BENCHMARK(BM_DirectNext)->Arg(1000000);
BENCHMARK(BM_EngineInsert)->Arg(1000000);
BENCHMARK(BM_DirectInsert)->Args({1000000, 1})->Args({1000000, 2});
BENCHMARK(BM_EngineDelete)->Arg(1000000)->Iterations(20000);
BENCHMARK(BM_DirectDelete)->Args({1000000, 1})->Iterations(20000);
BENCHMARK(BM_DirectDelete)->Args({1000000, 2})->Iterations(20000);
BENCHMARK(BM_EngineWalkIndex10)->Arg(kDistinct)->Arg(kRuns)->Arg(kRunsAndNulls)->Unit(benchmark::kMillisecond);
