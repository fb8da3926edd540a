// The activity loop: the pass, the activity wrappers, the idle wait with its injected tick counter,
// and the cancel, stop and critical-error paths.
#include "AppFixture.h"
#include "platform/ServiceNotify.h"

#include "util/KivExceptions.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>

#include <vector>

namespace {
const QString IdleFormat = "%1 of %2 seconds elapsed so far waiting for next scheduled activity";
}

class LoopFixture : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    Form->Operations.AutoUpdateQelFromLocalKivDb = [this] { Ran << "AutoUpdate"; };
    Form->Operations.CheckSchForNoCallIn = [this] { Ran << "NoCallIn"; };
    Form->Operations.CloseUnusedNonLocalTablesActivity = [this] { Ran << "CloseTables"; };
    Form->Operations.CheckandDoRestartIfNeeded = [this] { Ran << "Restart"; };
    Form->Operations.CheckandDoMemoryActions = [this] { Ran << "Memory"; };
  }
  // The wait step at which the second pass starts; that pass cancels the loop.
  const int &SecondPassCancelled() {
    Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
      SecondPassStep = WaitSteps;
      if (WaitSteps > 0)
        Form->CancelBtnClick();
    };
    return SecondPassStep;
  }
  QStringList Ran;
  int SecondPassStep = -1;
};

TEST_F(LoopFixture, OnePassRunsTheStepsInOrderThenIdles) {
  Form->FormActivate();
  QStringList panel;
  OnWaitStep = [&] {
    panel << Form->WaitToEndMsgPanel->text();
    if (Ran.count("AutoUpdate") == 2)
      Form->CancelBtnClick();
  };
  RunQueue();
  // First pass complete, idle 60 s (61 one-second steps: more than 60000 ms ends it), second pass
  // cancelled during its idle wait.
  EXPECT_EQ(Ran, (QStringList{"AutoUpdate", "NoCallIn", "CloseTables", "Restart", "Memory", "AutoUpdate", "NoCallIn",
                              "CloseTables", "Restart", "Memory"}));
  EXPECT_EQ(WaitSteps, 62);
  EXPECT_EQ(panel.first(), IdleFormat.arg(0).arg(60));
  EXPECT_EQ(panel[1], IdleFormat.arg(1).arg(60));
  EXPECT_EQ(panel[59], IdleFormat.arg(59).arg(60));
  EXPECT_EQ(panel[60], IdleFormat.arg(60).arg(60));  // 60000 ms: not yet more than the limit
  EXPECT_EQ(panel[61], IdleFormat.arg(0).arg(60));   // the second pass's wait starts from 0
  EXPECT_EQ(Form->InStatusMsgLb->text(), "End of Process");
}

TEST_F(LoopFixture, CancelDuringTheIdleWaitEndsItWithinOneStep) {
  Form->FormActivate();
  int stepsAfterCancel = -1;
  OnWaitStep = [&] {
    if (stepsAfterCancel >= 0) {
      ++stepsAfterCancel;
      return;
    }
    if (WaitSteps == 3) {
      Form->CancelBtnClick();
      stepsAfterCancel = 0;
    }
  };
  RunQueue();
  EXPECT_EQ(stepsAfterCancel, 0);
  EXPECT_EQ(Ran.count("AutoUpdate"), 1);
  EXPECT_EQ(Form->WaitToEndMsgPanel->text(), "");
  // The cancel line, then "End of Process" once.
  const QString log = NormalLog();
  const auto cancelAt = log.indexOf(">>> User Cancelled the program (pressed local Cancel Button)... program will stop running");
  ASSERT_GE(cancelAt, 0);
  EXPECT_GT(log.indexOf("End of Process"), cancelAt);
  EXPECT_EQ(log.count("End of Process"), 1);
  EXPECT_TRUE(Form->FPgmWillEndAsExpected);
}

