// The product's window messages in the main window: announcements, the application-wide hook with
// the restore and the console's end requests, and the single-instance check with a second process.
#include "AppFixture.h"

#include "app/QELAvMn_Messages.h"
#include "platform/RegistryStore.h"
#include "util/ZothrtnsReg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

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
  EXPECT_TRUE(Form->Aborted);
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
    for (int record = 0; record < 20 && !Form->CancelRequested; ++record)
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
  EXPECT_FALSE(Form->CancelRequested);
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
  EXPECT_FALSE(Form->CancelRequested);
  Form->CancelBtnClick();
  RunQueue();
}

TEST_F(Messages, SecondCopyBringsTheFirstForwardAndNeverProcesses) {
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

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KIV_APP_QELDATA", FirstCompanyDBPath);
  env.insert("KIV_APP_LOCALDATA", GlbLocalDataDir);
  env.insert("KIV_CHILD_OUT", Folder.File("second.out"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(KIV_APP_CHILD), {"second"});
  QElapsedTimer timer;
  timer.start();
  while (second.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
    second.waitForFinished(10);
    QCoreApplication::processEvents();  // not the loop: only the bus messages
  }
  ASSERT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(testsupport::ReadAll(Folder.File("second.out")), "quit\t1\n");
  const QStringList lines = QString::fromUtf8(second.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  // Only the lines of the window's destruction: the counts line and the end line.
  const QStringList logLines = lines.filter(QRegularExpression("^\\[\\w{3} \\d\\d\\w{3}\\d{4} \\d\\d:\\d\\d:\\d\\d\\] "));
  ASSERT_EQ(logLines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(logLines[0].endsWith("Line Types Logged : Error Lines: 0 Warning Lines: 0"));
  EXPECT_TRUE(logLines[1].endsWith("QEL Devozudi Zozodiz Ended **** UnExpectedly ****"));
  EXPECT_EQ(restores, 2);
  EXPECT_EQ(closings, 0);  // the second copy announced neither its opening nor its closing
  EXPECT_EQ(GetActyHandlerWinHD(), Form->BusHandle());
}
