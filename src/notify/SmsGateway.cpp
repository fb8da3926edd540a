// The messaging service's client over libcurl.
#include "notify/SmsGateway.h"

#include "notify/SmsReplyList.h"

#include "platform/EventLoop.h"
#include "util/Zstrrtns.h"

#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Between waits Exchange calls ProcessMessages, so a request never blocks that loop for longer
// than this.
constexpr int kPollMs = 50;                       // how long one wait for the socket lasts
// Bound for send answers, which are kept in part; list pages pass MaxListPageBytes and refuse
// anything longer.
constexpr qsizetype kMaxCapturedBytes = 64 * 1024;  // the rest of a huge answer is read and dropped
const QString kHidden = QStringLiteral("********");

// libcurl's global state is set up once, before the first handle.
void InitCurlOnce() {
  static std::once_flag once;
  // call_once keeps concurrent first requests on different threads from each running the global
  // setup.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The deleters let unique_ptr free libcurl's handles on every exit from Exchange, throws included.
struct EasyDeleter {
  void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// The start of an answer's body, as much as the request keeps.
struct TCapture {
  QByteArray Body;
  qsizetype MaxBytes;
  // True for list pages: a cut page could not be parsed.
  bool RefuseLonger;  // stop reading at the bound (the answer is refused) rather than drop the rest
  // Set by CaptureBody; Exchange checks it after the transfer to throw with the size as the
  // reason.
  bool TooLong;
};

// Keeps the first MaxBytes of the answer's body; the rest is read and dropped, or, when the
// answer is to be refused, not read at all (returning less than given stops the transfer).
size_t CaptureBody(char *data, size_t size, size_t count, void *user) {
  auto *capture = static_cast<TCapture *>(user);
  const size_t length = size * count;
  // Example: MaxBytes 10, Body holding 8, a chunk of 5: room is 2. Refusing, TooLong is set and 0
  // returned; otherwise 2 bytes are kept and 5 returned so the transfer goes on.
  const qsizetype room = capture->MaxBytes - capture->Body.size();
  if (capture->RefuseLonger && static_cast<qsizetype>(length) > room) {
    capture->TooLong = true;
    return 0;
  }
  if (room > 0)
    capture->Body.append(data, std::min<qsizetype>(room, static_cast<qsizetype>(length)));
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
  // "::1" splits into "", "", "1": the last part reads as hex 1 and the empty ones count as 0.
  // "::2" fails on its last part.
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
  // Tab is kept; every other character below 0x20 becomes '?'.
  for (QChar &c : text)
    if (c.unicode() < 0x20 && c != '\t')
      c = '?';
  return text;
}

}  // namespace

TSmsGateway::TSmsGateway(TSmsGatewaySettings settings, TSmsAccount account)
    : FSettings(std::move(settings)), FAccount(std::move(account)) {}

QString TSmsGateway::BaseAddress() const {
  // Trailing slashes are dropped so that appending MessagesPath gives no double slash.
  QString base = FSettings.BaseUrl.trimmed();
  while (base.endsWith('/'))
    base.chop(1);
  const QUrl url(base, QUrl::StrictMode);
  // The address shown in errors has its user info removed and the token scrubbed, so a rejected
  // setting does not put credentials in the log.
  const QString shown = Scrub(url.toString(QUrl::RemoveUserInfo));
  if (!url.isValid() || url.host().isEmpty())
    throw ESmsGatewayError("The messaging service address is not valid: " + shown);
  const QString scheme = url.scheme().toLower();
  // Plain http is accepted only towards a loopback host; anything else must be https.
  if (scheme != "https" && !(scheme == "http" && IsLoopbackHost(url.host())))
    throw ESmsGatewayError("The messaging service address must use https: " + shown);
  return base;
}

QString TSmsGateway::MessagesPath() const {
  // The Sid is percent-encoded so it stays a single path segment whatever it holds.
  return "/2010-04-01/Accounts/" + QString::fromLatin1(QUrl::toPercentEncoding(FAccount.Sid)) + "/Messages.json";
}

QString TSmsGateway::RequestUrl() const { return BaseAddress() + MessagesPath(); }

QString TSmsGateway::ListUrl(const QString &To, const QDateTime &SinceUtc) const {
  if (!SinceUtc.isValid())
    throw ESmsGatewayError("No moment was given to list the replies after");
  // Seconds only, in UTC with its "Z": the form the service's description gives ("date-time").
  const QString since = SinceUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + 'Z';
  // The parameter name is "DateSent>" percent-encoded; the moment is converted to UTC first and
  // its fraction of a second dropped.
  return RequestUrl() + "?To=" + QString::fromLatin1(QUrl::toPercentEncoding(To)) +
         "&DateSent%3E=" + QString::fromLatin1(QUrl::toPercentEncoding(since)) +
         "&PageSize=" + QString::number(ListPageSize);
}

QString TSmsGateway::NextPageUrl(const QString &NextPageUri) const {
  // The service names the next page by its path and query under its own address. Anything else
  // (another host, another account or resource, a path that climbs out) would take the account's
  // credentials somewhere else.
  const QString path = MessagesPath();
  const bool printable = std::all_of(NextPageUri.begin(), NextPageUri.end(), [](QChar c) {
    return c.unicode() > 0x20 && c.unicode() < 0x7F && c != '#' && c != '\\';
  });
  // The page must be this account's list itself or a query on it: a following '?' is required, so
  // a longer name that merely begins with the path is refused.
  const bool underList = NextPageUri.startsWith(path) && (NextPageUri.size() == path.size() || NextPageUri[path.size()] == '?');
  // The refused text is scrubbed, its control characters replaced and cut to 200 characters before
  // it reaches the error.
  if (!printable || !underList || NextPageUri.size() > SmsReplyList::MaxPageUriChars)
    throw ESmsGatewayError("The messaging service named a next page outside its list of messages: " +
                           LeftWhole(Scrub(BodyText(NextPageUri.toUtf8())), 200));
  return BaseAddress() + NextPageUri;
}

bool TSmsGateway::ListReplies(const QString &To, const QDateTime &SinceUtc, QVector<TSmsReply> &Replies) {
  Replies.clear();
  FLastError.clear();
  // Pages gather here and reach Replies only when every page was read, so a refusal or a throw
  // leaves Replies empty.
  QVector<TSmsReply> replies;
  int messages = 0;
  QString url = ListUrl(To, SinceUtc);
  for (int page = 1;; ++page) {
    const TAnswer answer = Exchange(url, nullptr, MaxListPageBytes, true);
    // A status other than 200 is a failed listing (false with FLastError); a malformed page or one
    // over the bounds throws instead.
    if (answer.Status != 200) {
      FLastError = ResultText(answer);
      return false;
    }
    TSmsReplyListPage read;
    QString error;
    if (!SmsReplyList::Parse(answer.Body, read, error))
      throw ESmsGatewayError(error);
    messages += read.Messages;
    // read.Messages counts the page's messages of every kind, not only replies, so the bound holds
    // the size of the whole listing.
    if (messages > MaxListedMessages)
      throw ESmsGatewayError("The messaging service listed more than " + QString::number(MaxListedMessages) +
                             " messages; none was taken");
    replies += read.Replies;
    if (read.NextPageUri.isEmpty())
      break;
    // With MaxListPages at 3, a third page that still names a next one throws; a third page with
    // no next ends the listing normally.
    if (page == MaxListPages)
      throw ESmsGatewayError("The messaging service's list has more than " + QString::number(MaxListPages) +
                             " pages; none was taken");
    url = NextPageUrl(read.NextPageUri);
  }
  Replies = std::move(replies);
  return true;
}

QByteArray TSmsGateway::FormBody(const QString &To, const QString &Text) const {
  // Each value is percent-encoded, so an '&' or '=' in the text stays inside its field.
  return "To=" + QUrl::toPercentEncoding(To) + "&From=" + QUrl::toPercentEncoding(FAccount.From) +
         "&Body=" + QUrl::toPercentEncoding(Text);
}

QString TSmsGateway::Scrub(const QString &text) const {
  // With no token there is nothing to hide.
  if (FAccount.Token.isEmpty())
    return text;
  QString clean = text;
  // The base64 of "Sid:Token" is the form sent in the Basic authorization header; it is matched
  // case-sensitively, since base64 case matters.
  clean.replace(QString((FAccount.Sid + ":" + FAccount.Token).toUtf8().toBase64()), kHidden);
  // Percent-encoding's hex digits may appear in either case, hence the case-insensitive match.
  clean.replace(QString::fromLatin1(QUrl::toPercentEncoding(FAccount.Token)), kHidden, Qt::CaseInsensitive);
  clean.replace(FAccount.Token, kHidden, Qt::CaseInsensitive);
  return clean;
}

bool TSmsGateway::SendSMS(const QString &To, const QString &Text) {
  FLastError.clear();
  const QByteArray form = FormBody(To, Text);
  const TAnswer answer = Exchange(RequestUrl(), &form, kMaxCapturedBytes, false);
  // FLastError is set on success too; only 200 and 201 count as sent, and errors thrown by
  // Exchange reach the caller.
  FLastError = ResultText(answer);
  return answer.Status == 200 || answer.Status == 201;
}

QString TSmsGateway::ResultText(const TAnswer &Answer) const {
  // The body is made loggable and scrubbed before being cut to MaxBodyChars.
  return "HTTP result " + QString::number(Answer.Status) + ":" + LeftWhole(Scrub(BodyText(Answer.Body)), MaxBodyChars);
}

TSmsGateway::TAnswer TSmsGateway::Exchange(const QString &Url, const QByteArray *Form, qsizetype MaxBodyBytes,
                                           bool RefuseLonger) const {
  const QByteArray url = Url.toUtf8();
  const QByteArray user = FAccount.Sid.toUtf8();
  const QByteArray password = FAccount.Token.toUtf8();

  InitCurlOnce();
  // Each call builds its own easy and multi handles, so concurrent requests share none of
  // libcurl's state but the global setup.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi)
    throw ESmsGatewayError("libcurl could not be initialised");
  // "Expect:" keeps libcurl from waiting for a 100-continue before a long body.
  std::unique_ptr<curl_slist, ListDeleter> headerList;
  if (Form) {
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers = headers ? curl_slist_append(headers, "Expect:") : nullptr;
    headerList.reset(headers);
    if (!headerList)
      throw ESmsGatewayError("libcurl could not be initialised");
  }

  // libcurl writes a detail here on failure; the zeroed start lets the check below tell whether it
  // did.
  char errorText[CURL_ERROR_SIZE] = {};
  TCapture capture{{}, MaxBodyBytes, RefuseLonger, false};
  // A time-out of 0 or less takes the default one, as the settings' type declares it.
  const TSmsGatewaySettings defaults;
  // Example: a ConnectTimeoutMs of 0 or -1 uses the default-constructed settings' value.
  const long connectMs = FSettings.ConnectTimeoutMs > 0 ? FSettings.ConnectTimeoutMs : defaults.ConnectTimeoutMs;
  const long requestMs = FSettings.RequestTimeoutMs > 0 ? FSettings.RequestTimeoutMs : defaults.RequestTimeoutMs;
  CURL *h = easy.get();
  // Only http and https, no redirects, peer and host verification on, no signals for use on
  // threads; the && chain stops at the first option refused.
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
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CaptureBody) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEDATA, &capture) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
  // The size is given before the fields so the form's bytes are counted rather than read up to a
  // zero byte; CURLOPT_POSTFIELDS keeps the pointer, so *Form must live until the transfer ends.
  if (Form)
    optionsSet = optionsSet && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(Form->size())) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_POSTFIELDS, Form->constData()) == CURLE_OK;
  else
    optionsSet = optionsSet && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  if (!optionsSet)
    throw ESmsGatewayError("libcurl refused an option of the request");

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
    throw ESmsGatewayError("libcurl could not start the request");
  // Declared after the handles, so it is destroyed first: the easy handle leaves the multi before
  // either is cleaned up.
  struct Detach {
    CURLM *m;
    CURL *e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), h};

  int running = 1;
  while (running > 0) {
    if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK)
      throw ESmsGatewayError(Scrub(QString::fromUtf8(curl_multi_strerror(mc))));
    // A finished transfer skips the wait.
    if (running == 0)
      break;
    if (const CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr); mc != CURLM_OK)
      throw ESmsGatewayError(Scrub(QString::fromUtf8(curl_multi_strerror(mc))));
    ProcessMessages();
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  // The completion message of this handle carries the transfer's own result.
  while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
      result = msg->data.result;
  // Refusing a body makes libcurl report a write error; this check comes first so the size is the
  // reason given.
  if (capture.TooLong)
    throw ESmsGatewayError("The messaging service's answer is larger than " + QString::number(MaxBodyBytes) +
                           " bytes; it was not read further");
  if (result != CURLE_OK) {
    QString detail = QString::fromUtf8(curl_easy_strerror(result));
    if (errorText[0] != '\0')
      detail += ": " + QString::fromUtf8(errorText);
    throw ESmsGatewayError(Scrub(detail));
  }

  // The status goes back with whatever CaptureBody kept, at most MaxBodyBytes.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return {status, std::move(capture.Body)};
}
