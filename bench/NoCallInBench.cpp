// The no-call-in scan over a week of 50,000 shifts of which 2,000 are due, beside a raw walk of the
// same rows on the SQLite C API doing the same work (the three settings look-ups per due shift and
// one transaction per "X" mark). Sends are left out: test mode with a site no shift has, so every
// due shift is marked without a message. Compare the two times; the goal is within 2x. And the
// same week scanned as the previous one, early in the next week: a few seeks.
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "../tests/common/NotifyObjects.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int kShifts = 50000;
constexpr int kDue = 2000;
constexpr int kCheckedIn = 10000;  // past shifts already checked in by call
const TDateTime kNow = 45356.0 + 10.25 / 24;  // Tuesday 5 March 2024 10:15
const TDateTime kWeekStart = 45354.0;         // Sunday 3 March 2024

QTemporaryDir &Scratch() {
  static QTemporaryDir dir;
  return dir;
}

QString QelDir() { return Scratch().path() + "/qel/"; }
QString LocalDir() { return Scratch().path() + "/local/"; }
QString WeekDir() { return QelDir() + "20240303.SCH/"; }
QString WeekFile() { return WeekDir() + "SchCurr.Dat"; }
QString BaseWeekFile() { return Scratch().path() + "/SchCurrBase.Dat"; }

void Exec(sqlite3 *db, const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The week (built once) and the settings table: due shifts start within the last 100 minutes, the
// checked-in ones earlier, the rest later in the week. Every client has an "X" row with code "1".
void BuildOnce() {
  static bool built = false;
  if (built)
    return;
  built = true;
  QDir().mkpath(WeekDir());
  TbCreateTableFile(*FindTableDef("ScheduleCurrent"), BaseWeekFile());
  sqlite3 *db = nullptr;
  sqlite3_open(BaseWeekFile().toUtf8().constData(), &db);
  Exec(db, "BEGIN");
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO ScheduleCurrent (SchId,ClnId,SitId,PstId,EmpId,CheckInStatus,CheckOutStatus,"
                     "KivCheckedIn,KivCheckedOut,MonStartDate,MonStartTime,MonEndDate,MonEndTime) "
                     "VALUES (?1,?2,?3,?4,?5,?6,'U','','',?7,?8,?9,?10)",
                     -1, &ins, nullptr);
  for (int i = 1; i <= kShifts; ++i) {
    TDateTime start;
    const char *status = "U";
    if (i <= kDue) {
      start = kNow - (100.0 / 1440) * i / kDue;
    } else if (i <= kDue + kCheckedIn) {
      start = kNow - 1.0 - (i % 1000) / 1440.0;
      status = "C";
    } else {
      start = kNow + 0.01 + 4.0 * (i - kDue - kCheckedIn) / kShifts;
    }
    const TDateTime end = start + 8.0 / 24;
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_int(ins, 2, i % 50);
    sqlite3_bind_int(ins, 3, 1000 + i % 500);
    sqlite3_bind_int(ins, 4, 5000 + i % 2000);
    sqlite3_bind_int(ins, 5, 100000 + i);
    sqlite3_bind_text(ins, 6, status, -1, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 7, static_cast<qint64>(start));
    sqlite3_bind_double(ins, 8, start - static_cast<qint64>(start));
    sqlite3_bind_int64(ins, 9, static_cast<qint64>(end));
    sqlite3_bind_double(ins, 10, end - static_cast<qint64>(end));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);

  const QString settings = QelDir() + FindTableDef("KivSendToTelNo")->FileName;
  TbCreateTableFile(*FindTableDef("KivSendToTelNo"), settings);
  sqlite3_open(settings.toUtf8().constData(), &db);
  Exec(db, "BEGIN");
  for (int c = 0; c < 50; ++c)
    Exec(db, QString("INSERT INTO KivSendToTelNo (Type,KivID,SendToTelNo) VALUES ('X',%1,'1')").arg(c).toUtf8().constData());
  Exec(db, "COMMIT");
  sqlite3_close(db);

  // The local outbox the scan opens before anything else.
  QDir().mkpath(LocalDir());
  TbCreateTableFile(*FindTableDef("KivSmsOutbox"), LocalDir() + FindTableDef("KivSmsOutbox")->FileName);
}

// A fresh copy of the week, with no stored last-checked values.
void ResetWeek() {
  QFile::remove(WeekFile());
  QFile::remove(WeekFile() + "-wal");
  QFile::remove(WeekFile() + "-shm");
  QFile::remove(WeekDir() + "VoraSetup.ini");
  QFile::copy(BaseWeekFile(), WeekFile());
}

// Times the check-in scan at `now`, each run on a fresh copy of the week. Sends are left out: test
// mode with a site no shift has, so every due shift is marked without a message.
void TimeCheckinScans(benchmark::State &state, TDateTime now) {
  SetClock([now] { return now; });
  GlbSendNotCalledinAdmin = true;
  GlbSendNotInsGraceTime = 0;
  GlbSendNotInsUpToTime = 120;
  GlbTestMode = true;
  GlbTestSiteId = -1;  // no shift's site: nobody is messaged
  GlbLocalDataDir = LocalDir();
  TKivDb_Dm dm;
  dm.SysVars.QELDataDir = QelDir();
  dm.SysVars.Pvar_SchStartDow1 = 1;
  TNotifyObjects objects(dm);
  QString critical;
  dm.OnGeneralMsg = [&critical](TGeneralMsgTypes kind, const QString &text) {
    if (kind == tgmsgDoCriticalError)
      critical = text;
  };
  for (auto _ : state) {
    state.PauseTiming();
    dm.CloseAllOpenDBTable();
    ResetWeek();
    dm.QEL.SetAliasName(QelDir());
    dm.KIV.SetAliasName(LocalDir());
    dm.Session.Open();
    dm.QEL.SetConnected(true);
    dm.KIV.SetConnected(true);
    state.ResumeTiming();
    objects.Scan().CheckSchForNoCallIn();
    if (!critical.isEmpty()) {
      state.SkipWithError(critical.toStdString().c_str());
      break;
    }
  }
  dm.CloseAllOpenDBTable();
  GlbSendNotCalledinAdmin = GlbTestMode = false;
  SetClock({});
}

void BM_NoCallInScan(benchmark::State &state) {
  BuildOnce();
  TimeCheckinScans(state, kNow);
  state.SetItemsProcessed(state.iterations() * kDue);
}

// Early in a week the previous week's file is scanned too. At 01:00 on Sunday 10 March the week
// above (its unchecked shifts all past their up-to time, nothing stored for it) must cost a seek to
// the oldest start still due, not a walk over its 40,000 unchecked shifts; the new week is empty.
void BM_NoCallInScanEarlyInTheNextWeek(benchmark::State &state) {
  BuildOnce();
  const TDateTime sunday = kWeekStart + 7;
  const QString newWeekFile = QelDir() + "20240310.SCH/SchCurr.Dat";
  if (!QFile::exists(newWeekFile)) {
    QDir().mkpath(QFileInfo(newWeekFile).path());
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), newWeekFile);
  }
  TimeCheckinScans(state, sunday + 1.0 / 24);
}