TEST_F(LoopFixture, StartAfterCancelRunsTheLoopAgainFromTheFirstActivity) {
  Form->FormActivate();
  OnWaitStep = [&] { Form->CancelBtnClick(); };
  RunQueue();
  Ran.clear();
  Form->StartBtnClick();
  EXPECT_EQ(Buttons(), (TButtonStates{false, true, false}));
  RunQueue();
  EXPECT_EQ(Ran.first(), "AutoUpdate");
  EXPECT_EQ(Ran.count("AutoUpdate"), 1);
  EXPECT_EQ(NormalLog().count("End of Process"), 2);
}

TEST_F(LoopFixture, AnExceptionInTheSecondActivityIsLoggedAndTheThirdStillRuns) {
  Form->Operations.CheckSchForNoCallIn = [this] {
    Ran << "NoCallIn";
    throw Exception("no schedule folder");
  };
  Form->Operations.CloseUnusedNonLocalTablesActivity = [this] {
    Ran << "CloseTables";
    Form->CancelBtnClick();
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(Ran, (QStringList{"AutoUpdate", "NoCallIn", "CloseTables"}));
  EXPECT_TRUE(ErrorLog().contains("Exception Error in CheckSchForNoCallIn : no schedule folder"));
  EXPECT_TRUE(NormalLog().contains("Exception Error in CheckSchForNoCallIn : no schedule folder"));
  EXPECT_FALSE(Form->Loop.ActivityInProgress);
  EXPECT_EQ(Form->ActivityLb->text(), "");
}

// A pass whose activity failed (a table locked past its wait) sends no watchdog ping, neither after
// its later activities nor at the idle ticks after it, and says so in the service status line; the
// next pass that does its work pings again.
TEST_F(LoopFixture, AFailedPassHoldsTheWatchdogUntilAPassDoesItsWork) {
  QByteArrayList sent;
  SetServiceNotifySender([&](const QByteArray &state) { sent.append(state); });
  setenv("NOTIFY_SOCKET", "/run/kiv-test-none.sock", 1);
  const auto restore = qScopeGuard([] {
    unsetenv("NOTIFY_SOCKET");
    SetServiceNotifySender({});
  });
  const auto pings = [&] { return std::count_if(sent.begin(), sent.end(), [](const QByteArray &n) { return n.contains("WATCHDOG=1"); }); };
  std::ptrdiff_t pingsAtTheFailure = -1, pingsAfterFirstPass = -1;
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
    Ran << "AutoUpdate";
    if (Ran.count("AutoUpdate") == 1) {
      pingsAtTheFailure = pings();
      throw Exception("database is locked");
    }
  };
  QString statusAfterFirstPass;
  OnWaitStep = [&] {
    if (Ran.count("AutoUpdate") == 1 && pingsAfterFirstPass < 0 && WaitSteps == 10) {
      pingsAfterFirstPass = pings();
      statusAfterFirstPass = Form->ServiceStatusLine();
    }
    if (Ran.count("AutoUpdate") == 2 && WaitSteps > 70)
      Form->CancelBtnClick();
  };
  Form->FormActivate();
  RunQueue();
  // Ten idle ticks after the failed pass, and not one ping since the failure.
  EXPECT_EQ(pingsAfterFirstPass, pingsAtTheFailure) << sent.join(" | ").toStdString();
  EXPECT_TRUE(statusAfterFirstPass.endsWith("; the last 1 pass(es) failed")) << statusAfterFirstPass.toStdString();
  EXPECT_GE(pings(), 5) << "the second pass did its work";
  for (const QByteArray &notice : sent) {
    EXPECT_FALSE(notice.contains("Scheduled Activity")) << notice.toStdString();
  }
}

