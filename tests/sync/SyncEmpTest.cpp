// The employee synchronization: the merge's outcome and counters, when a synchronization is due,
// the closing lines, and the bad inputs (repeated and negative master ids, the local file locked by
// another process, an unknown action, a missing master).
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "sync/KivEmpSync.h"

#include "common/TestSupport.h"
#include "config/KivGlb.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using testsupport::TempFolder;

namespace {

struct TEmp {
  qint64 Id;
  QString First, Last;
  qint64 Password;
  bool operator==(const TEmp &) const = default;
};

std::ostream &operator<<(std::ostream &os, const TEmp &e) {
  return os << "{" << e.Id << " " << e.First.toStdString() << " " << e.Last.toStdString() << " " << e.Password << "}";
}

using TEmps = std::vector<TEmp>;
using Report = std::pair<TGeneralMsgTypes, QString>;

class SyncEmpTest : public ::testing::Test {
protected:
  void SetUp() override {
    CreateEmployeeFiles(Local, Qel);
    GlbLocalDataDir = Local.Path();
    GlbNotIntegratedWithQELMode = false;
    GlbIDHandle = "SYNC";
    Dm.SysVars.QELDataDir = Qel.Path();
    SetClock([this] { return Clock; });
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) {
      Reports.emplace_back(kind, text);
      if (OnReport)
        OnReport(kind, text);
    };
    ASSERT_TRUE(Dm.OpenDatabases());
    Sync.InzActivityVars();
    Reports.clear();
  }
  void TearDown() override {
    SetClock({});
    GlbIDHandle.clear();
  }

  static void CreateEmployeeFiles(const TempFolder &local, const TempFolder &qel) {
    for (const char *name : {"EmployeeMaster", "LocalEmployeeMaster"}) {
      const TtbTableDef &def = *FindTableDef(name);
      TbCreateTableFile(def, (def.DatabaseName == "KIV" ? local : qel).File(def.FileName));
    }
  }
  // Writes the rows into a table file through a table object of its own (as QEL would).
  static void Fill(const QString &dir, const QString &table, const TEmps &rows) {
    TtbTable t;
    t.SetDatabaseName(dir);
    t.SetTableName(table);
    t.Open();
    for (const TEmp &e : rows) {
      t.Insert();
      t.FieldByName("EmpID").SetAsInteger(e.Id);
      t.FieldByName("FirstName").SetAsString(e.First);
      t.FieldByName("LastName").SetAsString(e.Last);
      t.FieldByName("KivPassword").SetAsInteger(e.Password);
      t.Post();
    }
  }
  void Master(const TEmps &rows) { Fill(Qel.Path(), "EmployeeMaster", rows); }
  void LocalFile(const TEmps &rows) { Fill(Local.Path(), "LocalEmployeeMaster", rows); }

  // The local file in EmpID order, read by a table object of its own.
  TEmps LocalRows() const { return LocalRowsIn(Local.Path()); }
  static TEmps LocalRowsIn(const QString &dir) {
    TtbTable t;
    t.SetDatabaseName(dir);
    t.SetTableName("LocalEmployeeMaster");
    t.SetIndexName("0");
    t.Open();
    TEmps rows;
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back({t.FieldByName("EmpID").AsInteger(), t.FieldByName("FirstName").AsString(),
                      t.FieldByName("LastName").AsString(), t.FieldByName("KivPassword").AsInteger()});
    return rows;
  }

  // Runs the merge on both files opened the program's way.
  void Merge() {
    ASSERT_TRUE(Dm.OpenEmpMast());
    ASSERT_TRUE(Dm.OpenKivEmpL());
    Sync.SynchronizeEmpFiles();
  }
  std::tuple<int, int, int, int> Counters() {
    const TKivEmpSync::TCounts &c = Sync.LastCounts();
    return {c.Passes, c.Updated, c.Inserted, c.Deleted};
  }
  QStringList Texts(TGeneralMsgTypes kind) const {
    QStringList out;
    for (const Report &r : Reports)
      if (r.first == kind)
        out << r.second;
    return out;
  }
  bool Logged(const QString &text) const {
    for (const Report &r : Reports)
      if (r.second == text && r.first != tgmsgDisplayStatus)
        return true;
    return false;
  }

  TempFolder Local, Qel;
  TDateTime Clock = EncodeDate(2024, 1, 10) + EncodeTime(9, 30, 0, 0);
  std::vector<Report> Reports;
  std::function<void(TGeneralMsgTypes, const QString &)> OnReport;
  TKivDb_Dm Dm;
  TKivEmpSync Sync{Dm, {}};
};

