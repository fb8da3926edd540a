// The status page's web server over real HTTP on loopback: its three addresses, the escaping of
// every text from the tables, the access check, the health verdict and the request limits.
#include "status/StatusAccess.h"
#include "status/StatusRender.h"
#include "status/StatusServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

namespace {

// Markup as a guard's name. The page must escape it, and status.json must return it unchanged.
const QString kHostileName = QStringLiteral("<script>alert(1)</script>");
// A fixed wall-clock time for the snapshot, so its times do not depend on when the test runs.
const TDateTime kNow = EncodeDate(2026, 3, 4) + EncodeTime(9, 30, 0, 0);
// The tick count of kNow: near the counter's wrap, so that health is judged across it.
constexpr quint32 kTick = 0xFFFFFFFFu - 60000;

// A day with one shift of a guard whose name is markup, a call-in from a number not authorised and
// a failed text.
TStatusSnapshotPtr Day(TDateTime builtAt = kNow) {
  // Fills every table the page shows with text that needs escaping. builtAt sets the day, the
  // build time and the last pass.
  auto s = std::make_shared<TStatusSnapshot>();
  s->Day = DateOf(builtAt);
  s->BuiltAt = builtAt;
  // The snapshot's tick. The fixture's Tick moves forward from it to age the snapshot.
  s->BuiltTick = kTick;
  s->Program.LoopState = QStringLiteral("running");
  s->Program.LoopRunning = true;
  // The health cases treat IdleMinutes plus StatusStuckGraceMinutes as the time a pass may take
  // before the loop counts as stuck.
  s->Program.IdleMinutes = 2;
  s->Program.LastPass = builtAt;
  TStatusShift shift;
  // An ampersand and double quotes here, and single quotes in the post, so each HTML escape is
  // exercised.
  shift.Site = QStringLiteral("Plaza & \"Co\"");
  shift.Post = QStringLiteral("Gate 'A'");
  shift.Guard = kHostileName;
  shift.Start = DateOf(builtAt) + EncodeTime(8, 0, 0, 0);
  shift.End = DateOf(builtAt) + EncodeTime(16, 0, 0, 0);
  // Late by 12 minutes: the page shows "Checked in late (12 min)", and the JSON gives
  // "checked-in-late" with minutes 12.
  shift.State = TShiftState::CheckedInLate;
  shift.Minutes = 12;
  shift.CallIn = DateOf(builtAt) + EncodeTime(8, 12, 0, 0);
  s->Shifts.push_back(shift);
  TStatusCallIn call;
  call.At = shift.CallIn;
  call.Guard = kHostileName;
  call.CallType = QStringLiteral("Check In");
  // A caller number with a tag, from a number that is not authorised, which the JSON gives as
  // "not-authorised".
  call.Caller = QStringLiteral("+1555<b>");
  call.Auth = TStatusCallIn::TAuth::NotAuthorised;
  call.Result = 17;
  call.ResultText = QStringLiteral("Late On");
  s->CallIns.push_back(call);
  TStatusText text;
  text.At = shift.CallIn;
  text.About = kHostileName + QStringLiteral("/Plaza");
  text.Kind = QStringLiteral("Late check-in");
  // A failed send, which the JSON gives as "failed".
  text.Send = TStatusText::TSend::Failed;
  s->Texts.push_back(text);
  TStatusAlert alert;
  alert.At = shift.Start;
  alert.Guard = kHostileName;
  alert.Kind = QStringLiteral("Missed check-in");
  alert.State = QStringLiteral("acknowledged");
  alert.Level = 2;
  // The acknowledger carries markup in both AckBy and Life. The page must escape the Life text,
  // and the JSON must return it as is.
  alert.AckBy = QStringLiteral("Olivia <i>Grant</i>");
  alert.Life = QStringLiteral("Missed, level 2 at 08:17, taken by Olivia <i>Grant</i> 08:19");
  s->Alerts.push_back(alert);
  return s;
}

// Gives each test one server and one client, with a clock the test controls.
class StatusServerTest : public ::testing::Test {
protected:
  // Starts a server on a free loopback port with these credentials, judging health at Tick.
  void Start(TStatusCredentials credentials = {}) {
    // Each Start builds the settings afresh; only the credentials vary between tests.
    TStatusPageSettings settings;
    settings.Credentials = std::move(credentials);
    settings.IoTimeoutSecs = 1;  // a silent client is cut off after a second
    // A 5 ms pause after a wrong password keeps the wrong-credential cases fast.
    settings.PasswordPauseMs = 5;
    // The tick source reads Tick on every call, so changing Tick moves the server's clock before
    // the next request.
    FServer = std::make_unique<TStatusServer>(settings, [this] { return Tick; });
    QString error;
    ASSERT_TRUE(FServer->Start(error)) << error.toStdString();
    // The client is made after Start, because only then is the port known.
    FClient = std::make_unique<httplib::Client>("127.0.0.1", FServer->Port());
    // A ten-second read time-out, well beyond the server's one-second deadline.
    FClient->set_read_timeout(10, 0);
  }
  httplib::Result Get(const char *path, const httplib::Headers &headers = {}) { return FClient->Get(path, headers); }

