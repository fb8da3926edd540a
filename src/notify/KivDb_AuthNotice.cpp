// The data module's check of the caller's number against the authorised numbers of the shift's
// post, site and client, and the notices about unauthorised, early and late call-ins, which go
// through the outbox so that a call-in processed again (a record or file held by another program,
// a kill) does not notify again.
#include "db/KivDb_.h"

#include "autoupdate/KivRecCodes.h"
#include "autoupdate/UKivCtyp.h"
#include "autoupdate/UKivPRst.h"
#include "db/TableCatalog.h"
#include "notify/SmsOutbox.h"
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
    if (UTrimEq(sTelNo, AuthTelNo) || UTrimEq(sTelNo, TransformValidNo(AuthTelNo)))
      return true;
  }
  return false;
}

namespace {
// The call-in's caller is the sender of record while one of its notices is sent.
class TCallInNoticeScope {
public:
  explicit TCallInNoticeScope(TKivDb_Dm &dm) : FDm(dm) { FDm.SMSSendFromTelNo = dm.CurrCallerId; }
  ~TCallInNoticeScope() { FDm.SMSSendFromTelNo.clear(); }
  TCallInNoticeScope(const TCallInNoticeScope &) = delete;
  TCallInNoticeScope &operator=(const TCallInNoticeScope &) = delete;

private:
  TKivDb_Dm &FDm;
};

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

bool TKivDb_Dm::SendMessageNotAuthNum() {
  const QString siteName = GetSiteName(CurrSitID);
  const QString SendMsg = "QEL " + CurrEmpFirstName + " " + CurrEmpLastName + "/Call in from Non Authorized Number " +
                          CurrCallerId + "/" + siteName + "/" + GetPostName(CurrSitID, CurrPostNo) + "/Call in Time " +
                          DateTimeToStr(CurrActualCallInDate + CurrActualCallInTime);
  const QString LogMsg = CurrEmpFirstName + " " + CurrEmpLastName + "/" + siteName;
  const TCallInNoticeScope scope(*this);
  return SendMessageByKivSendTable(SendMsg, LogMsg, knNonAuthCallIn, CurrPstID, CurrSitID, CurrClnId);
}

bool TKivDb_Dm::SendMessageEarlyLate() {
  const int code = EarlyLateCode(CurrAutoProcessResult);
  if (code == 0)
    return false;
  const QString siteName = GetSiteName(CurrSitID);
  QString SendMsg = "QEL " + CurrEmpFirstName + " " + CurrEmpLastName + "/" +
                    uKivProcessResult->GetItem(CurrAutoProcessResult) + "/" + siteName + "/" +
                    GetPostName(CurrSitID, CurrPostNo) + "/Call In Time " +
                    DateTimeToStr(CurrLocalCallInDate + CurrLocalCallInTime);
  // The kind of call is in the low 8 bits, as the dispatch reads it; the phone call handler may
  // keep flags above them.
  const int callKind = CurrCallType & 0xFF;
  if (callKind == tkctCheckOut || callKind == tkctSiteCheckOut)
    SendMsg += "/Sch End Time " + DateTimeToStr(CurrEndDateTime);
  else
    SendMsg += "/Sch Start Time " + DateTimeToStr(CurrStartDateTime);
  const QString LogMsg = CurrEmpFirstName + " " + CurrEmpLastName + "/" + siteName;
  const TCallInNoticeScope scope(*this);
  return SendMessageByKivSendTable(SendMsg, LogMsg, code, CurrPstID, CurrSitID, CurrClnId);
}

bool TKivDb_Dm::QueueCallInNotices(bool NotAuthorised, bool EarlyLate) {
  if (!NotAuthorised && !EarlyLate)
    return false;
  QVector<TSmsOutboxMessage> notices = ComposeSmsMessages([&] {
    if (NotAuthorised)
      SendMessageNotAuthNum();
    if (EarlyLate)
      SendMessageEarlyLate();
  });
  if (notices.isEmpty())
    return false;  // nobody to tell
  if (!OpenSmsOutbox())
    throw EDatabaseError("Unable to open Local SMS Outbox file, call-in notices not stored");
  // The call-in's identity, as its write-back records it: the same for every attempt at it.
  KivMstL.Refresh();
  if (KivMstL.Eof() || KivMstL.FieldByName("KivId").AsInteger() != CurrKivId)
    throw EDatabaseError("Could not locate Local KIV ID for the call-in notices");
  StoreSmsMessages(notices, LocalKivRefOf(KivMstL));
  return true;
}