const TEmp Ann{10, "Ann", "Archer", 1111};
const TEmp Bob{20, "Bob", "Baker", 2222};
const TEmp Cy{30, "Cy", "Cole", 3333};
const TEmp Dee{40, "Dee", "Dunn", 4444};

}  // namespace

// The merge on a table of cases: the local file ends equal to the master's valid records, with the
// counters each case should give.
TEST_F(SyncEmpTest, MergeBringsTheLocalFileInStepAndCountsEachChange) {
  struct Case {
    const char *name;
    TEmps master, local, expected;
    std::tuple<int, int, int, int> counters;  // processed, updated, inserted, deleted
  };
  const std::vector<Case> cases = {
      {"equal files", {Ann, Bob, Cy}, {Ann, Bob, Cy}, {Ann, Bob, Cy}, {3, 0, 0, 0}},
      {"empty local file", {Ann, Bob, Cy}, {}, {Ann, Bob, Cy}, {3, 0, 3, 0}},
      {"changed names and password (letter case counts)",
       {Ann, {20, "Bob", "BAKER", 2222}, {30, "Cy", "Cole", 9}},
       {Ann, Bob, Cy},
       {Ann, {20, "Bob", "BAKER", 2222}, {30, "Cy", "Cole", 9}},
       {3, 2, 0, 0}},
      {"added in the middle and at the end", {Ann, Bob, Cy, Dee}, {Ann, Cy}, {Ann, Bob, Cy, Dee}, {4, 0, 2, 0}},
      {"removed in the middle", {Ann, Cy}, {Ann, Bob, Cy}, {Ann, Cy}, {3, 0, 0, 1}},
      // Local employees past the master's last one are removed too.
      {"removed at the end", {Ann, Bob}, {Ann, Bob, Cy, Dee}, {Ann, Bob}, {4, 0, 0, 2}},
      // An empty master (being rewritten, say) removes nothing.
      {"empty master", {}, {Ann, Bob}, {Ann, Bob}, {0, 0, 0, 0}},
      {"repeated master id", {Ann, Bob, {20, "Bobby", "Other", 1}, Cy}, {}, {Ann, Bob, Cy}, {4, 0, 3, 0}},
      {"negative master id", {{-5, "Neg", "Ative", 1}, Ann}, {{-5, "Neg", "Ative", 1}, Ann}, {Ann}, {3, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder local, qel;
    CreateEmployeeFiles(local, qel);
    Fill(qel.Path(), "EmployeeMaster", c.master);
    Fill(local.Path(), "LocalEmployeeMaster", c.local);
    Dm.CloseAllOpenDBTable();
    GlbLocalDataDir = local.Path();
    Dm.SysVars.QELDataDir = qel.Path();
    ASSERT_TRUE(Dm.OpenDatabases());
    Reports.clear();
    Merge();
    EXPECT_EQ(LocalRowsIn(local.Path()), c.expected);
    EXPECT_EQ(Counters(), c.counters);
    const auto [n, u, i, d] = c.counters;
    EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog).value(0),
              QString("Records Processed: %1 Records Updated: %2 Records Inserted: %3 Records Deleted: %4")
                  .arg(n).arg(u).arg(i).arg(d));
    EXPECT_TRUE(Texts(tgmsgDoCriticalError).isEmpty());
  }
}

// A master that shrank to fewer than half the local file's employees is taken as being rewritten:
// nothing is deleted (inserts and updates go on). Held at the same size a synchronization later,
// the removal is real and made; a master still changing, or empty, is held back again.
TEST_F(SyncEmpTest, MasterShrunkByMoreThanHalfDeletesNothingUntilItHoldsStill) {
  const TEmp Eve{50, "Eve", "Evans", 5555};
  const TEmp AnnRenamed{10, "Ann", "Archer-Lee", 1111};
  LocalFile({Ann, Bob, Cy, Dee, Eve});
  Master({AnnRenamed});
  const QString held =
      "The Employee Master holds 1 employees, fewer than half of the 5 in the Local Employee Master: taken as being "
      "rewritten, no local employee is deleted";
  Merge();
  EXPECT_EQ(LocalRows(), (TEmps{AnnRenamed, Bob, Cy, Dee, Eve}));
  EXPECT_EQ(Counters(), std::make_tuple(5, 1, 0, 0));
  EXPECT_EQ(Texts(tgmsgLogFailMsg), QStringList{held});

  Master({{15, "Fay", "Ford", 6}});  // still being written: 2 now
  Reports.clear();
  Merge();
  EXPECT_EQ(LocalRows(), (TEmps{AnnRenamed, {15, "Fay", "Ford", 6}, Bob, Cy, Dee, Eve}));
  EXPECT_EQ(Texts(tgmsgLogFailMsg).size(), 1);

  Reports.clear();
  Merge();  // the same 2 a synchronization later: those employees were removed
  EXPECT_EQ(LocalRows(), (TEmps{AnnRenamed, {15, "Fay", "Ford", 6}}));
  EXPECT_EQ(Counters(), std::make_tuple(6, 0, 0, 4));
  EXPECT_EQ(Texts(tgmsgLogFailMsg),
            QStringList{"The Employee Master still holds 2 employees, as at the last synchronization, against 6 in the "
                        "Local Employee Master: the employees it lacks are deleted"});
}

