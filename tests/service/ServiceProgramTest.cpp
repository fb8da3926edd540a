// The program itself under a service manager: a datagram socket bound by the test stands in for
// systemd's notify socket (NOTIFY_SOCKET), and the program runs headless on an installation that
// kivdb lays out. READY after the start-up, the status line, WATCHDOG at the loop's progress
// points and never while a pass is stuck on a table another process holds, STOPPING and the
// expected end on SIGTERM, and the daily restart as an exit status the unit restarts on.
#include "common/RawHttp.h"
#include "common/TestSupport.h"
#include "service/ServiceLink.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of the protocol: a bound datagram socket that collects the notices.
class TNotifySocket {
public:
  explicit TNotifySocket(const QString &path) : FPath(path) {
    FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    if (FFd < 0 || size_t(p.size()) >= sizeof(addr.sun_path))
      return;
    memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    FBound = bind(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
  }
  ~TNotifySocket() {
    if (FFd >= 0)
      close(FFd);
    unlink(FPath.toLocal8Bit().constData());
  }
  TNotifySocket(const TNotifySocket &) = delete;
  TNotifySocket &operator=(const TNotifySocket &) = delete;
  bool Bound() const { return FBound; }

  // One notice; empty when none arrives within ms.
  QByteArray Receive(int ms) {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1)
      return {};
    char buffer[4096];
    const ssize_t n = recv(FFd, buffer, sizeof(buffer), 0);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
  }

private:
  QString FPath;
  int FFd = -1;
  bool FBound = false;
};

bool Has(const QByteArray &notice, const QByteArray &line) { return notice.split('\n').contains(line); }

class ServiceProgram : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Root.IsValid());
    Base = Root.Path();
    Prog = Base + "prog/";
    for (const char *folder : {"prog/Temp", "Logs", "data", "qel", "bus"})
      QDir().mkpath(Base + folder);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KIV_PROGRAM), Prog + "Qelavhn"));
    QFile::setPermissions(Prog + "Qelavhn", QFile::permissions(QStringLiteral(KIV_PROGRAM)));
    QProcess kivdb;
    kivdb.start(QStringLiteral(KIV_KIVDB), {"init", Base + "data/", Base + "qel/"});
    ASSERT_TRUE(kivdb.waitForFinished(30000));
    ASSERT_EQ(kivdb.exitCode(), 0) << kivdb.readAllStandardError().toStdString();
    ASSERT_TRUE(testsupport::WriteAll(Prog + "Version.INI", "[Version]\r\nVersionNo=2016.003\r\nUpdateNo=7\r\n"));
    ASSERT_TRUE(testsupport::WriteAll(Base + "data/VORASys.ini", "[Branches]\r\nBrnID=0\r\n"));
    ASSERT_TRUE(testsupport::WriteAll(Base + "qel/qelsys.ini",
                                      "[SCHEDULE]\r\nStartDayOfWeek=1\r\n[KivModule]\r\nEnabled=1\r\n"
                                      "[TimeZones]\r\nEnabled=0\r\n[Branches]\r\nEnabled=0\r\n"
                                      "[KIV]\r\nSMSServiceUrl=http://127.0.0.1:9\r\n"));
    WriteSettings(QDate::currentDate());
  }
  void TearDown() override {
    if (Program.state() != QProcess::NotRunning) {
      Program.kill();
      Program.waitForFinished(5000);
    }
  }
  // VORA.INI: one-minute idle time, the no-call-in scan on, the restart at midnight and done last
  // on lastRestart.
  void WriteSettings(const QDate &lastRestart, const QByteArray &more = {}) {
    ASSERT_TRUE(testsupport::WriteAll(
        Prog + "VORA.INI",
        ("[Global]\r\nIDHandle=AVHN\r\nIdlTime=1\r\nLogFilePath=" + Base + "Logs/\r\n"
         "[Setup]\r\nQelActyHandlerReStartTime=00:00\r\nQelActyHandlerReStartLastDate=" +
         lastRestart.toString("yyyy.MM.dd") + "\r\n[Call Processing]\r\nSendNotCalledinAdmin=1\r\n"
         "[Database Setup]\r\nFirstCompanyDBPath=" + Base + "qel/\r\n[DATA]\r\npath=" + Base + "data/\r\n")
                .toUtf8() +
            more));
  }
  void Start(TNotifySocket &manager) {
    ASSERT_TRUE(manager.Bound());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIV_BUS_DIR", Base + "bus");
    env.insert("NOTIFY_SOCKET", Base + "notify.sock");
    env.insert("WATCHDOG_USEC", "2000000");
    Program.setProcessEnvironment(env);
    Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Program.start(Prog + "Qelavhn", {});
    ASSERT_TRUE(Program.waitForStarted(10000));
  }
  // Collects notices for up to ms, until one holds `line`; true when it came.
  bool WaitFor(TNotifySocket &manager, const QByteArray &line, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      const QByteArray notice = manager.Receive(int(ms - timer.elapsed()));
      if (notice.isEmpty())
        continue;
      Notices.append(notice);
      if (Has(notice, line))
        return true;
    }
    return false;
  }
  // The watchdog pings that arrive within ms.
  int Pings(TNotifySocket &manager, int ms) {
    int pings = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
      const QByteArray notice = manager.Receive(int(ms - timer.elapsed()));
      Notices.append(notice);
      pings += Has(notice, "WATCHDOG=1") ? 1 : 0;
    }
    return pings;
  }
  QString Logs() const {
    QString all;
    for (const QString &f : QDir(Base + "Logs/").entryList(QDir::Files))
      all += QString::fromUtf8(testsupport::ReadAll(Base + "Logs/" + f));
    return all;
  }
  std::string Seen() const { return Notices.join(" | ").toStdString(); }

  testsupport::TempFolder Root;
  QString Base, Prog;
  QProcess Program;
  QByteArrayList Notices;
};

