// Program launching and chaining, with real child processes (tests/util/child).
#include "common/TestSupport.h"
#include "platform/MessageBus.h"
#include "platform/ProcessLauncher.h"
#include "platform/UiHook.h"
#include "util/RestartCmd.h"
#include "util/ZexeRtns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadAll;
using testsupport::TempFolder;

namespace {

// Polls the condition, letting queued Qt events run for up to 20 ms and then sleeping 10 ms
// between checks. Returns false once more than timeoutMs have passed with the condition still
// false.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

// Stands in for the user: it records every message shown and answers each yes/no question with the
// default, so tests run unattended and can check the timeout message.
class TRecordingUi : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Messages << text; }
  bool AskYesNo(const QString &, bool defaultAnswer) override { return defaultAnswer; }
  QStringList Messages;
};

// A private bus folder, the child's report file and a copy of the child in a folder with blanks.
class Launching : public ::testing::Test {
protected:
  // The bus folder is set both here and in the environment children inherit, so parent and child
  // share one private folder. The child writes its reports to KIV_CHILD_OUT, and in window mode it
  // quits once the KIV_CHILD_STOP file exists.
  void SetUp() override {
    SetMessageBusFolder(FTemp.Path() + "bus");
    qputenv("KIV_BUS_DIR", (FTemp.Path() + "bus").toLocal8Bit());
    qputenv("KIV_CHILD_OUT", Out().toLocal8Bit());
    qputenv("KIV_CHILD_STOP", (FTemp.Path() + "stop").toLocal8Bit());
    SetUiHook(&FUi);
  }
  void TearDown() override {
    testsupport::WriteAll(FTemp.Path() + "stop", "stop");  // ends children still running
    SetUiHook(nullptr);
    SetMessageBusFolder({});
    qunsetenv("KIV_BUS_DIR");
    qunsetenv("KIV_CHILD_OUT");
    qunsetenv("KIV_CHILD_STOP");
  }
  QString Out() const { return FTemp.Path() + "child.out"; }
  // Splits the report file into lines and drops empty ones.
  QStringList Lines() const { return QString::fromUtf8(ReadAll(Out())).split('\n', Qt::SkipEmptyParts); }
  QString Child() const { return QStringLiteral(KIV_LAUNCH_CHILD); }
  // The child copied into "<temp>/my dir/launch child"; its path.
  QString ChildWithBlanks() {
    const QString dir = FTemp.Path() + "my dir/";
    QDir().mkpath(dir);
    const QString path = dir + "launch child";
    QFile::copy(Child(), path);
    // Gives the copy the original's permissions so that it stays executable.
    QFile::setPermissions(path, QFile::permissions(Child()));
    return path;
  }

  TempFolder FTemp;
  TRecordingUi FUi;
};

// Error numbers 0, 2, 3 and 11 have their own reason, and any other, such as 5 or 193, reads
// "Unknown error". The message joins header, command line, reason and number with carriage
// returns.
TEST(ChainError, ReasonsByNumber) {
  const struct {
    int No;
    const char *Reason;
  } cases[] = {{0, "Out of memory or system resources"}, {2, "File not found"}, {3, "Path not found"},
               {11, "Corrupt or invalid exe file"},       {5, "Unknown error"},  {193, "Unknown error"}};
  for (const auto &c : cases) {
    try {
      RaiseChainError(c.No, "Command Line: x y");
      FAIL() << "no exception for " << c.No;
    } catch (const EChainError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Program Chaining Error :\rCommand Line: x y\r%1\rError no: %2")
                                 .arg(c.Reason)
                                 .arg(c.No));
    }
  }
}

// Each start fails a different way: a missing file (2), a missing folder (3) and a file that is
// not a program (11). The message quotes the command line exactly as given.
TEST_F(Launching, FailedStartsRaiseTheChainingError) {
  testsupport::WriteAll(FTemp.File("plain.txt"), "not a program");
  const struct {
    QString Line;
    const char *Reason;
    int No;
  } cases[] = {{FTemp.File("nothere") + " a b", "File not found", 2},
               {FTemp.File("nodir/prog") + " a", "Path not found", 3},
               {FTemp.File("plain.txt"), "Corrupt or invalid exe file", 11}};
  for (const auto &c : cases) {
    try {
      LaunchPgm1(c.Line);
      FAIL() << c.Line.toStdString();
    } catch (const EChainError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Program Chaining Error :\rCommand Line: %1\r%2\rError no: %3")
                                 .arg(c.Line, c.Reason)
                                 .arg(c.No));
    }
  }
}