// The same walk and marks on the C API: one ordered SELECT over the unchecked shifts, the settings
// look-ups per due shift, and an UPDATE in its own transaction (on a second connection) per mark.
void BM_RawNoCallInWalk(benchmark::State &state) {
  BuildOnce();
  const TDateTime expiredBefore = kNow - 120.0 / 1440;
  for (auto _ : state) {
    state.PauseTiming();
    ResetWeek();
    state.ResumeTiming();
    sqlite3 *reader = nullptr, *writer = nullptr, *settings = nullptr;
    sqlite3_open(WeekFile().toUtf8().constData(), &reader);
    sqlite3_open(WeekFile().toUtf8().constData(), &writer);
    sqlite3_open((QelDir() + FindTableDef("KivSendToTelNo")->FileName).toUtf8().constData(), &settings);
    Exec(writer, "PRAGMA synchronous=FULL");  // as the engine writes every table
    sqlite3_stmt *walk = nullptr, *find = nullptr, *mark = nullptr;
    sqlite3_prepare_v2(reader,
                       "SELECT rowid,CheckInStatus,MonStartDate,MonStartTime,KivCheckedIn,ClnId,SitId,PstId FROM "
                       "ScheduleCurrent WHERE CheckInStatus = 'U' COLLATE NOCASE "
                       "ORDER BY CheckInStatus COLLATE NOCASE,MonStartDate,MonStartTime,rowid",
                       -1, &walk, nullptr);
    sqlite3_prepare_v2(settings, "SELECT SendToTelNo FROM KivSendToTelNo WHERE Type = ?1 AND KivID = ?2 LIMIT 1", -1,
                       &find, nullptr);
    sqlite3_prepare_v2(writer, "UPDATE ScheduleCurrent SET KivCheckedIn = 'X' WHERE rowid = ?1", -1, &mark, nullptr);
    int marked = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      const TDateTime start = sqlite3_column_int64(walk, 2) + sqlite3_column_double(walk, 3);
      if (start > kNow)
        break;
      const char *kiv = reinterpret_cast<const char *>(sqlite3_column_text(walk, 4));
      if ((kiv && (kiv[0] == 'X' || kiv[0] == 'x')) || start < expiredBefore)
        continue;
      bool found = false;
      const std::pair<const char *, int> keys[] = {
          {"X", 5}, {"Y", 6}, {"Z", 7}};
      for (const auto &[type, column] : keys) {
        sqlite3_bind_text(find, 1, type, -1, SQLITE_STATIC);
        sqlite3_bind_int(find, 2, sqlite3_column_int(walk, column));
        found = sqlite3_step(find) == SQLITE_ROW;
        if (found)
          benchmark::DoNotOptimize(sqlite3_column_text(find, 0));
        sqlite3_reset(find);
        if (found)
          break;
      }
      Exec(writer, "BEGIN IMMEDIATE");
      sqlite3_bind_int64(mark, 1, sqlite3_column_int64(walk, 0));
      sqlite3_step(mark);
      sqlite3_reset(mark);
      Exec(writer, "COMMIT");
      ++marked;
    }
    sqlite3_finalize(walk);
    sqlite3_finalize(find);
    sqlite3_finalize(mark);
    sqlite3_close(reader);
    sqlite3_close(writer);
    sqlite3_close(settings);
    if (marked != kDue)
      state.SkipWithError("the raw walk did not mark every due shift");
  }
  state.SetItemsProcessed(state.iterations() * kDue);
}

}  // namespace

BENCHMARK(BM_NoCallInScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawNoCallInWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoCallInScanEarlyInTheNextWeek)->Unit(benchmark::kMillisecond);
