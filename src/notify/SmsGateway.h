// The messaging service's client: sends one text message as one HTTPS POST to the service's
// REST API (an account's "Messages.json" resource) and reports the answer; lists the messages the
// account's number received (GET of the same resource, page after page).
//
// One object per message or list. The request runs on the calling thread through libcurl's multi
// interface; between polls the pending window messages are processed, so the window stays
// responsive while the service answers. A connect time-out and a whole-request time-out bound it.
//
// Security: certificates are always checked; plain http is accepted only for a loopback host
// (a local relay or a test service); redirects are not followed. The account's token travels only
// in the basic-authentication header and never appears in a result text or an exception message:
// whatever the service or libcurl answers is scrubbed of it first.
//
// A list is outside input and bounded before it is held: each page at most MaxListPageBytes (a
// longer answer is refused, read no further), at most MaxListPages pages and MaxListedMessages
// messages in all (more is refused, not cut: a partial list would look complete). A next page is
// followed only when the service names it as a path under the account's own list.
#pragma once

#include "util/KivExceptions.h"

#include "notify/SmsSender.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// The service account: the account's identifier (user name), its secret token (password) and the
// sender's number.
struct TSmsAccount {
  QString Sid;
  QString Token;
  QString From;
};

// Where the service is and how long one request may take.
struct TSmsGatewaySettings {
  QString BaseUrl;             // "https://host[:port][/prefix]"; a trailing '/' is ignored
  int ConnectTimeoutMs = 10000;
  int RequestTimeoutMs = 30000;
};

// A request that could not be made or completed (bad address, refused connection, time-out,
// certificate, ...). Its text starts "(TSmsGateway) Error:" and a carriage return, and holds no
// secret of the account.
class ESmsGatewayError : public Exception {
public:
  explicit ESmsGatewayError(const QString &detail) : Exception("(TSmsGateway) Error:\r" + detail) {}
};

class TSmsGateway {
public:
  TSmsGateway(TSmsGatewaySettings settings, TSmsAccount account);
  TSmsGateway(const TSmsGateway &) = delete;
  TSmsGateway &operator=(const TSmsGateway &) = delete;

  // Sends Text to the number To (as given). True when the service answered 200 or 201. Any
  // answer sets LastError to "HTTP result " + status + ":" + the answer's body (scrubbed, control
  // characters shown as '?', cut to MaxBodyChars). Raises ESmsGatewayError when no answer came.
  bool SendSMS(const QString &To, const QString &Text);
  const QString &LastError() const { return FLastError; }

  // The messages sent to the number To after SinceUtc that are replies (inbound), every page. True
  // when the service answered 200 to every page; another status stops the list, Replies stays
  // empty and LastError is that answer's result text (as SendSMS gives it). Raises
  // ESmsGatewayError when no answer came, or an answer is malformed or past a bound.
  bool ListReplies(const QString &To, const QDateTime &SinceUtc, QVector<TSmsReply> &Replies);

  // The URL the request goes to, "<base>/2010-04-01/Accounts/<sid>/Messages.json" (the SID
  // percent-encoded). Raises ESmsGatewayError for an address that is not https, or http on a host
  // other than loopback.
  QString RequestUrl() const;
  // The first page's URL: RequestUrl() with To, "DateSent>" (SinceUtc in UTC, as
  // "2026-12-14T06:00:00Z") and PageSize, percent-encoded. Raises for an invalid SinceUtc.
  QString ListUrl(const QString &To, const QDateTime &SinceUtc) const;
  // The URL of the next page the service named ("/2010-04-01/Accounts/<sid>/Messages.json?..."),
  // under the base address. Raises ESmsGatewayError for any other path, host or form.
  QString NextPageUrl(const QString &NextPageUri) const;
  // The form body: To, From and Body in UTF-8, percent-encoded, joined by '&'.
  QByteArray FormBody(const QString &To, const QString &Text) const;
  // The text with every form of the account's token (as is, percent-encoded, inside the basic
  // credentials) replaced by "********".
  QString Scrub(const QString &text) const;

  // How much of an answer's body the result text keeps.
  static constexpr int MaxBodyChars = 1024;
  // Bounds of a list (see above); the page size asked for fills MaxListPages pages exactly.
  static constexpr qsizetype MaxListPageBytes = 1024 * 1024;
  static constexpr int ListPageSize = 100;
  static constexpr int MaxListPages = 10;
  static constexpr int MaxListedMessages = ListPageSize * MaxListPages;

private:
  struct TAnswer {
    long Status;
    QByteArray Body;
  };
  // One request (a POST of Form, or a GET without one) and its answer, the body's first
  // MaxBodyBytes kept; with RefuseLonger a longer body raises instead. Raises when no answer came.
  TAnswer Exchange(const QString &Url, const QByteArray *Form, qsizetype MaxBodyBytes, bool RefuseLonger) const;
  // "HTTP result " + status + ":" + the body as shown.
  QString ResultText(const TAnswer &Answer) const;
  // The checked base address without a trailing '/'; the path of the account's messages.
  QString BaseAddress() const;
  QString MessagesPath() const;

  TSmsGatewaySettings FSettings;
  TSmsAccount FAccount;
  QString FLastError;
};
