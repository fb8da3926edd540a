// What only the PostgreSQL backend has: its tables checked against the catalog, the connection
// settings, and a server that is down or goes away.
#include "engine/TbEngine.h"
#include "db/TableCatalog.h"

#include "TableStore.h"

#include <gtest/gtest.h>

#include <QDir>

#include <poll.h>

using enginetest::Backend;
using enginetest::TableStore;

namespace {

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Store.Bind(Db);
    Kiv.SetDatabase(&Db);
    Kiv.SetTableName("LocalKIVMaster");
    Kiv.BusyTimeoutMs = 50;
  }
  QString Other(const QString &sql) { return Store.OtherProcess("LocalKIVMaster", sql); }

  TableStore Store{Backend::Postgres};
  TtbDatabase Db{nullptr, "KIV"};
  TtbTable Kiv;
};

// A table that is missing, lacks a column or has one of another type is refused like a foreign
// file, naming the server and the table; a missing index is made.
TEST_F(ServerTest, MissingTablesAndColumnsAreRefusedAndMissingIndexesMade) {
  struct Case {
    const char *name;
    const char *change;  // made to a freshly created table
    const char *named;   // in the message besides the server and the table
  };
  const Case cases[] = {
      {"missing table", R"(DROP TABLE "LocalKIVMaster")", "does not hold the table"},
      {"missing column", R"(ALTER TABLE "LocalKIVMaster" DROP COLUMN "CallerID")", "lacks the field CallerID"},
      {"column of another type", R"(ALTER TABLE "LocalKIVMaster" ALTER COLUMN "EmpId" TYPE text)", "EmpId"},
      {"text of another collation", R"(ALTER TABLE "LocalKIVMaster" ALTER COLUMN "CallerID" TYPE text COLLATE "POSIX")",
       "CallerID"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Other(R"(DROP TABLE IF EXISTS "LocalKIVMaster")");
    Store.Create("LocalKIVMaster");
    Other(c.change);
    try {
      Kiv.Open();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.Message().contains("PostgreSQL server")) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains("LocalKIVMaster")) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(c.named)) << e.Message().toStdString();
    }
    EXPECT_FALSE(Kiv.Active());
  }
  Other(R"(DROP TABLE "LocalKIVMaster")");
  Store.Create("LocalKIVMaster");
  Other(R"(DROP INDEX "LocalKIVMaster_ix7")");
  Kiv.Open();
  EXPECT_EQ(Other(R"(SELECT count(*) FROM pg_indexes WHERE indexname = 'LocalKIVMaster_ix7')"), "1");
}

// A server that is down, and a setting that names a password: errors that name the server, never
// the password; nothing is opened.
TEST_F(ServerTest, UnreachableServerAndPasswordInTheSettingAreClearErrors) {
  TtbDatabase down(nullptr, "QEL");
  down.SetAliasName(Store.Dir().Path());
  down.SetConnection("host=" + Store.Dir().Path() + "nowhere port=5499 dbname=qel user=kiv");
  try {
    down.SetConnected(true);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains("Cannot connect to the PostgreSQL server")) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains("database qel")) << e.Message().toStdString();
  }
  EXPECT_FALSE(down.Connected());
  down.SetConnection("postgresql://kiv:s3cret@" + QString("localhost:1/qel"));
  try {
    down.SetConnected(true);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains("password file")) << e.Message().toStdString();
    EXPECT_FALSE(e.Message().contains("s3cret")) << e.Message().toStdString();
  }
}

