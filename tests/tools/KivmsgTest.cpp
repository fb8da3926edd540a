// kivmsg as the console uses it, run as a real program against windows of the test process.
#include "common/TestSupport.h"
#include "platform/MessageBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class Kivmsg : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessageBusFolder(FTemp.Path() + "bus");
    qputenv("KIV_BUS_DIR", (FTemp.Path() + "bus").toLocal8Bit());
  }
  void TearDown() override {
    SetBusMessageHook({});
    SetMessageBusFolder({});
    qunsetenv("KIV_BUS_DIR");
  }
  // Runs kivmsg to its end while this process keeps handling its messages; its exit code.
  int Run(const QStringList &args, QString *output = nullptr) {
    QProcess p;
    p.start(QStringLiteral(KIV_KIVMSG), args);
    QElapsedTimer timer;
    timer.start();
    while (p.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
      p.waitForFinished(20);
      QCoreApplication::processEvents();
    }
    if (output)
      *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  // Handles messages for a while (a posted message is handled when the queue is next processed).
  static void Pump(int ms = 200) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  testsupport::TempFolder FTemp;
};

TEST_F(Kivmsg, BroadcastReachesTheHandlerWindow) {
  TBusWindow handler("TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  TBusWindow other("TOtherForm", "Other");
  QList<TWindowMessage> seen;
  SetBusMessageHook([&](TWindowMessage &m) {
    seen << m;
    return false;
  });
  // The program registers its messages at start.
  const quint16 wait = RegisterWindowMessage("VESK_VORA_End_ActyHandler_Wait");
  ASSERT_NE(wait, 0);
  QString out;
  EXPECT_EQ(Run({"send", "VESK_VORA_End_ActyHandler_Wait"}, &out), 0);
  EXPECT_TRUE(out.endsWith("sent to 2 window(s), understood by 2\n")) << out.toStdString();
  Pump();
  ASSERT_EQ(seen.size(), 2);
  for (const TWindowMessage &m : seen) {
    EXPECT_EQ(m.Msg, wait);
    EXPECT_EQ(m.WParam, 0u);
    EXPECT_EQ(m.LParam, 0);
    EXPECT_NE(m.SenderPid, QCoreApplication::applicationPid());
  }
  EXPECT_EQ((QList<THandle>{seen[0].Target, seen[1].Target}),
            (QList<THandle>{std::min(handler.Handle(), other.Handle()), std::max(handler.Handle(), other.Handle())}));
}

TEST_F(Kivmsg, PostsToOneWindowByClassAndCaption) {
  TBusWindow handler("TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  TBusWindow other("TOtherForm", "Other");
  QList<THandle> targets;
  SetBusMessageHook([&](TWindowMessage &m) {
    targets << m.Target;
    return false;
  });
  RegisterWindowMessage("VESK_VORA_End_ActyHandler_Now");
  EXPECT_EQ(Run({"send", "VESK_VORA_End_ActyHandler_Now", "--to", "TKIVActyHandlerMainForm",
                 "VORA - QEL Devozudi Zozodiz"}),
            0);
  EXPECT_EQ(Run({"send", "VESK_VORA_End_ActyHandler_Now", "--to", "TKIVActyHandlerMainForm", "Another caption"}), 1);
  Pump();
  EXPECT_EQ(targets, QList<THandle>{handler.Handle()});
}

TEST_F(Kivmsg, ListsTheWindowsAndRefusesWrongUse) {
  TBusWindow handler("TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  QString out;
  EXPECT_EQ(Run({"list"}, &out), 0);
  EXPECT_EQ(out, QStringLiteral("%1\t%2\tTKIVActyHandlerMainForm\tVORA - QEL Devozudi Zozodiz\n")
                     .arg(handler.Handle())
                     .arg(QCoreApplication::applicationPid()));
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"send"}), 2);
  EXPECT_EQ(Run({"send", "X", "--to", "OnlyClass"}), 2);
  EXPECT_EQ(Run({"send", "bad\nname"}), 2);
}

TEST_F(Kivmsg, BroadcastWithNobodyListeningFails) {
  RegisterWindowMessage("VESK_VORA_Open_Connection");
  EXPECT_EQ(Run({"send", "VESK_VORA_Open_Connection"}), 1);
}

TEST_F(Kivmsg, ANameNoProgramRegisteredIsNotSentAndTakesNoSlot) {
  TBusWindow handler("TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  RegisterWindowMessage("VESK_VORA_End_ActyHandler_Now");
  int seen = 0;
  SetBusMessageHook([&](TWindowMessage &) {
    ++seen;
    return false;
  });
  const QByteArray before = testsupport::ReadAll(FTemp.Path() + "bus/atoms");
  for (const char *name : {"VESK_VORA_End_ActyHandler_Nwo", "VESK_VORA_Typo_1", "VESK_VORA_Typo_2"})
    EXPECT_EQ(Run({"send", name}), 1) << name;
  Pump();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(testsupport::ReadAll(FTemp.Path() + "bus/atoms"), before);
}

TEST_F(Kivmsg, ARequestTheRunningProgramDoesNotKnowIsReportedAsNotUnderstood) {
  TBusWindow handler("TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  // The program registered its request at start, on a fresh name table: 0xC000.
  ASSERT_EQ(RegisterWindowMessage("VESK_VORA_End_ActyHandler_Now"), 0xC000);
  SetBusMessageHook([](TWindowMessage &) { return false; });
  QString out;
  EXPECT_EQ(Run({"send", "VESK_VORA_End_ActyHandler_Now"}, &out), 0);
  EXPECT_TRUE(out.endsWith("understood by 1\n")) << out.toStdString();
  // The table is lost, and another program registers names anew: the request now has a number the
  // running program (which keeps its own numbers) does not know.
  ASSERT_TRUE(testsupport::WriteAll(FTemp.Path() + "bus/atoms",
                                    "C000\tVESK_VORA_Open_Connection\nC001\tVESK_VORA_End_ActyHandler_Now\n"));
  EXPECT_EQ(Run({"send", "VESK_VORA_End_ActyHandler_Now"}, &out), 1);
  EXPECT_TRUE(out.endsWith("sent to 1 window(s), understood by 0\n")) << out.toStdString();
  EXPECT_EQ(Run({"send", "VESK_VORA_End_ActyHandler_Now", "--to", "TKIVActyHandlerMainForm",
                 "VORA - QEL Devozudi Zozodiz"}),
            1);
  // Nor is the old number, which the program reads as a different request, taken as understood.
  EXPECT_EQ(Run({"send", "VESK_VORA_Open_Connection"}, &out), 1);
  EXPECT_TRUE(out.endsWith("understood by 0\n")) << out.toStdString();
}

}  // namespace