TEST_F(SyncEmpTest, EmptyMasterNeverEmptiesTheLocalFile) {
  LocalFile({Ann, Bob});
  for (int pass = 0; pass < 2; ++pass) {
    Merge();
    EXPECT_EQ(LocalRows(), (TEmps{Ann, Bob}));
  }
  EXPECT_EQ(Texts(tgmsgLogFailMsg).size(), 2);
}

TEST_F(SyncEmpTest, RepeatedAndNegativeMasterIdsAreLoggedAndLeftOut) {
  Master({{-5, "Neg", "Ative", 1}, Ann, {10, "Ann", "Again", 2}});
  Merge();
  EXPECT_EQ(LocalRows(), TEmps{Ann});
  EXPECT_EQ(Texts(tgmsgLogFailMsg),
            (QStringList{"Employee [ID: -5] in the Employee Master has a negative ID: not copied to the Local Employee "
                         "Master",
                         "Employee [ID: 10] is in the Employee Master more than once: only its first record is copied "
                         "to the Local Employee Master"}));
}

TEST_F(SyncEmpTest, ChangedRecordsAreStampedAndTheStatusCountsEveryPass) {
  Master({Ann, Bob});
  LocalFile({{10, "Ann", "Old", 1}});
  Merge();
  EXPECT_EQ(Texts(tgmsgDisplayStatus), (QStringList{"Records Syncronized: 1", "Records Syncronized: 2"}));
  TtbTable t;
  t.SetDatabaseName(Local.Path());
  t.SetTableName("LocalEmployeeMaster");
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    EXPECT_EQ(t.FieldByName("ChangedBy").AsString(), "SYNC");
    EXPECT_EQ(t.FieldByName("ChangedDt").AsDateTime(), DateOf(Clock));
  }
}

TEST_F(SyncEmpTest, CancelEndsTheMergeEarlyWithTheSummary) {
  Master({Ann, Bob, Cy, Dee});
  OnReport = [this](TGeneralMsgTypes kind, const QString &text) {
    if (text == "Records Syncronized: 2")
      Dm.Aborted = true;
  };
  Merge();
  EXPECT_EQ(LocalRows(), (TEmps{Ann, Bob}));
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog).value(0),
            "Records Processed: 2 Records Updated: 0 Records Inserted: 2 Records Deleted: 0");
}

TEST_F(SyncEmpTest, UnknownActionIsACriticalError) {
  EXPECT_FALSE(Sync.UpdateKivEmpL("X"));
  EXPECT_EQ(Texts(tgmsgDoCriticalError), QStringList{"Unknown Action :X in UpdateKivEmpL Procedure"});
}

// The local file held by another process (the sqlite3 shell inside a write transaction): the merge
// stops with a clear line and no critical error; the next synchronization completes it.
TEST_F(SyncEmpTest, LocalFileLockedByAnotherProcessIsLoggedAndLeftForLater) {
  Master({Ann, Bob});
  LocalFile({Ann});
  testsupport::TShellWriteLock lock(Local.File("KivEmpL.dat"));
  ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
  Dm.KivEmpL.BusyTimeoutMs = 50;

  Sync.SynchronizeEmpFilesMainline(true);
  EXPECT_TRUE(Texts(tgmsgDoCriticalError).isEmpty());
  const QStringList fails = Texts(tgmsgLogFailMsg);
  ASSERT_EQ(fails.size(), 2);
  EXPECT_TRUE(fails[0].startsWith("Exception Error in UpdateKivEmpL : ")) << fails[0].toStdString();
  EXPECT_EQ(fails[1], "Insert of Employee [ID: 20] failed: the Local Kiv Employee file is locked by another program; "
                      "the synchronization stops here and is made again later");
  EXPECT_FALSE(Texts(tgmsgDisplayStatusAndLog).join("|").contains("Records Processed"));
  EXPECT_TRUE(Logged("Synchronizing Ended"));
  EXPECT_FALSE(Dm.KivEmpL.Active());

  ASSERT_TRUE(lock.Release());
  Clock += 15.0 / 1440;
  Sync.SynchronizeEmpFilesMainline(false);  // the first unforced call of the run only tests for emptiness
  Sync.SynchronizeEmpFilesMainline(false);
  EXPECT_EQ(LocalRows(), (TEmps{Ann, Bob}));
}

