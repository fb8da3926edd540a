// The restarter run for real: it waits for the program that started it, then starts it again with
// its command line; past its bound it gives up.
#include "common/TestSupport.h"
#include "platform/MessageBus.h"
#include "platform/ProcessLauncher.h"
#include "util/RestartCmd.h"
#include "util/ZexeRtns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using testsupport::ReadAll;

namespace {

// Polls the condition every 20 ms and returns false once more than timeoutMs has passed; the
// condition is always tried at least once, so an already true condition returns at once.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QThread::msleep(20);
  }
  return true;
}

// A program directory with blanks in its path holding the restarter and the child program.
class Restarter : public ::testing::Test {
protected:
  // The program folder and the child's name both contain blanks, so the restarter's command line
  // must quote them; Logs is made up front because the tests read the restarter's log from it. The
  // environment is set before any process starts so the child learns where to write its lines,
  // which file tells it to stop and where the message bus lives.
  void SetUp() override {
    FDir = FTemp.Path() + "my vora dir/";
    QDir().mkpath(FDir + "Logs");
    Copy(QStringLiteral(KIV_RESTARTER), FDir + kRestarterFileName);
    Copy(QStringLiteral(KIV_LAUNCH_CHILD), Program());
    qputenv("KIV_CHILD_OUT", Out().toLocal8Bit());
    qputenv("KIV_CHILD_STOP", (FTemp.Path() + "stop").toLocal8Bit());
    qputenv("KIV_BUS_DIR", (FTemp.Path() + "bus").toLocal8Bit());
  }
  // Writing the stop file first lets a child still running end. The restarter's wait bound is
  // unset too, because only one test sets it.
  void TearDown() override {
    testsupport::WriteAll(FTemp.Path() + "stop", "stop");
    qunsetenv("KIV_CHILD_OUT");
    qunsetenv("KIV_CHILD_STOP");
    qunsetenv("KIV_BUS_DIR");
    qunsetenv("KIV_RESTARTER_WAIT_MS");
  }
  // The permissions are copied so the copy stays executable.
  static void Copy(const QString &from, const QString &to) {
    ASSERT_TRUE(QFile::copy(from, to));
    QFile::setPermissions(to, QFile::permissions(from));
  }
  QString Program() const { return FDir + "launch child"; }
  QString Out() const { return FTemp.Path() + "child.out"; }
  // Empty lines are dropped, but an empty argument still appears as "arg\t", so it keeps its place
  // in the list.
  QStringList Lines() const { return QString::fromUtf8(ReadAll(Out())).split('\n', Qt::SkipEmptyParts); }
  QString Log() const { return QString::fromUtf8(ReadAll(FDir + "Logs/DEvUdaVaruvazur.log")); }

  testsupport::TempFolder FTemp;
  QString FDir;
};

// The arguments carry a blank, embedded quotes and an empty string, so they survive the restart
// only if the quoting on both command lines round-trips.
TEST_F(Restarter, StartsTheProgramAgainWithItsArgumentsAfterItEnded) {
  const QStringList args = {"restart", "two words", "say \"hi\"", "", "plain"};
  TProcessRec first;
  ASSERT_TRUE(ProgramExecutor(BuildCommandLine(Program(), args), first));
  // Exactly one "again" line shows the program was started a second time and not more. On failure
  // the child's output and the restarter's log are printed.
  ASSERT_TRUE(WaitUntil([&] { return Lines().filter(QRegularExpression("^again\t")).size() == 1; }))
      << Lines().join('\n').toStdString() << Log().toStdString();
  int exitCode = -1;
  // The first process has to end with 0. The restarter starts the new one only after that.
  ASSERT_TRUE(WaitForProcessEnd(first.ProcessID, 5000, &exitCode));
  EXPECT_EQ(exitCode, 0);

  const QStringList lines = Lines();
  // first, its arguments, the restarter's line; then the new process and the same arguments.
  const qsizetype again = lines.indexOf(QRegularExpression("^again\t.*"));
  // A positive index means the first process's lines came before the restarted one.
  ASSERT_GT(again, 0);
  EXPECT_EQ(lines[0], QStringLiteral("first\t%1").arg(first.ProcessID));
  const QStringList argLines = lines.filter(QRegularExpression("^arg\t"));
  QStringList expected;
  for (const QString &a : args)
    expected << "arg\t" + a;
  EXPECT_EQ(argLines, expected + expected);
  // mid(10) drops the "restarter\t" prefix, which is 9 letters plus the tab.
  const QString restarterLine = lines.filter(QRegularExpression("^restarter\t")).value(0).mid(10);
  // The expected line is built from the program's canonical path, the quoted original command line
  // and a title.
  EXPECT_EQ(restarterLine, BuildRestarterCommandLine(FDir, QFileInfo(Program()).canonicalFilePath(),
                                                     BuildCommandLine(Program(), args), "Launch child"));
  const QStringList againFields = lines[again].split('\t');
  // The restarted copy reports a process id other than the first one's.
  EXPECT_NE(againFields.value(1).toUInt(), first.ProcessID);  // a new process
  EXPECT_TRUE(Log().contains("started again to Clean up and renew process"));
}

