// The status page's server against hostile and careless clients over real sockets on loopback:
// floods of header bytes, slow clients, a client holding a connection while the server stops,
// foreign Host names, password guessing beside the right password, and TLS. Clients come from
// several loopback addresses (127.0.0.N) where a client address matters.
#include "common/RawHttp.h"
#include "status/StatusAccess.h"
#include "status/StatusServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace rawhttp;

// Builds a snapshot of a running loop with one shift. The guard's name in it is what later tests
// search for, to see whether a page was served or withheld.
TStatusSnapshotPtr RunningDay() {
  auto s = std::make_shared<TStatusSnapshot>();
  s->Program.LoopState = QStringLiteral("running");
  s->Program.LoopRunning = true;
  s->Program.IdleMinutes = 1;
  TStatusShift shift;
  shift.Guard = QStringLiteral("Samuel Okafor");
  s->Shifts.push_back(shift);
  return s;
}

// Starts a server whose tick source always gives 0 and publishes a running day, so every page has
// something to show. A failed start is recorded with ADD_FAILURE, and the test goes on with the
// returned server.
std::unique_ptr<TStatusServer> StartServer(TStatusPageSettings settings = {}) {
  auto server = std::make_unique<TStatusServer>(settings, [] { return quint32(0); });
  QString error;
  if (!server->Start(error))
    ADD_FAILURE() << error.toStdString();
  server->Publish(RunningDay());
  return server;
}

const char *const kAddresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6",
                                  "127.0.0.7", "127.0.0.8", "127.0.0.9", "127.0.0.10", "127.0.0.11"};

