// Clicks and console requests that run nested inside a pass: the loop state keeps one loop at a
// time, one restart at a time, and the tables open under an activity that is finishing a record.
// The activity here is a real one on the local call-in table: each record is edited, the window
// processes its messages while the record is in hand (as a real activity's display and abort
// calls do), and the record is posted.
#include "AppFixture.h"

#include "db/TableCatalog.h"
#include "util/RestartCmd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace {

class Reentry : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();  // every table of both databases exists, empty
    TtbTable t;
    OpenOwn(t);
    for (int i = 0; i < 3; ++i) {
      t.Insert();
      t.FieldByName("Status").SetAsString("O");
      t.Post();
    }
    Form->Operations.AutoUpdateQelFromLocalKivDb = [this] { TouchRecords(); };
    Form->Operations.CheckSchForNoCallIn = [] {};
    Form->Operations.CloseUnusedNonLocalTablesActivity = [] {};
    Form->Operations.CheckandDoRestartIfNeeded = [] {};
    Form->Operations.CheckandDoMemoryActions = [] {};
  }

  void TouchRecords() {
    ++Loops;
    const int depth = ++Depth;
    MaxDepth = std::max(MaxDepth, depth);
    struct TLeave {
      int &d;
      ~TLeave() { --d; }
    } leave{Depth};
    ASSERT_TRUE(Dm->OpenKivMstL());
    TtbTable &t = Dm->KivMstL;
    for (t.First(); !t.Eof(); t.Next()) {
      t.Edit();
      t.FieldByName("Comments").SetAsString(QStringLiteral("pass %1").arg(Loops));
      if (MidRecord) {
        const auto click = std::move(MidRecord);
        MidRecord = nullptr;
        click();
      }
      Dm->AbortOperation();  // the record is still in hand here
      t.Post();
      ++Posted;
      if (Dm->AbortOperation())
        return;
    }
  }

  // A cursor of the test's own on the local call-in table.
  void OpenOwn(TtbTable &t) {
    t.SetDatabaseName(GlbLocalDataDir);
    t.SetTableName("LocalKIVMaster");
    t.Open();
  }
  // The Comments of every record, read from the file.
  QStringList Comments() {
    TtbTable t;
    OpenOwn(t);
    QStringList all;
    for (t.First(); !t.Eof(); t.Next())
      all << t.FieldByName("Comments").AsString();
    return all;
  }

  // Runs the queue until nothing more happens (a loop started after another one ended included).
  void RunAll() {
    for (int i = 0; i < 5; ++i)
      RunQueue();
  }

  std::function<void()> MidRecord;
  int Loops = 0, Depth = 0, MaxDepth = 0, Posted = 0;
};

}  // namespace

TEST_F(Reentry, StartWhileACancelledLoopUnwindsWaitsForItsEnd) {
  Form->FormActivate();
  MidRecord = [this] {
    Form->CancelBtnClick();
    EXPECT_EQ(Form->Loop.State(), TLoopState::Stopping);
    Form->StartBtnClick();  // Cancel has enabled Start while the activity is still on the stack
  };
  // The second loop ends in its idle wait.
  OnWaitStep = [this] {
    if (Loops == 2)
      Form->CancelBtnClick();
  };
  RunAll();
  EXPECT_EQ(MaxDepth, 1);  // never a loop inside a loop
  EXPECT_FALSE(ErrorLog().contains("Exception Error")) << ErrorLog().toStdString();
  // The record in hand was finished by the cancelled pass; the start then ran a whole new pass.
  EXPECT_EQ(Posted, 1 + 3);
  EXPECT_EQ(Comments(), (QStringList{"pass 2", "pass 2", "pass 2"}));
  EXPECT_EQ(NormalLog().count("End of Process"), 2);
  EXPECT_EQ(Form->Loop.State(), TLoopState::Idle);
}

TEST_F(Reentry, AStopLeavesTheTablesOpenUntilTheActivityHasFinishedItsRecord) {
  Form->FormActivate();
  bool openAfterStop = false;
  MidRecord = [&] {
    Form->StopActivities(false);  // the console's wait request: the activity finishes its record
    openAfterStop = Dm->KivMstL.Active();
  };
  RunAll();
  EXPECT_TRUE(openAfterStop);
  EXPECT_FALSE(ErrorLog().contains("Exception Error")) << ErrorLog().toStdString();
  EXPECT_EQ(Posted, 1);
  EXPECT_FALSE(Dm->KivMstL.Active());  // closed once the loop had unwound
  EXPECT_EQ(Comments(), (QStringList{"pass 1", "", ""}));
}

TEST_F(Reentry, ARestartRequestedTwiceRestartsOnce) {
  // The program directory holds a stand-in restarter that reports each start.
  GlbExePath = Folder.Path() + "prog/";
  QDir().mkpath(GlbExePath);
  const QString restarter = GlbExePath + kRestarterFileName;
  ASSERT_TRUE(QFile::copy(QStringLiteral(KIV_APP_CHILD), restarter));
  QFile::setPermissions(restarter, QFile::permissions(QStringLiteral(KIV_APP_CHILD)));
  MainIniName = Folder.File("VORA.INI");
  const QString out = Folder.File("restarter.out");
  qputenv("KIV_CHILD_OUT", out.toLocal8Bit());

  Form->FormActivate();
  OnWaitStep = [this] {
    if (WaitSteps == 2) {
      // Two ReStart clicks queued: the second is handled inside the first one's log line.
      for (int i = 0; i < 2; ++i)
        QMetaObject::invokeMethod(Form.get(), &TKIVActyHandlerMainForm::btnRestartClick, Qt::QueuedConnection);
    }
  };
  RunAll();
  // Every restarter started has reported well within this time.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 3000)
    QThread::msleep(50);
  qunsetenv("KIV_CHILD_OUT");
  GlbExePath.clear();
  MainIniName.clear();

  const QStringList starts = QString::fromUtf8(testsupport::ReadAll(out)).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(starts.size(), 1) << starts.join('\n').toStdString();
  EXPECT_EQ(NormalLog().count(">>> Restarting program by User request to Clean up and renew process"), 1);
  EXPECT_EQ(Form->Loop.State(), TLoopState::Closing);
  EXPECT_FALSE(Dm->KivMstL.Active());
}
