// The messaging service's client over libcurl.
#include "notify/SmsGateway.h"

#include "platform/EventLoop.h"

#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

constexpr int kPollMs = 50;                       // how long one wait for the socket lasts
constexpr qsizetype kMaxCapturedBytes = 64 * 1024;  // the rest of a huge answer is read and dropped
const QString kHidden = QStringLiteral("********");

// libcurl's global state is set up once, before the first handle.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// Keeps the first kMaxCapturedBytes of the answer's body.
size_t CaptureBody(char *data, size_t size, size_t count, void *user) {
  auto *body = static_cast<QByteArray *>(user);
  const size_t length = size * count;
  const qsizetype room = kMaxCapturedBytes - body->size();
  if (room > 0)
    body->append(data, std::min<qsizetype>(room, static_cast<qsizetype>(length)));
  return length;
}

// 127.x.y.z, ::1 (any spelling of it) or "localhost".
bool IsLoopbackHost(const QString &host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  const QStringList quads = host.split('.');
  if (quads.size() == 4) {
    bool allNumbers = true;
    for (const QString &quad : quads) {
      bool ok = false;
      const int value = quad.toInt(&ok);
      allNumbers = allNumbers && ok && value >= 0 && value <= 255;
    }
    return allNumbers && quads[0].toInt() == 127;
  }
  // IPv6: every group 0 but the last, which is 1 ("::1", "0:0:0:0:0:0:0:1").
  if (!host.contains(':'))
    return false;
  const QStringList groups = host.split(':');
  bool ok = false;
  if (groups.last().toUInt(&ok, 16) != 1 || !ok)
    return false;
  return std::all_of(groups.begin(), groups.end() - 1, [](const QString &g) { return g.isEmpty() || g.toUInt(nullptr, 16) == 0; });
}

// A body as text for the log: UTF-8, control characters other than tab as '?'. CR and LF too: an
// answer must not write lines of its own into the log, where they would pass for the program's.
QString BodyText(const QByteArray &body) {
  QString text = QString::fromUtf8(body);
  for (QChar &c : text)
    if (c.unicode() < 0x20 && c != '\t')
      c = '?';
  return text;
}

// The first n characters of the text; a character written as a surrogate pair is not cut in two.
QString LeftWhole(const QString &text, qsizetype n) {
  if (n < text.size() && n > 0 && text[n - 1].isHighSurrogate())
    --n;
  return text.left(n);
}

}  // namespace

TSmsGateway::TSmsGateway(TSmsGatewaySettings settings, TSmsAccount account)
    : FSettings(std::move(settings)), FAccount(std::move(account)) {}

QString TSmsGateway::RequestUrl() const {
  QString base = FSettings.BaseUrl.trimmed();
  while (base.endsWith('/'))
    base.chop(1);
  const QUrl url(base, QUrl::StrictMode);
  const QString shown = Scrub(url.toString(QUrl::RemoveUserInfo));
  if (!url.isValid() || url.host().isEmpty())
    throw ESmsGatewayError("The messaging service address is not valid: " + shown);
  const QString scheme = url.scheme().toLower();
  if (scheme != "https" && !(scheme == "http" && IsLoopbackHost(url.host())))
    throw ESmsGatewayError("The messaging service address must use https: " + shown);
  return base + "/2010-04-01/Accounts/" + QString::fromLatin1(QUrl::toPercentEncoding(FAccount.Sid)) +
         "/Messages.json";
}

QByteArray TSmsGateway::FormBody(const QString &To, const QString &Text) const {
  return "To=" + QUrl::toPercentEncoding(To) + "&From=" + QUrl::toPercentEncoding(FAccount.From) +
         "&Body=" + QUrl::toPercentEncoding(Text);
}

QString TSmsGateway::Scrub(const QString &text) const {
  if (FAccount.Token.isEmpty())
    return text;
  QString clean = text;
  clean.replace(QString((FAccount.Sid + ":" + FAccount.Token).toUtf8().toBase64()), kHidden);
  clean.replace(QString::fromLatin1(QUrl::toPercentEncoding(FAccount.Token)), kHidden, Qt::CaseInsensitive);
  clean.replace(FAccount.Token, kHidden, Qt::CaseInsensitive);
  return clean;
}

bool TSmsGateway::SendSMS(const QString &To, const QString &Text) {
  FLastError.clear();
  const QByteArray url = RequestUrl().toUtf8();
  const QByteArray form = FormBody(To, Text);
  const QByteArray user = FAccount.Sid.toUtf8();
  const QByteArray password = FAccount.Token.toUtf8();

  InitCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi)
    throw ESmsGatewayError("libcurl could not be initialised");
  // "Expect:" keeps libcurl from waiting for a 100-continue before a long body.
  curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  headers = headers ? curl_slist_append(headers, "Expect:") : nullptr;
  std::unique_ptr<curl_slist, ListDeleter> headerList(headers);
  if (!headerList)
    throw ESmsGatewayError("libcurl could not be initialised");

  char errorText[CURL_ERROR_SIZE] = {};
  QByteArray answer;
  // A time-out of 0 or less takes the default one, as the settings' type declares it.
  const TSmsGatewaySettings defaults;
  const long connectMs = FSettings.ConnectTimeoutMs > 0 ? FSettings.ConnectTimeoutMs : defaults.ConnectTimeoutMs;
  const long requestMs = FSettings.RequestTimeoutMs > 0 ? FSettings.RequestTimeoutMs : defaults.RequestTimeoutMs;
  CURL *h = easy.get();
  bool optionsSet = curl_easy_setopt(h, CURLOPT_URL, url.constData()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, requestMs) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size())) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.constData()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CaptureBody) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
  if (!optionsSet)
    throw ESmsGatewayError("libcurl refused an option of the request");

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
    throw ESmsGatewayError("libcurl could not start the request");
  struct Detach {
    CURLM *m;
    CURL *e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), h};

  int running = 1;
  while (running > 0) {
    if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK)
      throw ESmsGatewayError(Scrub(QString::fromUtf8(curl_multi_strerror(mc))));
    if (running == 0)
      break;
    if (const CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr); mc != CURLM_OK)
      throw ESmsGatewayError(Scrub(QString::fromUtf8(curl_multi_strerror(mc))));
    ProcessMessages();
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
      result = msg->data.result;
  if (result != CURLE_OK) {
    QString detail = QString::fromUtf8(curl_easy_strerror(result));
    if (errorText[0] != '\0')
      detail += ": " + QString::fromUtf8(errorText);
    throw ESmsGatewayError(Scrub(detail));
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  FLastError = "HTTP result " + QString::number(status) + ":" + LeftWhole(Scrub(BodyText(answer)), MaxBodyChars);
  return status == 200 || status == 201;
}
