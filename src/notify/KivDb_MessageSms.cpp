// The data module's SMS gateway: one text message to the messaging service, with its result text.
#include "db/KivDb_.h"

#include "notify/SmsGateway.h"
#include "platform/OnlineTest.h"

bool TKivDb_Dm::InternetIsAvailable() { return IsOnline(); }

QString TKivDb_Dm::TransformValidNo(const QString &ATelNo) {
  QString number = ATelNo;
  number.remove('-');
  if (!number.startsWith('+'))
    return "+1" + number;
  number.remove(0, 1);
  while (number.startsWith('0'))
    number.remove(0, 1);
  return "+" + number;
}

bool TKivDb_Dm::SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr) {
  SendSmsResultStr.clear();
  if (!InternetIsAvailable()) {
    SendSmsResultStr = "Internet connection is not available, please check the internet connection.";
    return false;
  }
  const TSmsAccount account{Pvar_SID, Pvar_Token, Pvar_AuthTelNo};
  // Made before the attempt so that even an exception's text can be cleaned of the token.
  TSmsGateway gateway({SMSServiceUrl, SMSConnectTimeoutMs, SMSRequestTimeoutMs}, account);
  try {
    const bool sent = gateway.SendSMS(TransformValidNo(ToTelNo), SendMsg);
    SendSmsResultStr = gateway.LastError();
    return sent;
  } catch (const std::exception &E) {
    SendSmsResultStr = "Exception Error in SendSMS : " + gateway.Scrub(ExceptionMessage(E));
    return false;
  }
}