// The server ends the connection in the middle of a pass: the step raises a clear error, the
// pending edit is kept and nothing of it is written; the next step connects again.
TEST_F(ServerTest, AConnectionThatGoesAwayRaisesWritesNothingAndIsMadeAgain) {
  Store.Create("LocalKIVMaster");
  Kiv.Open();
  Kiv.Insert();
  Kiv.FieldByName("EmpId").SetAsInteger(1);
  Kiv.Post();
  Kiv.Edit();
  Kiv.FieldByName("EmpId").SetAsInteger(2);
  Other("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE backend_type = 'client backend' "
        "AND pid <> pg_backend_pid() AND datname = current_database()");
  try {
    Kiv.Post();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains("PostgreSQL server")) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains("LocalKIVMaster")) << e.Message().toStdString();
  }
  EXPECT_EQ(Kiv.State(), dsEdit);
  EXPECT_EQ(Other(R"(SELECT "EmpId" FROM "LocalKIVMaster")"), "1");
  Kiv.Post();
  EXPECT_EQ(Other(R"(SELECT "EmpId" FROM "LocalKIVMaster")"), "2");
}

// The fixed tables' existence check: a table on the server for a file name in a server folder.
TEST_F(ServerTest, TableExistenceFollowsTheServerForItsFolders) {
  const QString file = Store.Dir().File("KivMstL.dat");
  EXPECT_FALSE(TbTableExists(file));
  Store.Create("LocalKIVMaster");
  EXPECT_TRUE(TbTableExists(file));
  EXPECT_FALSE(TbTableExists(Store.Dir().File("2024-W01/SchCurr.Dat")));
  Db.SetConnection({});
  EXPECT_FALSE(TbTableExists(file));  // a folder of SQLite files again: no such file
}

// A week's table named by its file is in the week folder's schema, whether or not the table object
// is bound to the database whose folder holds the week (the data module binds its schedules).
TEST_F(ServerTest, AWeekTableNamedByItsFileIsInTheWeeksSchema) {
  QDir().mkpath(Store.Dir().File("20240107.SCH"));
  TbCreateServerTable(*FindTableDef("ScheduleCurrent"), Store.Server(), "20240107.SCH");
  Other(R"(INSERT INTO "20240107.SCH"."ScheduleCurrent" ("EmpId") VALUES (7))");
  for (const bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "bound" : "not bound");
    TtbTable sch;
    if (bound)
      sch.SetDatabase(&Db);
    sch.SetTableName(Store.Dir().File("20240107.SCH/SchCurr.Dat"));
    sch.Open();
    EXPECT_EQ(sch.FieldByName("EmpId").AsInteger(), 7);
  }
}

}  // namespace

// The call-in table's change notice: another session's insert is heard once it commits (the
// listener's socket becomes readable), nothing more until the next one; a table made without the
// notice says so; a listener whose connection goes away connects again and counts that as a
// change, since one may have been missed.
TEST_F(ServerTest, ACommittedInsertIsHeardByTheChangeListener) {
  Store.Create("LocalKIVMaster");
  TtbChangeListener listener(Store.Server(), "LocalKIVMaster");
  ASSERT_TRUE(listener.Notifying());
  EXPECT_FALSE(listener.TakeChanges());
  // Waits for the listener's socket (the notice crosses the server) and takes what came, as the
  // window's wait does: a server that ends the session says so first, then closes the socket.
  const auto heard = [&listener] {
    for (int round = 0; round < 3; ++round) {
      pollfd fd{listener.Socket(), POLLIN, 0};
      poll(&fd, 1, 10000);
      if (listener.TakeChanges())
        return true;
    }
    return false;
  };
  Other(R"(INSERT INTO "LocalKIVMaster" ("EmpId", "ActivityState") VALUES (7, 'C'))");
  EXPECT_TRUE(heard());
  EXPECT_FALSE(listener.TakeChanges());
  Other(R"(BEGIN; INSERT INTO "LocalKIVMaster" ("EmpId") VALUES (8); ROLLBACK)");
  EXPECT_FALSE(listener.TakeChanges());

  Other("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE backend_type = 'client backend' "
        "AND pid <> pg_backend_pid() AND datname = current_database()");
  EXPECT_TRUE(heard());
  Other(R"(INSERT INTO "LocalKIVMaster" ("EmpId", "ActivityState") VALUES (9, 'C'))");
  EXPECT_TRUE(heard());

  Store.Create("LocalEmployeeMaster");
  EXPECT_FALSE(TtbChangeListener(Store.Server(), "LocalEmployeeMaster").Notifying());
}