TEST_F(ServiceProgram, ReadyThenPingsAtIdleTicksThenStoppingAndTheExpectedEndOnSigterm) {
  TNotifySocket manager(Base + "notify.sock");
  Start(manager);
  ASSERT_TRUE(WaitFor(manager, "READY=1", 30000)) << Seen();
  // The first pass finds nothing to do; the idle wait pings at each second. The status line is the
  // loop's state and counts, never the window's line (which may name a guard).
  EXPECT_TRUE(WaitFor(manager, "STATUS=running; call-ins 0 read, 0 succeeded, 0 failed", 10000)) << Seen();
  EXPECT_GE(Pings(manager, 5000), 3) << Seen();
  const QRegularExpression statusLine("^STATUS=(idle|running|stopping|restarting|closing)"
                                      "(; call-ins \\d+ read, \\d+ succeeded, \\d+ failed)?"
                                      "(; the last \\d+ pass\\(es\\) failed)?$");
  for (const QByteArray &notice : Notices)
    for (const QByteArray &line : notice.split('\n'))
      if (line.startsWith("STATUS=")) {
        EXPECT_TRUE(statusLine.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
      }
  Program.terminate();  // SIGTERM, as systemctl stop sends it
  EXPECT_TRUE(WaitFor(manager, "STOPPING=1", 10000)) << Seen();
  ASSERT_TRUE(Program.waitForFinished(20000));
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), 0);
  const QString logs = Logs();
  EXPECT_TRUE(logs.contains(">>> The service manager asked the program to stop (SIGTERM)... program will stop "
                            "running after the current activity"))
      << logs.toStdString();
  EXPECT_TRUE(logs.contains("QEL Devozudi Zozodiz Ended as Expected")) << logs.toStdString();
  EXPECT_FALSE(logs.contains("Windows System Ended the program")) << logs.toStdString();
}

TEST_F(ServiceProgram, NoPingWhileAPassWaitsForATableAnotherProcessHolds) {
  // An outbox record old enough to be purged: the no-call-in scan's first write waits for the
  // outbox file, which the sqlite3 shell holds.
  const QString outbox = Base + "data/KivOutbx.dat";
  ASSERT_EQ(QProcess::execute("sqlite3", {outbox, "INSERT INTO KivSmsOutbox (Subject, CallType, Audience, "
                                                  "TelNo, State, QueuedDate, QueuedTime) VALUES "
                                                  "('20090104.SCH/1', 1, 'A', '5550100', 'S', 39817, 0.5)"}),
            0);
  testsupport::TShellWriteLock lock(outbox);
  ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
  TNotifySocket manager(Base + "notify.sock");
  Start(manager);
  ASSERT_TRUE(WaitFor(manager, "READY=1", 30000)) << Seen();
  // The activities before the scan may ping; then the pass is stuck, far past the 2 s interval.
  QElapsedTimer sinceLastPing;
  sinceLastPing.start();
  while (sinceLastPing.elapsed() < 6000) {
    const QByteArray notice = manager.Receive(int(6000 - sinceLastPing.elapsed()));
    Notices.append(notice);
    if (Has(notice, "WATCHDOG=1"))
      sinceLastPing.restart();
    ASSERT_LT(Notices.size(), 200) << "the pass never stopped pinging: " << Seen();
  }
  ASSERT_EQ(Program.state(), QProcess::Running);
  // Released, the pass goes on and the pings come back.
  ASSERT_TRUE(lock.Release());
  EXPECT_GE(Pings(manager, 5000), 2) << Seen();
  QProcess count;
  count.start("sqlite3", {outbox, "SELECT count(*) FROM KivSmsOutbox"});
  ASSERT_TRUE(count.waitForFinished(10000));
  EXPECT_EQ(count.readAllStandardOutput().trimmed(), "0") << "the pass did not wait for the outbox";
}