// When a synchronization is due: not at the first call of a run with a filled local file, then
// every 15 whole minutes; at once when forced or when the local file starts out empty.
TEST_F(SyncEmpTest, MainlineSynchronizesWhenForcedEmptyOrEveryFifteenMinutes) {
  Master({Ann, Bob});
  LocalFile({Ann});
  Sync.SynchronizeEmpFilesMainline(false);  // first call: the local file is not empty
  EXPECT_EQ(LocalRows(), TEmps{Ann});
  EXPECT_FALSE(Dm.KivEmpL.Active());  // closed again after the emptiness test
  Clock += 14.0 / 1440 + 59.0 / 86400;
  Sync.SynchronizeEmpFilesMainline(false);
  EXPECT_EQ(LocalRows(), TEmps{Ann});
  Clock += 1.0 / 86400;  // 15 whole minutes since the start of processing
  Sync.SynchronizeEmpFilesMainline(false);
  EXPECT_EQ(LocalRows(), (TEmps{Ann, Bob}));
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog),
            (QStringList{"Records Processed: 2 Records Updated: 0 Records Inserted: 1 Records Deleted: 0",
                         "Synchronizing Ended", "Employee Master Closed", "Local Kiv Employee Master Closed"}));
  EXPECT_EQ(Texts(tgmsgDisplayCurrentActivity),
            (QStringList{"Synchronizing Local and Network Employee Files", ""}));
  EXPECT_FALSE(Dm.EmpMast.Active());

  // Forced: at once, with its line.
  Master({Cy});
  Reports.clear();
  Sync.SynchronizeEmpFilesMainline(true);
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog).value(0), "Forcing Synchronization of Local and Network Employee Master Files");
  EXPECT_EQ(LocalRows(), (TEmps{Ann, Bob, Cy}));
}

TEST_F(SyncEmpTest, EmptyLocalFileAtTheFirstCallIsFilledAtOnce) {
  Master({Ann});
  Sync.SynchronizeEmpFilesMainline(false);
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog).value(0), "Local Employee Master File Found to be empty");
  EXPECT_EQ(LocalRows(), TEmps{Ann});
}

// The clock set back after a synchronization: the next one comes 15 minutes after the new time,
// not when the clock has caught up again.
TEST_F(SyncEmpTest, ClockSetBackDoesNotStopTheSynchronization) {
  Master({Ann});
  Sync.SynchronizeEmpFilesMainline(true);
  Master({Bob});
  Clock -= 1.0;  // a day back
  Sync.SynchronizeEmpFilesMainline(false);
  Sync.SynchronizeEmpFilesMainline(false);
  EXPECT_EQ(LocalRows(), TEmps{Ann});
  Clock += 15.0 / 1440;
  Sync.SynchronizeEmpFilesMainline(false);
  EXPECT_EQ(LocalRows(), (TEmps{Ann, Bob}));
}

// "SyncEmp" forces the first synchronization of the run only.
TEST_F(SyncEmpTest, TheRequestForcesOneSynchronizationOnly) {
  Master({Ann});
  LocalFile({Ann});
  Sync.SynchronizeEmpFilesActivity(true);
  Sync.SynchronizeEmpFilesActivity(true);
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog).count("Forcing Synchronization of Local and Network Employee Master Files"),
            1);
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog).count("Synchronizing Ended"), 1);
}

TEST_F(SyncEmpTest, NothingInNonIntegratedModeAndCriticalErrorWithoutTheMaster) {
  TKivEmpSync notIntegrated(Dm, {.NotIntegratedWithQEL = true});
  notIntegrated.SynchronizeEmpFilesMainline(true);
  EXPECT_TRUE(Reports.empty());

  QFile::remove(Qel.File("EmpMast.dat"));
  Sync.SynchronizeEmpFilesMainline(true);
  EXPECT_EQ(Texts(tgmsgDoCriticalError),
            QStringList{"Unable to open Employee Master file at location\r\n :" + Qel.File("EmpMast.dat")});
  EXPECT_FALSE(Logged("Synchronizing Ended"));
}
