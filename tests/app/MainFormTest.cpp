// The main window: button states, the report channel, statistics, the command line, the close
// check and the end of the session.
#include "AppFixture.h"
#include "app/KivSubsystems.h"

#include "util/KivExceptions.h"

#include <QMenuBar>
#include <QTabWidget>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>

namespace {

// Everything the window shows or decides with, to see that a report changed nothing.
struct TFormSnapshot {
  // These are the seven label and memo texts, in the order Snapshot reads them.
  QStringList Texts;
  bool Aborted, DmAborted, CancelRequested;
  bool operator==(const TFormSnapshot &) const = default;
};

// Equality of two snapshots shows that a report left every text and all three abort and cancel
// flags unchanged.
TFormSnapshot Snapshot(const TKIVActyHandlerMainForm &f, const TKivDb_Dm &dm) {
  return {{f.ActivityLb->text(), f.InStatusMsgLb->text(), f.ActyTimeLb->text(), f.WaitToEndMsgPanel->text(),
           f.FailMsgPanel->text(), f.MsgLogList->toPlainText(), f.ErrorLogList->toPlainText()},
          f.Loop.Aborted,
          dm.Aborted,
          f.Loop.CancelRequested};
}

}  // namespace

TEST_F(AppFixture, CreationShowsTheProgressTabTheCaptionAndTheStartLines) {
  EXPECT_EQ(Form->windowTitle(), "VORA - QEL Devozudi Zozodiz");
  EXPECT_EQ(Form->PageControl1->currentWidget(), Form->TabSheet1);
  EXPECT_EQ(Form->PageControl1->count(), 4);
  EXPECT_EQ(Form->PageControl1->tabText(0), "Progress");
  EXPECT_EQ(Form->PageControl1->tabText(1), "Statistics");
  EXPECT_EQ(Form->PageControl1->tabText(2), "Log");
  EXPECT_EQ(Form->PageControl1->tabText(3), "Error List");
  EXPECT_EQ(Form->CancelAct->toolTip(), "Cancel Read Process");
  EXPECT_EQ(Form->RestartAct->toolTip(), "Restart Program ");
  EXPECT_EQ(Form->ExitAct->toolTip(), "Exit Reader");
  // Right after construction the memo has two lines, a stamped blank line and the Started line,
  // and the error memo matches it.
  const QStringList lines = NormalLog().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(" QEL Devozudi Zozodiz Started"));
  EXPECT_EQ(ErrorLog(), NormalLog());
}

TEST_F(AppFixture, TitleStripToolBarAndPagesFollowEachOtherDownTheWindow) {
  // From the top: the menu bar (the window's own), then in the client area the title strip, the
  // tool bar with its four buttons in order, and the page control.
  QLayout *client = Form->centralWidget()->layout();
  const auto *toolBar = Form->findChild<QToolBar *>("ToolBar1");
  ASSERT_NE(toolBar, nullptr);
  EXPECT_EQ(client->indexOf(Form->LblTitle), 0);
  // The const_cast is needed because indexOf takes a non-const widget pointer.
  EXPECT_EQ(client->indexOf(const_cast<QToolBar *>(toolBar)), 1);
  EXPECT_EQ(client->indexOf(Form->PageControl1), 2);
  EXPECT_EQ(Form->LblTitle->text(), "VORA - QEL Devozudi Zozodiz");
  QStringList buttons;
  // Only actions shown as tool buttons are listed, each as object name and action text.
  for (QAction *a : toolBar->actions())
    if (const auto *b = qobject_cast<QToolButton *>(toolBar->widgetForAction(a)))
      buttons << b->objectName() + "=" + b->defaultAction()->text();
  EXPECT_EQ(buttons.join(' ').toStdString(), "StartBtn=&Start CancelBtn=&Cancel btnRestart=&ReStart ExitBtn=E&xit");
}

