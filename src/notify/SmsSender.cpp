// One text message to the messaging service, with its result text.
#include "notify/SmsSender.h"

#include "db/QelSysVars.h"

#include "notify/SmsGateway.h"
#include "platform/OnlineTest.h"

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

bool TSmsServiceSender::SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) {
  SendSmsResultStr.clear();
  if (!InternetIsAvailable()) {
    SendSmsResultStr = "Internet connection is not available, please check the internet connection.";
    return false;
  }
  const TSmsAccount account{Vars.Pvar_SID, Vars.Pvar_Token, Vars.Pvar_AuthTelNo};
  // Made before the attempt so that even an exception's text can be cleaned of the token.
  TSmsGateway gateway({Vars.SMSServiceUrl, ConnectTimeoutMs, RequestTimeoutMs}, account);
  try {
    const bool sent = gateway.SendSMS(TransformValidNo(ToTelNo), SendMsg);
    SendSmsResultStr = gateway.LastError();
    return sent;
  } catch (const std::exception &E) {
    SendSmsResultStr = "Exception Error in SendSMS : " + gateway.Scrub(ExceptionMessage(E));
    return false;
  }
}

bool TSmsServiceSender::ListReplies(const QDateTime &, QVector<TSmsReply> &Replies, QString &Error) {
  // Reading the account's replies goes through the gateway's list request (being built).
  Replies.clear();
  Error = "Reading replies is not available";
  return false;
}