TEST_F(LoopFixture, EachActivityLogsItsOwnPrefix) {
  const std::vector<std::pair<std::function<void()> TActivityOperations::*, QString>> cases = {
      {&TActivityOperations::AutoUpdateQelFromLocalKivDb, "Exception Error in AutoUpdateSchedules : "},
      {&TActivityOperations::CheckSchForNoCallIn, "Exception Error in CheckSchForNoCallIn : "},
      {&TActivityOperations::CloseUnusedNonLocalTablesActivity, "Exception Error in CloseTablesActivity : "},
  };
  for (const auto &[operation, prefix] : cases) {
    SCOPED_TRACE(prefix.toStdString());
    Form->ErrorLogList->clear();
    for (const auto &other : cases)
      Form->Operations.*other.first = [] {};
    Form->Operations.*operation = [] { throw std::runtime_error("disk full"); };
    Form->Loop.CancelRequested = false;
    OnWaitStep = [&] { Form->Loop.CancelRequested = true; };  // one pass: stop in its idle wait
    EXPECT_FALSE(Form->PerformActivitiesOnePass());
    EXPECT_TRUE(ErrorLog().contains(prefix + "disk full"));
    EXPECT_EQ(ErrorLog().count("Exception Error in "), 1);
  }
}

TEST_F(LoopFixture, AnExceptionOutsideTheActivitiesStartsTheNextPassAtOnce) {
  int restarts = 0;
  Form->Operations.CheckandDoRestartIfNeeded = [&] {
    if (++restarts == 1)
      throw Exception("Program Chaining Error");
    Form->CancelBtnClick();
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(WaitSteps, 0);  // no idle wait between the two passes
  EXPECT_TRUE(ErrorLog().contains("Exception Error in PerformActivitiesOnePass : Program Chaining Error"));
}

TEST_F(LoopFixture, ACriticalErrorMidPassEndsTheLoopAndStartRunsPassesAgain) {
  Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
    Ran << "AutoUpdate";
    if (Ran.size() == 1)
      Dm->DoCriticalError("Unable to open QEL database at location :/nowhere");  // through the channel
    else
      Form->CancelBtnClick();
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(Ran, QStringList{"AutoUpdate"});
  EXPECT_EQ(Form->FailMsgPanel->text(), "Critical Error - See Log");
  EXPECT_TRUE(ErrorLog().contains("Critical Error detected :"));
  EXPECT_TRUE(ErrorLog().contains("Unable to open QEL database at location :/nowhere"));
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
  EXPECT_TRUE(Form->Loop.CancelRequested);

  // Start clears the stop flags and the failure shown, and the loop runs its passes.
  Form->StartBtnClick();
  EXPECT_TRUE(Form->FailMsgPanel->text().isEmpty());
  EXPECT_FALSE(Form->Loop.CancelRequested);
  RunQueue();
  EXPECT_EQ(Ran, (QStringList{"AutoUpdate", "AutoUpdate"}));
  EXPECT_EQ(NormalLog().count("End of Process"), 2);
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
}

TEST_F(LoopFixture, StopWithoutImmediatelyLetsTheActivityFinishItsRecord) {
  Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
    Ran << "AutoUpdate";
    Form->StopActivities(false);
    EXPECT_EQ(Form->WaitToEndMsgPanel->text(), "Waiting For Activity To End Before Stopping");
    EXPECT_FALSE(Dm->Aborted);  // the record in hand is finished
    // The queued cancel message reaches the window at the next abort test and stops the activity.
    EXPECT_TRUE(Dm->AbortOperation());
    Ran << "AutoUpdate finished";
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(Ran, (QStringList{"AutoUpdate", "AutoUpdate finished"}));
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));  // set by the queued cancel message
  EXPECT_TRUE(Form->Loop.CancelRequested);
}

TEST_F(LoopFixture, StopImmediatelyAbortsTheRunningActivity) {
  Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
    Form->StopActivities(true);
    Ran << (Dm->AbortOperation() ? "aborted" : "goes on");
    Form->StopActivities(true);  // a stop under way: returns at once
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(Ran, QStringList{"aborted"});
  EXPECT_TRUE(Form->Loop.Aborted);
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
}

TEST_F(LoopFixture, TheWindowsAbortFlagLatchesTheDataModules) {
  Dm->Aborted = true;
  EXPECT_TRUE(Form->AbortOperation());
  Dm->Aborted = false;
  EXPECT_TRUE(Form->AbortOperation());
  Form->ClearAbortedFlag();
  EXPECT_FALSE(Form->AbortOperation());
}

