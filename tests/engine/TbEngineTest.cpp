// The table engine against real SQLite files in temporary folders and a real PostgreSQL server:
// one suite, run on both backends.
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "TableStore.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <cmath>

using enginetest::Backend;
using testsupport::TempFolder;

namespace {

// An empty LocalKIVMaster table (a file, or a table on the server), a session, a database and a
// table object on it.
class EngineTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Store.Dir().IsValid());
    Store.Create("LocalKIVMaster");
    Store.Bind(Db);
    Kiv.SetDatabase(&Db);
    Kiv.SetTableName("LocalKIVMaster");
    Kiv.BusyTimeoutMs = 50;
  }

  // Adds a call-in with the given state, date and time; returns its KivId.
  qint64 AddCallIn(const QString &state, int date, double time, int empId = 1) {
    Kiv.Insert();
    Kiv.FieldByName("KivId").SetAsInteger(0);
    Kiv.FieldByName("ActivityState").SetAsString(state);
    Kiv.FieldByName("ActivityDate").SetAsInteger(date);
    Kiv.FieldByName("ActivityTime").SetAsFloat(time);
    Kiv.FieldByName("EmpId").SetAsInteger(empId);
    Kiv.Post();
    return Kiv.FieldByName("KivId").AsInteger();
  }

  // One call-in, changed by a statement of another program (SQLite keeps whatever value it
  // stores, of any storage class), then read again.
  void StoreAsAnotherProgram(const QString &sql) {
    Kiv.Open();
    AddCallIn("C", 1, 0.5);
    Store.OtherProcess("LocalKIVMaster", sql);
    Kiv.Refresh();
  }

  // The EmpIds of the records from the current one to the end, in index order.
  std::vector<qint64> Scan() {
    std::vector<qint64> ids;
    for (; !Kiv.Eof(); Kiv.Next())
      ids.push_back(Kiv.FieldByName("EmpId").AsInteger());
    return ids;
  }

  enginetest::TableStore Store{GetParam()};
  TbSession Session;
  TtbDatabase Db{&Session, "KIV"};
  TtbTable Kiv;
};

TEST_P(EngineTest, IndexOrderFindKeyOnPartialKeyAndFindNearest) {
  Kiv.Open();
  Kiv.SetIndexName("7");
  AddCallIn("D", 45300, 0.5, 1);
  AddCallIn("C", 45301, 0.25, 2);
  AddCallIn("C", 45300, 0.75, 3);
  AddCallIn("C", 45300, 0.10, 4);
  EXPECT_EQ(Kiv.IndexName(), "7");
  // The oldest waiting call-in, found on the first key field only; the letter case is ignored.
  ASSERT_TRUE(Kiv.FindKey({QString("c")}));
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 4);
  EXPECT_EQ(Scan(), (std::vector<qint64>{4, 3, 2, 1}));
  ASSERT_TRUE(Kiv.FindKey({QString("C"), 45301}));
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 2);
  // A failed FindKey leaves the cursor where it was.
  EXPECT_FALSE(Kiv.FindKey({QString("X")}));
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 2);
  ASSERT_TRUE(Kiv.FindNearest({QString("C"), 45300, 0.5}));
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 3);
  EXPECT_FALSE(Kiv.FindNearest({QString("Z")}));
  EXPECT_TRUE(Kiv.Eof());
  // Selecting by full name gives the same index.
  Kiv.SetIndexName(" 0 - KivId");
  Kiv.First();
  EXPECT_EQ(Scan(), (std::vector<qint64>{1, 2, 3, 4}));
  EXPECT_THROW(Kiv.SetIndexName("42"), EDatabaseError);
}

TEST_P(EngineTest, RangesWithShortListsAndIsEmpty) {
  Kiv.Open();
  Kiv.SetIndexName(" 7 - ActivityState+ActivityDate+ActivityTime");
  AddCallIn("C", 45300, 0.5, 1);
  AddCallIn("C", 45301, 0.5, 2);
  AddCallIn("C", 45302, 0.5, 3);
  AddCallIn("D", 45301, 0.5, 4);
  Kiv.SetRange({QString("C")}, {QString("C")});
  EXPECT_EQ(Scan(), (std::vector<qint64>{1, 2, 3}));
  Kiv.SetRange({QString("C"), 45301}, {QString("C"), 45302});
  EXPECT_EQ(Scan(), (std::vector<qint64>{2, 3}));
  // FindKey respects the range.
  EXPECT_FALSE(Kiv.FindKey({QString("D")}));
  Kiv.SetRange({QString("E")}, {QString("F")});
  EXPECT_TRUE(Kiv.Eof());
  EXPECT_TRUE(Kiv.IsEmpty());
  Kiv.CancelRange();
  EXPECT_FALSE(Kiv.IsEmpty());
  Kiv.First();
  EXPECT_EQ(Scan(), (std::vector<qint64>{1, 2, 3, 4}));
}