TEST_F(Launching, StartedProgramGetsItsCommandLineWithBlanksAndQuotes) {
  const QString program = ChildWithBlanks();
  // The program's path is not quoted: it is found as Windows finds an unquoted path with blanks.
  const QString line = program + " cmdline \"two words\" \"say \\\"hi\\\"\" plain";
  TProcessRec rec;
  ASSERT_TRUE(ProgramExecutor(line, rec));
  // The record carries the child's PID, and the check below expects the thread ID to equal it.
  EXPECT_NE(rec.ProcessID, 0u);
  EXPECT_EQ(rec.ThreadID, rec.ProcessID);
  ASSERT_TRUE(WaitForProcessEnd(rec.ProcessID, 10000));
  EXPECT_FALSE(IsProcessIDExecuting(rec.ProcessID));
  // The child reports its line unchanged, then each argument with the quotes removed. A quoted
  // pair of words stays one argument, and \" becomes a plain quote.
  EXPECT_EQ(Lines(), QStringList({"cmdline\t" + line, "arg\tcmdline", "arg\ttwo words", "arg\tsay \"hi\"",
                                  "arg\tplain"}));
}

// StartProcess runs with an inherited line that names another program, so the child must ignore it
// and rebuild its line from its own arguments.
TEST_F(Launching, CommandLineOfAProcessNotStartedByTheLayerIsRebuilt) {
  // An inherited line that does not describe this start is ignored.
  qputenv(kCommandLineEnv, "\"/somewhere/else\" other");
  const qint64 pid = StartProcess('"' + Child() + "\" cmdline \"a b\" c\\\"d \"\"");
  qunsetenv(kCommandLineEnv);
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(WaitForProcessEnd(pid, 10000));
  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), 5);
  // The rebuilt line quotes the program and only the arguments that need it: "a b", c"d with its
  // quote escaped, and the empty argument.
  EXPECT_EQ(lines[0], "cmdline\t\"" + Child() + "\" cmdline \"a b\" \"c\\\"d\" \"\"");
  QStringList split;
  // mid(8) drops the "cmdline" prefix and its tab; splitting the rebuilt line gives back the
  // original arguments.
  ASSERT_TRUE(SplitCommandLine(lines[0].mid(8), split));
  EXPECT_EQ(split.mid(1), QStringList({"cmdline", "a b", "c\"d", ""}));
}

// Empty text, blanks, a quote, trailing backslashes, backslashes before a quote and a tab must all
// come back unchanged, and so must a program path containing a blank.
TEST(CommandLine, QuotingRoundTripsThroughTheSplit) {
  const QStringList args = {"plain", "", "two words", "q\"uote", "trail\\", "back\\\\\"q", "tab\there", "c:\\dir\\"};
  QStringList split;
  ASSERT_TRUE(SplitCommandLine(BuildCommandLine("/opt/my prog/x", args), split));
  EXPECT_EQ(split, QStringList({"/opt/my prog/x"}) + args);
  EXPECT_EQ(QuoteCommandLineArg("plain"), "plain");
  EXPECT_EQ(QuoteCommandLineArg("a b"), "\"a b\"");
}

TEST_F(Launching, WaitToLoadWaitsForTheWindowOrShowsTheTimeOut) {
  TProcessRec rec;
  // The child's arguments are the window class, the delay before the window appears and the
  // child's lifetime, both in milliseconds.
  const QString ready = '"' + Child() + "\" window TKivChild 300 5000";
  ASSERT_TRUE(ProgramExecutorRtn(ready, rec, 8000, true));
  EXPECT_NE(FindProcessWindow(rec.ProcessID, "TKivChild"), 0u);
  EXPECT_TRUE(FUi.Messages.isEmpty());

  const QString never = '"' + Child() + "\" window TKivChild 60000 2000";
  TProcessRec slow;
  // A 300 ms wait for a window due after 60000 ms still returns true, but it shows the timeout
  // message through the UI hook.
  ASSERT_TRUE(ProgramExecutorRtn(never, slow, 300, true));
  EXPECT_EQ(FUi.Messages, QStringList("Time out waiting for " + never + " to load"));
  EXPECT_TRUE(IsProcessIDExecuting(slow.ProcessID));  // left running
}