TEST_F(LoopFixture, TheRelaunchMessageIsShownOnce) {
  Form->CommandLineArgs = {"SyncEmp"};
  Form->FormActivate();
  ASSERT_TRUE(Form->ForceSynchronizeEmpFiles);
  OnWaitStep = [&] { Form->CancelBtnClick(); };
  RunQueue();
  Form->StartBtnClick();
  RunQueue();
  EXPECT_EQ(NormalLog().count("End of Process"), 2);
  EXPECT_EQ(Boxes.Messages, QStringList{"You must relaunch the Devozudi Zozodiz if you wish to Force the "
                                        "Synchronization of the Employee Files Again"});
  EXPECT_FALSE(Form->ForceSynchronizeEmpFiles);
}

TEST_F(LoopFixture, ViewingALogIsRefusedWhileARunIsActive) {
  Form->FormActivate();
  Form->LogNameLabelClick();
  Form->ErrorLogNameLabelClick();
  EXPECT_EQ(Boxes.Messages, QStringList(2, "You must stop/cancel the program from running if you wish to view the log file"));
}

// --- the idle wait and the tick counter ---

// A call-in stored by another process ends the idle wait, and the display says so; a file written
// at every pass starts a pass once a second, never faster.
TEST_F(LoopFixture, ACallInEndsTheIdleWaitAtMostOnceASecond) {
  GlbQelActyHandlerIdlTime = 5;
  const QString callIns = GlbLocalDataDir + "KivMstL.dat";
  std::vector<quint32> passTicks;
  QStringList panels;
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
    passTicks.push_back(Tick);
    panels << Form->WaitToEndMsgPanel->text();
    if (passTicks.size() >= 2)  // a call-in stored while the pass runs
      EXPECT_TRUE(testsupport::ShellSql(callIns, "INSERT INTO LocalKIVMaster (EmpId, ActivityState) VALUES (8, 'C')"));
    if (passTicks.size() == 4)
      Form->CancelBtnClick();
  };
  OnWaitStep = [&] {
    if (WaitSteps == 3)
      EXPECT_TRUE(testsupport::ShellSql(callIns, "INSERT INTO LocalKIVMaster (EmpId) VALUES (7)"));
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(passTicks, (std::vector<quint32>{100000, 103000, 104000, 105000}));
  ASSERT_EQ(panels.size(), 4);
  EXPECT_EQ(panels[1], "Waiting ended after 3 of 300 seconds: a call-in arrived");
  EXPECT_EQ(panels[2], "Waiting ended after 1 of 300 seconds: a call-in arrived");
}

// The pass's own write-back to the call-in file is no wake: once no call-in waits (looked at once
// more at the wait's first step), the change it noted is forgotten and the wait runs its length.
TEST_F(LoopFixture, ThePassesOwnWriteBackDoesNotEndTheWait) {
  GlbQelActyHandlerIdlTime = 5;
  const QString callIns = GlbLocalDataDir + "KivMstL.dat";
  std::vector<quint32> passTicks;
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
    passTicks.push_back(Tick);
    EXPECT_TRUE(testsupport::ShellSql(callIns, "UPDATE LocalKIVMaster SET ActivityState = 'P'"));
    if (passTicks.size() == 3)
      Form->CancelBtnClick();
  };
  OnWaitStep = [&] {
    if (WaitSteps == 3)
      EXPECT_TRUE(testsupport::ShellSql(callIns, "INSERT INTO LocalKIVMaster (EmpId, ActivityState) VALUES (7, 'C')"));
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(passTicks, (std::vector<quint32>{100000, 103000, 404000}));
}

