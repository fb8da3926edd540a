/*
 * Tests the message bus across real processes. The fixture gives each test its own bus folder and
 * exports it as KIV_BUS_DIR, so the child started through PlatformChild.h joins the same bus.
 * Tests register message names and create TBusWindow objects, then have the child post, find,
 * report or hold locks, reading its stdout lines as the answers. SendRaw and Wire skip the library
 * and put hand-made datagrams on a window's socket. TearDown resets the hook, the folder and the
 * variable so that no bus state carries into the next test.
 */
#include "platform/MessageBus.h"

#include "PlatformChild.h"
#include "common/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platformtest;

namespace {

// Each test gets its own bus folder, shared with the children through KIV_BUS_DIR.
class MessageBus : public ::testing::Test {
protected:
  // The folder lives under the test's temporary folder, so every run starts with no windows, names
  // or locks. The environment variable is set before any child starts, because a QProcess child
  // inherits the environment as it is at start.
  void SetUp() override {
    FFolder = FTemp.Path() + "bus";
    SetMessageBusFolder(FFolder);
    qputenv("KIV_BUS_DIR", FFolder.toLocal8Bit());
  }
  // Undoes SetUp in reverse and also drops any hook a test installed, since the hook lambdas
  // capture locals of the finished test.
  void TearDown() override {
    SetBusMessageHook({});
    SetMessageBusFolder({});
    qunsetenv("KIV_BUS_DIR");
  }

  // Starts a child that puts a window on the bus; returns its handle (0 on failure).
  THandle StartChildWindow(QProcess &child, const QString &className, const QString &caption) {
    // The child is expected to print its window handle as its first line. toUInt gives 0 for a
    // missing or non-numeric line, so 0 covers both a failed start and a bad answer.
    child.start(ChildPath(), {"window", className, caption});
    QString line;
    if (!ReadChildLine(child, line))
      return 0;
    return line.toUInt();
  }
  static void StopChild(QProcess &child) {
    // Closes the child's stdin and then waits up to 5 s for it to end.
    child.closeWriteChannel();
    child.waitForFinished(5000);
  }