TEST_P(EngineTest, DeleteMovesToTheFollowingRecordAndPostStaysOnTheRecord) {
  Kiv.Open();
  Kiv.SetIndexName("7");
  for (int i = 1; i <= 4; ++i)
    AddCallIn("C", 45300 + i, 0.5, i);
  ASSERT_TRUE(Kiv.FindKey({QString("C"), 45302}));
  Kiv.Delete();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 3);
  Kiv.Next();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 4);
  Kiv.Delete();
  EXPECT_TRUE(Kiv.Eof());
  // Editing a key moves the record in index order; the cursor follows it.
  Kiv.First();
  Kiv.Edit();
  Kiv.FieldByName("ActivityDate").SetAsInteger(45400);
  Kiv.Post();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 1);
  Kiv.Next();
  EXPECT_TRUE(Kiv.Eof());
  Kiv.First();
  EXPECT_EQ(Scan(), (std::vector<qint64>{3, 1}));
}

TEST_P(EngineTest, AutoIncNumbersOnlyZeroOrNull) {
  Kiv.Open();
  EXPECT_EQ(AddCallIn("C", 1, 0), 1);
  EXPECT_EQ(AddCallIn("C", 1, 0), 2);
  Kiv.Insert();
  Kiv.FieldByName("KivId").SetAsInteger(10);
  Kiv.Post();
  EXPECT_EQ(Kiv.FieldByName("KivId").AsInteger(), 10);
  Kiv.Insert();  // never set: numbered too
  Kiv.Post();
  EXPECT_EQ(Kiv.FieldByName("KivId").AsInteger(), 11);
}

TEST_P(EngineTest, FieldWritesCutConvertAndCheckRanges) {
  Kiv.Open();
  Kiv.Insert();
  Kiv.FieldByName("SiteCode").SetAsString("ABCDEFGHIJKLMNOP");  // String 10
  Kiv.FieldByName("ClnId").SetAsString("");
  Kiv.FieldByName("SitID").SetAsString(" 42 ");
  Kiv.FieldByName("ActivityDate").SetAsDateTime(45300.75);
  Kiv.FieldByName("ActivityTime").SetAsDateTime(45300.75);
  EXPECT_THROW(Kiv.FieldByName("PostNo").SetAsInteger(32768), EDatabaseError);  // Smallint
  EXPECT_NO_THROW(Kiv.FieldByName("PostNo").SetAsInteger(-32768));
  EXPECT_THROW(Kiv.FieldByName("EmpId").SetAsInteger(2147483648LL), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("EmpId").SetAsString("12x"), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("NoSuchField"), EDatabaseError);
  // A date outside 0001-01-01 .. 9999-12-31, or a non-number for a whole-number field, is refused.
  EXPECT_THROW(Kiv.FieldByName("SchDate").SetAsString("1e300"), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("SchDate").SetAsDateTime(2958466.0), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("SchDate").SetAsInteger(-693594), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("SchId").SetAsDateTime(std::nan("")), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("SchId").SetAsDateTime(1e12), EDatabaseError);
  Kiv.FieldByName("SchDate").SetAsString("9999-12-31");
  Kiv.FieldByName("MessageReadDt").SetAsDateTime(-693593.0);
  Kiv.Post();
  EXPECT_EQ(Kiv.FieldByName("SchDate").AsDateTime(), 2958465.0);
  EXPECT_EQ(Kiv.FieldByName("MessageReadDt").AsString(), "0001-01-01");
  EXPECT_EQ(Kiv.FieldByName("SiteCode").AsString(), "ABCDEFGHIJ");
  EXPECT_TRUE(Kiv.FieldByName("ClnId").IsNull());
  EXPECT_EQ(Kiv.FieldByName("ClnId").AsInteger(), 0);
  EXPECT_EQ(Kiv.FieldByName("SitID").AsInteger(), 42);
  EXPECT_EQ(Kiv.FieldByName("ActivityDate").AsDateTime(), 45300.0);
  EXPECT_DOUBLE_EQ(Kiv.FieldByName("ActivityTime").AsDateTime(), 0.75);
  EXPECT_EQ(Kiv.FieldByName("ActivityDate").AsString(), "2024-01-09");
  EXPECT_EQ(Kiv.FieldByName("ActivityTime").AsString(), "18:00:00");
  EXPECT_EQ(Kiv.FieldByName("PostNo").AsInteger(), -32768);
  // Writing outside Edit or Insert is refused.
  EXPECT_THROW(Kiv.FieldByName("SitID").SetAsInteger(1), EDatabaseError);
  Kiv.Edit();
  Kiv.FieldByName("SitID").SetAsInteger(7);
  Kiv.Cancel();
  EXPECT_EQ(Kiv.FieldByName("SitID").AsInteger(), 42);
}