TEST_F(AppFixture, ButtonStatesThroughActivationStartCancelAndTheLoopsEnd) {
  EXPECT_EQ(Buttons(), (TButtonStates{true, true, true}));  // window created

  // First activation whose start of processing stops early: the state of the first activation.
  GlbNotIntegratedWithQELMode = true;
  // Activation in not-integrated mode stops early and leaves Start and Exit enabled and Cancel
  // disabled.
  Form->FormActivate();
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
  EXPECT_EQ(Form->InStatusMsgLb->text(),
            "You are running VORA with \"QEL Integrated Mode\" disabled. When you have set all the options, please "
            "enable QEL Integrated Mode to connects with QEL.");

  // Start that succeeds: run active.
  GlbNotIntegratedWithQELMode = false;
  // StartBtnClick only posts the loop, yet the buttons switch to the run state at once.
  Form->StartBtnClick();
  EXPECT_EQ(Buttons(), (TButtonStates{false, true, false}));
  TButtonStates duringPass{};
  Form->Operations.AutoUpdateQelFromLocalKivDb = [&] { duringPass = Buttons(); };
  TButtonStates afterCancel{};
  // The fixture's input waiter calls OnWaitStep during the idle wait, so the cancel lands
  // mid-loop, and the buttons are sampled right after it is handled.
  OnWaitStep = [&] {
    Form->CancelBtnClick();
    afterCancel = Buttons();
  };
  RunQueue();
  EXPECT_EQ(duringPass, (TButtonStates{false, true, false}));
  EXPECT_EQ(afterCancel, (TButtonStates{true, false, true}));  // cancel handled
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));     // loop ended
  EXPECT_EQ(Form->InStatusMsgLb->text(), "End of Process");
  // Cancel and the loop's end both happen, but "End of Process" is logged only once.
  EXPECT_EQ(NormalLog().count("End of Process"), 1);
}

TEST_F(AppFixture, CloseIsRefusedWhileARunIsActiveAndAllowedAfterCancel) {
  // A valid qelsys.ini makes activation start a run and bind the channel; the loop is posted but
  // runs only in RunQueue.
  Form->FormActivate();
  EXPECT_FALSE(Form->FormCloseQuery());
  EXPECT_TRUE(static_cast<bool>(Dm->OnGeneralMsg));
  OnWaitStep = [&] { Form->CancelBtnClick(); };
  RunQueue();
  // Once cancel has unwound the loop, the run counts as ending as expected, closing is allowed,
  // and the close steps unbind the channel.
  EXPECT_TRUE(Form->FPgmWillEndAsExpected);
  EXPECT_TRUE(Form->FormCloseQuery());
  EXPECT_FALSE(static_cast<bool>(Dm->OnGeneralMsg));  // the channel is unbound
}

TEST_F(AppFixture, ReportChannelDispatchesEveryKind) {
  // Activation in not-integrated mode binds OnGeneralMsg without posting the loop.
  GlbNotIntegratedWithQELMode = true;  // bind the channel without starting the loop
  Form->FormActivate();
  ASSERT_TRUE(static_cast<bool>(Dm->OnGeneralMsg));

  struct TCase {
    TGeneralMsgTypes Kind;
    std::function<bool()> Shown;
  };
  const QString t = "report text";
  const std::vector<TCase> cases = {
      {tgmsgDisplayCurrentActivity, [&] { return Form->ActivityLb->text() == t; }},
      {tgmsgDisplayActivityTime, [&] { return Form->ActyTimeLb->text() == t; }},
      {tgmsgDisplayStatus, [&] { return Form->InStatusMsgLb->text() == t && !NormalLog().contains(t); }},
      {tgmsgDisplayStatusAndLog, [&] { return Form->InStatusMsgLb->text() == t && NormalLog().contains(t); }},
      {tgmsgLogMsg, [&] { return NormalLog().contains(t) && !ErrorLog().contains(t); }},
      {tgmsgLogMsgWithDesc, [&] { return NormalLog().contains(t + " ") && !ErrorLog().contains(t); }},
      {tgmsgLogFailMsgWithDesc, [&] { return NormalLog().contains(t + " ") && ErrorLog().contains(t + " "); }},
      {tgmsgLogFailMsg, [&] { return NormalLog().contains(t) && ErrorLog().contains(t); }},
      {tgmsgDoCriticalError,
       [&] {
         // A critical error sets the status, writes both error lines, marks the fail panel, and
         // sets the loop's abort and cancel flags along with the data module's abort flag.
         return Form->InStatusMsgLb->text() == t && ErrorLog().contains("Critical Error detected :") &&
                ErrorLog().contains(t) && Form->FailMsgPanel->text() == "Critical Error - See Log" &&
                Form->Loop.Aborted && Dm->Aborted && Form->Loop.CancelRequested;
       }},
  };
  // Each kind starts from cleared labels and memos, so a check cannot pass on text left by an
  // earlier case.
  for (const TCase &c : cases) {
    SCOPED_TRACE(int(c.Kind));
    Form->ActivityLb->clear();
    Form->ActyTimeLb->clear();
    Form->InStatusMsgLb->clear();
    Form->MsgLogList->clear();
    Form->ErrorLogList->clear();
    Dm->DoGeneralMsgEvent(c.Kind, t);
    EXPECT_TRUE(c.Shown());
  }

  // tgmsgUnknown and a value outside the enumeration change nothing.
  for (TGeneralMsgTypes kind : {tgmsgUnknown, TGeneralMsgTypes(10), TGeneralMsgTypes(-1), TGeneralMsgTypes(4711)}) {
    SCOPED_TRACE(int(kind));
    const TFormSnapshot before = Snapshot(*Form, *Dm);
    Dm->DoGeneralMsgEvent(kind, t + " unknown");
    // Neither tgmsgUnknown nor values outside the enumeration such as 10, -1 or 4711 change any
    // text or flag.
    EXPECT_TRUE(Snapshot(*Form, *Dm) == before);
  }
}

