// What only the PostgreSQL backend has: its tables checked against the catalog, the connection
// settings, and a server that is down or goes away.
#include "engine/TbEngine.h"
#include "engine/TbGuards.h"
#include "db/TableCatalog.h"

#include "PgTestServer.h"
#include "TableStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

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
  // A password, a key's password, or a setting that does not parse: refused by a fixed message that
  // names the database and never shows the setting (libpq's account of a parse error quotes it).
  const std::pair<QString, const char *> refused[] = {
      {"postgresql://kiv:s3cret@" + QString("localhost:1/qel"), "password file"},
      {"host=localhost dbname=qel sslpassword=s3cret", "password file"},
      {"postgresql://kiv:s3cret@[::1/qel", "cannot be read"},
      {"host=localhost password='s3cret", "cannot be read"},
  };
  for (const auto &[setting, named] : refused) {
    SCOPED_TRACE(named);
    down.SetConnection(setting);
    try {
      down.SetConnected(true);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.Message().contains(named)) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains("database QEL")) << e.Message().toStdString();
      EXPECT_FALSE(e.Message().contains("s3cret")) << e.Message().toStdString();
    }
  }
}

// Texts travel as UTF-8 whatever the environment asks for; a database that keeps its texts in
// another encoding is refused at connect with a message that says so.
TEST_F(ServerTest, TextsAreUtf8AndADatabaseInAnotherEncodingIsRefused) {
  Store.Create("LocalKIVMaster");
  const QString rene = QString::fromUtf8("Ren\xC3\xA9");
  qputenv("PGCLIENTENCODING", "LATIN1");
  Kiv.Open();
  Kiv.Insert();
  Kiv.FieldByName("EmpFirstName").SetAsString(rene);
  Kiv.Post();
  Kiv.Close();
  qunsetenv("PGCLIENTENCODING");
  EXPECT_EQ(Other(R"(SELECT "EmpFirstName" FROM "LocalKIVMaster")"), rene);
  Kiv.Open();
  EXPECT_EQ(Kiv.FieldByName("EmpFirstName").AsString(), rene);

  const QString latin1 = QString("kiv_latin1_%1").arg(QCoreApplication::applicationPid());
  Other(QString("CREATE DATABASE %1 ENCODING 'LATIN1' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'").arg(latin1));
  TtbDatabase other(nullptr, "QEL");
  other.SetAliasName(Store.Dir().Path());
  other.SetConnection(QString(Store.Server()).replace(QRegularExpression("dbname=\\S+"), "dbname=" + latin1));
  try {
    other.SetConnected(true);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains("encoding LATIN1")) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains("UTF8")) << e.Message().toStdString();
  }
  Other("DROP DATABASE " + latin1);
}

// A COMMIT of a transaction in which a statement failed: the server rolled it back, and Commit
// says so rather than return as if it were stored.
TEST_F(ServerTest, ACommitAnsweredRollbackRaises) {
  Store.Create("LocalKIVMaster");
  Kiv.Open();
  Kiv.StartTransaction();
  Kiv.Insert();
  Kiv.FieldByName("KivId").SetAsInteger(5);
  Kiv.Post();
  Kiv.Insert();
  Kiv.FieldByName("KivId").SetAsInteger(5);  // the same key: refused by the server
  EXPECT_THROW(Kiv.Post(), EDatabaseError);
  Kiv.Cancel();
  try {
    Kiv.Commit();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains("rolled the transaction back")) << e.Message().toStdString();
  }
  Kiv.Rollback();
  EXPECT_EQ(Other(R"(SELECT count(*) FROM "LocalKIVMaster")"), "0");
}

// The server ends the connection while an edit is pending (no transaction open): the Post goes
// over a new connection, and the server's farewell is logged.
TEST_F(ServerTest, AConnectionThatGoesAwayIsMadeAgainForTheNextStatement) {
  QStringList messages;
  TbSetMessageSink([&](const QString &m) { messages << m; });
  Store.Create("LocalKIVMaster");
  Kiv.Open();
  Kiv.Insert();
  Kiv.FieldByName("EmpId").SetAsInteger(1);
  Kiv.Post();
  Kiv.Edit();
  Kiv.FieldByName("EmpId").SetAsInteger(2);
  Other("SELECT count(pg_terminate_backend(pid, 30000)) FROM pg_stat_activity WHERE backend_type = 'client backend' "
        "AND pid <> pg_backend_pid() AND datname = current_database()");
  Kiv.Post();
  EXPECT_EQ(Other(R"(SELECT "EmpId" FROM "LocalKIVMaster")"), "2");
  TbSetMessageSink(nullptr);
  EXPECT_FALSE(messages.filter("terminating connection").isEmpty()) << messages.join('\n').toStdString();
  EXPECT_FALSE(messages.filter("Connected again").isEmpty()) << messages.join('\n').toStdString();
}

