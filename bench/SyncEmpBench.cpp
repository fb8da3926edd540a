// The employee synchronization of 20,000 employees of which 1% differ (100 renamed, 50 missing
// from the local file, 50 no longer in the master), beside a raw merge on the SQLite C API doing
// the same changes (one transaction each, stamped). Compare the two times; the goal is within 2x.
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "sync/KivEmpSync.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One in a hundred differs, so both benchmarks expect exactly 200 changes.
constexpr int kEmployees = 20000;

// A single folder shared by both benchmarks, removed at program exit.
QTemporaryDir &Scratch() {
  static QTemporaryDir dir;
  return dir;
}

QString QelDir() { return Scratch().path() + "/qel/"; }
QString LocalDir() { return Scratch().path() + "/local/"; }
// The file both benchmarks change. ResetLocal restores it from BaseLocalFile before every timed
// iteration.
QString LocalFile() { return LocalDir() + "KivEmpL.dat"; }
QString BaseLocalFile() { return Scratch().path() + "/KivEmpLBase.dat"; }

// Results are ignored.
void Exec(sqlite3 *db, const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Fills a table with employees 1..n (EmpID 2, 4, ...), leaving out those `skip` says.
template <typename Skip, typename Name>
void Fill(const QString &path, const char *table, Skip skip, Name lastName) {
  // One prepared statement is reset per row, inside one transaction. Employee i gets EmpID 2 * i,
  // so IDs are even, 2..40,000, and KivPassword is i % 9973.
  sqlite3 *db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  Exec(db, "BEGIN");
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db,
                     QString("INSERT INTO %1 (EmpID,FirstName,LastName,KivPassword) VALUES (?1,'Firstname',?2,?3)")
                         .arg(table)
                         .toUtf8()
                         .constData(),
                     -1, &ins, nullptr);
  for (int i = 1; i <= kEmployees; ++i) {
    if (skip(i))
      continue;
    const QByteArray last = lastName(i);
    sqlite3_bind_int(ins, 1, 2 * i);
    sqlite3_bind_text(ins, 2, last.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, i % 9973);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// The static flag makes later calls return at once, so the master and the base local file are
// written only once per process.
void BuildOnce() {
  static bool built = false;
  if (built)
    return;
  built = true;
  QDir().mkpath(QelDir());
  QDir().mkpath(LocalDir());
  TbCreateTableFile(*FindTableDef("EmployeeMaster"), QelDir() + "EmpMast.dat");
  TbCreateTableFile(*FindTableDef("LocalEmployeeMaster"), BaseLocalFile());
  // Every 100th employee differs: renamed (i % 400 in 0, 200), missing locally (100), or gone
  // from the master (300).
  Fill(QelDir() + "EmpMast.dat", "EmployeeMaster", [](int i) { return i % 400 == 300; },
       [](int i) { return i % 200 == 0 ? QByteArray("Renamed") : QByteArray("Lastname"); });
  // The base lacks i % 400 == 100 (50 employees), which must be inserted. Add the master's 100
  // renamed and the 50 left out at 300, which must be deleted locally, and the total is 200.
  Fill(BaseLocalFile(), "LocalEmployeeMaster", [](int i) { return i % 400 == 100; },
       [](int) { return QByteArray("Lastname"); });
}

// The -wal and -shm files are removed so that no leftover log is applied to the new copy.
// QFile::copy does not overwrite, so the old file must go first.
void ResetLocal() {
  QFile::remove(LocalFile());
  QFile::remove(LocalFile() + "-wal");
  QFile::remove(LocalFile() + "-shm");
  QFile::copy(BaseLocalFile(), LocalFile());
}

void BM_SynchronizeEmpFiles(benchmark::State &state) {
  BuildOnce();
  GlbNotIntegratedWithQELMode = false;
  GlbLocalDataDir = LocalDir();
  TKivDb_Dm dm;
  dm.SysVars.QELDataDir = QelDir();
  TKivEmpSync sync(dm, {});
  for (auto _ : state) {
    state.PauseTiming();
    // Tables are closed before their file is replaced and reopened afterwards. All of this runs
    // with the timer paused.
    dm.CloseAllOpenDBTable();
    ResetLocal();
    dm.OpenDatabases();
    state.ResumeTiming();
    sync.SynchronizeEmpFilesMainline(true);
  }
  // Only the last iteration's counts are checked against the 200 expected changes.
  const TKivEmpSync::TCounts &counts = sync.LastCounts();
  if (counts.Updated + counts.Inserted + counts.Deleted != kEmployees / 100)
    state.SkipWithError("the synchronization did not make the expected changes");
  dm.CloseAllOpenDBTable();
  // Counted as 20,000 employees per iteration, so the rate reads as employees per second.
  state.SetItemsProcessed(state.iterations() * kEmployees);
}

// The raw merge: both files read in EmpID order by one statement each; each change written in its
// own transaction on a second connection to the local file, stamped as the engine stamps it.
void BM_RawMerge(benchmark::State &state) {
  BuildOnce();
  for (auto _ : state) {
    state.PauseTiming();
    ResetLocal();
    state.ResumeTiming();
    // The master is read on one connection and the local file on another, while changes go through
    // a third connection to the local file.
    sqlite3 *master = nullptr, *local = nullptr, *writer = nullptr;
    sqlite3_open((QelDir() + "EmpMast.dat").toUtf8().constData(), &master);
    sqlite3_open(LocalFile().toUtf8().constData(), &local);
    sqlite3_open(LocalFile().toUtf8().constData(), &writer);
    Exec(writer, "PRAGMA synchronous=FULL");  // as the engine writes every table
    sqlite3_stmt *m = nullptr, *l = nullptr, *upd = nullptr, *ins = nullptr, *del = nullptr;
    // Both sides are sorted by EmpID then rowid, so a single pass pairs the rows as a merge join.
    sqlite3_prepare_v2(master, "SELECT EmpID,FirstName,LastName,KivPassword FROM EmployeeMaster ORDER BY EmpID,rowid",
                       -1, &m, nullptr);
    sqlite3_prepare_v2(local,
                       "SELECT EmpID,FirstName,LastName,KivPassword,rowid FROM LocalEmployeeMaster ORDER BY EmpID,rowid",
                       -1, &l, nullptr);
    sqlite3_prepare_v2(writer,
                       "UPDATE LocalEmployeeMaster SET EmpID=?1,FirstName=?2,LastName=?3,KivPassword=?4,"
                       "ChangedBy='BENCH',ChangedDt=45356,ChangedTime=0.5 WHERE rowid=?5",
                       -1, &upd, nullptr);
    sqlite3_prepare_v2(writer,
                       "INSERT INTO LocalEmployeeMaster (EmpID,FirstName,LastName,KivPassword,ChangedBy,ChangedDt,"
                       "ChangedTime) VALUES (?1,?2,?3,?4,'BENCH',45356,0.5)",
                       -1, &ins, nullptr);
    sqlite3_prepare_v2(writer, "DELETE FROM LocalEmployeeMaster WHERE rowid=?1", -1, &del, nullptr);
    // Each change gets its own BEGIN IMMEDIATE and COMMIT, so 200 commits are paid, each under
    // synchronous=FULL.
    const auto write = [&](sqlite3_stmt *s) {
      Exec(writer, "BEGIN IMMEDIATE");
      sqlite3_step(s);
      sqlite3_reset(s);
      Exec(writer, "COMMIT");
    };
    // Copies the master row's four columns into parameters 1..4 of the update or insert.
    const auto bindMaster = [&](sqlite3_stmt *s) {
      for (int c = 0; c < 4; ++c)
        sqlite3_bind_value(s, c + 1, sqlite3_column_value(m, c));
    };
    int changes = 0;
    bool mOk = sqlite3_step(m) == SQLITE_ROW, lOk = sqlite3_step(l) == SQLITE_ROW;
    while (mOk || lOk) {
      // A column is read only while its cursor has a row. The 0 is never compared, because the
      // flags are tested first.
      const qint64 M = mOk ? sqlite3_column_int64(m, 0) : 0, L = lOk ? sqlite3_column_int64(l, 0) : 0;
      // For equal IDs, the names and password are compared, and the update targets the local row
      // by its rowid. Both cursors then advance.
      if (mOk && lOk && M == L) {
        const auto text = [](sqlite3_stmt *s, int c) {
          return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
        };
        if (text(m, 1) != text(l, 1) || text(m, 2) != text(l, 2) ||
            sqlite3_column_int64(m, 3) != sqlite3_column_int64(l, 3)) {
          bindMaster(upd);
          sqlite3_bind_int64(upd, 5, sqlite3_column_int64(l, 4));
          write(upd);
          ++changes;
        }
        mOk = sqlite3_step(m) == SQLITE_ROW;
        lOk = sqlite3_step(l) == SQLITE_ROW;
      } else if (mOk && (!lOk || M < L)) {
        bindMaster(ins);
        write(ins);
        ++changes;
        mOk = sqlite3_step(m) == SQLITE_ROW;
      } else {
        sqlite3_bind_int64(del, 1, sqlite3_column_int64(l, 4));
        write(del);
        ++changes;
        lOk = sqlite3_step(l) == SQLITE_ROW;
      }
    }
    for (sqlite3_stmt *s : {m, l, upd, ins, del})
      sqlite3_finalize(s);
    for (sqlite3 *db : {master, local, writer})
      sqlite3_close(db);
    // Every iteration must make exactly the 200 changes.
    if (changes != kEmployees / 100)
      state.SkipWithError("the raw merge did not make the expected changes");
  }
  state.SetItemsProcessed(state.iterations() * kEmployees);
}

}  // namespace

BENCHMARK(BM_SynchronizeEmpFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMerge)->Unit(benchmark::kMillisecond);
