// The messaging service of the account: one text message with its result text, the replies read.
#include "notify/SmsSender.h"

#include "db/QelSysVars.h"

#include "notify/SmsGateway.h"
#include "platform/OnlineTest.h"

namespace {
const QString kOffline = QStringLiteral("Internet connection is not available, please check the internet connection.");
}

bool TSmsServiceSender::InternetIsAvailable() { return IsOnline(); }

QString TSmsServiceSender::TransformValidNo(const QString &ATelNo) {
  QString number = ATelNo;
  number.remove('-');
  if (!number.startsWith('+'))
    return "+1" + number;
  number.remove(0, 1);
  while (number.startsWith('0'))
    number.remove(0, 1);
  return "+" + number;
}

template <typename TRequest>
bool TSmsServiceSender::Attempt(const char *What, QString &Result, TRequest &&Request) const {
  Result.clear();
  if (!InternetIsAvailable()) {
    Result = kOffline;
    return false;
  }
  // Made before the attempt so that even an exception's text can be cleaned of the token.
  TSmsGateway gateway({Vars.SMSServiceUrl, ConnectTimeoutMs, RequestTimeoutMs},
                      {Vars.Pvar_SID, Vars.Pvar_Token, Vars.Pvar_AuthTelNo});
  try {
    const bool done = Request(gateway);
    Result = gateway.LastError();
    return done;
  } catch (const std::exception &E) {
    Result = QString("Exception Error in ") + What + " : " + gateway.Scrub(ExceptionMessage(E));
    return false;
  }
}

bool TSmsServiceSender::SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) {
  return Attempt("SendSMS", SendSmsResultStr,
                 [&](TSmsGateway &gateway) { return gateway.SendSMS(TransformValidNo(ToTelNo), SendMsg); });
}

bool TSmsServiceSender::ListReplies(const QDateTime &SinceUtc, QVector<TSmsReply> &Replies, QString &Error) {
  Replies.clear();
  // The gateway gives the replies only when every page was read: a failure leaves none.
  return Attempt("ListReplies", Error, [&](TSmsGateway &gateway) {
    return gateway.ListReplies(TransformValidNo(Vars.Pvar_AuthTelNo), SinceUtc, Replies);
  });
}