// A text is cut to the field's size in characters, never inside one (a character beyond the
// Basic Multilingual Plane is two UTF-16 units), and one holding a NUL is refused, not cut there.
TEST_P(EngineTest, TextsAreCutAtCharactersAndANulIsRefused) {
  Kiv.Open();
  Kiv.Insert();
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
  Kiv.FieldByName("SiteCode").SetAsString("ABCDEFGH" + smile + smile + "X");  // String 10
  Kiv.FieldByName("CallerID").SetAsString(QString::fromUtf8("Ren\xC3\xA9"));
  EXPECT_THROW(Kiv.FieldByName("Comments").SetAsString(QString("ab") + QChar(0) + "cd"), EDatabaseError);
  EXPECT_THROW(Kiv.FieldByName("Comments").SetValue(QString("ab") + QChar(0)), EDatabaseError);
  Kiv.Post();
  EXPECT_EQ(Kiv.FieldByName("SiteCode").AsString(), "ABCDEFGH" + smile + smile);
  EXPECT_EQ(Store.OtherProcess("LocalKIVMaster", R"(SELECT "CallerID" FROM "LocalKIVMaster")"), QString::fromUtf8("Ren\xC3\xA9"));
}

TEST_P(EngineTest, NullKeyValuesDoNotEndTheScan) {
  Kiv.Open();
  Kiv.SetIndexName("7");
  AddCallIn("C", 45300, 0.5, 2);
  Kiv.Insert();
  Kiv.FieldByName("ActivityState").SetAsString("C");
  Kiv.FieldByName("EmpId").SetAsInteger(1);  // date and time null: first in index order
  Kiv.Post();
  Kiv.First();
  EXPECT_EQ(Scan(), (std::vector<qint64>{1, 2}));
}

TEST_P(EngineTest, BeforePostStampsEveryWrite) {
  int calls = 0;
  Kiv.BeforePost = [&](TtbTable &t) {
    ++calls;
    t.FieldByName("ChangedBy").SetAsString("STAMPER-LONG");
  };
  Kiv.Open();
  AddCallIn("C", 1, 0);
  EXPECT_EQ(Kiv.FieldByName("ChangedBy").AsString(), "STAMPER");
  Kiv.Edit();
  Kiv.Post();
  EXPECT_EQ(calls, 2);
}

TEST_P(EngineTest, AnotherWriterMakesPostAndDeleteRaiseError84) {
  Kiv.Open();
  AddCallIn("C", 1, 0);
  const auto other = Store.HoldLock("LocalKIVMaster");
  ASSERT_TRUE(other->Held()) << other->Error().toStdString();
  Kiv.Edit();
  Kiv.FieldByName("EmpId").SetAsInteger(5);
  try {
    Kiv.Post();
    FAIL() << "Post did not raise";
  } catch (const ETitanEngineError &e) {
    EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
    EXPECT_TRUE(e.Message().contains(Store.Place("LocalKIVMaster"))) << e.Message().toStdString();
  }
  // The engine error is a silent abort, not a general database error.
  static_assert(std::is_base_of_v<EAbort, ETitanEngineError>);
  static_assert(!std::is_base_of_v<EDatabaseError, ETitanEngineError>);
  Kiv.Cancel();
  EXPECT_THROW(Kiv.Delete(), ETitanEngineError);
  other->Release();
  Kiv.Delete();
  EXPECT_TRUE(Kiv.IsEmpty());
}

// The edit stays pending while the other process holds the lock, and goes through after.
TEST_P(EngineTest, AnotherProcessHoldingTheWriteLockMakesPostRaiseError84) {
  Kiv.Open();
  AddCallIn("C", 1, 0, 1);
  const auto other = Store.HoldLock("LocalKIVMaster");
  ASSERT_TRUE(other->Held()) << other->Error().toStdString();
  Kiv.Edit();
  Kiv.FieldByName("EmpId").SetAsInteger(5);
  try {
    Kiv.Post();
    ADD_FAILURE() << "Post did not raise";
  } catch (const ETitanEngineError &e) {
    EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
  }
  other->Release();
  Kiv.Post();  // the edit is still pending and goes through once the lock is gone
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 5);
}

TEST_P(EngineTest, RefreshSeesOtherWritersAndSkipsDeletedRecord) {
  Kiv.Open();
  Kiv.SetIndexName("7");
  AddCallIn("C", 1, 0, 1);
  AddCallIn("C", 2, 0, 2);
  TtbTable other;
  other.SetDatabase(&Db);
  other.SetTableName("LocalKIVMaster");
  other.Open();
  ASSERT_TRUE(Kiv.FindKey({QString("C"), 1}));
  other.Delete();  // deletes the first record by KivId, the one Kiv stands on
  Kiv.Refresh();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 2);
  other.Edit();
  other.FieldByName("CallerID").SetAsString("555");
  other.Post();
  Kiv.Refresh();
  EXPECT_EQ(Kiv.FieldByName("CallerID").AsString(), "555");
}

