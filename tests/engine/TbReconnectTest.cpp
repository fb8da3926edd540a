// What needs a server of the test's own. A server that restarts or ends the program's session under
// it: work outside a transaction goes on over a new connection; a transaction lost with its
// connection raises error 84 and stores nothing; a COMMIT whose answer is lost reports what the
// server did. A server elsewhere: reached over TLS, its certificate checked against its name.
#include "engine/TbEngine.h"
#include "engine/TbGuards.h"
#include "db/TableCatalog.h"

#include "PgTestServer.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <iostream>
#include <functional>
#include <thread>

namespace {

class ReconnectTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Server = new pgtest::TPrivateServer; }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(Server->Started());
    RegisterTableCatalog();
    Conn = Server->NewDatabase();
    TbCreateServerTable(*FindTableDef("LocalKIVMaster"), Conn, "public");
    Db.SetAliasName(Dir.Path());
    Db.SetConnection(Conn);
    Kiv.SetDatabase(&Db);
    Kiv.SetTableName("LocalKIVMaster");
    Kiv.BusyTimeoutMs = 200;
    TbSetMessageSink([this](const QString &m) { Messages << m; });
  }
  void TearDown() override {
    TbSetMessageSink(nullptr);
    if (HasFailure())
      std::cerr << Messages.join('\n').toStdString() << '\n';
  }

  // psql's answer, one row a line.
  QString Sql(const QString &sql) const {
    QProcess p;
    p.start("psql", {"-X", "-q", "-A", "-t", "-d", Conn, "-c", sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // Ends the program's sessions and waits until they are gone, as a restart does.
  void EndSessions() {
    Sql("SELECT count(pg_terminate_backend(pid, 30000)) FROM pg_stat_activity WHERE backend_type = 'client backend' "
        "AND pid <> pg_backend_pid() AND datname = current_database()");
  }
  void Restart() { ASSERT_TRUE(Server->Run("restart")); }
  void AddCallIn(int empId) {
    Kiv.Insert();
    Kiv.FieldByName("EmpId").SetAsInteger(empId);
    Kiv.Post();
  }
  // Waits (generously) until a session of the database waits for something named so; false when none does.
  bool AwaitWait(const QString &waitEvent) const {
    for (int i = 0; i < 1000; ++i) {
      if (Sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event = '" + waitEvent + "'") != "0")
        return true;
      QThread::msleep(20);
    }
    return false;
  }

  static pgtest::TPrivateServer *Server;
  testsupport::TempFolder Dir;
  QString Conn;
  TtbDatabase Db{nullptr, "KIV"};
  TtbTable Kiv;
  QStringList Messages;
};

pgtest::TPrivateServer *ReconnectTest::Server = nullptr;

// Reads, lone inserts, edits and walks after the server restarted or ended the session: each goes
// on over a new connection, as if nothing had happened.
TEST_F(ReconnectTest, WorkOutsideATransactionGoesOnOverANewConnection) {
  Kiv.Open();
  for (int i = 1; i <= 3; ++i)
    AddCallIn(i);
  const std::pair<const char *, std::function<void()>> disruptions[] = {
      {"server restarted", [this] { Restart(); }},
      {"session ended", [this] { EndSessions(); }},
  };
  for (const auto &[name, disrupt] : disruptions) {
    SCOPED_TRACE(name);
    disrupt();
    Kiv.First();
    EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 1);
    disrupt();
    AddCallIn(10);
    EXPECT_EQ(Kiv.FieldByName("EmpId").AsInteger(), 10);
    disrupt();
    Kiv.Edit();
    Kiv.FieldByName("EmpId").SetAsInteger(11);
    Kiv.Post();
    EXPECT_EQ(Sql(R"(SELECT count(*) FROM "LocalKIVMaster" WHERE "EmpId" = 11)"), "1");
    // A walk in shared reads: its snapshot goes with the connection, the walk goes on.
    Kiv.SetIndexName("7");
    TtbSharedReads reads(Kiv);
    Kiv.First();
    int seen = 1;
    disrupt();
    for (Kiv.Next(); !Kiv.Eof(); Kiv.Next())
      ++seen;
    EXPECT_EQ(seen, 4);
    Kiv.EndSharedReads();
    Sql(R"(DELETE FROM "LocalKIVMaster" WHERE "EmpId" = 11)");
  }
  EXPECT_FALSE(Messages.filter("Connected again").isEmpty()) << Messages.join('\n').toStdString();
}

// A transaction whose connection goes: the Post in it and the Commit raise error 84 (the caller
// holds the item back), nothing of it is stored, no statement runs outside it until it is rolled
// back, and the next transaction works.
TEST_F(ReconnectTest, ATransactionLostWithItsConnectionRaises84AndStoresNothing) {
  Kiv.Open();
  for (const bool beforeCommit : {false, true}) {
    SCOPED_TRACE(beforeCommit ? "lost before the commit" : "lost before a post");
    Kiv.StartTransaction();
    AddCallIn(1);
    EndSessions();
    try {
      if (beforeCommit) {
        Kiv.Commit();
      } else {
        AddCallIn(2);
      }
      ADD_FAILURE() << "no error";
    } catch (const ETitanEngineError &e) {
      EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
      EXPECT_TRUE(e.Message().contains("connection to the server was lost")) << e.Message().toStdString();
    }
    EXPECT_TRUE(Kiv.InTransaction());
    if (!beforeCommit) {
      Kiv.Cancel();
      EXPECT_THROW(AddCallIn(3), ETitanEngineError);  // not outside the transaction either
      Kiv.Cancel();
      EXPECT_THROW(Kiv.Commit(), ETitanEngineError);
    }
    Kiv.Rollback();
    EXPECT_EQ(Sql(R"(SELECT count(*) FROM "LocalKIVMaster")"), "0");
  }
  {
    TtbTransaction tx(Kiv);
    AddCallIn(4);
    tx.Commit();
  }
  EXPECT_EQ(Sql(R"(SELECT "EmpId" FROM "LocalKIVMaster")"), "4");
}

// A COMMIT whose answer is lost: the server is asked on a new connection. Stored is success (the
// server's warning is logged); a server that cannot be asked is "outcome unknown", an error 84.
// (A synchronous standby that never answers holds the COMMIT after the server stored it.)
TEST_F(ReconnectTest, ALostCommitIsLookedUpOnTheServer) {
  const QString admin = QString(Conn).replace(QRegularExpression("dbname=\\S+"), "dbname=postgres");
  ASSERT_TRUE(pgtest::Psql(admin, "ALTER SYSTEM SET synchronous_standby_names = 'nobody'"));
  ASSERT_TRUE(pgtest::Psql(admin, "SELECT pg_reload_conf()"));
  Kiv.Open();
  Kiv.StartTransaction();
  AddCallIn(1);
  std::thread endSession([this] {
    if (AwaitWait("SyncRep"))
      Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
  });
  EXPECT_NO_THROW(Kiv.Commit());
  endSession.join();
  EXPECT_FALSE(Messages.filter("already committed").isEmpty()) << Messages.join('\n').toStdString();
  EXPECT_FALSE(Messages.filter("was stored").isEmpty()) << Messages.join('\n').toStdString();

  Kiv.StartTransaction();
  AddCallIn(2);
  std::thread crash([this] {
    if (AwaitWait("SyncRep"))
      Server->Run("halt");
  });
  try {
    Kiv.Commit();
    ADD_FAILURE() << "no error";
  } catch (const ETitanEngineOutcomeUnknown &e) {
    EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
  }
  crash.join();
  ASSERT_TRUE(Server->Run("resume"));
  Kiv.Rollback();
  ASSERT_TRUE(pgtest::Psql(admin, "ALTER SYSTEM RESET synchronous_standby_names"));
  ASSERT_TRUE(pgtest::Psql(admin, "SELECT pg_reload_conf()"));
  EXPECT_EQ(Sql(R"(SELECT string_agg("EmpId"::text, ',' ORDER BY "EmpId") FROM "LocalKIVMaster")"), "1,2");
}

// A server that is not on this machine (here a name, kivpg.test, reached at 127.0.0.1) is
// reached over TLS with its certificate checked against its name, unless the setting says
// otherwise, which is warned of: a wrong name fails clearly; plain text is refused by the server.
TEST_F(ReconnectTest, ARemoteServerIsReachedOverVerifiedTls) {
  ASSERT_TRUE(Server->Run("tls"));
  const QString folder = Conn.section("host=", 1).section(' ', 0, 0);
  const QString dbname = Conn.section("dbname=", 1).section(' ', 0, 0);
  const QString ca = "sslrootcert=" + folder + "/tls/ca.crt";
  auto remote = [&](const QString &host, const QString &extra) {
    return QString("host=%1 hostaddr=127.0.0.1 port=5499 user=kivtest dbname=%2 %3").arg(host, dbname, extra);
  };
  TtbDatabase qel(nullptr, "QEL");
  qel.SetAliasName(Dir.Path());
  qel.SetConnection(remote("kivpg.test", ca));
  qel.SetConnected(true);
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_stat_ssl JOIN pg_stat_activity USING (pid) WHERE ssl AND datname = "
                "current_database()"),
            "1");
  EXPECT_TRUE(Messages.filter("sslmode").isEmpty()) << Messages.join('\n').toStdString();
  qel.SetConnected(false);
  const std::pair<QString, const char *> refused[] = {
      {remote("other.test", ca), "does not match host name"},
      {remote("kivpg.test", ca + " sslmode=disable"), "no encryption"},
  };
  for (const auto &[setting, named] : refused) {
    SCOPED_TRACE(named);
    qel.SetConnection(setting);
    try {
      qel.SetConnected(true);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.Message().contains(named)) << e.Message().toStdString();
    }
  }
  EXPECT_EQ(Messages.filter("Warning: the server connection of database QEL has sslmode=disable").size(), 1)
      << Messages.join('\n').toStdString();
}

}  // namespace
