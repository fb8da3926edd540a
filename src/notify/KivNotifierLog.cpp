// The notifier's message log: one CellPhoneMsgLog record for every text message sent or tried,
// and one KivErrorMsglog record for every one that failed.
#include "notify/KivNotifier.h"

#include "db/KivDb_.h"

#include "engine/TbGuards.h"
#include "notify/SmsOutbox.h"

#include <QVariant>

qint64 TKivNotifier::RecordSmsMessageLog(const TSmsRecipient &a, const QString &SendTelNo, const QString &LogMsg,
                                      bool SendSuccess, qint32 CallResult) {
  TtbTable &msgLog = Db.tblCellPhnMsgLog;
  msgLog.Open();
  // A failure cancels the insert and passes on.
  const TtbPendingRecordGuard pending(msgLog);
  msgLog.Insert();
  msgLog.FieldByName("ID").SetAsInteger(0);
  msgLog.FieldByName("Type").SetAsString(a.Type);
  msgLog.FieldByName("Kivid").SetValue(a.KivId);
  msgLog.FieldByName("Name").SetAsString(LogMsg);
  msgLog.FieldByName("SendStatus").SetAsString(SendSuccess ? "S" : "U");
  msgLog.FieldByName("EmpID").SetValue(a.MsgLogEmpId);
  msgLog.FieldByName("FirstName").SetAsString(a.FirstName);
  msgLog.FieldByName("LastName").SetAsString(a.LastName);
  msgLog.FieldByName("CallType").SetAsInteger(CallResult);
  msgLog.FieldByName("CallerID").SetAsString(SendTelNo);
  msgLog.Post();
  // The posted record is the one the cursor stands on: its engine-given number.
  return msgLog.FieldByName("ID").AsInteger();
}

void TKivNotifier::RecordSmsErrorLog(const TSmsRecipient &a, const QString &SendFromTelNo, qint64 MsgLogId,
                                  const QString &SendSmsResultStr) {
  TtbTable &errLog = Db.tblKivErrorMsglog;
  errLog.Open();
  // A failure cancels the insert and passes on.
  const TtbPendingRecordGuard pending(errLog);
  errLog.Insert();
  errLog.FieldByName("MsgId").SetAsInteger(0);
  errLog.FieldByName("Type").SetAsString(a.Type);
  errLog.FieldByName("KivID").SetValue(a.KivId);
  errLog.FieldByName("EmpID").SetValue(a.ErrLogEmpId);
  errLog.FieldByName("SendFromTelNo").SetAsString(SendFromTelNo);
  errLog.FieldByName("SendToTelNo").SetAsString(a.SendToTelNo);
  errLog.FieldByName("EventCode").SetAsString(QString::number(MsgLogId));
  errLog.FieldByName("EventSubCode").SetAsString(SendSmsResultStr);
  errLog.FieldByName("SendMsgDate").SetAsDateTime(Date());
  errLog.FieldByName("SendMsgTime").SetAsDateTime(Time());
  errLog.Post();
}

void TKivNotifier::LogSmsAttempt(const QString &SendTelNo, const QString &SendMsg, bool SendSuccess,
                              const QString &SendSmsResultStr, bool ToGuard) {
  if (SendSuccess)
    Db.LogMsg("Message Sent Successfully to: " + SendTelNo + "\r\n" + " (" + SendMsg + (ToGuard ? ")." : ")"));
  else
    Db.LogFailMsg("Failed to send SMS message to: " + SendTelNo + "\r\n" + " (" + SendMsg + ")" + "\r\n" +
               SendSmsResultStr);
}