TEST_F(Launching, FindsAndRaisesTheWindowOfARunningProcess) {
  TProcessRec rec;
  ASSERT_TRUE(ProgramExecutorRtn('"' + Child() + "\" window tapplication 0 5000", rec, 8000, true));
  // Surrounding blanks and letter case do not matter: the child registered "tapplication".
  EXPECT_EQ(GetProcessTopWindowHandle(rec, " TApplication "), FindProcessWindow(rec.ProcessID, "TApplication"));
  EXPECT_EQ(GetProcessTopWindowHandle(rec, "TOther"), 0u);
  // The child writes "activated" when the request to come forward reaches its window.
  EXPECT_TRUE(GotoExecutingProcess(rec, kChainedAppClassName));
  EXPECT_TRUE(WaitUntil([&] { return Lines().contains("activated"); }));

  testsupport::WriteAll(FTemp.Path() + "stop", "stop");
  ASSERT_TRUE(WaitForProcessEnd(rec.ProcessID, 10000));
  // Once the child has ended, neither lookup finds a window, and PID 0 never counts as running.
  EXPECT_EQ(GetProcessTopWindowHandle(rec, kChainedAppClassName), 0u);
  EXPECT_FALSE(GotoExecutingProcess(rec, kChainedAppClassName));
  EXPECT_FALSE(IsProcessIDExecuting(0));
}

TEST_F(Launching, ChainedListStartsOnceBringsForwardAndStartsAgainAfterTheEnd) {
  TzChainedList list;
  const QString program = ChildWithBlanks();
  const QString params = "window TApplication 0 20000";
  // Folder and file name are joined, and the program is listed under its upper-cased full path.
  ASSERT_TRUE(list.ExecuteWait1(FTemp.Path() + "my dir/", "launch child", 8000, params));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Names(), QStringList(program.toUpper()));
  TProcessRec first;
  // The lookup ignores surrounding blanks and letter case.
  ASSERT_TRUE(list.GetExecutingProcess("  " + program.toLower() + " ", first));

  // The second request brings the running copy forward instead of starting another.
  ASSERT_TRUE(list.Execute2(program, params));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(WaitUntil([&] { return Lines().contains("activated"); }));
  THandle window = 0;
  EXPECT_TRUE(list.GetPgmWinHandle(program, window, "TApplication"));
  EXPECT_EQ(window, FindProcessWindow(first.ProcessID, "TApplication"));
  // Activates the listed program again, which produces the second "activated" line.
  list.BringChainedToTop();
  EXPECT_TRUE(WaitUntil([&] { return Lines().count("activated") == 2; }));

  // Once it has ended it is started again.
  testsupport::WriteAll(FTemp.Path() + "stop", "stop");
  ASSERT_TRUE(WaitForProcessEnd(first.ProcessID, 10000));
  // The stop file is removed so that the next copy does not end at once.
  QFile::remove(FTemp.Path() + "stop");
  TProcessRec gone;
  EXPECT_FALSE(list.GetExecutingProcess(program, gone));
  EXPECT_EQ(list.Count(), 0);  // an ended program leaves the list
  ASSERT_TRUE(list.ExecuteWait1(FTemp.Path() + "my dir/", "launch child", 8000, params));
  TProcessRec second;
  ASSERT_TRUE(list.GetExecutingProcess(program, second));
  EXPECT_NE(second.ProcessID, first.ProcessID);

  testsupport::WriteAll(FTemp.Path() + "stop", "stop");
  ASSERT_TRUE(WaitForProcessEnd(second.ProcessID, 10000));
  // Refresh drops the ended program even though no lookup was made.
  list.Refresh();
  EXPECT_EQ(list.Count(), 0);
  list.Delete(5);  // out of range: nothing
}