// Work held back by a fault of the moment ends the wait when it is due again (a second into the
// wait at the earliest), also with the file wakes off; a pass that holds nothing back waits its length.
TEST_F(LoopFixture, HeldBackWorkEndsTheIdleWaitWhenItIsDue) {
  const TDateTime base = EncodeDate(2024, 3, 5) + EncodeTime(10, 15, 0, 0);
  SetClock([&] { return base + (Tick - 100000) / 86400000.0; });
  const struct TClockRestored {
    ~TClockRestored() { SetClock({}); }
  } clockRestored;
  GlbQelActyHandlerIdlTime = 5;
  GlbWakeOnCallIn = false;
  std::vector<quint32> passTicks;
  QStringList panels;
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
    passTicks.push_back(Tick);
    panels << Form->WaitToEndMsgPanel->text();
    if (passTicks.size() == 1)
      Dm->NoteRetrySoon(Dm->RetryBackoffSeconds(2));  // held back a second time: 4 s
    if (passTicks.size() == 3)
      Form->CancelBtnClick();
  };
  Form->FormActivate();
  RunQueue();
  ASSERT_EQ(passTicks.size(), 3u);
  EXPECT_NEAR(double(passTicks[1]), 104000.0, 2.0);
  EXPECT_EQ(panels[1], "Waiting ended after 4 of 300 seconds: work held back is tried again");
  EXPECT_NEAR(double(passTicks[2] - passTicks[1]), 301000.0, 2.0);
}

// A change of the call-in file whose look-up finds nothing (the phone call handler's log written,
// its commit not visible yet) is looked at once more shortly after: the call-in then ends the wait.
TEST_F(LoopFixture, ACallInWhoseCommitWasNotVisibleYetStillEndsTheWait) {
  GlbQelActyHandlerIdlTime = 5;
  const QString callIns = GlbLocalDataDir + "KivMstL.dat";
  std::vector<quint32> passTicks;
  int lookUps = 0;
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
    passTicks.push_back(Tick);
    if (passTicks.size() == 1)  // the handler's write lands as the pass ends
      EXPECT_TRUE(testsupport::ShellSql(callIns, "INSERT INTO LocalKIVMaster (EmpId, ActivityState) VALUES (8, 'P')"));
    if (passTicks.size() == 2)
      Form->CancelBtnClick();
  };
  // The first look-up sees nothing; the commit is visible to the next.
  Form->Operations.CallInWaiting = [&] { return ++lookUps > 1; };
  Form->FormActivate();
  RunQueue();
  ASSERT_EQ(passTicks.size(), 2u);
  EXPECT_GE(lookUps, 2);
  EXPECT_LT(passTicks[1] - passTicks[0], 2000u);
}

// The next due shift ends the wait at its minute (on the program's clock), a second into the wait
// at the earliest; a clock set back across it leaves the wait its whole length; with the wake off
// the moment is ignored.
TEST_F(LoopFixture, TheNextDueShiftEndsTheIdleWait) {
  const TDateTime base = EncodeDate(2024, 3, 5) + EncodeTime(10, 15, 0, 0);
  struct TCase {
    const char *Name;
    int DueSecs;        // the scan's moment, from the first pass's clock
    int SetBackAtStep;  // the clock goes back an hour at this wait step (0: never)
    bool WakeOn;
    quint32 SecondPass;
    QString Panel;      // the panel as the second pass finds it
  };
  const TCase cases[] = {
      {"due in two minutes", 120, 0, true, 220000, "Waiting ended after 120 of 300 seconds: a shift came due"},
      {"already due: a second", -60, 0, true, 101000, "Waiting ended after 1 of 300 seconds: a shift came due"},
      {"clock set back", 120, 30, true, 401000, ""},
      {"wake off", 120, 0, false, 401000, ""},
  };
  GlbQelActyHandlerIdlTime = 5;
  TDateTime setBack = 0;
  SetClock([&] { return base - setBack + (Tick - 100000) / 86400000.0; });
  const struct TClockRestored {
    ~TClockRestored() { SetClock({}); }
  } clockRestored;
  bool first = true;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    GlbWakeOnCallIn = c.WakeOn;
    Tick = 100000;
    WaitSteps = 0;
    setBack = 0;
    std::vector<quint32> passTicks;
    QStringList panels;
    Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
      passTicks.push_back(Tick);
      panels << Form->WaitToEndMsgPanel->text();
      if (passTicks.size() == 2)
        Form->CancelBtnClick();
    };
    TDateTime due = 0;
    Form->Operations.CheckSchForNoCallIn = [&] { due = base + c.DueSecs / 86400.0; };
    Form->Operations.NoCallInNextDue = [&] { return due; };
    OnWaitStep = [&] {
      if (WaitSteps == c.SetBackAtStep)
        setBack = 1.0 / 24;
    };
    if (first)
      Form->FormActivate();
    else
      Form->StartBtnClick();
    first = false;
    RunQueue();
    ASSERT_EQ(passTicks.size(), 2u);
    EXPECT_EQ(passTicks[1], c.SecondPass);
    EXPECT_EQ(panels[1], c.Panel);
  }
}

