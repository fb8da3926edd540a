// What sends one text message: the messaging service of the installation's account in the
// program, a stand-in in tests of what uses it.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

struct TQelSysVars;

// One message the account's number received, as the service's list operation gives it.
struct TSmsReply {
  QString Sid;        // the service's identifier of the message: a reply is handled once
  QString From;       // the sender's number as the service gives it
  QString Body;       // the text, cut to MaxBodyChars
  QDateTime DateSent;  // UTC; invalid when the service gave none
  static constexpr int MaxBodyChars = 320;
};

class TSmsSender {
public:
  virtual ~TSmsSender() = default;
  // Sends one text message. True when it was accepted; SendSmsResultStr gets the result text
  // (never the account's secret). Never raises.
  virtual bool SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) = 0;
  // The messages sent to the account's number after SinceUtc (every page of the service's list).
  // True when all were read; otherwise Error says why (never the account's secret) and Replies
  // holds nothing. Never raises.
  virtual bool ListReplies(const QDateTime &SinceUtc, QVector<TSmsReply> &Replies, QString &Error) = 0;
};

// The messaging service of the account in QEL's system variables (SID, Token, AuthTelNo,
// SMSServiceUrl), read at each message, so that a new reading at the start of processing counts.
class TSmsServiceSender final : public TSmsSender {
public:
  // Time-outs of one request; 0 for the gateway's own (10 s to connect, 30 s in all).
  explicit TSmsServiceSender(const TQelSysVars &Vars, int ConnectTimeoutMs = 0, int RequestTimeoutMs = 0)
      : Vars(Vars), ConnectTimeoutMs(ConnectTimeoutMs), RequestTimeoutMs(RequestTimeoutMs) {}

  // One attempt, no retry: offline, the offline text; otherwise "HTTP result ..." or "Exception
  // Error in SendSMS : ...", the token scrubbed.
  bool SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) override;
  // The replies through the gateway's list (To the account's number, after SinceUtc); offline, the
  // offline text; otherwise "HTTP result ..." or "Exception Error in ListReplies : ...", scrubbed.
  bool ListReplies(const QDateTime &SinceUtc, QVector<TSmsReply> &Replies, QString &Error) override;

  // The destination in the form the service takes: "-" removed, "+1" put before a number without
  // "+", leading zeros after the "+" dropped.
  static QString TransformValidNo(const QString &ATelNo);
  // Whether the machine reports a network connection (the platform's online test).
  static bool InternetIsAvailable();

private:
  // One request through a gateway to the account's service: offline, the offline text; an
  // exception's text as "Exception Error in " + What + " : ...", cleaned of the token.
  template <typename TRequest> bool Attempt(const char *What, QString &Result, TRequest &&Request) const;

  const TQelSysVars &Vars;
  const int ConnectTimeoutMs;
  const int RequestTimeoutMs;
};