  // Starts at kTick, one minute before the 32-bit counter wraps.
  quint32 Tick = kTick;
  std::unique_ptr<TStatusServer> FServer;
  std::unique_ptr<httplib::Client> FClient;
};

TEST_F(StatusServerTest, TheThreeAddressesAnswerFromThePublishedSnapshot) {
  Start();
  // Before the first snapshot: nothing to show, and not healthy.
  for (const char *path : {"/", "/status.json", "/healthz"}) {
    auto res = Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 503) << path;
  }
  // From this Publish on, the same running server answers from the new snapshot.
  FServer->Publish(Day());
  const struct {
    const char *Path, *Type, *Holds;
  } cases[] = {{"/", "text/html; charset=utf-8", "Checked in late (12 min)"},
               {"/status.json", "application/json", "\"state\":\"checked-in-late\""},
               {"/healthz", "text/plain; charset=utf-8", "ok"}};
  for (const auto &c : cases) {
    auto res = Get(c.Path);
    ASSERT_TRUE(res) << c.Path;
    EXPECT_EQ(res->status, 200) << c.Path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.Type) << c.Path;
    EXPECT_NE(res->body.find(c.Holds), std::string::npos) << c.Path << ": " << res->body.substr(0, 300);
    // Every answer forbids caching with no-store, so a browser never shows an old status.
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << c.Path;
  }
  // An unknown path gets 404.
  EXPECT_EQ(Get("/nothing-here")->status, 404);
}

TEST_F(StatusServerTest, EveryTextFromTheTablesIsEscaped) {
  Start();
  FServer->Publish(Day());
  const std::string page = Get("/")->body;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("+1555<b>"), std::string::npos);
  // Escaping maps < > & " and ' to &lt; &gt; &amp; &quot; and &#39;, as these lines check one by
  // one.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("Plaza &amp; &quot;Co&quot;"), std::string::npos);
  EXPECT_NE(page.find("Gate &#39;A&#39;"), std::string::npos);
  EXPECT_NE(page.find("+1555&lt;b&gt;"), std::string::npos);
  // The page loads nothing from outside and says so to the browser.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // No src attribute means nothing outside is loaded. The CSP header default-src 'none' asks the
  // browser to refuse any such load.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_NE(Get("/")->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);

  // status.json is valid JSON and gives the texts back exactly.
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(Get("/status.json")->body), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  // Indexing a QJsonDocument with a key reads that key of its top-level object.
  const QJsonObject shift = json["shifts"].toArray().at(0).toObject();
  EXPECT_EQ(shift["guard"].toString(), kHostileName);
  EXPECT_EQ(shift["site"].toString(), QStringLiteral("Plaza & \"Co\""));
  EXPECT_EQ(shift["minutes"].toInt(), 12);
  EXPECT_EQ(json["callIns"].toArray().at(0).toObject()["callerAuth"].toString(), QStringLiteral("not-authorised"));
  EXPECT_EQ(json["texts"].toArray().at(0).toObject()["send"].toString(), QStringLiteral("failed"));
  const QJsonObject alert = json["alerts"].toArray().at(0).toObject();
  // The JSON keeps markup as it is; escaping happens on the page alone.
  EXPECT_EQ(alert["life"].toString(), QStringLiteral("Missed, level 2 at 08:17, taken by Olivia <i>Grant</i> 08:19"));
  EXPECT_EQ(alert["level"].toInt(), 2);
  EXPECT_EQ(page.find("<i>Grant"), std::string::npos);
  EXPECT_NE(page.find("taken by Olivia &lt;i&gt;Grant&lt;/i&gt; 08:19"), std::string::npos);
  // Only what the page shows: no employee, call-in, schedule or site ids.
  const std::string body = Get("/status.json")->body;
  // None of these id keys may appear anywhere in status.json.
  for (const char *key : {"\"empId\"", "\"kivId\"", "\"schId\"", "\"siteId\"", "\"postNo\"", "\"week\""})
    EXPECT_EQ(body.find(key), std::string::npos) << key;
}