TEST_F(ServiceProgram, TheDailyRestartEndsWithTheStatusTheUnitRestartsOn) {
  WriteSettings(QDate::currentDate().addDays(-1));
  TNotifySocket manager(Base + "notify.sock");
  Start(manager);
  ASSERT_TRUE(WaitFor(manager, "READY=1", 30000)) << Seen();
  EXPECT_TRUE(WaitFor(manager, "STOPPING=1", 30000)) << Seen();
  ASSERT_TRUE(Program.waitForFinished(30000));
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), TServiceLink::RestartExitStatus);
  const QString logs = Logs();
  EXPECT_TRUE(logs.contains(">>> Restarting program at scheduled time to Clean up and renew process"))
      << logs.toStdString();
  EXPECT_TRUE(logs.contains("QEL Devozudi Zozodiz Ended as Expected")) << logs.toStdString();
  // No restarter: the program folder has none, and none was asked for.
  EXPECT_FALSE(logs.contains("Program Chaining Error")) << logs.toStdString();
  EXPECT_TRUE(QString::fromUtf8(testsupport::ReadAll(Prog + "VORA.INI"))
                  .contains("QelActyHandlerReStartLastDate=" + QDate::currentDate().toString("yyyy.MM.dd")));
}

// A free loopback port for the status page.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The program's status page against hostile clients: a flood of header bytes and slow clients
// leave its memory and /healthz's answers alone, and SIGTERM ends it while a slow client and a
// silent one are still connected.
TEST_F(ServiceProgram, HostileStatusPageClientsHoldNeitherMemoryNorThePageNorTheEnd) {
  using namespace rawhttp;
  const int port = FreePort();
  WriteSettings(QDate::currentDate(), "[KIV]\r\nStatusPagePort=" + QByteArray::number(port) + "\r\n");
  TNotifySocket manager(Base + "notify.sock");
  Start(manager);
  ASSERT_TRUE(WaitFor(manager, "READY=1", 30000)) << Seen();
  // The manager reads every notice, as systemd does (a full socket would hold the program's pings).
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    while (draining)
      manager.Receive(100);
  });
  const auto stopDraining = qScopeGuard([&] {
    draining = false;
    drain.join();
  });
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const auto firstPass = TClock::now();
  while (StatusOf(RawGet(port, "/healthz", host)) != 200 && MsSince(firstPass) < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(StatusOf(RawGet(port, "/healthz", host)), 200) << RawGet(port, "/healthz", host);

  const qint64 pid = Program.processId();
  const qint64 before = ResidentKb(pid);
  qint64 peak = before;
  std::atomic<qint64> sent{0};
  int answered = 0;
  double slowest = 0;
  {
    TClients clients;
    const char *const flooders[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 4; ++i)
      clients.Run(flooders[i], [&, block = FloodBlock(i % 2 == 0)](const char *from, const std::atomic<bool> &stop) {
        FloodOnce(from, port, block, stop, sent);
      });
    for (const char *from : {"127.0.0.6", "127.0.0.6", "127.0.0.7", "127.0.0.7", "127.0.0.1", "127.0.0.1"})
      clients.Run(from, [&](const char *source, const std::atomic<bool> &stop) { SlowOnce(source, port, stop); });
    std::thread watch([&] {
      const auto start = TClock::now();
      while (MsSince(start) < 4000) {
        peak = std::max(peak, ResidentKb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    answered = ProbeHealth(port, 4000, slowest);
    watch.join();
  }
  std::cout << "the program under a flood (" << sent / (1024 * 1024) << " MB offered) and six slow clients: resident "
            << before / 1024 << " MB, peak growth " << (peak - before) / 1024 << " MB; /healthz " << answered
            << " answers, the slowest in " << slowest << " ms\n";
  EXPECT_LT((peak - before) / 1024, 100);
  EXPECT_GE(answered, 12);
  EXPECT_LT(slowest, 1000);

  // The end with a slow client and a silent one connected.
  std::atomic<bool> stop{false};
  std::thread slow([&] { SlowOnce("127.0.0.8", port, stop); });
  const int silent = ConnectFrom("127.0.0.9", port);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QElapsedTimer end;
  end.start();
  Program.terminate();
  const bool ended = Program.waitForFinished(20000);
  const qint64 endMs = end.elapsed();
  stop = true;
  slow.join();
  close(silent);
  ASSERT_TRUE(ended) << Program.errorString().toStdString();
  std::cout << "the end with two hostile clients connected: " << endMs << " ms\n";
  EXPECT_LT(endMs, 5000);
  EXPECT_EQ(Program.exitCode(), 0);
}

}  // namespace
