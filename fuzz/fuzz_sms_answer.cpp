// The SMS gateway's handling of the messaging service's answer: a real HTTP exchange on loopback
// with a server that answers whatever status, headers and body the fuzzer gives. The account's
// token never appears in a result text or error (in any of its forms), the body shown is the
// answer's own text (control characters as '?') cut to 1,024 characters of the first 64 KiB, and
// only 200 and 201 count as sent.
#include "FuzzSupport.h"

#include "notify/SmsGateway.h"

#include <QByteArray>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using fuzz::Check;

namespace {

// A one-connection-at-a-time HTTP server: reads the whole request, writes the answer as given
// and closes the connection.
class TRawServer {
public:
  TRawServer() {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(FListen, 8) != 0 || getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      fuzz::Fail("the loopback server can listen");
    FPort = ntohs(addr.sin_port);
    std::thread([this] { Serve(); }).detach();  // lives as long as the process
  }
  int Port() const { return FPort; }
  void SetAnswer(const QByteArray &answer) {
    std::lock_guard<std::mutex> lock(FMutex);
    FAnswer = answer;
  }

private:
  void Serve() {
    for (;;) {
      const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      ReadRequest(fd);
      QByteArray answer;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        answer = FAnswer;
      }
      for (qsizetype sent = 0; sent < answer.size();) {
        const ssize_t n = send(fd, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += n;
      }
      shutdown(fd, SHUT_WR);
      char drain[256];
      while (recv(fd, drain, sizeof(drain), 0) > 0) {
      }
      close(fd);
    }
  }
  // The head up to the blank line, then as many body bytes as its Content-Length says.
  static void ReadRequest(int fd) {
    QByteArray request;
    char buffer[4096];
    qsizetype headEnd = -1;
    qsizetype wanted = -1;
    while (wanted < 0 || request.size() < wanted) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0)
        return;
      request.append(buffer, n);
      if (headEnd < 0 && (headEnd = request.indexOf("\r\n\r\n")) >= 0) {
        const qsizetype at = request.toLower().indexOf("content-length:");
        const qsizetype length = at < 0 ? 0 : request.mid(at + 15, request.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        wanted = headEnd + 4 + length;
      }
    }
  }

  int FListen = -1;
  int FPort = 0;
  std::mutex FMutex;
  QByteArray FAnswer;
};

// A token as the service issues them: letters and digits, 8 to 40 of them.
QString AlphaNumeric(const QByteArray &bytes, int minLength) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString text;
  for (const char c : bytes)
    text += QChar(kChars[quint8(c) % 62]);
  while (text.size() < minLength)
    text += QChar(kChars[text.size() % 62]);
  return text;
}

// Every form in which the token could leak.
QStringList TokenForms(const TSmsAccount &account) {
  return {account.Token, QString::fromLatin1((account.Sid + ":" + account.Token).toUtf8().toBase64())};
}

void CheckNoToken(const QString &text, const TSmsAccount &account, const char *rule) {
  for (const QString &form : TokenForms(account))
    Check(!text.contains(form, Qt::CaseInsensitive), rule, text.left(300));
}

bool IsWholeText(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
      return false;
    if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TRawServer server;
  fuzz::Input in(data, size);
  const quint8 mode = in.Take<quint8>();
  TSmsAccount account;
  account.Sid = "AC" + AlphaNumeric(in.TakeBytes(32), 8);
  account.Token = AlphaNumeric(in.TakeBytes(40), 8);
  account.From = "+15550001111";
  const int status = 200 + in.Take<quint16>() % 400;
  QByteArray headers = in.TakeBytes(120);
  for (char &c : headers)
    if (quint8(c) < 0x20 && c != '\t')
      c = ' ';  // a header line holds no control characters
  const quint16 repeat = in.Take<quint16>();
  QByteArray body = in.Rest();

  QByteArray answer;
  const bool raw = (mode & 0x0F) == 0;
  if (raw) {
    answer = body;  // status line, headers and body exactly as the fuzzer wrote them
  } else {
    // The token written into the body in one of its forms, at a place the fuzzer picks.
    if (mode & 0x10) {
      const QStringList forms = TokenForms(account) << QString::fromLatin1(QUrl::toPercentEncoding(account.Token))
                                                     << account.Token.toUpper();
      const QByteArray form = forms[(mode >> 5) % forms.size()].toUtf8();
      body.insert(body.isEmpty() ? 0 : repeat % body.size(), form);
    }
    // A huge answer: the body many times over, past what the gateway keeps.
    if (mode & 0x80 && !body.isEmpty())
      body = body.repeated(std::min<int>(80 * 1024 / body.size() + 1, 1 + repeat));
    answer = "HTTP/1.1 " + QByteArray::number(status) + " Fuzz\r\n";
    if (!headers.isEmpty())
      answer += "X-Fuzz: " + headers + "\r\n";
    answer += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }
  server.SetAnswer(answer);

  TSmsGatewaySettings settings;
  settings.BaseUrl = QString("http://127.0.0.1:%1/").arg(server.Port());
  settings.ConnectTimeoutMs = 2000;
  settings.RequestTimeoutMs = 5000;
  TSmsGateway gateway(settings, account);
  bool sent = false;
  try {
    sent = gateway.SendSMS("+15550002222", "Fuzz " + account.Token);
  } catch (const ESmsGatewayError &e) {
    Check(raw, "a well-formed answer is an answer, not an error", e.Message());
    Check(e.Message().startsWith("(TSmsGateway) Error:\r"), "an error says where it comes from", e.Message());
    CheckNoToken(e.Message(), account, "the token never appears in an error");
    return 0;
  }
  const QString result = gateway.LastError();
  CheckNoToken(result, account, "the token never appears in a result text");
  Check(IsWholeText(result), "a result text is whole characters", result.right(20));
  const QString prefix = "HTTP result ";
  Check(result.startsWith(prefix), "a result text names the status", result.left(100));
  const qsizetype colon = result.indexOf(':');
  const int shownStatus = result.mid(prefix.size(), colon - prefix.size()).toInt();
  Check(sent == (shownStatus == 200 || shownStatus == 201), "only 200 and 201 count as sent", result.left(100));
  const QString shownBody = result.mid(colon + 1);
  Check(shownBody.size() <= TSmsGateway::MaxBodyChars, "a result text keeps at most 1,024 characters of the body");
  for (const QChar c : shownBody)
    Check(c.unicode() >= 0x20 || c == '\t' || c == '\r' || c == '\n', "control characters are shown as '?'");
  if (raw)
    return 0;
  Check(shownStatus == status, "the status shown is the one answered", result.left(100));
  // A plain body without the token is shown as it is (204 and 304 carry none).
  const QByteArray kept = body.left(64 * 1024);
  const bool plain = std::all_of(kept.begin(), kept.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) &&
                     !QString::fromLatin1(kept).contains(account.Token, Qt::CaseInsensitive) &&
                     !QString::fromLatin1(kept).contains(TokenForms(account)[1]);
  if (plain && status != 204 && status != 304)
    Check(shownBody == QString::fromLatin1(kept.left(TSmsGateway::MaxBodyChars)), "a plain body is shown as it is",
          shownBody.left(100));
  return 0;
}
