// The self-restart: the scheduled check with an injected clock, the restarter's command line, a
// missing restarter, and a real restart through the restarter with a second process.
#include "AppFixture.h"

#include "platform/ProcessLauncher.h"
#include "util/RestartCmd.h"
#include "util/ZexeRtns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

const QString RestartLine = ">>> Restarting program at scheduled time to Clean up and renew process";

TDateTime At(int y, int m, int d, int h, int n, int s = 0, int ms = 0) {
  return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}

}  // namespace

class Restart : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A program directory without the restarter: every restart takes the exception path.
    GlbExePath = Folder.Path() + "prog/";
    QDir().mkpath(GlbExePath);
    MainIniName = Folder.File("VORA.INI");
    testsupport::WriteAll(MainIniName, "[Setup]\r\nQelActyHandlerReStartLastDate=2001.01.01\r\n");
  }
  void TearDown() override {
    SetClock(nullptr);
    AppFixture::TearDown();
    GlbExePath.clear();
    MainIniName.clear();
  }
  // Runs the scheduled check at the given moment; true when it restarted (here: tried to).
  bool CheckAt(TDateTime now) {
    SetClock([now] { return now; });
    try {
      Form->CheckandDoRestartIfNeeded();
      return false;
    } catch (const EChainError &) {
      return true;
    }
  }
};

TEST_F(Restart, ScheduledAtTwoWithLastDateYesterday) {
  GlbQelActyHandlerReStartTime = EncodeTime(2, 0, 0, 0);
  GlbQelActyHandlerReStartLastDate = EncodeDate(2024, 3, 9);
  EXPECT_FALSE(CheckAt(At(2024, 3, 10, 1, 59, 59)));
  EXPECT_FALSE(CheckAt(At(2024, 3, 10, 2, 0, 0)));  // strictly later
  EXPECT_TRUE(CheckAt(At(2024, 3, 10, 2, 0, 1)));
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, EncodeDate(2024, 3, 10));
  EXPECT_TRUE(QString::fromUtf8(testsupport::ReadAll(MainIniName)).contains("QelActyHandlerReStartLastDate=2024.03.10"));
  EXPECT_EQ(NormalLog().count(RestartLine), 1);
  EXPECT_FALSE(CheckAt(At(2024, 3, 10, 23, 0)));  // no second restart that day
  EXPECT_TRUE(CheckAt(At(2024, 3, 11, 2, 0, 1)));
}

TEST_F(Restart, ARestartDateThatCannotBeStoredSkipsTheScheduledRestartAndSaysSoOnceADay) {
  // VORA.INI cannot be written (here: its folder is a file, which stops root as well).
  ASSERT_TRUE(testsupport::WriteAll(Folder.File("readonly"), "x"));
  MainIniName = Folder.File("readonly") + "/VORA.INI";
  const QString failure = "The restart date cannot be stored in \"" + MainIniName +
                          "\": the scheduled restart is skipped until it can be stored";
  GlbQelActyHandlerReStartTime = EncodeTime(2, 0, 0, 0);
  GlbQelActyHandlerReStartLastDate = EncodeDate(2024, 3, 9);
  EXPECT_FALSE(CheckAt(At(2024, 3, 10, 2, 0, 1)));  // no restart: the new copy would restart again
  EXPECT_FALSE(CheckAt(At(2024, 3, 10, 3, 0)));
  EXPECT_EQ(ErrorLog().count(failure.left(60)), 1);
  EXPECT_EQ(NormalLog().count(RestartLine), 0);
  EXPECT_FALSE(CheckAt(At(2024, 3, 11, 2, 0, 1)));  // tried again the next day
  EXPECT_EQ(ErrorLog().count(failure.left(60)), 2);
  // Once the date can be stored, the scheduled restart happens again.
  MainIniName = Folder.File("VORA.INI");
  EXPECT_TRUE(CheckAt(At(2024, 3, 12, 2, 0, 1)));
  EXPECT_TRUE(QString::fromUtf8(testsupport::ReadAll(MainIniName)).contains("QelActyHandlerReStartLastDate=2024.03.12"));
}

TEST_F(Restart, AUserRestartWithADateThatCannotBeStoredSaysSoAndGoesOn) {
  ASSERT_TRUE(testsupport::WriteAll(Folder.File("readonly"), "x"));
  MainIniName = Folder.File("readonly") + "/VORA.INI";
  SetClock([] { return At(2024, 3, 10, 1, 0); });
  Form->FormActivate();
  OnWaitStep = [&] { Form->btnRestartClick(); };
  RunQueue();
  EXPECT_EQ(ErrorLog().count("The restart date cannot be stored in"), 1);
  EXPECT_EQ(NormalLog().count(">>> Restarting program by User request to Clean up and renew process"), 1);
  ASSERT_EQ(Boxes.Messages.size(), 1);  // the restart went on (to the missing restarter)
  EXPECT_TRUE(Boxes.Messages[0].startsWith("Program Chaining Error :"));
}