  testsupport::TempFolder FTemp;
  QString FFolder;
};

// Sends raw bytes to a window's socket, as a foreign or broken program would.
void SendRaw(const QString &folder, THandle h, const QByteArray &bytes) {
  // The path follows the bus's naming, <folder>/w<handle>.sock, which the dead-process check at
  // the end of BroadcastFindAndGoto relies on too. The datagram is sent unconnected and the result
  // is ignored, because a drop is what these tests look for.
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray path = QStringLiteral("%1/w%2.sock").arg(folder).arg(h).toLocal8Bit();
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
  close(fd);
}

// Builds a 32-byte datagram: four magic bytes at offset 0, then version, target handle and message
// number at offsets 4, 8 and 12, in host byte order. The remaining 16 bytes stay zero.
// MalformedDatagrams varies one field at a time against this layout.
QByteArray Wire(const char *magic, quint32 version, quint32 target, quint32 msg) {
  QByteArray b(32, '\0');
  std::memcpy(b.data(), magic, 4);
  std::memcpy(b.data() + 4, &version, 4);
  std::memcpy(b.data() + 8, &target, 4);
  std::memcpy(b.data() + 12, &msg, 4);
  return b;
}

TEST_F(MessageBus, FolderIsPrivateToTheUser) {
  // A folder left with wider rights is narrowed.
  ASSERT_EQ(mkdir(FFolder.toLocal8Bit().constData(), 0755), 0);
  // Setting the folder again to one that already exists with mode 0755 must narrow it to 0700.
  // MessageBusFolder reports it with a trailing slash.
  SetMessageBusFolder(FFolder);
  ASSERT_EQ(MessageBusFolder(), FFolder + "/");
  struct stat st {};
  ASSERT_EQ(stat(FFolder.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A plain file in its place makes the bus unusable, and everything fails quietly.
  const QString file = FTemp.File("notafolder");
  ASSERT_TRUE(testsupport::WriteAll(file, "x"));
  // The test expects a path that is a plain file to leave MessageBusFolder empty, and every later
  // call to fail without an error: name 0, an invalid window, and a broadcast that reaches 0
  // windows.
  SetMessageBusFolder(file);
  EXPECT_EQ(MessageBusFolder(), QString());
  EXPECT_EQ(RegisterWindowMessage("VESK_VORA_Open_ActyHandler"), 0);
  TBusWindow window("TKIVActyHandlerMainForm", "x");
  EXPECT_FALSE(window.IsValid());
  EXPECT_EQ(BroadcastMessage(0xC000, 0, 0), 0);
}

TEST_F(MessageBus, ANameHasTheSameNumberInEveryProcess) {
  const quint16 open = RegisterWindowMessage("VESK_VORA_Open_ActyHandler");
  const quint16 close = RegisterWindowMessage("VESK_VORA_Close_ActyHandler");
  // Registered numbers sit at or above 0xC000. The same name in another case maps to the same
  // number, and an empty name gives 0.
  EXPECT_GE(open, 0xC000);
  EXPECT_NE(open, close);
  EXPECT_EQ(RegisterWindowMessage("vesk_vora_open_actyhandler"), open);
  EXPECT_EQ(RegisterWindowMessage(""), 0);
  // The child asks in another order and spelling, and adds a name of its own.
  const QStringList lines = RunChild({"atom", "VESK_VORA_CLOSE_ACTYHANDLER", "Orvid Share Memory Data Refreshing.",
                                      "VESK_VORA_Open_ActyHandler"});
  // The child prints one hex number per name, in the order asked: close, its own new name, then
  // open. The numbers must match the ones this process got, although the child asked in a
  // different order and spelling.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].toUInt(nullptr, 16), close);
  EXPECT_EQ(lines[2].toUInt(nullptr, 16), open);
  // The child's new name is known here too, under the child's number (not cached before).
  EXPECT_EQ(RegisterWindowMessage("Orvid Share Memory Data Refreshing."), lines[1].toUInt(nullptr, 16));
  EXPECT_NE(lines[1].toUInt(nullptr, 16), open);
}

// The hook sees each incoming message first, and returning true consumes it. Only WParam 99 is
// consumed, so the first post (WParam 7) must reach the hook and then the window, in that order.
TEST_F(MessageBus, AMessageFromAnotherProcessPassesTheHookBeforeTheWindow) {
  TBusWindow window("TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  ASSERT_TRUE(window.IsValid());
  std::vector<QString> order;
  TWindowMessage seen;
  SetBusMessageHook([&](TWindowMessage &m) {
    order.push_back("hook");
    seen = m;
    return m.WParam == 99;  // consumes only this one
  });
  window.SetHandler([&](const TWindowMessage &) { order.push_back("window"); });

  const quint16 msg = RegisterWindowMessage("VESK_VORA_End_ActyHandler_Now");
  QProcess child;
  child.start(ChildPath(), {"post", QString::number(window.Handle()), QString::number(msg), "7", "-12345"});
  ASSERT_TRUE(child.waitForStarted(10000));
  // The pid is read while the child still runs, because QProcess::processId returns 0 once the
  // process has ended. It is then compared with the SenderPid the bus stamped on the message.
  const qint64 childPid = child.processId();
  ASSERT_TRUE(child.waitForFinished(10000));
  ASSERT_EQ(child.exitCode(), 0);
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<QString>{"hook", "window"}));
  EXPECT_EQ(seen.Msg, msg);
  EXPECT_EQ(seen.WParam, 7u);
  EXPECT_EQ(seen.LParam, -12345);
  EXPECT_EQ(seen.Target, window.Handle());
  EXPECT_EQ(seen.SenderPid, childPid);

  // A consumed message never reaches the window.
  order.clear();
  ASSERT_EQ(RunChild({"post", QString::number(window.Handle()), QString::number(msg), "99", "0"}),
            QStringList{"ok"});
  ASSERT_TRUE(WaitUntil([&] { return !order.empty(); }));
  // Keeps delivering events for about 100 ms, so that a wrongly forwarded message would still have
  // time to reach the window before the check.
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(order, std::vector<QString>{"hook"});
}

TEST_F(MessageBus, BroadcastFindAndGotoReachWindowsOfTwoProcesses) {
  TBusWindow mine("TApplication", "Qelavhn");
  ASSERT_TRUE(mine.IsValid());
  std::vector<TWindowMessage> received;
  mine.SetHandler([&](const TWindowMessage &m) { received.push_back(m); });
  bool activated = false;
  mine.SetActivateHandler([&] { activated = true; });

  QProcess child;
  // The child's window carries the same class and caption that FindWindow looks up below. A
  // nonzero handle different from ours shows that the two processes draw handles from one shared
  // space.
  const THandle theirs = StartChildWindow(child, "TKIVActyHandlerMainForm", "VORA - QEL Devozudi Zozodiz");
  ASSERT_NE(theirs, 0u);
  ASSERT_NE(theirs, mine.Handle());

  // Found across the processes, class and caption without regard to case.
  EXPECT_EQ(FindWindow("tkivactyhandlermainform", "VORA - QEL Devozudi Zozodiz"), theirs);
  EXPECT_EQ(FindWindow("TKIVActyHandlerMainForm", "other caption"), 0u);
  // The class name is given with blanks around it, and the lookup is expected to ignore them.
  EXPECT_EQ(FindProcessWindow(child.processId(), " TKIVActyHandlerMainForm "), theirs);
  EXPECT_EQ(RunChild({"find", "TApplication", "Qelavhn"}), QStringList{QString::number(mine.Handle())});
  // A caption change is seen by the others.
  ASSERT_TRUE(mine.SetCaption("VORA - QEL Devozudi Zozodiz"));
  EXPECT_EQ(RunChild({"find", "TApplication", "VORA - QEL Devozudi Zozodiz"}), QStringList{QString::number(mine.Handle())});
  const std::vector<TBusWindowInfo> all = EnumWindows();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const TBusWindowInfo &w) {
    return w.Handle == theirs && w.Pid == child.processId() && w.ClassName == "TKIVActyHandlerMainForm";
  }));

  const quint16 msg = RegisterWindowMessage("VESK_VORA_Open_ActyHandler");
  // Two windows are on the bus, ours and the child's, so the broadcast counts 2. The child prints
  // each message as "msg <number> <wParam> <lParam> <sender pid>", so here lParam carries our
  // handle and the sender is this process.
  EXPECT_EQ(BroadcastMessage(msg, 0, mine.Handle()), 2);
  QString line;
  ASSERT_TRUE(ReadChildLine(child, line));
  EXPECT_EQ(line, QStringLiteral("msg %1 0 %2 %3").arg(msg).arg(mine.Handle()).arg(getpid()));
  ASSERT_TRUE(WaitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0].Msg, msg);

  // Bringing a window to the front: our own at once, the other's by its message.
  GotoWindow(mine.Handle());
  EXPECT_TRUE(activated);
  GotoWindow(theirs);
  ASSERT_TRUE(ReadChildLine(child, line));
  EXPECT_EQ(line, QStringLiteral("msg %1 0 0 %2").arg(kBusMsgGotoWindow).arg(getpid()));

  // A process that dies without closing its window leaves nothing behind once it is met.
  child.kill();
  // The child is killed without closing its window. The first call that meets its stale socket
  // must clean it up: IsWindow and PostMessage fail, the broadcast counts only our window, and the
  // socket file is gone.
  child.waitForFinished(5000);
  EXPECT_FALSE(IsWindow(theirs));
  EXPECT_FALSE(PostMessage(theirs, msg, 0, 0));
  EXPECT_EQ(BroadcastMessage(msg, 0, 0), 1);
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("%1/w%2.sock").arg(FFolder).arg(theirs)));
}

