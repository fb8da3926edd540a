// The call-in's check of the caller's number against the authorised numbers of the shift's post,
// site and client, and its notices about unauthorised, early and late call-ins, which go through
// the notifier's outbox so that a call-in processed again (a record or file held by another
// program, a kill) does not notify again.
#include "db/KivDb_.h"

#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "db/UKivCtyp.h"
#include "db/UKivPRst.h"
#include "notify/KivNotifier.h"
#include "notify/SmsSender.h"
#include "util/Zstrrtns.h"

bool TKivDb_Dm::IsAuthNumber(const QString &sTelNo) {
  TtbTable &table = tblKivAuthTelNo;
  table.Open();
  table.SetIndexName(KivAuthTelNoIx::ByTypeKivId);
  // Emptiness counts numbers of any status: a post with only inactive numbers still has a list.
  auto useRange = [&](const QString &type, qint32 kivId) {
    table.SetRange({type, kivId}, {type, kivId});
    return table.IsEmpty();
  };
  bool NoAuthNum = useRange("P", CurrPstID);
  if (IsAuthNumberRtn(sTelNo))
    return true;
  NoAuthNum = useRange("S", CurrSitID) && NoAuthNum;
  if (IsAuthNumberRtn(sTelNo))
    return true;
  NoAuthNum = useRange("C", CurrClnId) && NoAuthNum;
  // A shift whose post, site and client list no number at all accepts any caller.
  return IsAuthNumberRtn(sTelNo) || NoAuthNum;
}

bool TKivDb_Dm::IsAuthNumberRtn(const QString &sTelNo) {
  TtbTable &table = tblKivAuthTelNo;
  for (table.First(); !table.Eof(); table.Next()) {
    if (!UTrimEq(table.FieldByName("Status").AsString(), "Active"))
      continue;
    const QString AuthTelNo = table.FieldByName("AuthTelNo").AsString().trimmed();
    if (AuthTelNo.isEmpty())
      continue;
    if (UTrimEq(sTelNo, AuthTelNo) || UTrimEq(sTelNo, TSmsServiceSender::TransformValidNo(AuthTelNo)))
      return true;
  }
  return false;
}

namespace {
// The notification code of an early or late process result; 0 for any other.
int EarlyLateCode(int processResult) {
  switch (processResult) {
  case tkcrEarlyOn:
    return knEarlyCheckIn;
  case tkcrLateOn:
    return knLateCheckIn;
  case tkcrEarlyOff:
    return knEarlyCheckOut;
  case tkcrLateOff:
    return knLateCheckOut;
  default:
    return 0;
  }
}
}  // namespace

TKivNotice TKivDb_Dm::CallInNotice(qint32 Code, const QString &AdminText) {
  TKivNotice notice;
  notice.Code = Code;
  notice.LogMsg = CurrEmpFirstName + " " + CurrEmpLastName + "/" + GetSiteName(CurrSitID);
  // The call-in's caller is the sender of record of its notices.
  notice.Caller = CurrCallerId;
  notice.AdminText = AdminText;
  notice.PstId = CurrPstID;
  notice.SitId = CurrSitID;
  notice.ClnId = CurrClnId;
  return notice;
}

bool TKivDb_Dm::SendMessageNotAuthNum(QVector<TSmsOutboxMessage> &Out) {
  const QString SendMsg = "QEL " + CurrEmpFirstName + " " + CurrEmpLastName + "/Call in from Non Authorized Number " +
                          CurrCallerId + "/" + GetSiteName(CurrSitID) + "/" + GetPostName(CurrSitID, CurrPostNo) +
                          "/Call in Time " + DateTimeToStr(CurrActualCallInDate + CurrActualCallInTime);
  return CallInNotifier->SendMessageByKivSendTable(CallInNotice(knNonAuthCallIn, SendMsg), Out);
}

bool TKivDb_Dm::SendMessageEarlyLate(QVector<TSmsOutboxMessage> &Out) {
  const int code = EarlyLateCode(CurrAutoProcessResult);
  if (code == 0)
    return false;
  QString SendMsg = "QEL " + CurrEmpFirstName + " " + CurrEmpLastName + "/" +
                    uKivProcessResult->GetItem(CurrAutoProcessResult) + "/" + GetSiteName(CurrSitID) + "/" +
                    GetPostName(CurrSitID, CurrPostNo) + "/Call In Time " +
                    DateTimeToStr(CurrLocalCallInDate + CurrLocalCallInTime);
  // The kind of call is in the low 8 bits, as the dispatch reads it; the phone call handler may
  // keep flags above them.
  const int callKind = CurrCallType & 0xFF;
  if (callKind == tkctCheckOut || callKind == tkctSiteCheckOut)
    SendMsg += "/Sch End Time " + DateTimeToStr(CurrEndDateTime);
  else
    SendMsg += "/Sch Start Time " + DateTimeToStr(CurrStartDateTime);
  return CallInNotifier->SendMessageByKivSendTable(CallInNotice(code, SendMsg), Out);
}

bool TKivDb_Dm::QueueCallInNotices(bool NotAuthorised, bool EarlyLate) {
  if (!NotAuthorised && !EarlyLate)
    return false;
  QVector<TSmsOutboxMessage> notices;
  if (NotAuthorised)
    SendMessageNotAuthNum(notices);
  if (EarlyLate)
    SendMessageEarlyLate(notices);
  if (notices.isEmpty())
    return false;  // nobody to tell
  if (!CallInNotifier->OpenSmsOutbox())
    throw EDatabaseError("Unable to open Local SMS Outbox file, call-in notices not stored");
  // The call-in's identity, as its write-back records it: the same for every attempt at it.
  KivMstL.Refresh();
  if (KivMstL.Eof() || KivMstL.FieldByName("KivId").AsInteger() != CurrKivId)
    throw EDatabaseError("Could not locate Local KIV ID for the call-in notices");
  CallInNotifier->StoreSmsMessages(notices, LocalKivRefOf(KivMstL));
  return true;
}