TEST_F(Restarter, GivesUpWhenTheProgramDoesNotEnd) {
  // The program runs (started by this test), the restarter is not its child: it waits for it.
  TProcessRec running;
  ASSERT_TRUE(ProgramExecutor(BuildCommandLine(Program(), {"window", "TApplication", "0", "20000"}), running));
  // This is set after the running child was launched, so only the restarter inherits the 300 ms
  // bound. It shows up in the log as 0.3 seconds.
  qputenv("KIV_RESTARTER_WAIT_MS", "300");
  const QString line = BuildRestarterCommandLine(FDir, Program(), BuildCommandLine(Program(), {"window"}),
                                                 "VORA - QEL Devozudi Zozodiz");
  TProcessRec restarter;
  ASSERT_TRUE(ProgramExecutor(line, restarter));
  int exitCode = -1;
  ASSERT_TRUE(WaitForProcessEnd(restarter.ProcessID, 10000, &exitCode));
  // Exit code 3 is how the restarter reports giving up past its bound.
  EXPECT_EQ(exitCode, 3);
  EXPECT_TRUE(Log().contains("did not end within 0.3 seconds; not restarted (Clean up and renew process)"))
      << Log().toStdString();
  // Giving up leaves the waited-for program running.
  EXPECT_TRUE(IsProcessRunning(running.ProcessID));
  // The output file stays empty, so nothing wrote a line: no second process was started.
  EXPECT_TRUE(Lines().isEmpty());  // nothing was started again

  // Once it has ended, the same request restarts it.
  testsupport::WriteAll(FTemp.Path() + "stop", "stop");
  ASSERT_TRUE(WaitForProcessEnd(running.ProcessID, 10000));
  // The stop file is removed so it does not stop the process started next.
  QFile::remove(FTemp.Path() + "stop");
  const QString again = BuildRestarterCommandLine(FDir, Program(), BuildCommandLine(Program(), {"cmdline", "x y"}),
                                                  "VORA - QEL Devozudi Zozodiz");
  ASSERT_TRUE(ProgramExecutor(again, restarter));
  ASSERT_TRUE(WaitForProcessEnd(restarter.ProcessID, 10000, &exitCode));
  EXPECT_EQ(exitCode, 0);
  // Three lines are expected: the restarted child's first line, then one line per argument. mid(1)
  // skips the first, and "x y" arrives as one argument.
  ASSERT_TRUE(WaitUntil([&] { return Lines().size() == 3; }));
  EXPECT_EQ(Lines().mid(1), QStringList({"arg\tcmdline", "arg\tx y"}));
}

// The restarter's path is quoted because the folder has a blank. A single argument is too few,
// which gives exit code 2.
TEST_F(Restarter, WrongArgumentsAreReported) {
  TProcessRec restarter;
  ASSERT_TRUE(ProgramExecutor('"' + FDir + kRestarterFileName + "\" only-one", restarter));
  int exitCode = -1;
  ASSERT_TRUE(WaitForProcessEnd(restarter.ProcessID, 10000, &exitCode));
  EXPECT_EQ(exitCode, 2);
  EXPECT_TRUE(Log().contains("nothing restarted"));
}

}  // namespace