TEST_F(Restart, ScheduledEdgeCases) {
  const struct {
    TDateTime RestartTime, LastDate, Now;
    bool Restarts;
  } cases[] = {
      // No restart time (00:00): the first check after midnight restarts.
      {0, EncodeDate(2024, 3, 9), At(2024, 3, 10, 0, 0, 0, 0), false},
      {0, EncodeDate(2024, 3, 9), At(2024, 3, 10, 0, 0, 0, 1), true},
      // No last date (the zero date), started at 10:00 with 02:00: the first pass restarts.
      {EncodeTime(2, 0, 0, 0), ZeroDate, At(2024, 3, 10, 10, 0), true},
      // Already restarted today (by the user at 01:00): nothing at 02:00.
      {EncodeTime(2, 0, 0, 0), EncodeDate(2024, 3, 10), At(2024, 3, 10, 2, 30), false},
  };
  for (const auto &c : cases) {
    GlbQelActyHandlerReStartTime = c.RestartTime;
    GlbQelActyHandlerReStartLastDate = c.LastDate;
    EXPECT_EQ(CheckAt(c.Now), c.Restarts) << DateTimeToStr(c.Now).toStdString();
  }
}

TEST_F(Restart, UserRestartSetsTodayAndMissingRestarterKeepsTheWindowUsable) {
  SetClock([] { return At(2024, 3, 10, 1, 0); });
  Form->FormActivate();
  OnWaitStep = [&] { Form->btnRestartClick(); };
  RunQueue();
  // The restart line, the date written, and the chaining error in a message box.
  EXPECT_EQ(NormalLog().count(">>> Restarting program by User request to Clean up and renew process"), 1);
  EXPECT_EQ(GlbQelActyHandlerReStartLastDate, EncodeDate(2024, 3, 10));
  ASSERT_EQ(Boxes.Messages.size(), 1);
  EXPECT_TRUE(Boxes.Messages[0].startsWith("Program Chaining Error :\rCommand Line: " + GlbExePath +
                                           "DEvUdaVaruvazur.exe \""));
  EXPECT_TRUE(Boxes.Messages[0].endsWith("\rFile not found\rError no: 2"));
  // Stopped, not closed: Start and Exit usable.
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
  EXPECT_TRUE(static_cast<bool>(Dm->OnGeneralMsg));
  // The scheduled restart at 02:00 the same day does not happen.
  GlbQelActyHandlerReStartTime = EncodeTime(2, 0, 0, 0);
  EXPECT_FALSE(CheckAt(At(2024, 3, 10, 2, 0, 1)));
}

TEST_F(Restart, MissingRestarterFromThePassIsLoggedAndTheLoopEnds) {
  SetClock([] { return At(2024, 3, 10, 10, 0); });
  GlbQelActyHandlerReStartTime = EncodeTime(2, 0, 0, 0);
  GlbQelActyHandlerReStartLastDate = EncodeDate(2024, 3, 9);
  Form->Operations.AutoUpdateQelFromLocalKivDb = [] {};
  Form->Operations.CheckSchForNoCallIn = [] {};
  Form->Operations.CloseUnusedNonLocalTablesActivity = [] {};
  Form->FormActivate();
  RunQueue();
  EXPECT_EQ(NormalLog().count(RestartLine), 1);
  EXPECT_EQ(ErrorLog().count("Exception Error in PerformActivitiesOnePass : Program Chaining Error :"), 1);
  // The log wraps the long line at column 150 before the quoted part.
  EXPECT_EQ(ErrorLog().count("Command Line: " + GlbExePath + "DEvUdaVaruvazur.exe "), 1);
  EXPECT_EQ(Buttons(), (TButtonStates{true, false, true}));
  EXPECT_TRUE(static_cast<bool>(Dm->OnGeneralMsg));  // the window did not close
  EXPECT_EQ(NormalLog().count("End of Process"), 1);
}

