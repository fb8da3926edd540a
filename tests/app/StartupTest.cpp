// The program itself, started headless from a program directory of its own as the restarter or a
// service manager starts it: a missing Temp folder is created, a copy stopped by a critical error
// can still be ended by the console, and a start that fails leaves its reason in the log folder.
#include "common/TestSupport.h"
#include "platform/MessageBus.h"
#include "util/Ztimrtns.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class Startup : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Root.IsValid());
    Install(Root.Path() + "run0/");
  }
  // A program directory with its settings, a data folder and a QEL folder under base.
  void Install(const QString &base) {
    Base = base;
    Prog = Base + "prog/";
    QDir().mkpath(Prog);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KIV_PROGRAM), Prog + "Qelavhn"));
    QFile::setPermissions(Prog + "Qelavhn", QFile::permissions(QStringLiteral(KIV_PROGRAM)));
    QDir().mkpath(Base + "Logs");
    QDir().mkpath(Base + "data");
    QDir().mkpath(Base + "qel");  // no qelsys.ini: the start of processing fails
    QDir().mkpath(Prog + "Temp");
    Ini = "[Global]\r\nLogFilePath=" + Base + "Logs\r\nIdlTime=1\r\n"
          "[DATA]\r\npath=" + Base + "data/\r\n"
          "[Database Setup]\r\nFirstCompanyDBPath=" + Base + "qel/\r\n";
    ASSERT_TRUE(testsupport::WriteAll(Prog + "Version.INI", "[Version]\r\nVersionNo=2016.003\r\nUpdateNo=7\r\n"));
    ASSERT_TRUE(testsupport::WriteAll(Base + "data/VORASys.ini", "[Branches]\r\nBrnID=0\r\n"));
    SetMessageBusFolder(Base + "bus");
  }
  void TearDown() override {
    if (Program.state() != QProcess::NotRunning) {
      Program.kill();
      Program.waitForFinished(5000);
    }
    SetMessageBusFolder({});
  }

  void Start() {
    if (!Ini.isEmpty()) {
      ASSERT_TRUE(testsupport::WriteAll(Prog + "VORA.INI", Ini.toUtf8()));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIV_BUS_DIR", Base + "bus");
    Program.setProcessEnvironment(env);
    Program.start(Prog + "Qelavhn", {});
    ASSERT_TRUE(Program.waitForStarted(10000));
  }
  // Waits for the program's end (at most ms), collecting its stderr; meanwhile runs `step`.
  bool WaitForEnd(int ms, const std::function<void()> &step = {}) {
    QElapsedTimer timer;
    timer.start();
    while (Program.state() != QProcess::NotRunning && timer.elapsed() < ms) {
      Program.waitForFinished(20);
      Errors += QString::fromUtf8(Program.readAllStandardError());
      if (step)
        step();
    }
    Errors += QString::fromUtf8(Program.readAllStandardError());
    return Program.state() == QProcess::NotRunning;
  }
  // Everything the log files of a folder hold.
  static QString Logs(const QString &folder) {
    QString all;
    for (const QString &f : QDir(folder).entryList({"*.log", "*.txt", "*"}, QDir::Files))
      all += QString::fromUtf8(testsupport::ReadAll(folder + f));
    return all;
  }

  testsupport::TempFolder Root;
  QString Base, Prog, Ini, Errors;
  QProcess Program;
};

}  // namespace

TEST_F(Startup, UnattendedWithoutTempTheFolderIsCreatedAndACriticalErrorCopyStillEnds) {
  ASSERT_TRUE(QDir(Prog + "Temp").removeRecursively());
  Start();
  bool sent = false;
  const bool ended = WaitForEnd(60000, [&] {
    if (sent || !Errors.contains("Critical Error detected :"))
      return;
    // The start of processing failed (no qelsys.ini): the console's end request must still work.
    sent = true;
    EXPECT_GE(BroadcastMessage(RegisterWindowMessage("VESK_VORA_End_ActyHandler_Now"), 0, 0), 1);
  });
  ASSERT_TRUE(ended) << Errors.toStdString();
  EXPECT_EQ(Program.exitCode(), 0) << Errors.toStdString();
  EXPECT_TRUE(sent) << Errors.toStdString();
  EXPECT_TRUE(QFileInfo(Prog + "Temp").isDir());
  const QString logs = Logs(Base + "Logs/");
  EXPECT_TRUE(logs.contains("Temporary Files Directory created (unattended start): " + Prog + "Temp/"))
      << logs.toStdString();
  EXPECT_TRUE(logs.contains("QEL Devozudi Zozodiz Ended as Expected"));
}

TEST_F(Startup, AFailedStartLeavesItsReasonInTheLogFolderAndOnStderrLineByLine) {
  struct TCase {
    const char *What;
    std::function<void()> Break;
    QString Text;       // the message's first line
    QString LogFolder;  // where the reason must be found, under the installation
  };
  const std::vector<TCase> cases = {
      {"no VORASys.ini", [&] { QFile::remove(Base + "data/VORASys.ini"); }, "Unable to locate System Variables",
       "Logs/"},
      {"no data folder in the settings", [&] { Ini.replace("[DATA]\r\npath=" + Base + "data/\r\n", ""); },
       "Unable read System Data Path in", "Logs/"},
      {"no settings file", [&] { Ini.clear(); }, "Unable to locate Main", "prog/Logs/"},
  };
  int run = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    Install(Root.Path() + QStringLiteral("run%1/").arg(++run));
    Errors.clear();
    c.Break();
    Start();
    ASSERT_TRUE(WaitForEnd(30000)) << Errors.toStdString();
    EXPECT_EQ(Program.exitCode(), 1);
    EXPECT_TRUE(Errors.contains(c.Text + "\n")) << Errors.toStdString();
    EXPECT_FALSE(Errors.contains('\r'));
    const QString logs = Logs(Base + c.LogFolder);
    EXPECT_TRUE(logs.contains("QEL Devozudi Zozodiz could not start:")) << logs.toStdString();
    EXPECT_TRUE(logs.contains(c.Text)) << logs.toStdString();
  }
}