TEST(StatusServerHostile, AHeadPastItsBoundIsRefusedAndHeldMemoryStaysSmall) {
  TStatusPageSettings settings;
  // A two-second read deadline, short enough that the three-second flood below sees connections
  // cut off.
  settings.IoTimeoutSecs = 2;
  const auto server = StartServer(settings);
  const int port = server->Port();

  // One header line past 8 KB, then nothing: 431, and the connection is closed.
  {
    const int fd = ConnectFrom("127.0.0.1", port);
    // 9000 bytes of one header value with no line end. The line never completes, so only the
    // server's 8 KB bound can end the request.
    SendText(fd, "GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'a'));
    bool closed = false;
    // The 3000 ms wait outlasts the 2 s deadline, so the status check is what tells a refusal by
    // size from a plain time-out.
    const std::string answer = ReadToClose(fd, 3000, &closed);
    EXPECT_EQ(StatusOf(answer), 431) << answer.substr(0, 80);
    EXPECT_TRUE(closed);
    ::close(fd);
  }

  // The flood: from ten addresses, one header line that never ends and many short ones, as fast as
  // the sockets take them, for three seconds.
  const qint64 before = ResidentKb(getpid());
  // sent totals the bytes the flood threads offered. cutOff totals what FloodOnce returns, which
  // is printed as connections cut off.
  std::atomic<qint64> sent{0}, cutOff{0};
  std::atomic<qint64> peak{before};
  {
    TClients clients;
    int i = 0;
    for (const char *from : kAddresses) {
      // i++ % 2 == 1 alternates the two flood shapes over the ten addresses, five of each.
      const std::string block = FloodBlock(i++ % 2 == 1);
      // The block is captured by copy because it is local to this loop pass. port, sent and cutOff
      // are shared by reference and are atomic where threads add to them.
      clients.Run(from, [&, block](const char *source, const std::atomic<bool> &stop) {
        cutOff += FloodOnce(source, port, block, stop, sent);
      });
    }
    const auto start = TClock::now();
    // Samples memory every 20 ms for 3 s, about 150 samples. Only this thread writes peak.
    while (MsSince(start) < 3000) {
      peak = std::max<qint64>(peak, ResidentKb(getpid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Integer division: a peak 51200 KB above the start gives 50 MB, and growth under 1024 KB reads
  // as 0.
  const qint64 growthMb = (peak - before) / 1024;
  std::cout << "flood: " << sent / (1024 * 1024) << " MB offered on " << cutOff << " connections cut off; resident "
            << before / 1024 << " MB before, peak growth " << growthMb << " MB\n";
  // 100 MB bounds the growth of the whole process. More than 10 cut-offs shows the server closed
  // flooding connections rather than only reading them.
  EXPECT_LT(growthMb, 100);
  EXPECT_GT(cutOff, 10);
  // Still answering.
  EXPECT_EQ(StatusOf(RawGet(port, "/healthz", "127.0.0.1:" + std::to_string(port))), 200);
}

TEST(StatusServerHostile, SlowClientsNeitherHideThePageNorHoldAConnectionPastTheDeadline) {
  TStatusPageSettings settings;
  settings.IoTimeoutSecs = 2;
  const auto server = StartServer(settings);
  const int port = server->Port();

  // Twenty slow clients from ten addresses and four from the prober's own: each sends a header line
  // every 300 ms and connects again when cut off.
  std::mutex mutex;
  // The longest time, in ms, that any slow client kept one connection, as SlowOnce returns it. It
  // is written under the mutex because all 24 client threads report into it.
  double longestHeld = 0;
  TClients clients;
  const auto slow = [&](const char *from, const std::atomic<bool> &stop) {
    const double held = SlowOnce(from, port, stop);
    std::lock_guard<std::mutex> lock(mutex);
    longestHeld = std::max(longestHeld, held);
  };
  for (const char *from : kAddresses)
    for (int k = 0; k < 2; ++k)
      clients.Run(from, slow);
  for (int k = 0; k < 4; ++k)
    clients.Run("127.0.0.1", slow);
  // Gives the slow clients half a second to connect and start trickling before the probe measures.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  double slowest = 0;
  // ProbeHealth polls /healthz for 5000 ms, returns how many answers came and stores the slowest,
  // in ms, in slowest.
  const int answered = ProbeHealth(port, 5000, slowest);
  clients.Stop();
  std::cout << "healthz under 24 slow clients: " << answered << " answers, the slowest in " << slowest
            << " ms; a slow client held its connection at most " << longestHeld << " ms\n";
  // At least 15 answers in 5 s and none over a second. Even four slow clients on the prober's own
  // address must not starve it.
  EXPECT_GE(answered, 15);
  EXPECT_LT(slowest, 1000);
  // Cut off at the request's deadline (2 s) although it never stopped sending.
  EXPECT_GT(longestHeld, 1500);
  // The window from 1500 to 3500 ms around the 2 s deadline allows for thread start and scheduling
  // on either side.
  EXPECT_LT(longestHeld, 3500);
}

TEST(StatusServerHostile, OneAddressHoldsAtMostTwoConnections) {
  const auto server = StartServer();
  const int port = server->Port();
  // Two connections from one address that send nothing.
  const int first = ConnectFrom("127.0.0.2", port);
  const int second = ConnectFrom("127.0.0.2", port);
  // The pause lets the server take the first two before the third arrives, so which connection is
  // oldest is settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A third connection from the same address goes past the limit of two.
  const int third = ConnectFrom("127.0.0.2", port);
  bool closed = false;
  ReadToClose(first, 2000, &closed);
  EXPECT_TRUE(closed) << "the oldest waiting connection makes room";
  // The second connection must still be open 200 ms later. Only the oldest is dropped, not every
  // connection from the address.
  ReadToClose(second, 200, &closed);
  EXPECT_FALSE(closed);
  // Another address is not affected.
  EXPECT_EQ(StatusOf(RawGet(port, "/healthz", "127.0.0.1:" + std::to_string(port), "127.0.0.3")), 200);
  for (int fd : {first, second, third})
    ::close(fd);
}

TEST(StatusServerHostile, StopNeverWaitsForAClientAndTheNextCopyListensAtOnce) {
  TStatusPageSettings settings;
  settings.IoTimeoutSecs = 5;
  TStatusCredentials credentials;
  credentials.User = QStringLiteral("desk");
  // A count of 1000 keeps each password check cheap. This test is about stopping, not hashing.
  credentials.PasswordDigest = StatusPasswordDigest(QStringLiteral("right"), 1000);
  settings.Credentials = credentials;
  // The 3000 ms pause after a wrong password is longer than the 2500 ms allowed for Stop, so a
  // Stop that waited for the paused request would fail.
  settings.PasswordPauseMs = 3000;
  auto server = StartServer(settings);
  const int port = server->Port();

  // A client sending a header line every 300 ms, a silent one, and one held back by the password
  // pause after a wrong guess.
  TClients clients;
  // Sends header lines until stop is set or a send fails; a failed send is how the server cutting
  // the connection ends the loop. A failed connect waits 50 ms and returns.
  clients.Run("127.0.0.2", [&](const char *from, const std::atomic<bool> &stop) {
    const int fd = ConnectFrom(from, port);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    SendText(fd, "GET / HTTP/1.1\r\n");
    while (!stop && SendText(fd, "X-Slow: 1\r\n"))
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(fd);
  });
  const int silent = ConnectFrom("127.0.0.3", port);
  const std::string wrong = "Authorization: Basic " + QByteArray("desk:wrong").toBase64().toStdString() + "\r\n";
  const std::string host = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(StatusOf(RawGet(port, "/", host, "127.0.0.4", wrong)), 401);
  // A second wrong guess from the same address runs on its own thread because it is held by the
  // password pause. It is joined only after the next server is up.
  std::thread paused([&] { RawGet(port, "/", host, "127.0.0.4", wrong); });
  // Half a second for all three clients to be connected and waiting before Stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const auto start = TClock::now();
  server->Stop();
  // Only Stop is timed; the destruction on the next line is not.
  const double stopMs = MsSince(start);
  server.reset();
  std::cout << "stop with three hostile clients connected: " << stopMs << " ms\n";
  // 2500 ms is below both the 5 s I/O deadline and the 3 s password pause, so Stop may wait for
  // neither.
  EXPECT_LT(stopMs, 2500);
  bool closed = false;
  // The silent client, never answered, must see its connection closed within a second of the stop.
  ReadToClose(silent, 1000, &closed);
  EXPECT_TRUE(closed);

  // The next copy binds the same port while the old clients still hold their sockets.
  TStatusPageSettings again;
  // Reuses the port just freed. The new server must bind it at once, although the trickling
  // client, the silent socket and the paused request may still be open.
  again.Port = port;
  auto next = StartServer(again);
  EXPECT_EQ(next->Port(), port);
  EXPECT_EQ(StatusOf(RawGet(port, "/healthz", host)), 200);
  paused.join();
  clients.Stop();
  ::close(silent);
}

TEST(StatusServerHostile, OnlyThePagesOwnNamesAreServed) {
  const auto server = StartServer();
  const std::string port = std::to_string(server->Port());
  const struct {
    std::string Host;
    int Status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},     {"localhost:" + port, 200},     {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},         {"evil.example:" + port, 421},  {"127.0.0.1", 421},
      {"127.0.0.1:1", 421},           {"", 421},                      {"127.0.0.1:" + port + ".evil", 421},
      {"127.0.0.2:" + port, 421},     {"localhost.:" + port, 421},
  };
  for (const auto &c : cases) {
    const std::string answer = RawGet(server->Port(), "/status.json", c.Host);
    EXPECT_EQ(StatusOf(answer), c.Status) << "Host: " << c.Host;
    if (c.Status == 421) {
      // A refused Host gets no page content: the guard's name from RunningDay must not appear.
      EXPECT_EQ(answer.find("Okafor"), std::string::npos);
    }
  }
}

TEST(StatusServerHostile, WrongGuessesDoNotLockOutTheRightPassword) {
  TStatusPageSettings settings;
  settings.Credentials.User = QStringLiteral("desk");
  // 20000 iterations make every password check cost real time, so the wrong guesses compete with
  // the right login for the server's work.
  settings.Credentials.PasswordDigest = StatusPasswordDigest(QStringLiteral("the right one"), 20000);
  const auto server = StartServer(settings);
  const int port = server->Port();
  const std::string host = "127.0.0.1:" + std::to_string(server->Port());

  // About 30 wrong guesses a second from another address: thirty clients, one guess a second each.
  std::atomic<int> guesses{0}, guessesLetIn{0};
  TClients clients;
  for (int k = 0; k < 30; ++k)
    clients.Run("127.0.0.2", [&](const char *from, const std::atomic<bool> &) {
      const auto start = TClock::now();
      const std::string wrong =
          "Authorization: Basic " + QByteArray("desk:guess" + QByteArray::number(guesses++)).toBase64().toStdString() + "\r\n";
      // Counts any wrong guess that got the page; it must stay 0.
      guessesLetIn += StatusOf(RawGet(port, "/", host, from, wrong)) == 200;
      std::this_thread::sleep_until(start + std::chrono::seconds(1));
    });
  const auto start = TClock::now();
  // 1.5 s for the guessing to reach full rate before the right logins start.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  // Twenty fresh logins: each spelled differently, so that none is answered from the accepted ones.
  const QByteArray right = QByteArray("desk:the right one").toBase64();
  int accepted = 0;
  double slowest = 0;
  for (int i = 0; i < 20; ++i) {
    const auto asked = TClock::now();
    // Puts i + 1 spaces after "Basic": one for the first login, twenty for the last. All twenty
    // must be accepted, so the server must read past any run of spaces.
    const std::string header = "Authorization: Basic" + std::string(size_t(i + 1), ' ') + right.toStdString() + "\r\n";
    accepted += StatusOf(RawGet(port, "/", host, "127.0.0.1", header)) == 200;
    slowest = std::max(slowest, MsSince(asked));
    // Spaces the logins 150 ms apart, so the twenty take about three seconds under the guessing.
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(150));
  }
  // seconds counts from before the 1.5 s wait, so the rate below is averaged over most of the time
  // the guessing ran.
  const double seconds = MsSince(start) / 1000;
  const int guessed = guesses;
  server->Stop();  // ends the guesses held back by their pause
  clients.Stop();
  std::cout << "right logins: " << accepted << "/20 beside " << guessed / seconds << " wrong guesses a second; the slowest took "
            << slowest << " ms\n";
  EXPECT_EQ(accepted, 20);
  // At least 25 wrong guesses a second were really made, so the 20 right logins were tested under
  // that load.
  EXPECT_GE(guessed / seconds, 25);
  EXPECT_EQ(guessesLetIn, 0);
}

// A certificate and key made for the test by the openssl tool.
bool MakeCertificate(const QString &dir, const QString &name) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                 QStringLiteral("-keyout"), dir + QLatin1Char('/') + name + QStringLiteral(".key"), QStringLiteral("-out"),
                 dir + QLatin1Char('/') + name + QStringLiteral(".crt")});
  // True only if the tool ends within 30 s with exit code 0.
  return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

TEST(StatusServerTls, ServedOverTlsAndNeededOffLoopback) {
  // findExecutable searches the PATH, so the test is skipped where no openssl tool is found there.
  if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
    GTEST_SKIP() << "no openssl tool";
  QTemporaryDir dir;
  ASSERT_TRUE(MakeCertificate(dir.path(), QStringLiteral("page")));
  // A second pair, used below only for a key that does not match page.crt.
  ASSERT_TRUE(MakeCertificate(dir.path(), QStringLiteral("other")));
  const QString cert = dir.filePath(QStringLiteral("page.crt")), key = dir.filePath(QStringLiteral("page.key"));

  TStatusPageSettings settings;
  settings.Certificate = cert;
  settings.Key = key;
  const auto server = StartServer(settings);
  EXPECT_TRUE(server->Url().startsWith(QStringLiteral("https://127.0.0.1:"))) << server->Url().toStdString();
  httplib::SSLClient tls("127.0.0.1", server->Port());
  tls.set_ca_cert_path(cert.toStdString().c_str());
  tls.enable_server_certificate_verification(true);
  auto res = tls.Get("/status.json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("Okafor"), std::string::npos);
  // Plain HTTP to the TLS port gets no page.
  EXPECT_EQ(StatusOf(RawGet(server->Port(), "/status.json", "127.0.0.1:" + std::to_string(server->Port()))), 0);

  // Off loopback: credentials and TLS both, or the server does not start.
  TStatusPageSettings wide;
  // Listens on every address with a token set. The cases below vary only the certificate and key.
  wide.Address = QStringLiteral("0.0.0.0");
  wide.Credentials.TokenDigest = StatusTokenDigest(QStringLiteral("tok"));
  const struct {
    const char *Name;
    QString Certificate, Key;
    const char *Error;  // empty: starts
  } cases[] = {
      {"no certificate", {}, {}, "the address 0.0.0.0 is not a loopback address and no certificate and key"},
      {"a missing file", dir.filePath(QStringLiteral("none.crt")), key, "cannot read the certificate"},
      {"another key", cert, dir.filePath(QStringLiteral("other.key")), "cannot be read or does not match the certificate"},
      {"certificate and key", cert, key, ""},
  };
  for (const auto &c : cases) {
    wide.Certificate = c.Certificate;
    wide.Key = c.Key;
    TStatusServer s(wide);
    QString error;
    // An empty Error string means Start must succeed; any other means it must fail.
    EXPECT_EQ(s.Start(error), *c.Error == 0) << c.Name << ": " << error.toStdString();
    // The expected phrase must appear in the error text.
    EXPECT_NE(error.indexOf(QString::fromLatin1(c.Error)), -1) << c.Name << ": " << error.toStdString();
    // The error text must not contain "BEGIN", so the contents of a PEM file are not copied into a
    // message.
    EXPECT_EQ(error.indexOf(QStringLiteral("BEGIN")), -1);
  }
}

TEST(StatusServerStart, LoopbackAsksForCredentialsWhenLocalAccessIsOff) {
  TStatusPageSettings settings;
  // With local access off, loopback clients need credentials too.
  settings.AllowLocal = false;
  {
    // No secret set yet: only the health check is answered, to loopback, without one.
    const auto server = StartServer(settings);
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    EXPECT_EQ(StatusOf(RawGet(server->Port(), "/", host)), 401);
    EXPECT_EQ(StatusOf(RawGet(server->Port(), "/status.json", host)), 401);
    // Only checks that health is not refused for want of credentials; its verdict is left open.
    EXPECT_NE(StatusOf(RawGet(server->Port(), "/healthz", host)), 401);
  }
  // With a token set, / still refuses a bare request and answers one carrying the Bearer token.
  settings.Credentials.TokenDigest = StatusTokenDigest(QStringLiteral("tok"));
  const auto server = StartServer(settings);
  const std::string host = "127.0.0.1:" + std::to_string(server->Port());
  EXPECT_EQ(StatusOf(RawGet(server->Port(), "/", host)), 401);
  EXPECT_EQ(StatusOf(RawGet(server->Port(), "/", host, "127.0.0.1", "Authorization: Bearer tok\r\n")), 200);
}

}  // namespace