// A change of a week file the scan read ends the wait (at most once a second); the scan's own
// marks do not; a week folder that cannot be watched is logged once and the wait runs its length.
TEST_F(LoopFixture, AScheduleChangeEndsTheIdleWait) {
  GlbQelActyHandlerIdlTime = 5;
  const QString week = FirstCompanyDBPath + "20240303.SCH/SchCurr.Dat";
  QDir().mkpath(QFileInfo(week).path());
  ASSERT_TRUE(testsupport::ShellSql(week, "PRAGMA journal_mode=WAL; CREATE TABLE s (x INTEGER)"));
  QStringList weekFiles{week};
  std::vector<quint32> passTicks;
  QStringList panels;
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] {
    passTicks.push_back(Tick);
    panels << Form->WaitToEndMsgPanel->text();
    if (passTicks.size() == 3)
      Form->CancelBtnClick();
  };
  Form->Operations.NoCallInWeekFiles = [&] { return weekFiles; };
  Form->Operations.CheckSchForNoCallIn = [&] {
    EXPECT_TRUE(testsupport::ShellSql(week, "INSERT INTO s VALUES (1)"));  // a mark
  };
  OnWaitStep = [&] {
    if (passTicks.size() == 1 && WaitSteps == 5)
      EXPECT_TRUE(testsupport::ShellSql(week, "INSERT INTO s VALUES (2)"));
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(passTicks, (std::vector<quint32>{100000, 105000, 406000}));
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_EQ(panels[1], "Waiting ended after 5 of 300 seconds: a schedule changed");

  // The next week's folder is not there yet.
  weekFiles = {week, FirstCompanyDBPath + "20240310.SCH/SchCurr.Dat"};
  passTicks.clear();
  WaitSteps = 0;
  Form->StartBtnClick();
  RunQueue();
  EXPECT_EQ(passTicks.size(), 3u);
  EXPECT_EQ(passTicks[1] - passTicks[0], 301000u);
  const QString line = "Cannot watch " + FirstCompanyDBPath + "20240310.SCH: a schedule change there does not end "
                       "the idle wait";
  EXPECT_EQ(ErrorLog().count(line), 1) << ErrorLog().toStdString();
}

// Turned off, or when the call-in folder cannot be watched (logged), the wait runs its whole
// length as before.
TEST_F(LoopFixture, WithTheWakeOffACallInWaitsForTheIdleTime) {
  GlbWakeOnCallIn = false;
  GlbQelActyHandlerIdlTime = 5;
  const int &passStep = SecondPassCancelled();
  OnWaitStep = [&] {
    if (WaitSteps == 3)
      EXPECT_TRUE(testsupport::ShellSql(GlbLocalDataDir + "KivMstL.dat", "INSERT INTO LocalKIVMaster (EmpId) VALUES (7)"));
  };
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(passStep, 301);
}

TEST_F(LoopFixture, AFolderThatCannotBeWatchedIsLoggedAndTheWaitRunsItsLength) {
  GlbQelActyHandlerIdlTime = 5;
  const int &passStep = SecondPassCancelled();
  Form->FormActivate();
  // The folder is gone once the databases are connected: the first wait cannot watch it.
  const QString realFolder = GlbLocalDataDir;
  GlbLocalDataDir = Folder.Path() + "gone/";
  RunQueue();
  GlbLocalDataDir = realFolder;
  EXPECT_EQ(passStep, 301);
  EXPECT_TRUE(ErrorLog().contains("Cannot watch " + Folder.Path() + "gone: the idle wait is not shortened when a "
                                  "call-in arrives"))
      << ErrorLog().toStdString();
}

