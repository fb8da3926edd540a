// The product's window messages in the main window: announcements, the application-wide hook with
// the restore and the console's end requests, and the single-instance check with a second process.
#include "AppFixture.h"

#include "app/QELAvMn_Messages.h"
#include "platform/RegistryStore.h"
#include "util/ZothrtnsReg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

namespace {

const QString NowLine = ">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop running";
const QString WaitLine = ">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running";

}  // namespace

class Messages : public AppFixture {
protected:
  void SetUp() override {
    // The numbers are registered on the test's own bus before the window announces itself.
    SetMessageBusFolder(Folder.Path() + "bus");
    qputenv("KIV_BUS_DIR", (Folder.Path() + "bus").toLocal8Bit());
    RegisterProductMessages();
    TRegistryStore::SetRegistryFile(Folder.File("KivRegistry.json"));
    RegPath = "Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.003";
    Listener = std::make_unique<TBusWindow>("TConsole", "Console");
    Listener->SetHandler([this](const TWindowMessage &m) { Heard << m; });
    AppFixture::SetUp();
    Operations();
  }
  void TearDown() override {
    AppFixture::TearDown();
    Listener.reset();
    TRegistryStore::SetRegistryFile({});
    qunsetenv("KIV_BUS_DIR");
  }
  void Operations() {
    Form->Operations.AutoUpdateQelFromLocalKivDb = [this] {
      Ran << "AutoUpdate";
      if (DuringActivity)
        DuringActivity();
    };
    Form->Operations.CheckSchForNoCallIn = [this] { Ran << "NoCallIn"; };
    Form->Operations.CloseUnusedNonLocalTablesActivity = [this] { Ran << "CloseTables"; };
    Form->Operations.CheckandDoRestartIfNeeded = [] {};
    Form->Operations.CheckandDoMemoryActions = [] {};
  }
  // Posts a registered message to the main window, as another program does.
  void Post(quint16 msg) { ASSERT_TRUE(PostMessage(Form->BusHandle(), msg, 0, 0)); }
  QList<quint32> HeardNumbers() const {
    QList<quint32> numbers;
    for (const TWindowMessage &m : Heard)
      numbers << m.Msg;
    return numbers;
  }
  // Handles what arrives for a while: a datagram becomes a window message on the next round.
  static void Pump(int ms = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
      ProcessMessages();
  }
  bool Closed() const { return !static_cast<bool>(Dm->OnGeneralMsg) && Form->ExitAct->isEnabled(); }
  // Starts the test's second program on this installation (qelData: its QEL data folder).
  void StartChild(QProcess &child, const QString &mode, const QString &qelData, int timeoutMs = 15000) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIV_APP_QELDATA", qelData);
    env.insert("KIV_APP_LOCALDATA", GlbLocalDataDir);
    env.insert("KIV_APP_LOGS", Folder.Path() + "childlogs/");
    env.insert("KIV_CHILD_OUT", Folder.File(mode + ".out"));
    env.insert("KIV_CHILD_TIMEOUT_MS", QString::number(timeoutMs));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(KIV_APP_CHILD), {mode});
  }
  // Waits for the child's end while this process handles its bus messages (not the loop).
  static void WaitForChild(QProcess &child, int ms, const std::function<void()> &meanwhile = {}) {
    QElapsedTimer timer;
    timer.start();
    while (child.state() != QProcess::NotRunning && timer.elapsed() < ms) {
      child.waitForFinished(10);
      QCoreApplication::processEvents();
      if (meanwhile)
        meanwhile();
    }
  }

  std::unique_ptr<TBusWindow> Listener;
  QList<TWindowMessage> Heard;
  QStringList Ran;
  std::function<void()> DuringActivity;
};