TEST_F(MessageBus, MalformedDatagramsAreDropped) {
  TBusWindow window("TKIVActyHandlerMainForm", "x");
  ASSERT_TRUE(window.IsValid());
  std::vector<quint32> received;
  window.SetHandler([&](const TWindowMessage &m) { received.push_back(m.Msg); });
  const THandle h = window.Handle();
  // Each datagram breaks one rule of the format: too short, wrong magic, unknown version, another
  // target, or 4 bytes too long. Only the last one, built exactly by Wire, may reach the handler.
  SendRaw(FFolder, h, "short");
  SendRaw(FFolder, h, Wire("XXXX", 1, h, 0xC001));          // wrong magic
  SendRaw(FFolder, h, Wire("KIVB", 2, h, 0xC002));          // unknown version
  SendRaw(FFolder, h, Wire("KIVB", 1, h + 1, 0xC003));      // addressed to another window
  SendRaw(FFolder, h, Wire("KIVB", 1, h, 0xC004) + "tail"); // too long
  SendRaw(FFolder, h, Wire("KIVB", 1, h, 0xC005));          // well formed
  ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
  // Waiting for the first arrival is not enough, because a bad datagram could still be queued. The
  // extra 100 ms lets it show before the list is compared.
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(received, std::vector<quint32>{0xC005});
}

