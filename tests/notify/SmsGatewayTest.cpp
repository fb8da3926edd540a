// The SMS gateway against a real HTTP server on loopback: the exact request, the answers, the
// failures, the time-outs, the offline test and the token that must never show.
#include "notify/SmsGateway.h"
#include "common/DataModuleFixture.h"
#include "notify/SmsSender.h"
#include "platform/EventLoop.h"

#include <QProcess>
#include <QTimer>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dmtest;

namespace {

class SmsGatewayTest : public TNotifyTest {
protected:
  // Sends one message and returns the result text.
  QString Send(const QString &to, const QString &text, bool expectSent) {
    // The "stale" seed makes a send that never writes its result fail every equality check, since
    // no expected result equals it.
    QString result = "stale";
    // The sender is built from the current SysVars and RequestTimeoutMs on every call, so a test
    // must change either of them before calling Send for the change to count.
    TSmsServiceSender sender(Dm.SysVars, 2000, RequestTimeoutMs);
    EXPECT_EQ(sender.SendSMS(to, text, result), expectSent) << result.toStdString();
    return result;
  }
  // Request time-out in milliseconds handed to each new sender; the stall test lowers it to 300.
  int RequestTimeoutMs = 5000;
  // A port on loopback that nothing listens on.
  static int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port is 0 and the bind asks the system for any free loopback port,
    // which getsockname then reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);  // bound but never listening: the port is now closed
    // The port was bound and closed without listen, so a connection to it is refused rather than
    // left waiting.
    return ntohs(addr.sin_port);
  }
};