TEST_F(Messages, WindowIsFoundAndAnnouncesItsOpeningAndClosing) {
  Pump();
  EXPECT_EQ(HeardNumbers(), (QList<quint32>{KIVOpenConnection, KIVOpenActyHandler}));
  for (const TWindowMessage &m : Heard) {
    EXPECT_EQ(m.WParam, 0u);
    EXPECT_EQ(m.LParam, qint64(Form->BusHandle()));
  }
  EXPECT_EQ(GetActyHandlerWinHD(), Form->BusHandle());
  EXPECT_TRUE(IsActyHandlerActive());
  Heard.clear();
  const THandle handle = Form->BusHandle();
  Form.reset();
  Pump();
  ASSERT_EQ(HeardNumbers(), QList<quint32>{KIVCloseActyHandler});
  EXPECT_EQ(Heard[0].LParam, qint64(handle));
  EXPECT_FALSE(IsActyHandlerActive());
}

TEST_F(Messages, EndNowWhileIdleEndsTheLoopWithinAStepAndCloses) {
  Form->FormActivate();
  int stepsAfter = -1;
  OnWaitStep = [&] {
    if (stepsAfter >= 0) {
      ++stepsAfter;
      return;
    }
    if (WaitSteps == 5) {
      // A broadcast reaches the window; seen twice, it still acts once.
      Post(KIVEndActyHandlerNow);
      Post(KIVEndActyHandlerNow);
      stepsAfter = 0;
    }
  };
  RunQueue();
  EXPECT_LE(stepsAfter, 1);
  EXPECT_EQ(NormalLog().count(NowLine), 1);
  EXPECT_EQ(ErrorLog().count(NowLine), 1);
  EXPECT_TRUE(Form->FPgmWillEndAsExpected);  // the end line reads " as Expected"
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(Form->Loop.Aborted);
  EXPECT_TRUE(Dm->Aborted);
  // The close saved the window's layout.
  qint32 state = -1;
  EXPECT_TRUE(RegReadInteger(RegPath + "\\KIVActyHandlerMainForm: \\KIVActyHandlerMainForm\\FormState",
                             "WindowState", state));
}

TEST_F(Messages, EndWaitDuringAnActivityLetsItFinishThenCloses) {
  Form->FormActivate();
  // The panel as the hook leaves it (the stop's own cancel step empties it a moment later).
  QString panel;
  SetBusMessageHook([&](TWindowMessage &m) {
    bool handled = false;
    Form->HandleAppMessage(m, handled);
    if (m.Msg == KIVEndActyHandlerWait)
      panel = Form->WaitToEndMsgPanel->text();
    return handled;
  });
  bool closedDuringActivity = true;
  int recordsAfter = 0;
  DuringActivity = [&] {
    Post(KIVEndActyHandlerWait);
    // The activity checks between records: the message is handled there, and the activity goes
    // on with the record in hand.
    for (int record = 0; record < 20 && !Form->Loop.CancelRequested; ++record)
      Dm->AbortOperation();
    ++recordsAfter;
    closedDuringActivity = Closed();
  };
  RunQueue();
  EXPECT_EQ(panel, "Waiting For Activity To End Before Stopping");
  EXPECT_EQ(recordsAfter, 1);
  EXPECT_FALSE(closedDuringActivity);
  EXPECT_EQ(Ran, QStringList{"AutoUpdate"});  // no further activity of the pass
  EXPECT_EQ(NormalLog().count(WaitLine), 1);
  EXPECT_EQ(NormalLog().count("End of Process"), 1);
  EXPECT_TRUE(Closed());  // as soon as the loop had unwound
  EXPECT_TRUE(Form->FPgmWillEndAsExpected);
}

TEST_F(Messages, EndRequestAfterTheLoopClosesAtOnce) {
  Form->FormActivate();
  OnWaitStep = [&] { Form->CancelBtnClick(); };
  RunQueue();
  ASSERT_FALSE(Closed());
  // Marked as ending as expected by the Cancel: no console line, but the program still ends.
  Post(KIVEndConnectionWait);
  Pump();
  EXPECT_EQ(NormalLog().count(WaitLine), 0);
  EXPECT_TRUE(Closed());
}