TEST_F(AppFixture, DisplayStatisticsShowsTotalsAndStoresTheFailures) {
  TCallInProcessor &callIns = Form->Subsystems().CallIns;
  callIns.ReadTimesCounter = 7;
  callIns.ReadSuccTimesCounter = 5;
  callIns.ReadFailTimesCounter = 0;
  // Failures are derived as reads minus successes, 7 - 5 = 2, and written back over the stored 0.
  Form->DisplayStatistics();
  EXPECT_EQ(Form->ReadTimesLb->text(), "7");
  EXPECT_EQ(Form->SuccTimesLb->text(), "5");
  EXPECT_EQ(Form->FailTimesLb->text(), "2");
  EXPECT_EQ(callIns.ReadFailTimesCounter, 2);
}

TEST_F(AppFixture, SyncEmpAsTheFirstArgumentForcesTheEmployeeSynchronization) {
  // Only a first argument counts; it matches ignoring case and surrounding blanks, so "SyncEmpX"
  // and "Sync Emp" do not.
  const std::vector<std::pair<QStringList, bool>> cases = {
      {{"SyncEmp"}, true},        {{"syncemp"}, true},     {{"  SYNCEMP  "}, true}, {{"SyncEmp", "x"}, true},
      {{"x", "SyncEmp"}, false},  {{}, false},             {{"SyncEmpX"}, false},   {{"Sync Emp"}, false},
  };
  GlbNotIntegratedWithQELMode = true;  // activation only, no loop
  for (const auto &[args, expected] : cases) {
    SCOPED_TRACE(args.join('|').toStdString());
    // A new form for each case makes ForceSynchronizeEmpFiles start unset, and the not-integrated
    // flag set above stays in force for every case.
    Form = std::make_unique<TKIVActyHandlerMainForm>();
    Form->CommandLineArgs = args;
    Form->FormActivate();
    EXPECT_EQ(Form->ForceSynchronizeEmpFiles, expected);
  }
}

TEST_F(AppFixture, WhileTheQuitFlagIsSetStartDoesNothing) {
  // With the quit flag set, activation leaves Start and Exit enabled, and Start then queues no
  // loop, so no "End of Process" appears.
  GlbQuitProgram = true;  // as a failed reading of the QEL system variables leaves it
  Form->FormActivate();
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
  Form->StartBtnClick();
  RunQueue();
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
  EXPECT_FALSE(NormalLog().contains("End of Process"));
}

TEST_F(AppFixture, SessionEndLogsTheShutDownLineOnce) {
  Form->WMQueryEndSession();
  // The shutdown line is logged once; the following call with false adds no second line, and the
  // run is not marked as ending as expected.
  Form->WMEndSession(true);
  Form->WMEndSession(false);
  EXPECT_EQ(NormalLog().count("***** Windows System Ended the program (Shutdow,Reboot, TAsk Manager + other non "
                              "VORA proram ... program will stop running"),
            1);
  EXPECT_FALSE(Form->FPgmWillEndAsExpected);
}

TEST_F(AppFixture, SystemShutdownDuringTheIdleWaitEndsTheLoop) {
  Form->FormActivate();
  int steps = 0;
  OnWaitStep = [&] {
    // Shutdown comes on the second wait step, and steps stays 2, so the loop waits no further
    // after it.
    if (++steps == 2)
      Form->EndForSystemShutdown();
  };
  RunQueue();
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(NormalLog().count("***** Windows System Ended the program"), 1);
  EXPECT_EQ(NormalLog().count("End of Process"), 1);
  // Both the shutdown line and "End of Process" appear once, and the channel is unbound even
  // though a run was active.
  EXPECT_FALSE(static_cast<bool>(Dm->OnGeneralMsg));  // the close steps ran despite the run
}
