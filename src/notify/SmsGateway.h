// The messaging service's client: sends one text message as one HTTPS POST to the service's
// REST API (an account's "Messages.json" resource) and reports the answer.
//
// One object per message. The request runs on the calling thread through libcurl's multi
// interface; between polls the pending window messages are processed, so the window stays
// responsive while the service answers. A connect time-out and a whole-request time-out bound it.
//
// Security: certificates are always checked; plain http is accepted only for a loopback host
// (a local relay or a test service); redirects are not followed. The account's token travels only
// in the basic-authentication header and never appears in a result text or an exception message:
// whatever the service or libcurl answers is scrubbed of it first.
#pragma once

#include "util/KivExceptions.h"

#include <QByteArray>
#include <QString>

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

  // The URL the request goes to, "<base>/2010-04-01/Accounts/<sid>/Messages.json" (the SID
  // percent-encoded). Raises ESmsGatewayError for an address that is not https, or http on a host
  // other than loopback.
  QString RequestUrl() const;
  // The form body: To, From and Body in UTF-8, percent-encoded, joined by '&'.
  QByteArray FormBody(const QString &To, const QString &Text) const;
  // The text with every form of the account's token (as is, percent-encoded, inside the basic
  // credentials) replaced by "********".
  QString Scrub(const QString &text) const;

  // How much of an answer's body the result text keeps.
  static constexpr int MaxBodyChars = 1024;

private:
  TSmsGatewaySettings FSettings;
  TSmsAccount FAccount;
  QString FLastError;
};