TEST_F(StatusServerTest, HealthSaysWhyTheLoopIsNotMakingProgress) {
  Start();
  // A loop that stopped without an error.
  const auto stopped = [](TStatusProgram &p) {
    p.LoopRunning = false;
    p.LoopState = QStringLiteral("idle");
  };
  // A critical error stops the loop, and its message becomes the health reason.
  const auto critical = [](TStatusProgram &p) {
    p.CriticalError = true;
    p.LoopRunning = false;
    p.LastError = QStringLiteral("Unable to open Local SMS Outbox file");
  };
  const struct {
    const char *Name;
    std::function<void(TStatusProgram &)> Change;
    double MinutesLater;
    int Status;
    const char *Reason;
  } cases[] = {
      {"fresh", nullptr, 0, 200, "ok"},
      // Idle time 2 minutes plus the grace: still within bounds, then past them (across the tick
      // counter's wrap).
      {"within the bound", nullptr, 2 + StatusStuckGraceMinutes - 0.5, 200, "ok"},
      {"past the bound", nullptr, 2 + StatusStuckGraceMinutes + 0.5, 503, "stuck: no pass has ended for 12 minutes"},
      {"loop stopped", stopped, 0, 503, "stopped: the loop is idle"},
      {"critical error", critical, 0, 503, "stopped by a critical error: Unable to open Local SMS Outbox file"},
      {"one failed pass",
       [](TStatusProgram &p) {
         // One failed pass is enough to make health degraded; the reason carries the last error.
         p.FailedPasses = 1;
         p.LastError = QStringLiteral("database is locked");
       },
       0, 503, "degraded: the last pass failed: database is locked"},
      {"three failed passes",
       [](TStatusProgram &p) {
         // Three failures change the wording to "the last 3 passes".
         p.FailedPasses = 3;
         p.LastError = QStringLiteral("database is locked");
       },
       0, 503, "degraded: the last 3 passes failed: database is locked"},
      {"a call-in waiting 9 minutes",
       [](TStatusProgram &p) {
         p.CallInWaiting = true;
         // Waiting since 540000 ms before kTick, with Tick left at kTick, is 9 minutes and still
         // passes. The 11 minutes in the next case does not.
         p.CallInWaitingSinceTick = kTick - 9 * 60000;
       },
       0, 200, "ok"},
      {"a call-in waiting 11 minutes",
       [](TStatusProgram &p) {
         p.CallInWaiting = true;
         p.CallInWaitingSinceTick = kTick - 11 * 60000;
       },
       0, 503, "degraded: a call-in has waited 11 minutes"},
      // Another copy processes: this one's only work is to wait, however long.
      {"standby long after its last pass",
       [](TStatusProgram &p) {
         // Standby with the loop running passes health even 60 minutes past the stuck bound.
         p.Standby = true;
         p.LoopState = QStringLiteral("standby");
       },
       2 + StatusStuckGraceMinutes + 60, 200, "standby"},
      {"standby stopped",
       [](TStatusProgram &p) {
         // Standby does not excuse a stopped loop; it gets the same verdict as any stopped loop.
         p.Standby = true;
         p.LoopRunning = false;
         p.LoopState = QStringLiteral("idle");
       },
       0, 503, "stopped: the loop is idle"},
  };
  for (const auto &c : cases) {
    // A fresh copy of Day() for each case, so one case's changes do not carry into the next.
    auto snapshot = std::make_shared<TStatusSnapshot>(*Day());
    if (c.Change)
      c.Change(snapshot->Program);
    FServer->Publish(snapshot);
    // Unsigned arithmetic wraps. For MinutesLater 2, 4294907295 + 120000 - 4294967296 gives 59999,
    // so the server's clock has passed zero and health must still see 2 minutes gone.
    Tick = kTick + quint32(c.MinutesLater * 60000);
    auto res = Get("/healthz");
    ASSERT_TRUE(res) << c.Name;
    EXPECT_EQ(res->status, c.Status) << c.Name;
    // The body is exactly the reason plus a newline.
    EXPECT_EQ(res->body, std::string(c.Reason) + "\n") << c.Name;
  }
}