TEST_F(SmsGatewayTest, SendsTheExactRequestAndAcceptsCreated) {
  // The text holds non-ASCII letters, the form's own separators (&, =, %, +), a quote, a slash and
  // CR LF, and every one of them must arrive percent-encoded.
  const QString text = QString::fromUtf8("Grüße & 50% off = \"yes\"/+\r\nnext");
  // The dashed ten-digit number goes out as +15551234567, which the To field of the body below
  // shows.
  const QString result = Send("555-123-4567", text, true);
  // A sent message's result is "HTTP result <status>:" followed by the service's body; 201 and
  // this body are the fake service's defaults.
  EXPECT_EQ(result, R"(HTTP result 201:{"sid":"SM1","status":"queued"})");

  const std::vector<TReceived> got = Service.Received();
  ASSERT_EQ(got.size(), 1u);
  const TReceived &r = got[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/2010-04-01/Accounts/AC0123456789abcdef/Messages.json");
  EXPECT_EQ(r.Version, "HTTP/1.1");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  // Basic credentials are the base64 of sid:token.
  EXPECT_EQ(r.Header("Authorization"), "Basic " + (kSid + ":" + kToken).toUtf8().toBase64().toStdString());
  // Header gives an empty string for a missing header, so this requires that no Expect header was
  // sent.
  EXPECT_EQ(r.Header("Expect"), "");
  // Worked example of the encoding: ü is UTF-8 C3 BC, so it becomes %C3%BC; a space becomes %20
  // rather than +; & becomes %26 and % becomes %25; From is kFrom.
  EXPECT_EQ(r.Body, "To=%2B15551234567&From=%2B15550001111&Body=Gr%C3%BC%C3%9Fe%20%26%2050%25%20off%20%3D%20%22yes%22"
                    "%2F%2B%0D%0Anext");
  // Decoding the form gives back the exact text, CR LF included.
  EXPECT_EQ(r.Param("Body"), text.toStdString());
}

TEST_F(SmsGatewayTest, StatusDecidesSuccessAndTheBodyIsTheResult) {
  struct Case {
    int status;
    std::string body;
    bool sent;
    QString result;
  };
  // Only 200 and 201 count as sent: 202 shows that any other 2xx is a failure, and the body is
  // shown whatever the status.
  const std::vector<Case> cases = {
      {200, "ok", true, "HTTP result 200:ok"},
      {400, R"({"code":21211,"message":"Invalid 'To' Phone Number"})", false,
       R"(HTTP result 400:{"code":21211,"message":"Invalid 'To' Phone Number"})"},
      {500, "", false, "HTTP result 500:"},
      {202, "accepted", false, "HTTP result 202:accepted"},
  };
  for (const Case &c : cases) {
    // Each case replaces the fake service's status and body before its send; an empty body leaves
    // the result ending at the colon.
    Service.Reply(c.status, c.body);
    EXPECT_EQ(Send("+15551234567", "hi", c.sent), c.result) << c.status;
  }
}

TEST_F(SmsGatewayTest, HugeAndBinaryBodiesGiveABoundedPrintableResult) {
  // A 3 MiB answer; the result keeps only its first MaxBodyChars characters.
  Service.Reply(400, std::string(3 * 1024 * 1024, 'x'));
  const QString huge = Send("+15551234567", "hi", false);
  EXPECT_EQ(huge, "HTTP result 400:" + QString(TSmsGateway::MaxBodyChars, 'x'));

  std::string binary;
  // Every byte value from 0 to 255, which is not valid UTF-8 as a whole.
  for (int i = 0; i < 256; ++i)
    binary.push_back(static_cast<char>(i));
  Service.Reply(503, binary);
  const QString shown = Send("+15551234567", "hi", false);
  ASSERT_TRUE(shown.startsWith("HTTP result 503:"));
  // Every shown character must be printable, at or above 0x20, or a tab.
  for (QChar c : shown)
    EXPECT_TRUE(c.unicode() >= 0x20 || c == '\t') << int(c.unicode());

  // An answer cannot start lines of its own in the log, where they would read as the program's.
  Service.Reply(400, "no\r\nMessage Sent Successfully to: +15550000000\n");
  EXPECT_EQ(Send("+15551234567", "hi", false), "HTTP result 400:no??Message Sent Successfully to: +15550000000?");
}

// A character outside the Basic Multilingual Plane at the cut is left out whole, not halved.
TEST_F(SmsGatewayTest, TheCutKeepsWholeCharacters) {
  // MaxBodyChars - 1 ASCII characters followed by a character that needs two UTF-16 units: taking
  // MaxBodyChars units would split it, so it is dropped whole.
  Service.Reply(400, std::string(TSmsGateway::MaxBodyChars - 1, 'x') + "\xF0\x9F\x98\x80 and more");
  EXPECT_EQ(Send("+15551234567", "hi", false), "HTTP result 400:" + QString(TSmsGateway::MaxBodyChars - 1, 'x'));
}

TEST_F(SmsGatewayTest, RefusedConnectionIsAnExceptionResult) {
  // Nothing listens there, so the connection is refused at once.
  Dm.SysVars.SMSServiceUrl = QString("http://127.0.0.1:%1").arg(ClosedPort());
  const QString result = Send("+15551234567", "hi", false);
  // Transport failures come as this fixed prefix, a CR, and then the cause.
  EXPECT_TRUE(result.startsWith("Exception Error in SendSMS : (TSmsGateway) Error:\r")) << result.toStdString();
  EXPECT_TRUE(result.contains("connect", Qt::CaseInsensitive)) << result.toStdString();
}

TEST_F(SmsGatewayTest, StalledServiceEndsAtTheTimeOutAndTheWindowKeepsWorking) {
  // This is set before Send because the sender reads it when it is built.
  RequestTimeoutMs = 300;
  // The service sleeps 1500 ms before answering, well past the 300 ms time-out.
  Service.Stall(1500);
  bool timerRan = false;
  // The timer can fire only if events are processed while Send waits on the request.
  QTimer::singleShot(50, [&] { timerRan = true; });
  const auto started = std::chrono::steady_clock::now();
  const QString result = Send("+15551234567", "hi", false);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(result.startsWith("Exception Error in SendSMS : (TSmsGateway) Error:\r")) << result.toStdString();
  EXPECT_TRUE(result.contains("timed out", Qt::CaseInsensitive)) << result.toStdString();
  // 1400 ms is below the 1500 ms stall, so the send must have ended at its own time-out and not at
  // the answer.
  EXPECT_LT(took, std::chrono::milliseconds(1400));
  // Nothing else processed events between the send and here: the timer ran during the request.
  EXPECT_TRUE(timerRan);
}

TEST_F(SmsGatewayTest, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  testsupport::TempFolder certs;
  const QString cert = certs.File("cert.pem"), key = certs.File("key.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  // Generating the key can take a while, so up to a minute is allowed.
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

  httplib::SSLServer server(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
  // Atomic because the handler runs on the listener thread while the test reads the flag here.
  std::atomic<bool> reached = false;
  server.Post(".*", [&](const httplib::Request &, httplib::Response &res) {
    reached = true;
    res.status = 201;
  });
  // Bound before the thread starts, so the sender's connection waits in the backlog until listen
  // begins.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  Dm.SysVars.SMSServiceUrl = QString("https://127.0.0.1:%1").arg(port);
  const QString result = Send("+15551234567", "hi", false);
  // The server is stopped and its thread joined before any check, so the handler can no longer run
  // when reached is read.
  server.stop();
  listener.join();
  EXPECT_TRUE(result.startsWith("Exception Error in SendSMS : (TSmsGateway) Error:\r")) << result.toStdString();
  EXPECT_TRUE(result.contains("certificate", Qt::CaseInsensitive)) << result.toStdString();
  // The handler never ran: the TLS handshake failed before any request went out.
  EXPECT_FALSE(reached);
}

TEST_F(SmsGatewayTest, OfflineMakesNoRequest) {
  // With the online test answering false, the sender gives its fixed text and opens no connection.
  SetOnlineTest([] { return false; });
  EXPECT_EQ(Send("+15551234567", "hi", false),
            "Internet connection is not available, please check the internet connection.");
  EXPECT_TRUE(Service.Received().empty());
}

TEST_F(SmsGatewayTest, PlainHttpOnlyOnLoopbackAndNoOtherScheme) {
  // Plain http to a remote host, a private address, another scheme, text that is no URL, and an
  // empty address are each refused before connecting.
  for (const QString &url : {QString("http://example.com"), QString("http://10.0.0.5:8080"), QString("ftp://127.0.0.1"),
                             QString("not a url"), QString("")}) {
    Dm.SysVars.SMSServiceUrl = url;
    const QString result = Send("+15551234567", "hi", false);
    EXPECT_TRUE(result.startsWith("Exception Error in SendSMS : (TSmsGateway) Error:\rThe messaging service address"))
        << url.toStdString() << " " << result.toStdString();
  }
  // None of the refused addresses reached the fake service.
  EXPECT_TRUE(Service.Received().empty());

  // Accepted are https to any host and plain http to localhost, the IPv6 loopback and any 127.x
  // address; the sid "S/..?x" is percent-encoded into one path segment, so it can neither climb
  // the path nor start a query.
  const std::vector<std::pair<QString, QString>> accepted = {
      {"https://api.twilio.com", "https://api.twilio.com/2010-04-01/Accounts/S%2F..%3Fx/Messages.json"},
      {"http://localhost:8080/relay/", "http://localhost:8080/relay/2010-04-01/Accounts/S%2F..%3Fx/Messages.json"},
      {"http://[::1]:99", "http://[::1]:99/2010-04-01/Accounts/S%2F..%3Fx/Messages.json"},
      {"http://127.1.2.3", "http://127.1.2.3/2010-04-01/Accounts/S%2F..%3Fx/Messages.json"}};
  // RequestUrl shows the address without sending; the base's trailing slash in "relay/" is not
  // doubled.
  for (const auto &[base, url] : accepted)
    EXPECT_EQ(TSmsGateway({base, 1, 1}, {"S/..?x", kToken, kFrom}).RequestUrl(), url);
}

TEST_F(SmsGatewayTest, TheTokenNeverShowsWhateverTheServiceAnswers) {
  // A service that echoes everything it was sent, the credentials included, in every spelling.
  Service.SetAnswer([](const httplib::Request &req, httplib::Response &res) {
    // The echo answers 401, so the result carries its body, and with it the Authorization header,
    // the token in both cases and the form.
    res.status = 401;
    res.set_content("auth=" + req.get_header_value("Authorization") + " token=" + kToken.toStdString() +
                        " lower=" + kToken.toLower().toStdString() + " body=" + req.body,
                    "text/plain");
  });
  const QString result = Send("+15551234567", "hi", false);
  // The echoed Authorization value comes back with its credentials masked by asterisks.
  EXPECT_TRUE(result.startsWith("HTTP result 401:auth=Basic ********")) << result.toStdString();
  // The token is hidden whatever its case, so the lower-case echo is caught as well.
  EXPECT_FALSE(result.contains(kToken, Qt::CaseInsensitive));
  EXPECT_FALSE(result.contains((kSid + ":" + kToken).toUtf8().toBase64()));

  // Through the recipient look-up: no log line, no message-log record, no file of the database.
  AddRecipient("P", 30, "100");
  // A notice to recipient type P goes through the recipient look-up to the same echoing service
  // and writes one row to the message log.
  EXPECT_TRUE(Tell(AdminNotice("Msg", "Log", 7)));
  ASSERT_EQ(Rows("KivErrorMsglog").size(), 1u);
  for (const auto &[kind, text] : Reports)
    EXPECT_FALSE(text.contains(kToken, Qt::CaseInsensitive)) << text.toStdString();
  // The tables are closed so that their files can be read whole, and they are reopened after the
  // scan.
  Dm.CloseAllOpenDBTable();
  for (const QFileInfo &file : QDir(Qel.Path()).entryInfoList(QDir::Files)) {
    const QByteArray bytes = testsupport::ReadAll(file.filePath());
    // Both sides are lower-cased, so the token is caught in any case inside any file.
    EXPECT_FALSE(bytes.toLower().contains(kToken.toLower().toUtf8())) << file.fileName().toStdString();
    EXPECT_FALSE(bytes.contains((kSid + ":" + kToken).toUtf8().toBase64())) << file.fileName().toStdString();
  }
  ASSERT_TRUE(Dm.OpenDatabases());

  // libcurl's own error texts are cleaned too (a token that happens to appear in the address).
  Dm.SysVars.SMSServiceUrl = "http://" + kToken + ".invalid";
  // The token now stands as the host name under .invalid, a name that never resolves, so libcurl's
  // own error text would name it.
  const QString failed = Send("+15551234567", "hi", false);
  EXPECT_TRUE(failed.startsWith("Exception Error in SendSMS : ")) << failed.toStdString();
  EXPECT_FALSE(failed.contains(kToken, Qt::CaseInsensitive)) << failed.toStdString();
}

TEST(TransformValidNoTest, NormalisesAsTheServiceTakesIt) {
  const QString twoHundred = QString(200, '7');
  // Worked cases: dashes go; after a '+', leading zeros go (+0061 gives +61, and +000 gives a bare
  // +); without a '+', "+1" is put in front; spaces, brackets, dots and letters stay; no length is
  // refused.
  const std::vector<std::pair<QString, QString>> cases = {
      {"555-123-4567", "+15551234567"},
      {"+0061-2-5550-1234", "+61255501234"},
      {"(555) 123 4567", "+1(555) 123 4567"},
      {"+000", "+"},
      {"", "+1"},
      {"-", "+1"},
      {"CALL-ME-NOW", "+1CALLMENOW"},
      {" 555 ", "+1 555 "},
      {"+44 (0) 20.7946", "+44 (0) 20.7946"},
      {twoHundred, "+1" + twoHundred},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(TSmsServiceSender::TransformValidNo(in), out) << in.toStdString();
}

TEST_F(SmsGatewayTest, OddNumbersAreSentAsNormalisedNeverRefusedOrCrashing) {
  // Each odd number is still sent, so Send's check expects true for all four.
  for (const QString &number : {QString(""), QString("(555) 123 4567"), QString(200, '9'), QString("abc")})
    Send(number, "hi", true);
  // Recipients decodes the To field of each request, in the order received.
  const std::vector<std::string> to = Service.Recipients();
  ASSERT_EQ(to.size(), 4u);
  EXPECT_EQ(to[0], "+1");
  EXPECT_EQ(to[1], "+1(555) 123 4567");
  EXPECT_EQ(to[2], "+1" + std::string(200, '9'));
  EXPECT_EQ(to[3], "+1abc");
}

}  // namespace
