// The write-back with QEL's and the local tables on a PostgreSQL server (the engine tests' private
// server): two workstations scanning the same waiting call-ins at once write each call-in once,
// since the network master's write transaction holds the table's write lock.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"

#include "PgTestServer.h"

#include <QProcess>
#include <QSet>

using namespace dmtest;

namespace {

class WriteBackOnServer : public CallInTest {
protected:
  void SetUp() override {
    Saved.Keep(FirstCompanyDBConnection);
    Saved.Keep(GlbLocalDataConnection);
    FirstCompanyDBConnection = pgtest::NewDatabase();
    GlbLocalDataConnection = pgtest::NewDatabase();
    for (const TtbTableDef &def : TableCatalog())
      if (def.TableName != "ScheduleCurrent")
        TbCreateServerTable(def, def.DatabaseName == "KIV" ? GlbLocalDataConnection : FirstCompanyDBConnection, "public");
    CallInTest::SetUp();
    Dm.SysVars.Pvar_TimeZonesEnabled1 = false;
  }

  // A scan in another process on the same servers.
  void StartScan(QProcess &p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIV_TEST_QEL_SERVER", FirstCompanyDBConnection);
    env.insert("KIV_TEST_LOCAL_SERVER", GlbLocalDataConnection);
    p.setProcessEnvironment(env);
    p.start(KIV_CALLIN_CHILD, {"scan", Local.Path(), Qel.Path()});
  }
};

TEST_F(WriteBackOnServer, TwoScansAtOnceWriteEachCallInOnce) {
  constexpr int kCallIns = 40;
  QSet<QString> expectedIds;
  for (int i = 0; i < kCallIns; ++i)
    expectedIds.insert(QString::number(AddCallIn({.EmpId = 1001, .CallType = tkctIncident, .At = On(kWed, 8, i)})));
  Dm.CloseAllOpenDBTable();
  QProcess a, b;
  StartScan(a);
  StartScan(b);
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  // The scans wrote on the servers ("done READ SUCC FAIL" each).
  int writtenByScans = 0;
  for (QProcess *p : {&a, &b})
    writtenByScans += QString::fromLatin1(p->readAllStandardOutput()).section(' ', 2, 2).toInt();
  EXPECT_GT(writtenByScans, 0);
  // A scan may end early on the other's lock; whatever is left waits for the next pass.
  ASSERT_TRUE(Dm.OpenDatabases());
  Dm.AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Waiting().empty());
  const std::vector<TRecord> network = Network();
  ASSERT_EQ(network.size(), static_cast<size_t>(kCallIns))
      << a.readAllStandardError().toStdString() << b.readAllStandardError().toStdString();
  QSet<QString> writtenIds;
  for (const TRecord &row : network)
    writtenIds.insert(row.at("LocalKivRef").toString().section('/', 0, 0));
  EXPECT_EQ(writtenIds, expectedIds);
}

}  // namespace