TEST_F(StatusServerTest, CredentialsAreCheckedOnEveryRequest) {
  const QString token = NewStatusToken();
  TStatusCredentials credentials;
  credentials.TokenDigest = StatusTokenDigest(token);
  credentials.User = QStringLiteral("desk");
  // A count of 1000 keeps the checks quick across the thirty requests.
  credentials.PasswordDigest = StatusPasswordDigest(QStringLiteral("s3cret pass"), 1000);
  Start(credentials);
  FServer->Publish(Day());
  // A Basic header: base64 of the user, a colon and the password's UTF-8 bytes.
  const auto basic = [](const char *user, const QString &password) {
    return httplib::Headers{{"Authorization", "Basic " + (QByteArray(user) + ':' + password.toUtf8()).toBase64().toStdString()}};
  };
  const auto bearer = [](const QString &t) { return httplib::Headers{{"Authorization", "Bearer " + t.toStdString()}}; };
  const struct {
    const char *Name;
    httplib::Headers Headers;
    int Status;
  } cases[] = {
      {"no credentials", {}, 401},
      {"the token", bearer(token), 200},
      {"another token", bearer(NewStatusToken()), 401},
      {"the token cut short", bearer(token.left(token.size() - 1)), 401},
      {"user and password", basic("desk", QStringLiteral("s3cret pass")), 200},
      {"wrong password", basic("desk", QStringLiteral("s3cret pasS")), 401},
      {"wrong user", basic("dask", QStringLiteral("s3cret pass")), 401},
      {"the token as a browser's password", basic("anyone", token), 200},
      {"unknown scheme", {{"Authorization", "Digest abc"}}, 401},
      {"garbage", {{"Authorization", "Basic %%%"}}, 401},
  };
  for (const auto &c : cases) {
    // Every case is tried on all three paths, so /healthz is guarded too.
    for (const char *path : {"/", "/status.json", "/healthz"}) {
      auto res = Get(path, c.Headers);
      ASSERT_TRUE(res) << c.Name << " " << path;
      EXPECT_EQ(res->status, c.Status) << c.Name << " " << path;
      if (c.Status == 401) {
        // rfind from position 0 matches only at the start. The challenge must begin with "Basic ",
        // so a browser offers its login box.
        EXPECT_EQ(res->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u) << c.Name;
        // No refusal echoes the token.
        EXPECT_EQ(res->body.find(token.toStdString()), std::string::npos);
      }
    }
  }
}