TEST_F(MessageBus, MessagesOfAnotherUserAreDropped) {
  // Switching to another uid needs root, so the test is skipped otherwise.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to send as another user";
  TBusWindow window("TKIVActyHandlerMainForm", "x");
  ASSERT_TRUE(window.IsValid());
  std::vector<quint32> received;
  window.SetHandler([&](const TWindowMessage &m) { received.push_back(m.Msg); });
  const QByteArray path = QStringLiteral("%1/w%2.sock").arg(FFolder).arg(window.Handle()).toLocal8Bit();
  const QByteArray foreign = Wire("KIVB", 1, window.Handle(), 0xC00F);
  const pid_t pid = fork();
  // The child connects first, because once it is uid 65534 the 0700 bus folder keeps it from
  // reaching the socket path. It then switches group before user, since after setuid it could no
  // longer change its group. Any failed step exits with 1.
  if (pid == 0) {
    // Connect while still allowed into the folder, then become "nobody" and send.
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      _exit(1);
    _exit(send(fd, foreign.constData(), size_t(foreign.size()), 0) == foreign.size() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The foreign send itself must have succeeded, so that a missing delivery can only come from the
  // window dropping it.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A well-formed datagram from our own user follows. When it arrives, the window is known to be
  // working, and the extra wait gives the foreign one time to appear.
  SendRaw(FFolder, window.Handle(), Wire("KIVB", 1, window.Handle(), 0xC010));
  ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }));
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(received, std::vector<quint32>{0xC010});
}

TEST_F(MessageBus, AnInstanceLockHasOneHolderAndIsNotInheritedByStartedPrograms) {
  QProcess holder;
  holder.start(ChildPath(), {"lock", "TKIVActyHandlerMainForm.instance"});
  QString line;
  // The child prints "held" only after it has taken the lock, so the checks below run against a
  // lock that is surely held.
  ASSERT_TRUE(ReadChildLine(holder, line, 10000));
  EXPECT_EQ(line, "held");
  {
    TInstanceLock mine("TKIVActyHandlerMainForm.instance");
    // Held by the child, so this process gets HeldByOther. The scope destroys this object before
    // the child is stopped.
    EXPECT_EQ(mine.State(), TInstanceLock::HeldByOther);
  }
  StopChild(holder);
  auto mine = std::make_unique<TInstanceLock>("TKIVActyHandlerMainForm.instance");
  ASSERT_EQ(mine->State(), TInstanceLock::Held);
  // A second lock object in the same process also sees HeldByOther, so holding is tied to one
  // object and not to the process.
  EXPECT_EQ(TInstanceLock("TKIVActyHandlerMainForm.instance").State(), TInstanceLock::HeldByOther);
  // A program started while the lock is held (the restarter) must not keep it once we let go.
  QProcess started;
  started.start(ChildPath(), {"sleep", "3000"});
  ASSERT_TRUE(started.waitForStarted(10000));
  // Our lock is released while the sleeping child, started during the hold, is still running. The
  // next child must still get "held", which shows the sleeper kept no share of the lock.
  mine.reset();
  QProcess next;
  next.start(ChildPath(), {"lock", "TKIVActyHandlerMainForm.instance"});
  ASSERT_TRUE(ReadChildLine(next, line, 10000));
  EXPECT_EQ(line, "held");
  StopChild(next);
  started.kill();
  started.waitForFinished(5000);
}

}  // namespace
