// The table engine with another process writing the same table (the sqlite3 shell on the file,
// psql on the server), and the cursor's buffer when it leaves the records.
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "TableStore.h"

#include <gtest/gtest.h>

using enginetest::Backend;

namespace {

class SharingTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    Store.Create("LocalKIVMaster");
    Store.Bind(Db);
    Kiv.SetDatabase(&Db);
    Kiv.SetTableName("LocalKIVMaster");
    Kiv.SetIndexName("7");
    Kiv.BusyTimeoutMs = 50;
    Kiv.Open();
    for (int emp = 1; emp <= 3; ++emp) {
      Kiv.Insert();
      Kiv.FieldByName("ActivityState").SetAsString("C");
      Kiv.FieldByName("ActivityDate").SetAsInteger(45300 + emp);
      Kiv.FieldByName("EmpId").SetAsInteger(emp);
      Kiv.FieldByName("CallerID").SetAsString("caller");
      Kiv.Post();
    }
  }

  // Runs SQL in another process and returns what it printed.
  QString Other(const QString &sql) { return Store.OtherProcess("LocalKIVMaster", sql); }

  // "KivId:EmpId:CallerID" of every record, by \"KivId\", as another process sees the table.
  QString Stored() {
    return Other(R"(SELECT "KivId" || ':' || "EmpId" || ':' || "CallerID" FROM "LocalKIVMaster" ORDER BY "KivId")")
        .replace('\n', ' ');
  }

  enginetest::TableStore Store{GetParam()};
  TtbDatabase Db{nullptr, "KIV"};
  TtbTable Kiv;
};

// Between the read and the write another process changes or deletes the record: the write raises
// error 84 and the file keeps what the other process left.
TEST_P(SharingTest, ARecordChangedOrDeletedByAnotherProcessIsNeitherOverwrittenNorDeleted) {
  struct Case {
    const char *name;
    bool edit;          // Edit and Post; else Delete
    bool editFirst;     // Edit before the other process acts (else after, when Edit re-reads)
    const char *other;  // what the other process does to \"KivId\" 2
    const char *after;  // the file afterwards
    bool raises;
  };
  const Case cases[] = {
      {"edited, changed meanwhile", true, true, "UPDATE \"LocalKIVMaster\" SET \"CallerID\"='other' WHERE \"KivId\"=2",
       "1:1:caller 2:2:other 3:3:caller", true},
      {"edited, case of a code changed", true, true, "UPDATE \"LocalKIVMaster\" SET \"ActivityState\"='c' WHERE \"KivId\"=2",
       "1:1:caller 2:2:caller 3:3:caller", true},
      {"edited, deleted meanwhile", true, true, "DELETE FROM \"LocalKIVMaster\" WHERE \"KivId\"=2", "1:1:caller 3:3:caller", true},
      {"deleted, changed meanwhile", false, false, "UPDATE \"LocalKIVMaster\" SET \"CallerID\"='other' WHERE \"KivId\"=2",
       "1:1:caller 2:2:other 3:3:caller", true},
      {"deleted, deleted meanwhile", false, false, "DELETE FROM \"LocalKIVMaster\" WHERE \"KivId\"=2", "1:1:caller 3:3:caller", true},
      {"deleted, replaced under the same number", false, false,
       "DELETE FROM \"LocalKIVMaster\" WHERE \"KivId\"=2; INSERT INTO \"LocalKIVMaster\" (\"KivId\", \"ActivityState\", \"ActivityDate\", \"EmpId\", "
       "\"CallerID\") VALUES (2, 'C', 45302, 2, 'new')",
       "1:1:caller 2:2:new 3:3:caller", true},
      // Edit re-reads: a change made before Edit is kept, and the edit posts on top of it.
      {"changed before Edit", true, false, "UPDATE \"LocalKIVMaster\" SET \"CallerID\"='other' WHERE \"KivId\"=2",
       "1:1:caller 2:42:other 3:3:caller", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Other("UPDATE \"LocalKIVMaster\" SET \"CallerID\"='caller', \"ActivityState\"='C'");
    ASSERT_TRUE(Kiv.FindKey({QString("C"), 45302}));
    if (c.edit && c.editFirst)
      Kiv.Edit();
    Other(c.other);
    try {
      if (c.edit) {
        Kiv.Edit();
        Kiv.FieldByName("EmpId").SetAsInteger(42);
        Kiv.Post();
      } else {
        Kiv.Delete();
      }
      EXPECT_FALSE(c.raises) << "no error";
    } catch (const ETitanEngineError &e) {
      EXPECT_TRUE(c.raises) << e.Message().toStdString();
      EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
      EXPECT_TRUE(e.Message().contains(Store.Place("LocalKIVMaster"))) << e.Message().toStdString();
    }
    Kiv.Cancel();
    EXPECT_EQ(Stored(), c.after);
    // Put the file back as it was for the next case.
    Other("DELETE FROM \"LocalKIVMaster\" WHERE \"KivId\"=2; INSERT INTO \"LocalKIVMaster\" (\"KivId\", \"ActivityState\", "
                   "\"ActivityDate\", \"EmpId\", \"CallerID\") VALUES (2, 'C', 45302, 2, 'caller')");
  }
}

TEST_P(SharingTest, ACursorThatLeavesTheRecordsShowsEmptyFields) {
  Kiv.SetRange({QString("D")}, {QString("D")});
  EXPECT_TRUE(Kiv.Eof());
  EXPECT_TRUE(Kiv.FieldByName("EmpId").IsNull());
  EXPECT_EQ(Kiv.FieldByName("CallerID").AsString(), "");
  Kiv.CancelRange();
  Kiv.First();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 1);
  Kiv.SetRange({QString("C"), 45303}, {QString("C"), 45303});
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 3);
  Kiv.Delete();  // the last record of the range
  EXPECT_TRUE(Kiv.Eof());
  EXPECT_TRUE(Kiv.FieldByName("EmpId").IsNull());
  EXPECT_THROW(Kiv.Edit(), EDatabaseError);
  Other("DELETE FROM \"LocalKIVMaster\"");
  Kiv.CancelRange();
  Kiv.First();
  EXPECT_TRUE(Kiv.Eof());
  EXPECT_EQ(Kiv.FieldByName("ActivityDate").AsString(), "");
}

