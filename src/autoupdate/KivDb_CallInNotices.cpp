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
  bool NoAuthNum = useRange("P", Curr.PstID);
  if (IsAuthNumberRtn(sTelNo))
    return true;
  NoAuthNum = useRange("S", Curr.SitID) && NoAuthNum;
  if (IsAuthNumberRtn(sTelNo))
    return true;
  NoAuthNum = useRange("C", Curr.ClnId) && NoAuthNum;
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
  notice.LogMsg = Curr.EmpFirstName + " " + Curr.EmpLastName + "/" + GetSiteName(Curr.SitID);
  // The call-in's caller is the sender of record of its notices.
  notice.Caller = Curr.CallerId;
  notice.AdminText = AdminText;
  notice.PstId = Curr.PstID;
  notice.SitId = Curr.SitID;
  notice.ClnId = Curr.ClnId;
  return notice;
}

bool TKivDb_Dm::SendMessageNotAuthNum(QVector<TSmsOutboxMessage> &Out) {
  const QString SendMsg = "QEL " + Curr.EmpFirstName + " " + Curr.EmpLastName + "/Call in from Non Authorized Number " +
                          Curr.CallerId + "/" + GetSiteName(Curr.SitID) + "/" + GetPostName(Curr.SitID, Curr.PostNo) +
                          "/Call in Time " + DateTimeToStr(Curr.ActualCallInDate + Curr.ActualCallInTime);
  return CallInNotifier->SendMessageByKivSendTable(CallInNotice(knNonAuthCallIn, SendMsg), Out);
}

bool TKivDb_Dm::SendMessageEarlyLate(QVector<TSmsOutboxMessage> &Out) {
  const int code = EarlyLateCode(Curr.AutoProcessResult);
  if (code == 0)
    return false;
  QString SendMsg = "QEL " + Curr.EmpFirstName + " " + Curr.EmpLastName + "/" +
                    uKivProcessResult->GetItem(Curr.AutoProcessResult) + "/" + GetSiteName(Curr.SitID) + "/" +
                    GetPostName(Curr.SitID, Curr.PostNo) + "/Call In Time " +
                    DateTimeToStr(Curr.LocalCallInDate + Curr.LocalCallInTime);
  // The kind of call is in the low 8 bits, as the dispatch reads it; the phone call handler may
  // keep flags above them.
  const int callKind = Curr.CallType & 0xFF;
  if (callKind == tkctCheckOut || callKind == tkctSiteCheckOut)
    SendMsg += "/Sch End Time " + DateTimeToStr(Curr.EndDateTime);
  else
    SendMsg += "/Sch Start Time " + DateTimeToStr(Curr.StartDateTime);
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
  if (KivMstL.Eof() || KivMstL.FieldByName("KivId").AsInteger() != Curr.KivId)
    throw EDatabaseError("Could not locate Local KIV ID for the call-in notices");
  CallInNotifier->StoreSmsMessages(notices, Curr.LocalKivRef);
  return true;
}