// After Destroy, every operation except Clear raises EChainedListError naming a routine; the error
// from Execute2 names ExecuteRtn.
TEST(ChainedList, EveryOperationWithoutItsListRaises) {
  TzChainedList list;
  list.Destroy();
  list.Clear();  // harmless
  TProcessRec rec;
  THandle h = 0;
  const std::pair<const char *, std::function<void()>> cases[] = {
      {"ExecuteRtn", [&] { list.ExecuteRtn("/bin/", "true", 0, false, ""); }},
      {"ExecuteRtn", [&] { list.Execute2("/bin/true", ""); }},
      {"GetExecutingProcess", [&] { list.GetExecutingProcess("/bin/true", rec); }},
      {"GetProcessWinHandle", [&] { list.GetProcessWinHandle(rec, h, "TApplication"); }},
      {"Delete", [&] { list.Delete(0); }},
      {"Count", [&] { list.Count(); }},
      {"Refresh", [&] { list.Refresh(); }},
      {"BringChainedToTop", [&] { list.BringChainedToTop(); }},
  };
  for (const auto &[routine, call] : cases) {
    try {
      call();
      FAIL() << routine;
    } catch (const EChainedListError &e) {
      EXPECT_EQ(e.Message(),
                QStringLiteral("(ChainedList) Error  :\rAttempt to use a Chained List when not allocated\rin rtn: ") +
                    routine);
    }
  }
}

TEST(RestarterLine, BuiltExactlyAndReadBack) {
  const QString reported = "\"/opt/VORA/Qelavhn\" SyncEmp";
  const QString line =
      BuildRestarterCommandLine("/opt/VORA/", "/opt/VORA/Qelavhn", reported, "VORA - QEL Devozudi Zozodiz");
  // The restarter program in the program folder is followed by one quoted argument holding the
  // program path, a blank and the reported line with its own quotes left as they are, then the
  // quoted title and the reason.
  EXPECT_EQ(line, "/opt/VORA/DEvUdaVaruvazur.exe \"/opt/VORA/Qelavhn \"/opt/VORA/Qelavhn\" SyncEmp\" "
                  "\"VORA - QEL Devozudi Zozodiz\" \"Clean up and renew process\"");
  TRestartRequest request;
  ASSERT_TRUE(ParseRestarterCommandLine(line, request));
  EXPECT_EQ(request.ProgramPath, "/opt/VORA/Qelavhn");
  EXPECT_EQ(request.CommandLine, reported);
  EXPECT_EQ(request.Title, "VORA - QEL Devozudi Zozodiz");
  EXPECT_EQ(request.Reason, "Clean up and renew process");
  // RestartCommandLine gives back the reported line to run again.
  EXPECT_EQ(RestartCommandLine(request), reported);
}

TEST(RestarterLine, BlanksAndQuotesSurviveTheRoundTrip) {
  const QString program = "/opt/my vora dir/Qel avhn";
  const QStringList args = {"SyncEmp", "two words", "say \"hi\"", ""};
  // The path contains blanks and the arguments contain quotes and an empty value; all must survive
  // building and parsing.
  const QString reported = BuildCommandLine(program, args);
  const QString line = BuildRestarterCommandLine("/opt/my vora dir/", program, reported, "VORA - Title");
  TRestartRequest request;
  ASSERT_TRUE(ParseRestarterCommandLine(line, request));
  EXPECT_EQ(request.ProgramPath, program);
  EXPECT_EQ(request.Title, "VORA - Title");
  QStringList split;
  ASSERT_TRUE(SplitCommandLine(RestartCommandLine(request), split));
  EXPECT_EQ(split, QStringList(program) + args);
}

