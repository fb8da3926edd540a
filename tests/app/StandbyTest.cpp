// The standby, with the local data on the tests' PostgreSQL server: a copy whose local database's
// active lock another copy holds runs no activity, shows "standby" and takes over within a retry
// of the lock's release; a copy that loses the lock mid-pass writes nothing more and stands by.
#include "AppFixture.h"

#include "PgTestServer.h"

#include <QProcess>
#include <QThread>

#include <utility>

namespace {

class StandbyTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    Conn = pgtest::NewDatabase();
    for (const TtbTableDef &def : TableCatalog())
      if (def.DatabaseName == "KIV")
        TbCreateServerTable(def, Conn, "public");
    GlbLocalDataConnection = Conn;
    Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
      Ran << "AutoUpdate";
      TookOverTick = Tick;
      if (DuringAutoUpdate)
        DuringAutoUpdate();
    };
    Form->Operations.CheckSchForNoCallIn = [this] { Ran << "NoCallIn"; };
  }
  void TearDown() override {
    AppFixture::TearDown();
    GlbLocalDataConnection.clear();
  }
  QString Sql(const QString &sql) const {
    QProcess p;
    p.start("psql", {"-X", "-q", "-A", "-t", "-d", Conn, "-c", sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // The active lock's holders in the test's database (advisory locks of one number).
  QString LockHolders(const QString &select) const {
    return Sql(select + " FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 AND granted AND database = "
                        "(SELECT oid FROM pg_database WHERE datname = current_database())");
  }
  // Waits (generously: a session ends asynchronously) until nobody holds the lock.
  bool AwaitLockFree() const {
    for (int i = 0; i < 500; ++i) {
      if (LockHolders("SELECT count(*)") == "0")
        return true;
      QThread::msleep(20);
    }
    return false;
  }

  QString Conn;
  QStringList Ran;
  quint32 TookOverTick = 0;
  std::function<void()> DuringAutoUpdate;
};

TEST_F(StandbyTest, AStandbyCopyRunsNothingAndTakesOverWithinARetryOfTheRelease) {
  TtbActiveLock other(Conn);
  ASSERT_TRUE(other.Take());
  Form->FormActivate();
  QString shown, serviceLine, panel;
  quint32 releasedTick = 0;
  OnWaitStep = [&] {
    if (WaitSteps == 6) {  // three retries on standby
      EXPECT_TRUE(Ran.isEmpty());
      shown = Form->InStatusMsgLb->text();
      panel = Form->WaitToEndMsgPanel->text();
      serviceLine = Form->ServiceStatusLine();
      other.Release();
      ASSERT_TRUE(AwaitLockFree());
      releasedTick = Tick;
    }
    if (!Ran.isEmpty())
      Form->CancelBtnClick();
  };
  RunQueue();
  EXPECT_EQ(shown, "standby");
  EXPECT_EQ(panel, "standby");
  EXPECT_TRUE(serviceLine.startsWith("standby;")) << serviceLine.toStdString();
  ASSERT_EQ(Ran.mid(0, 2), (QStringList{"AutoUpdate", "NoCallIn"}));
  EXPECT_LE(TookOverTick - releasedTick, 2000u) << "taken over at the next retry";
  EXPECT_FALSE(Form->Standby());
  EXPECT_TRUE(NormalLog().contains("standby: another copy holds the active lock")) << NormalLog().toStdString();
  EXPECT_TRUE(NormalLog().contains("Active: this copy holds the active lock")) << NormalLog().toStdString();
}

TEST_F(StandbyTest, ACopyThatLosesTheLockWritesNothingMoreAndStandsBy) {
  TtbActiveLock other(Conn);
  bool refused = false, lost = false;
  DuringAutoUpdate = [&] {
    if (std::exchange(lost, true))
      return;
    // The session that holds this copy's lock ends (its connection lost); the other copy takes it.
    Sql("SELECT pg_terminate_backend(pid)" + QString(" FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 "
                                                     "AND granted"));
    ASSERT_TRUE(AwaitLockFree());
    ASSERT_TRUE(other.Take());
    try {
      TbCheckWrite();  // what every write of the engine asks first
    } catch (const ETitanEngineNotActive &) {
      refused = true;
    }
  };
  Form->FormActivate();
  QString serviceLine;
  OnWaitStep = [&] {
    if (WaitSteps == 2) {
      serviceLine = Form->ServiceStatusLine();
      Form->CancelBtnClick();
    }
  };
  RunQueue();
  EXPECT_TRUE(refused);
  EXPECT_EQ(Ran, QStringList{"AutoUpdate"}) << "the pass ends after the step that found the lock lost";
  EXPECT_TRUE(serviceLine.startsWith("standby;")) << serviceLine.toStdString();
  EXPECT_EQ(WaitSteps, 2);
}

TEST_F(StandbyTest, WithTheLocalDataInFilesNoLockIsTaken) {
  GlbLocalDataConnection.clear();
  Form->FormActivate();
  OnWaitStep = [&] { Form->CancelBtnClick(); };
  RunQueue();
  EXPECT_EQ(Ran, (QStringList{"AutoUpdate", "NoCallIn"}));
  EXPECT_EQ(LockHolders("SELECT count(*)"), "0");
  EXPECT_FALSE(Form->Standby());
}

}  // namespace