TEST_F(Restart, RestarterCommandLineIsBuiltExactly) {
  // The system reports this test's command line as the program's path in quotes followed by its
  // arguments, which (as the test runner gives them) hold no blanks or quotes to be quoted.
  const QString program = QCoreApplication::applicationFilePath();
  QStringList args;  // as the kernel holds them: this process's real arguments
  for (const QByteArray &arg : testsupport::ReadAll("/proc/self/cmdline").split('\0').mid(1))
    if (!arg.isEmpty())
      args << QString::fromLocal8Bit(arg);
  ASSERT_FALSE(program.contains(' ') || program.contains('"'));
  for (const QString &arg : args)
    ASSERT_FALSE(arg.isEmpty() || arg.contains(' ') || arg.contains('\t') || arg.contains('"')) << arg.toStdString();
  QString reported = '"' + program + '"';
  for (const QString &arg : args)
    reported += ' ' + arg;
  EXPECT_EQ(Form->RestarterCommandLine().toStdString(),
            (GlbExePath + "DEvUdaVaruvazur.exe \"" + program + " " + reported +
             "\" \"VORA - QEL Devozudi Zozodiz\" \"Clean up and renew process\"")
                .toStdString());
}

TEST_F(Restart, RealRestartBringsTheProgramBackAsANewProcessWithItsArguments) {
  // The program directory (with blanks) holds the program and the restarter.
  const QString dir = Folder.Path() + "my prog dir/";
  QDir().mkpath(dir);
  const QString program = dir + "Qelavhn child";
  for (const auto &[from, to] : {std::pair{QStringLiteral(KIV_APP_CHILD), program},
                                 std::pair{QStringLiteral(KIV_RESTARTER), dir + kRestarterFileName}}) {
    ASSERT_TRUE(QFile::copy(from, to));
    QFile::setPermissions(to, QFile::permissions(from));
  }
  const QString out = Folder.File("restart.out");
  qputenv("KIV_CHILD_OUT", out.toLocal8Bit());
  qputenv("KIV_APP_QELDATA", FirstCompanyDBPath.toLocal8Bit());
  qputenv("KIV_APP_LOCALDATA", GlbLocalDataDir.toLocal8Bit());
  qputenv("KIV_APP_INI", MainIniName.toLocal8Bit());
  qputenv("KIV_APP_EXEPATH", dir.toLocal8Bit());
  // A bus of its own: this test's window holds the single-instance claim on the fixture's bus.
  qputenv("KIV_BUS_DIR", (Folder.Path() + "restartbus").toLocal8Bit());
  const QStringList args = {"restart", "two words", "say \"hi\"", "SyncEmp"};
  TProcessRec first;
  ASSERT_TRUE(ProgramExecutor(BuildCommandLine(program, args), first));
  const auto lines = [&] { return QString::fromUtf8(testsupport::ReadAll(out)).split('\n', Qt::SkipEmptyParts); };
  QElapsedTimer timer;
  timer.start();
  while (lines().filter(QRegularExpression("^again\t")).isEmpty() && timer.elapsed() < 30000)
    QThread::msleep(50);
  int exitCode = -1;
  const bool firstEnded = WaitForProcessEnd(first.ProcessID, 10000, &exitCode);
  // A program that did not restart keeps idling: it must not outlive the test.
  if (!firstEnded) {
    ::kill(pid_t(first.ProcessID), SIGKILL);
    WaitForProcessEnd(first.ProcessID, 10000);
  }
  EXPECT_TRUE(firstEnded);
  // The restarted program reports and ends at once; should it not, it goes too.
  const qint64 againPid = lines().filter(QRegularExpression("^again\t")).value(0).mid(6).toLongLong();
  if (againPid > 0 && !WaitForProcessEnd(againPid, 10000)) {
    ::kill(pid_t(againPid), SIGKILL);
    ADD_FAILURE() << "the restarted program did not end";
  }
  for (const char *name : {"KIV_CHILD_OUT", "KIV_APP_QELDATA", "KIV_APP_LOCALDATA", "KIV_APP_INI", "KIV_APP_EXEPATH",
                           "KIV_BUS_DIR"})
    qunsetenv(name);

  const QStringList got = lines();
  ASSERT_EQ(got.filter(QRegularExpression("^again\t")).size(), 1) << got.join('\n').toStdString();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(got[0], QStringLiteral("first\t%1").arg(first.ProcessID));
  QStringList argLines;
  for (const QString &a : args)
    argLines << "arg\t" + a;
  EXPECT_EQ(got.filter(QRegularExpression("^arg\t")), argLines + argLines);
  EXPECT_EQ(got.filter(QRegularExpression("^restarter\t")).value(0).mid(10),
            dir + "DEvUdaVaruvazur.exe \"" + QFileInfo(program).canonicalFilePath() + " " +
                BuildCommandLine(program, args) + "\" \"VORA - QEL Devozudi Zozodiz\" \"Clean up and renew process\"");
  EXPECT_NE(got.filter(QRegularExpression("^again\t")).value(0).mid(6).toUInt(), first.ProcessID);
  EXPECT_TRUE(QString::fromUtf8(testsupport::ReadAll(MainIniName))
                  .contains("QelActyHandlerReStartLastDate=" + DateTimeToStdDateStr(Date())));
}