TEST(StatusServerStart, AnotherAddressThanLoopbackNeedsCredentials) {
  TStatusPageSettings settings;
  settings.Address = QStringLiteral("0.0.0.0");
  TStatusServer server(settings);
  QString error;
  EXPECT_FALSE(server.Start(error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Status page not started: the address 0.0.0.0 is not a loopback address")))
      << error.toStdString();
  // A server that did not start reports port 0.
  EXPECT_EQ(server.Port(), 0);

  const struct {
    const char *Address;
    bool Loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true},        {"localhost", true},
               {"0.0.0.0", false},  {"10.0.0.5", false},  {"::", false},        {"192.168.1.1", false},
               {"128.0.0.1", false}, {"", false},         {"example.com", false}};
  for (const auto &c : cases)
    EXPECT_EQ(IsLoopbackAddress(QString::fromLatin1(c.Address)), c.Loopback) << c.Address;
}

TEST(StatusServerStart, APortInUseIsReportedNotFatal) {
  // Default settings listen on loopback; the second server asks for whatever port the first one
  // got.
  TStatusServer first{TStatusPageSettings{}};
  QString error;
  ASSERT_TRUE(first.Start(error));
  TStatusPageSettings settings;
  settings.Port = first.Port();
  TStatusServer second(settings);
  // Start returns false with a message naming the address and port, and the test process carries
  // on.
  EXPECT_FALSE(second.Start(error));
  EXPECT_EQ(error, QStringLiteral("Status page not started: cannot listen on 127.0.0.1:") + QString::number(first.Port()));
}

TEST(StatusSecrets, StoredFormsMatchOnlyTheirSecret) {
  // The stored form begins with "pbkdf2-sha256:" followed by the iteration count, here 500.
  const QString password = StatusPasswordDigest(QStringLiteral("pässword"), 500);
  EXPECT_TRUE(password.startsWith(QStringLiteral("pbkdf2-sha256:500:")));
  // Hashing the same password twice gives different strings, because each digest has its own salt,
  // which matching must read back.
  EXPECT_NE(password, StatusPasswordDigest(QStringLiteral("pässword"), 500));  // a salt of its own
  const struct {
    QString Secret, Stored;
    bool Matches;
  } cases[] = {
      {QStringLiteral("pässword"), password, true},
      {QStringLiteral("password"), password, false},
      {QString(), password, false},
      {QStringLiteral("tok"), StatusTokenDigest(QStringLiteral("tok")), true},
      {QStringLiteral("tok "), StatusTokenDigest(QStringLiteral("tok")), false},
      // SHA-256 of "abc", as published.
      {QStringLiteral("abc"), QStringLiteral("sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"), true},
      {QStringLiteral("tok"), QStringLiteral("tok"), false},  // a secret in the clear is no stored form
      {QStringLiteral("tok"), QString(), false},
      {QStringLiteral("x"), QStringLiteral("pbkdf2-sha256:99999999:00:00"), false},
  };
  // An empty secret, an empty stored form and a malformed digest with a huge count must all fail
  // to match.
  for (const auto &c : cases)
    EXPECT_EQ(StatusSecretMatches(c.Secret, c.Stored), c.Matches) << c.Secret.toStdString() << " / " << c.Stored.toStdString();
  // Strings of different length never compare equal.
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  // New hashes take the strong count; the count travels with the hash.
  const QString strong = StatusPasswordDigest(QStringLiteral("pässword"));
  // Without a count, new digests use 600000 iterations, written into the string so digests made
  // with other counts still match.
  EXPECT_TRUE(strong.startsWith(QStringLiteral("pbkdf2-sha256:600000:"))) << strong.toStdString();
  EXPECT_TRUE(StatusSecretMatches(QStringLiteral("pässword"), strong));
  // Tokens are 64 characters long, and two calls give different tokens.
  EXPECT_EQ(NewStatusToken().size(), 64);
  EXPECT_NE(NewStatusToken(), NewStatusToken());
}

// The request limits: a header past 8 KB is refused, and connections that send nothing hold every
// worker only until the read time-out cuts them off; then the server answers again.
TEST_F(StatusServerTest, OversizedAndSilentRequestsAreCutOff) {
  Start();
  FServer->Publish(Day());
  // A 20000-byte header, past the 8 KB bound. Either the request fails, or the answer is 400 or
  // above.
  auto res = Get("/", {{"X-Filler", std::string(20000, 'a')}});
  EXPECT_TRUE(!res || res->status >= 400);

  std::vector<int> sockets;
  // Two more idle connections than StatusMaxConnections, so every worker is held by a socket that
  // sends nothing.
  for (int i = 0; i < StatusMaxConnections + 2; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(FServer->Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    sockets.push_back(fd);
  }
  // Publishing never waits for the server's threads.
  FServer->Publish(Day());
  httplib::Client client("127.0.0.1", FServer->Port());
  // Thirty-second waits outlast the one-second deadline that frees the workers, so this request is
  // answered once the silent connections are cut off.
  client.set_connection_timeout(30, 0);
  client.set_read_timeout(30, 0);
  auto after = client.Get("/healthz");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  for (int fd : sockets)
    ::close(fd);
}

}  // namespace
