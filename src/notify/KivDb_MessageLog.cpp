// The data module's message log: one CellPhoneMsgLog record for every text message sent or tried,
// and one KivErrorMsglog record for every one that failed.
#include "db/KivDb_.h"

#include <QVariant>

namespace {

// One attempt as the two log tables record it. A null variant leaves its field empty.
struct TMsgAttempt {
  QString Type;           // the recipient row's Type, or "E" for the guard
  QVariant KivId;         // the recipient row's KivID; empty for the guard
  QVariant MsgLogEmpId;   // CellPhoneMsgLog.EmpID: the guard; empty for a recipient row
  QVariant ErrLogEmpId;   // KivErrorMsglog.EmpID
  QString FirstName, LastName;
  QString SendToTelNo;    // KivErrorMsglog.SendToTelNo
};

void OpenIfClosed(TtbTable &table) {
  if (!table.Active())
    table.Open();
}

// Fills a record just inserted and posts it; a failure cancels the insert and passes on.
template <class TFill>
void InsertAndPost(TtbTable &table, TFill fill) {
  table.Insert();
  try {
    fill();
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

void RecordAttempt(TKivDb_Dm &dm, const TMsgAttempt &a, const QString &SendTelNo, const QString &LogMsg,
                   const QString &SendSmsResultStr, bool SendSuccess, qint32 CallResult) {
  TtbTable &msgLog = dm.tblCellPhnMsgLog;
  TtbTable &errLog = dm.tblKivErrorMsglog;
  OpenIfClosed(msgLog);
  OpenIfClosed(errLog);
  InsertAndPost(msgLog, [&] {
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
  });
  if (SendSuccess)
    return;
  // The posted record is the one the cursor stands on: its engine-given number links the two.
  const qint64 msgLogId = msgLog.FieldByName("ID").AsInteger();
  InsertAndPost(errLog, [&] {
    errLog.FieldByName("MsgId").SetAsInteger(0);
    errLog.FieldByName("Type").SetAsString(a.Type);
    errLog.FieldByName("KivID").SetValue(a.KivId);
    errLog.FieldByName("EmpID").SetValue(a.ErrLogEmpId);
    errLog.FieldByName("SendFromTelNo").SetAsString(dm.SMSSendFromTelNo);
    errLog.FieldByName("SendToTelNo").SetAsString(a.SendToTelNo);
    errLog.FieldByName("EventCode").SetAsString(QString::number(msgLogId));
    errLog.FieldByName("EventSubCode").SetAsString(SendSmsResultStr);
    errLog.FieldByName("SendMsgDate").SetAsDateTime(Date());
    errLog.FieldByName("SendMsgTime").SetAsDateTime(Time());
  });
}
}  // namespace

void TKivDb_Dm::SetSMSResultToTableAdmin(const QString &SendTelNo, const QString &LogMsg,
                                         const QString &SendSmsResultStr, bool SendSuccess, qint32 CallResult) {
  TtbTable &row = tblKivSendToTelNo;
  const TMsgAttempt attempt{row.FieldByName("Type").AsString(),
                            row.FieldByName("KivID").Value(),
                            QVariant(),
                            row.FieldByName("EmpID").Value(),
                            row.FieldByName("First Name").AsString(),
                            row.FieldByName("Last Name").AsString(),
                            row.FieldByName("SendToTelNo").AsString()};
  RecordAttempt(*this, attempt, SendTelNo, LogMsg, SendSmsResultStr, SendSuccess, CallResult);
}

void TKivDb_Dm::SetSMSResultToTableEmpNoCall(const QString &SendTelNo, const QString &LogMsg,
                                             const QString &SendSmsResultStr, bool SendSuccess, qint32 CallResult) {
  const TMsgAttempt attempt{"E",
                            QVariant(),
                            NoCallInShift.EmpId,
                            NoCallInShift.EmpId,
                            NoCallInShift.FirstName,
                            NoCallInShift.LastName,
                            SendTelNo};
  RecordAttempt(*this, attempt, SendTelNo, LogMsg, SendSmsResultStr, SendSuccess, CallResult);
}