TEST_P(SharingTest, InsertWhileEditingRaisesAndKeepsThePendingEdit) {
  ASSERT_TRUE(Kiv.FindKey({QString("C"), 45302}));
  Kiv.Edit();
  Kiv.FieldByName("CallerID").SetAsString("kept");
  EXPECT_THROW(Kiv.Insert(), EDatabaseError);
  EXPECT_EQ(Kiv.State(), dsEdit);
  Kiv.Post();
  EXPECT_EQ(Stored(), "1:1:caller 2:2:kept 3:3:caller");
  Kiv.Insert();
  EXPECT_THROW(Kiv.Insert(), EDatabaseError);
  Kiv.Cancel();
}

// The numbers the engine hands out are never handed out again, not even that of the last record
// after it was deleted, also when another process deleted it.
TEST_P(SharingTest, AutoIncNumbersAreNeverReused) {
  Kiv.SetIndexName("0");
  ASSERT_TRUE(Kiv.FindKey({3}));
  Kiv.Delete();
  Other("DELETE FROM \"LocalKIVMaster\" WHERE \"KivId\"=2");
  Kiv.Insert();
  Kiv.Post();
  EXPECT_EQ(Kiv.FieldByName("KivId").AsInteger(), 4);
  EXPECT_EQ(Other("INSERT INTO \"LocalKIVMaster\" (\"EmpId\") VALUES (9); SELECT max(\"KivId\") FROM \"LocalKIVMaster\""), "5");
}

// A walk holding shared reads: a change, and Edit's re-read, see what another process stored
// after the snapshot was taken, and the walk goes on past the written record.
TEST_P(SharingTest, SharedReadsLeaveChangesToWhatIsStoredNow) {
  const TtbSharedReads reads(Kiv);
  Kiv.First();
  EXPECT_TRUE(Kiv.HoldingSharedReads());
  Other("UPDATE \"LocalKIVMaster\" SET \"CallerID\"='other' WHERE \"KivId\"=1; UPDATE \"LocalKIVMaster\" SET "
                 "\"CallerID\"='gone' WHERE \"KivId\"=3");
  Kiv.Edit();
  EXPECT_EQ(Kiv.FieldByName("CallerID").AsString(), "other");
  Kiv.FieldByName("EmpId").SetAsInteger(41);
  Kiv.Post();
  Kiv.Next();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 2);
  Kiv.Delete();  // the next step reads after the delete: a fresh snapshot
  EXPECT_EQ(Kiv.FieldByName("CallerID").AsString(), "gone");
  Kiv.Refresh();
  EXPECT_EQ(Stored(), "1:41:other 3:3:gone");
  Kiv.StartTransaction();
  Kiv.Edit();
  Kiv.FieldByName("EmpId").SetAsInteger(43);
  Kiv.Post();
  Kiv.Commit();
  EXPECT_EQ(Stored(), "1:41:other 3:43:gone");
}

// A long walk renews its snapshot: records another process adds meanwhile are reached, and the
// other process is never kept waiting.
TEST_P(SharingTest, ALongWalkWithSharedReadsSeesWhatOthersAddMeanwhile) {
  Other("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) INSERT INTO "
                 "\"LocalKIVMaster\" (\"ActivityState\", \"ActivityDate\", \"EmpId\", \"CallerID\") SELECT 'C', 45300 + i, i, 'caller' "
                 "FROM n");
  Kiv.HoldSharedReads();
  Kiv.First();
  Other("INSERT INTO \"LocalKIVMaster\" (\"ActivityState\", \"ActivityDate\", \"EmpId\") VALUES ('C', 50000, 9999)");
  int seen = 0;
  qint64 last = 0;
  for (; !Kiv.Eof(); Kiv.Next(), ++seen)
    last = Kiv.FieldByName("EmpId").AsInteger();
  EXPECT_EQ(seen, 1201);
  EXPECT_EQ(last, 9999);
  Kiv.EndSharedReads();
  EXPECT_FALSE(Kiv.HoldingSharedReads());
  // Without shared reads, and after Close, each step again reads the file as it is.
  Other("DELETE FROM \"LocalKIVMaster\" WHERE \"EmpId\"=9999");
  Kiv.First();
  EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 1);
  Kiv.HoldSharedReads();
  Kiv.Close();
  EXPECT_FALSE(Kiv.HoldingSharedReads());
  EXPECT_EQ(Other("SELECT count(*) FROM \"LocalKIVMaster\""), "1200");
}

// The engine's count sees what another process stored, also inside shared reads once the snapshot
// is renewed by a change, and ignores the range.
TEST_P(SharingTest, RecordCountCountsTheStoredRecords) {
  EXPECT_EQ(Kiv.RecordCount(), 3);
  Other(R"(INSERT INTO "LocalKIVMaster" ("EmpId") VALUES (9))");
  Kiv.SetRange({"C"}, {"C"});
  EXPECT_EQ(Kiv.RecordCount(), 4);
  Kiv.CancelRange();
  const TtbSharedReads reads(Kiv);
  Kiv.First();
  Kiv.Delete();
  EXPECT_EQ(Kiv.RecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharingTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         enginetest::BackendName);

}  // namespace