TEST_F(Messages, HookIgnoresMessagesBeforeProcessingAndForeignNumbers) {
  // Not yet processing: an end request does nothing.
  Post(KIVEndActyHandlerNow);
  Pump();
  EXPECT_FALSE(Form->Loop.CancelRequested);
  EXPECT_EQ(NormalLog().count(NowLine), 0);

  Form->FormActivate();
  bool handled = true;
  TWindowMessage wide;
  wide.Msg = quint32(KIVEndActyHandlerNow) + 0x10000;  // only the low 16 bits would match
  Form->HandleAppMessage(wide, handled);
  EXPECT_FALSE(handled);
  TWindowMessage language;
  language.Msg = RegisterWindowMessage("VESK International Language Changing");
  Form->HandleAppMessage(language, handled);
  TWindowMessage restore;
  restore.Msg = KIVRestore;
  Form->HandleAppMessage(restore, handled);
  EXPECT_FALSE(handled);
  EXPECT_FALSE(Form->Loop.CancelRequested);
  Form->CancelBtnClick();
  RunQueue();
}

TEST_F(Messages, HeadlessSecondCopyBringsTheFirstForwardLogsWhyAndEnds) {
  Form->StartAppMessageHandeling = true;  // the first copy has reached processing
  int restores = 0;
  int closings = 0;
  SetBusMessageHook([&](TWindowMessage &m) {
    restores += m.Msg == KIVRestore;
    bool handled = false;
    Form->HandleAppMessage(m, handled);
    return handled;
  });
  Listener->SetHandler([&](const TWindowMessage &m) { closings += m.Msg == KIVCloseActyHandler; });

  // Nobody would ever close a headless idle copy: it must end by itself (exit code 9 is the
  // child's own time-out).
  QProcess second;
  StartChild(second, "idle", FirstCompanyDBPath);
  WaitForChild(second, 20000);
  ASSERT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  const QStringList lines = QString::fromUtf8(second.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  // The reason, then the lines of the window's destruction: the counts line and the end line.
  const QStringList logLines = lines.filter(QRegularExpression("^\\[\\w{3} \\d\\d\\w{3}\\d{4} \\d\\d:\\d\\d:\\d\\d\\] "));
  ASSERT_EQ(logLines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(logLines[0].endsWith("Another copy of the QEL Devozudi Zozodiz is running for this user: this copy "
                                   "does not process and ends"));
  EXPECT_TRUE(logLines[1].endsWith("Line Types Logged : Error Lines: 0 Warning Lines: 0"));
  EXPECT_TRUE(logLines[2].endsWith("QEL Devozudi Zozodiz Ended **** UnExpectedly ****"));
  EXPECT_EQ(restores, 2);
  EXPECT_EQ(closings, 0);  // the second copy announced neither its opening nor its closing
  EXPECT_EQ(GetActyHandlerWinHD(), Form->BusHandle());
}

TEST_F(Messages, ACopyStoppedByACriticalErrorStillAnswersTheConsolesEndRequest) {
  Form.reset();  // the child is the only copy
  QProcess child;
  const QString noQelSys = Folder.Path() + "emptyqel/";
  QDir().mkpath(noQelSys);
  StartChild(child, "idle", noQelSys);
  QString errors;
  bool sent = false;
  WaitForChild(child, 20000, [&] {
    errors += QString::fromUtf8(child.readAllStandardError());
    if (!sent && errors.contains("Critical Error detected :")) {
      sent = true;
      EXPECT_GE(BroadcastMessage(KIVEndActyHandlerNow, 0, 0), 1);
    }
  });
  errors += QString::fromUtf8(child.readAllStandardError());
  ASSERT_TRUE(sent) << errors.toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();  // 9: it idled on, unreachable
  EXPECT_EQ(errors.count(NowLine), 1);
  EXPECT_TRUE(errors.contains("QEL Devozudi Zozodiz Ended as Expected"));
}

TEST_F(Messages, ACopyCaughtBetweenItsClaimAndItsCaptionKeepsTheNextCopyFromProcessing) {
  Form.reset();
  QProcess claimer;
  StartChild(claimer, "claim", FirstCompanyDBPath);
  QElapsedTimer timer;
  timer.start();
  while (testsupport::ReadAll(Folder.File("claim.out")) != "claimed\n" && timer.elapsed() < 15000)
    claimer.waitForFinished(20);
  ASSERT_EQ(testsupport::ReadAll(Folder.File("claim.out")), "claimed\n");
  // Its window is on the bus under the design caption: the window search alone finds no copy.
  EXPECT_EQ(GetActyHandlerWinHD(), 0u);

  Form = std::make_unique<TKIVActyHandlerMainForm>();
  Operations();
  Form->FormActivate();
  RunQueue();
  EXPECT_TRUE(GlbQuitProgram);
  EXPECT_NE(Form->Loop.State(), TLoopState::Running);
  EXPECT_TRUE(Ran.isEmpty());
  EXPECT_NE(Form->windowTitle(), "VORA - QEL Devozudi Zozodiz");
  claimer.closeWriteChannel();
  claimer.waitForFinished(10000);
}

TEST_F(Messages, FourCopiesStartedTogetherLeaveExactlyOneProcessing) {
  // KIV_RACE_TRIALS sets the number of trials (the race is probabilistic: more trials, more proof).
  bool ok = false;
  int trials = qEnvironmentVariable("KIV_RACE_TRIALS").toInt(&ok);
  if (!ok || trials < 1)
    trials = 3;
  constexpr int copies = 4;
  int exactlyOne = 0;
  QStringList failures;
  for (int trial = 0; trial < trials; ++trial) {
    // Each trial on a bus of its own, away from this test's window.
    const QString bus = Folder.Path() + QStringLiteral("race%1").arg(trial);
    const QString out = Folder.File(QStringLiteral("race%1.out").arg(trial));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIV_BUS_DIR", bus);
    env.insert("KIV_APP_QELDATA", FirstCompanyDBPath);
    env.insert("KIV_APP_LOCALDATA", GlbLocalDataDir);
    env.insert("KIV_APP_LOGS", Folder.Path() + "racelogs/");
    env.insert("KIV_CHILD_OUT", out);
    env.insert("KIV_RACE_COPIES", QString::number(copies));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < copies; ++i) {
      children.push_back(std::make_unique<QProcess>());
      children.back()->setProcessEnvironment(env);
    }
    for (auto &c : children)
      c->start(QStringLiteral(KIV_APP_CHILD), {"race"});
    for (auto &c : children)
      if (!c->waitForFinished(60000))
        c->kill();
    const QString report = QString::fromUtf8(testsupport::ReadAll(out));
    const int processing = int(report.count("processing\t"));
    if (processing == 1 && report.count("second\t") == copies - 1)
      ++exactlyOne;
    else
      failures << QStringLiteral("trial %1: %2").arg(trial).arg(QString(report).replace('\n', ' '));
  }
  std::printf("[ race     ] %d of %d trials of %d copies left exactly one processing\n", exactlyOne, trials, copies);
  EXPECT_EQ(exactlyOne, trials) << failures.join('\n').toStdString();
}

TEST_F(Messages, AFailedRegistrationAtStartUpIsALoggedError) {
  Form.reset();
  // A name table that is full: no new name can be registered.
  const QString bus = Folder.Path() + "fullbus";
  QDir().mkpath(bus);
  ASSERT_TRUE(testsupport::WriteAll(bus + "/atoms", "FFFF\tsomething else\n"));
  SetMessageBusFolder(bus);
  GlbFailedMessageRegistrations.clear();
  RegisterProductMessages();
  EXPECT_EQ(KIVEndActyHandlerNow, 0);
  Form = std::make_unique<TKIVActyHandlerMainForm>();
  EXPECT_TRUE(ErrorLog().contains("The window message \"VESK_VORA_End_ActyHandler_Now\" could not be registered: "
                                  "the product's other programs cannot reach this program with it"))
      << ErrorLog().toStdString();
  EXPECT_EQ(ErrorLog().count("could not be registered"), 17);
  GlbFailedMessageRegistrations.clear();
}