// Every table object of the database, a table named by its file in a week's folder and the
// existence checks share one session, which carries the program's name; a second one is made only
// while a write transaction holds the first, and is used again afterwards. A walk's shared reads
// give way to another table object's statement rather than take a session of their own.
TEST_F(ServerTest, TableObjectsShareOneConnection) {
  auto sessions = [&] {
    return Other("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()")
        .toInt();
  };
  TbSetApplicationName("kivtest handler7");
  Store.Create("LocalKIVMaster");
  Store.Create("LocalEmployeeMaster");
  QDir().mkpath(Store.Dir().File("20240107.SCH"));
  TbCreateServerTable(*FindTableDef("ScheduleCurrent"), Store.Server(), "20240107.SCH");
  Db.SetConnected(true);
  TtbTable emp, sch;
  emp.SetDatabase(&Db);
  emp.SetTableName("LocalEmployeeMaster");
  sch.SetTableName(Store.Dir().File("20240107.SCH/SchCurr.Dat"));
  Kiv.Open();
  emp.Open();
  sch.Open();
  EXPECT_TRUE(TbTableExists(Store.Dir().File("KivMstL.dat")));
  EXPECT_EQ(sessions(), 1);
  EXPECT_EQ(Other("SELECT application_name FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                  "pg_backend_pid()"),
            "kivtest handler7");
  for (int round = 0; round < 3; ++round) {
    TtbTransaction tx(Kiv);
    Kiv.Insert();
    Kiv.FieldByName("EmpId").SetAsInteger(round);
    Kiv.Post();
    emp.Insert();
    emp.FieldByName("EmpID").SetAsInteger(round);
    emp.Post();  // a lone insert beside the open transaction
    tx.Commit();
  }
  EXPECT_EQ(sessions(), 2);
  EXPECT_EQ(Other(R"(SELECT count(*) FROM "LocalKIVMaster")"), "3");
  EXPECT_EQ(Other(R"(SELECT count(*) FROM "LocalEmployeeMaster")"), "3");
  // A walk in shared reads on one table while another table is read and written.
  std::vector<qint64> walked;
  {
    TtbSharedReads reads(Kiv);
    for (Kiv.First(); !Kiv.Eof(); Kiv.Next()) {
      walked.push_back(Kiv.FieldByName("EmpId").AsInteger());
      emp.First();
      emp.Edit();
      emp.FieldByName("EmpID").SetAsInteger(emp.FieldByName("EmpID").AsInteger() + 10);
      emp.Post();
    }
  }
  EXPECT_EQ(walked.size(), 3u);
  EXPECT_EQ(sessions(), 2);
  TbSetApplicationName({});
}

// The lock VACUUM, ANALYZE and autovacuum take on a table blocks no writer: the write lock is the
// engine's own advisory lock, and an edit is one statement.
TEST_F(ServerTest, MaintenanceOnATableBlocksNoWriter) {
  Store.Create("LocalKIVMaster");
  Kiv.Open();
  Kiv.Insert();
  Kiv.FieldByName("EmpId").SetAsInteger(1);
  Kiv.Post();
  pgtest::TPsqlLock vacuum(Store.Server(), R"(LOCK TABLE "LocalKIVMaster" IN SHARE UPDATE EXCLUSIVE MODE)");
  ASSERT_TRUE(vacuum.Held()) << vacuum.Error().toStdString();
  Kiv.Edit();
  Kiv.FieldByName("EmpId").SetAsInteger(2);
  Kiv.Post();
  {
    TtbTransaction tx(Kiv);
    Kiv.Insert();
    Kiv.FieldByName("EmpId").SetAsInteger(3);
    Kiv.Post();
    tx.Commit();
  }
  vacuum.Release();
  EXPECT_EQ(Other(R"(SELECT string_agg("EmpId"::text, ',' ORDER BY "EmpId") FROM "LocalKIVMaster")"), "2,3");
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