TEST_F(LoopFixture, ATickCounterWrapRestartsTheCount) {
  Tick = 0xFFFFFFFFu - 4095;  // wraps during the fifth one-second step
  OnWaitStep = nullptr;
  Form->IdleForSecs(60);
  EXPECT_EQ(WaitSteps, 5 + 61);
  EXPECT_EQ(Form->WaitToEndMsgPanel->text(), "");
}

TEST_F(LoopFixture, IdleTimesBeyond35791MinutesNeitherOverflowNorStall) {
  struct TCase {
    int IdlMinutes;
    quint32 StartTick;
    const char *FirstPanel;  // what the pass hands the wait, as the panel shows it
    int Steps;               // steps of the first pass's wait
  };
  // 1,000,000 ms pass per step; a wait ends at the first step that finds more than its length.
  // Beyond 35791 minutes the seconds no longer fit 32 bits as milliseconds, and the longest waits
  // are cut to 49 days (4,233,600,000 ms: 4234 steps), so they end too, also across a wrap.
  TickStepFactor = 1000;
  const TCase cases[] = {
      {35791, 100000, "0 of 2147460 seconds elapsed so far waiting for next scheduled activity", 2148},
      {35792, 100000, "0 of 2147520 seconds elapsed so far waiting for next scheduled activity", 2148},
      {40000, 100000, "0 of 2400000 seconds elapsed so far waiting for next scheduled activity", 2401},
      // The counter wraps at the sixth step; the wait counts again from there.
      {40000, 0xFFFFFFFFu - 5'000'000u, "0 of 2400000 seconds elapsed so far waiting for next scheduled activity",
       6 + 2401},
      {100000, 100000, "0 of 6000000 seconds elapsed so far waiting for next scheduled activity", 4234},
      // The seconds are cut to 2147483647; the counter wraps at step 3295 and the 49 days follow.
      {2147483647, 1'000'000'000u, "0 of 2147483647 seconds elapsed so far waiting for next scheduled activity",
       3295 + 4234},
  };
  // A pass that does not wait at all must not loop for ever either.
  Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
    Ran << "AutoUpdate";
    if (Ran.count("AutoUpdate") > 2)
      Form->CancelBtnClick();
  };
  bool first = true;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.IdlMinutes);
    GlbQelActyHandlerIdlTime = c.IdlMinutes;
    Ran.clear();
    WaitSteps = 0;
    Tick = c.StartTick;
    QString firstPanel;
    int firstWaitSteps = -1;
    OnWaitStep = [&] {
      if (WaitSteps == 1)
        firstPanel = Form->WaitToEndMsgPanel->text();
      // The second pass has begun: the first pass's wait is over.
      if (Ran.count("AutoUpdate") == 2 && firstWaitSteps < 0) {
        firstWaitSteps = WaitSteps - 1;
        Form->CancelBtnClick();
      }
      if (WaitSteps > 20000)
        Form->CancelBtnClick();  // a stall: end the test instead of hanging
    };
    if (first)
      Form->FormActivate();
    else
      Form->StartBtnClick();
    first = false;
    RunQueue();
    EXPECT_EQ(firstPanel, c.FirstPanel);
    EXPECT_EQ(firstWaitSteps, c.Steps);
  }
}

TEST_F(LoopFixture, TheIdlePanelShowsTheSecondsOfLongWaitsWithoutOverflow) {
  TickStepFactor = 1000;  // 1000 s per step
  QString shown;
  OnWaitStep = [&] {
    if (WaitSteps == 2200)
      Form->Loop.CancelRequested = true;
  };
  Form->IdleForSecs(40000 * 60);
  shown = Form->WaitToEndMsgPanel->text();
  EXPECT_EQ(shown, IdleFormat.arg(2200000).arg(2400000));
}