// An infinity another program stores in a Time column reads as midnight.
TEST_P(EngineTest, InfiniteTimeStoredByAnotherProgramReadsAsMidnight) {
  const bool server = Store.OnServer();
  StoreAsAnotherProgram(QString("UPDATE \"LocalKIVMaster\" SET \"ActivityTime\" = %1, \"LocalCalledInTime\" = %2")
                            .arg(server ? "'Infinity'" : "9e999", server ? "'-Infinity'" : "-9e999"));
  EXPECT_TRUE(std::isinf(Kiv.FieldByName("ActivityTime").AsFloat()));
  EXPECT_EQ(Kiv.FieldByName("ActivityTime").AsString(), "00:00:00");
  EXPECT_EQ(Kiv.FieldByName("LocalCalledInTime").AsString(), "00:00:00");
}

// A double no integer stands for, stored by another program, is refused by AsInteger.
TEST_P(EngineTest, HugeDoubleStoredByAnotherProgramIsNoInteger) {
  StoreAsAnotherProgram("UPDATE \"LocalKIVMaster\" SET \"ActivityTime\" = 1e300, \"LocalCalledInTime\" = 0.6");
  EXPECT_THROW(Kiv.FieldByName("ActivityTime").AsInteger(), EDatabaseError);
  EXPECT_EQ(Kiv.FieldByName("LocalCalledInTime").AsInteger(), 1);
}

TEST_P(EngineTest, ReadOnlyTableRefusesChanges) {
  Kiv.ReadOnly = true;
  Kiv.Open();
  EXPECT_THROW(Kiv.Insert(), EDatabaseError);
}

// A file where a table should be that is missing, empty, not a database or another table gives
// a database error naming the file.
TEST_P(EngineTest, BadFilesGiveDatabaseErrorsNamingTheFile) {
  if (Store.OnServer())
    GTEST_SKIP() << "files only: the server's tables are checked by MissingTablesAndColumnsAreRefused";
  const QString path = Store.Dir().File("KivMstL.dat");
  struct Case {
    const char *name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { QFile::remove(path); }},
      {"empty", [&] { testsupport::WriteAll(path, {}); }},
      {"corrupt", [&] { testsupport::WriteAll(path, QByteArray(4096, 'x')); }},
      {"foreign", [&] { TbCreateTableFile(*FindTableDef("EmployeeMaster"), path); }},
  };
  for (const Case &c : cases) {
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    c.make();
    try {
      Kiv.Open();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.Message().contains(path)) << c.name << ": " << e.Message().toStdString();
    }
    EXPECT_FALSE(Kiv.Active()) << c.name;
  }
}

TEST_P(EngineTest, DatabaseConnectsOnlyToAnExistingDirectory) {
  TtbDatabase qel(&Session, "QEL");
  qel.SetAliasName(Store.Dir().File("nowhere/"));
  EXPECT_THROW(qel.SetConnected(true), EDatabaseError);
  Db.SetConnected(true);
  EXPECT_THROW(Db.SetAliasName("/tmp/"), EDatabaseError);
  Kiv.Open();
  Session.Close();  // closes every table of every database
  EXPECT_FALSE(Kiv.Active());
  EXPECT_FALSE(Db.Connected());
  EXPECT_EQ(Session.FindDatabase("kiv"), &Db);
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         enginetest::BackendName);

TEST(EngineFiles, ScheduleFileByPathAndDatabaseNameAsDirectory) {
  TempFolder dir;
  QDir().mkpath(dir.File("20240107.SCH"));
  const QString path = dir.File("20240107.SCH/SchCurr.Dat");
  TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path);
  EXPECT_THROW(TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path), EDatabaseError);
  TtbTable sch;
  sch.SetTableName(path);
  sch.SetIndexName("10");
  sch.Open();
  EXPECT_EQ(sch.Def()->TableName, "ScheduleCurrent");
  EXPECT_TRUE(sch.IsEmpty());
  sch.Close();
  TbCreateTableFile(*FindTableDef("TimeZoneMaster"), dir.File("TznMast.dat"));
  TtbTable tzn;
  tzn.SetDatabaseName(dir.Path());
  tzn.SetTableName("TimeZoneMaster");
  tzn.ReadOnly = true;
  tzn.Open();
  EXPECT_TRUE(tzn.Active());
  EXPECT_EQ(tzn.FileName(), dir.File("TznMast.dat"));
}

}  // namespace