TEST(RestarterLine, MalformedLinesAndTheSplitFallback) {
  TRestartRequest request;
  // A line is rejected when it is empty, when it lacks one of the three arguments, or when its
  // program is another executable.
  for (const QString &bad : {QString(""), QString("/x/DEvUdaVaruvazur.exe"),
                             QString("/x/DEvUdaVaruvazur.exe \"/p \"/p\"\" \"t\""),
                             QString("/x/other.exe \"/p \"/p\"\" \"t\" \"r\"")})
    EXPECT_FALSE(ParseRestarterCommandLine(bad, request)) << bad.toStdString();
  // Split arguments lose the inner quotes; a program path without blanks still comes back.
  ASSERT_TRUE(ParseRestarterArguments({"/opt/VORA/Qelavhn /opt/VORA/Qelavhn SyncEmp", "Title", "Reason"}, request));
  EXPECT_EQ(request.ProgramPath, "/opt/VORA/Qelavhn");
  EXPECT_EQ(RestartCommandLine(request), "\"/opt/VORA/Qelavhn\" SyncEmp");
  // Two arguments are too few.
  EXPECT_FALSE(ParseRestarterArguments({"a", "b"}, request));
}

}  // namespace

namespace {

// Replaces the process starter for one test; the real one comes back at the end.
class FakeSpawn : public ::testing::Test {
protected:
  void TearDown() override { SetSpawnFunction({}); }
};

}  // namespace

TEST_F(FakeSpawn, ResourceFailuresAreReportedAsOutOfResources) {
  TempFolder temp;
  const QString program = temp.File("prog");
  // A real executable file lets the start get as far as the spawn call, so the failure comes from
  // the fake.
  testsupport::WriteAll(program, "#!/bin/sh\n");
  QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
  for (const int err : {EAGAIN, ENOMEM}) {
    SCOPED_TRACE(err);
    // Both EAGAIN and ENOMEM become error number 0, which is reported as out of resources.
    SetSpawnFunction([err](pid_t *, const char *, char *const[], char *const[]) { return err; });
    int error = -1;
    EXPECT_EQ(StartProcess(program + " x", &error), 0);
    EXPECT_EQ(error, 0);
    try {
      LaunchPgm1(program + " x");
      FAIL() << "no exception";
    } catch (const EChainError &e) {
      EXPECT_EQ(e.Message(), "Program Chaining Error :\rCommand Line: " + program +
                                 " x\rOut of memory or system resources\rError no: 0");
    }
  }
}

TEST_F(FakeSpawn, TheCommandLineTravelsInTheNewProcessEnvironmentOnly) {
  qputenv("KIV_SPAWN_TEST_KEPT", "kept");
  qunsetenv(kCommandLineEnv);
  QStringList passed;
  bool ownSetDuringStart = true;
  // Records the environment handed to the new process and returns this test's own PID, so no child
  // runs.
  SetSpawnFunction([&](pid_t *pid, const char *, char *const[], char *const envp[]) {
    // Other threads may read this process's environment at this very moment.
    ownSetDuringStart = qEnvironmentVariableIsSet(kCommandLineEnv);
    for (char *const *e = envp; *e != nullptr; ++e)
      passed << QString::fromUtf8(*e);
    *pid = getpid();
    return 0;
  });
  TProcessRec rec;
  ASSERT_TRUE(ProgramExecutor("/bin/true \"a b\"", rec));
  // The variable must not appear in this process even during the spawn; it appears only in the
  // envp passed on, along with the other variables.
  EXPECT_FALSE(ownSetDuringStart);
  EXPECT_FALSE(qEnvironmentVariableIsSet(kCommandLineEnv));
  EXPECT_EQ(passed.filter(QRegularExpression("^KIV_COMMAND_LINE=")), QStringList{"KIV_COMMAND_LINE=/bin/true \"a b\""});
  EXPECT_TRUE(passed.contains("KIV_SPAWN_TEST_KEPT=kept"));
  qunsetenv("KIV_SPAWN_TEST_KEPT");
}

// The inherited value stays in the parent, while the child sees the line it was actually started
// with.
TEST_F(Launching, AnInheritedCommandLineIsReplacedInTheChildOnly) {
  qputenv(kCommandLineEnv, "inherited line");
  const QString line = '"' + Child() + "\" cmdline x";
  TProcessRec rec;
  ASSERT_TRUE(ProgramExecutor(line, rec));
  ASSERT_TRUE(WaitForProcessEnd(rec.ProcessID, 10000));
  EXPECT_EQ(qEnvironmentVariable(kCommandLineEnv), "inherited line");
  qunsetenv(kCommandLineEnv);
  EXPECT_EQ(Lines().value(0), "cmdline\t" + line);
}
