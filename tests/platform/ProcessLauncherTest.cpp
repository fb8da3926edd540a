/*
 * Tests the Windows-style command line splitter and the process functions built on it: starting a
 * program without a shell, mapping failures to Windows error numbers, and waiting for or probing a
 * process by pid. SplitCommandLine is checked against a table of lines and expected argument
 * lists. The ProcessStart tests run the platform child, which writes the arguments it got to the
 * file named by KIV_CHILD_OUT, so ChildArgs can compare them.
 */
#include "platform/ProcessLauncher.h"

#include "PlatformChild.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace platformtest;

namespace {

// One row of the splitter table: the raw line and the arguments it must give, the program first.
struct SplitCase {
  const char *line;
  QStringList args;
};

TEST(ProcessLauncher, SplitsCommandLinesByTheWindowsRules) {
  const SplitCase cases[] = {
      {"prog", {"prog"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" /CHAINED /BRNID12)", {R"(C:\Program Files\x.exe)", "/CHAINED", "/BRNID12"}},
      {R"(prog "a b" c)", {"prog", "a b", "c"}},
      {R"(prog "" x)", {"prog", "", "x"}},
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      {R"(prog \"a\")", {"prog", R"("a")"}},
      {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
      {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
      {R"(prog a\\b c\)", {"prog", R"(a\\b)", R"(c\)"}},
      {R"(prog """a""")", {"prog", R"("a")"}},
      {R"(C:\dir\prog.exe x)", {R"(C:\dir\prog.exe)", "x"}},
  };
  for (const SplitCase &c : cases) {
    QStringList args;
    EXPECT_TRUE(SplitCommandLine(c.line, args)) << c.line;
    EXPECT_EQ(args, c.args) << c.line;
  }
  // An unclosed quote, an empty or blank line, or an empty program name must fail. The list is
  // pre-filled so the test also checks that a failure leaves it empty, not half filled.
  const char *bad[] = {R"("unclosed program)", R"(prog "unclosed)", R"(prog a "b" "c)", "", "   ", R"("" x)"};
  for (const char *line : bad) {
    QStringList args{"left over"};
    EXPECT_FALSE(SplitCommandLine(line, args)) << line;
    EXPECT_TRUE(args.isEmpty()) << line;
  }
}

class ProcessStart : public ::testing::Test {
protected:
  // The child writes the arguments it received to this file. Removing the variable in TearDown
  // keeps later tests from writing there.
  void SetUp() override { qputenv("KIV_CHILD_OUT", FTemp.File("args.txt").toLocal8Bit()); }
  void TearDown() override { qunsetenv("KIV_CHILD_OUT"); }
  QStringList ChildArgs() {
    return QString::fromUtf8(testsupport::ReadAll(FTemp.File("args.txt"))).split('\n', Qt::SkipEmptyParts);
  }
  testsupport::TempFolder FTemp;
};

TEST_F(ProcessStart, StartsAProgramWithItsArgumentsAndNoShell) {
  // The program in a folder whose name has a blank, named by a quoted path.
  const QString dir = FTemp.Path() + "with blank/";
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(QFile::copy(ChildPath(), dir + "child"));
  int error = -1;
  // The quoted path keeps the blank inside the program name. The $, ; and backticks reach the
  // child unchanged, which could not happen if a shell had read the line. The expected list starts
  // after the child's args word.
  const qint64 pid = StartProcess(QStringLiteral(R"("%1child" args "a b" $HOME;echo `x` \"q\")").arg(dir), &error);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(error, 0);
  int exitCode = -1;
  ASSERT_TRUE(WaitForProcessEnd(pid, 10000, &exitCode));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(ChildArgs(), (QStringList{"a b", "$HOME;echo", "`x`", "\"q\""}));
  EXPECT_FALSE(IsProcessRunning(pid));
}

TEST_F(ProcessStart, FailuresGiveTheWindowsErrorNumbers) {
  const QString plain = FTemp.File("plain.txt");
  ASSERT_TRUE(testsupport::WriteAll(plain, "not a program"));
  const QString garbage = FTemp.File("garbage");
  ASSERT_TRUE(testsupport::WriteAll(garbage, "\x01\x02 not a program"));
  // Marked executable so that its bad content, not a missing permission, is what fails. The plain
  // text file keeps its default rights.
  QFile::setPermissions(garbage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const struct {
    QString line;
    int error;
  } cases[] = {
      {FTemp.File("missing") + " x", kErrFileNotFound},
      {"kiv-no-such-program-anywhere", kErrFileNotFound},
      {FTemp.File("no/such/dir/prog"), kErrPathNotFound},
      {plain, kErrBadFormat},
      {garbage, kErrBadFormat},
      {"\"" + FTemp.Path() + "\"", kErrAccessDenied},
      {ChildPath() + " args \"unbalanced", kErrInvalidParameter},
  };
  for (const auto &c : cases) {
    int error = 0;
    EXPECT_EQ(StartProcess(c.line, &error), 0) << c.line.toStdString();
    EXPECT_EQ(error, c.error) << c.line.toStdString();
  }
  // The unbalanced line started nothing.
  EXPECT_FALSE(QFileInfo::exists(FTemp.File("args.txt")));
}

TEST_F(ProcessStart, WaitsForTheEndOfAProcessWithATimeOut) {
  EXPECT_EQ(CurrentProcessId(), qint64(getpid()));
  EXPECT_TRUE(IsProcessRunning(CurrentProcessId()));
  int error = 0;
  const qint64 sleeper = StartProcess(ChildPath() + " sleep 20000", &error);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(IsProcessRunning(sleeper));
  // The 50 ms timeout expires while the child sleeps, so this wait returns false.
  EXPECT_FALSE(WaitForProcessEnd(sleeper, 50));
  kill(pid_t(sleeper), SIGKILL);
  int exitCode = 0;
  ASSERT_TRUE(WaitForProcessEnd(sleeper, 10000, &exitCode));
  // A process ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  EXPECT_EQ(exitCode, 128 + SIGKILL);
  EXPECT_FALSE(IsProcessRunning(sleeper));

  const qint64 quick = StartProcess(ChildPath() + " exit 7", &error);
  ASSERT_GT(quick, 0);
  ASSERT_TRUE(WaitForProcessEnd(quick, 10000, &exitCode));
  EXPECT_EQ(exitCode, 7);
  // Pid 0 never counts as a running process.
  EXPECT_FALSE(IsProcessRunning(0));
}

}  // namespace
