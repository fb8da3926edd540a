// The data module's messages about a missed check-in or check-out: one to the administrators of
// the shift's post, site, client or the defaults, one to the guard's mobile telephone.
#include "db/KivDb_.h"

#include "autoupdate/KivRecCodes.h"
#include "config/KivGlb.h"
#include "db/TableCatalog.h"
#include "notify/SmsOutbox.h"
#include "util/Zstrrtns.h"

namespace {
// The texts that differ between the two kinds of missed call-in.
struct TMissedKind {
  const char *AdminText;
  const char *GuardText;
  TKivNotifyCode Code;
};
// The two kinds differ only in their texts and notification code; MissedKind picks one by
// IsCheckin.
const TMissedKind kMissedCheckIn{"/Not Checked In", "/You have NOT Checked In", knNotCheckedIn};
const TMissedKind kMissedCheckOut{"/Not Called Out", "/You have NOT Called Out", knNotCheckedOut};
const TMissedKind &MissedKind(bool IsCheckin) { return IsCheckin ? kMissedCheckIn : kMissedCheckOut; }
}  // namespace

// The shift comes from SchCurr1's current record, so the caller must have it positioned on the
// missed shift. The reset keeps names from an earlier shift from surviving if the employee is not
// found.
void TKivDb_Dm::SendMessageNoCalledin(bool IsCheckin) {
  // The shift is read once, here, so every message and record below names the same one.
  NoCallInShift = TNoCallInShift{};
  NoCallInShift.EmpId = static_cast<qint32>(SchCurr1.FieldByName("EmpId").AsInteger());
  NoCallInShift.ClnId = static_cast<qint32>(SchCurr1.FieldByName("ClnId").AsInteger());
  NoCallInShift.SitId = static_cast<qint32>(SchCurr1.FieldByName("SitId").AsInteger());
  NoCallInShift.PstId = static_cast<qint32>(SchCurr1.FieldByName("PstId").AsInteger());
  NoCallInShift.PostNo = static_cast<qint16>(SchCurr1.FieldByName("PostNo").AsInteger());
  // The date and time fields are added: date 45000 plus time 0.25 gives 45000.25, six in the
  // morning of that day.
  NoCallInShift.MonStart =
      SchCurr1.FieldByName("MonStartDate").AsDateTime() + SchCurr1.FieldByName("MonStartTime").AsDateTime();
  NoCallInShift.MonEnd =
      SchCurr1.FieldByName("MonEndDate").AsDateTime() + SchCurr1.FieldByName("MonEndTime").AsDateTime();
  const QString empId = QString::number(NoCallInShift.EmpId);

  EmpMast.Open();
  EmpMast.SetIndexName(EmployeeMasterIx::ByEmpId);
  // An unknown employee ends the step after logging. Nobody is messaged, and NoCallInShift keeps
  // its ids with empty names.
  if (!EmpMast.FindKey({NoCallInShift.EmpId})) {
    LogFailMsg("Failed to send \"No call in\" message: Employee [ID: " + empId + "] not found.");
    return;
  }
  NoCallInShift.FirstName = EmpMast.FieldByName("FirstName").AsString();
  NoCallInShift.LastName = EmpMast.FieldByName("LastName").AsString();
  // These messages have no call-in behind them: no caller to record as the sender.
  SMSSendFromTelNo.clear();

  const QString EmpMobileNo = GetEmpMobileNumber(NoCallInShift.EmpId);
  // Administrators are told even without a mobile number; their text then has nothing after "/Tel:
  // ".
  SendMessageNoCalledinToAdmin(IsCheckin, EmpMobileNo);
  if (!EmpMobileNo.isEmpty())
    SendMessageNoCalledinToEmp(IsCheckin, EmpMobileNo);
  else
    LogFailMsg("Cannot send \"No call in\" message to Employee [ID: " + empId + "], employee mobile number is blank.");
}

// Returns the first Mobile record of the employee with a non-blank number. It returns an empty
// string when the employee has no phone records or none qualifies.
QString TKivDb_Dm::GetEmpMobileNumber(qint32 EmpId) {
  EmpPhone.Open();
  EmpPhone.SetIndexName(EmployeeTelePhonesIx::ByEmpId);
  if (!EmpPhone.FindKey({EmpId}))
    return {};
  // FindKey leaves the cursor on the employee's first record, and the loop ends at the first
  // record of another employee.
  for (; !EmpPhone.Eof() && EmpPhone.FieldByName("EmpID").AsInteger() == EmpId; EmpPhone.Next()) {
    const QString number = EmpPhone.FieldByName("PhoneNo").AsString().trimmed();
    if (UTrimEq(EmpPhone.FieldByName("PhoneType").AsString(), "Mobile") && !number.isEmpty())
      return number;
  }
  return {};
}

namespace {
// "/" + site name + "/" + post name + "/" + the monitoring start or end.
QString WhereAndWhen(TKivDb_Dm &dm, bool IsCheckin) {
  const TKivDb_Dm::TNoCallInShift &shift = dm.NoCallInShift;
  // The monitoring start is shown for a missed check-in, the end for a missed check-out.
  return "/" + dm.GetSiteName(shift.SitId) + "/" + dm.GetPostName(shift.SitId, shift.PostNo) + "/" +
         DateTimeToStr(IsCheckin ? shift.MonStart : shift.MonEnd);
}
QString NoCallInLogMsg(TKivDb_Dm &dm) {
  return dm.NoCallInShift.FirstName + " " + dm.NoCallInShift.LastName + "/" + dm.GetSiteName(dm.NoCallInShift.SitId);
}
}  // namespace

bool TKivDb_Dm::SendMessageNoCalledinToAdmin(bool IsCheckin, const QString &EmpMobileNo) {
  // The global switch for this kind being off returns false with nothing sent or logged.
  if (!(IsCheckin ? GlbSendNotCalledinAdmin : GlbSendNotCalledOutAdmin))
    return false;
  const TMissedKind &kind = MissedKind(IsCheckin);
  const QString SendMsg = "QEL " + NoCallInShift.FirstName + " " + NoCallInShift.LastName + "/Tel: " + EmpMobileNo +
                          kind.AdminText + WhereAndWhen(*this, IsCheckin);
  // The shift's own ids drive the post, site, client and default look-up, not the current
  // call-in's.
  return SendMessageByKivSendTable(SendMsg, NoCallInLogMsg(*this), kind.Code, NoCallInShift.PstId, NoCallInShift.SitId,
                                   NoCallInShift.ClnId);
}

bool TKivDb_Dm::SendMessageNoCalledinToEmp(bool IsCheckin, const QString &EmpMobileNo) {
  if (!(IsCheckin ? GlbSendNotCalledinEmp : GlbSendNotCalledOutEmp))
    return false;
  // A number of only spaces also returns false without sending.
  if (EmpMobileNo.trimmed().isEmpty())
    return false;
  const TMissedKind &kind = MissedKind(IsCheckin);
  const QString SendMsg =
      "QEL " + NoCallInShift.FirstName + " " + NoCallInShift.LastName + kind.GuardText + WhereAndWhen(*this, IsCheckin);
  // While ComposeSmsMessages is collecting, the message is appended to its list with the guard as
  // recipient. Its sender is empty because SendMessageNoCalledin cleared SMSSendFromTelNo.
  if (SmsOutboxComposing != nullptr) {
    // Stored now, sent once the shift is marked.
    TSmsRecipient guard = SmsRecipientOfGuard();
    guard.SendToTelNo = EmpMobileNo;
    ComposeSmsMessage(kind.Code, SmsOutbox::Guard, EmpMobileNo, SendMsg, NoCallInLogMsg(*this), guard);
    return true;
  }
  QString SendSmsResultStr;
  // Outside composing, the message is sent now. It is recorded as a type "E" attempt, which also
  // writes the error log on failure, and then logged.
  const bool SendSuccess = SendSMSOrShow(EmpMobileNo, SendMsg, SendSmsResultStr);
  SetSMSResultToTableEmpNoCall(EmpMobileNo, NoCallInLogMsg(*this), SendSmsResultStr, SendSuccess, kind.Code);
  LogSmsAttempt(EmpMobileNo, SendMsg, SendSuccess, SendSmsResultStr, true);
  // True means the message was tried, not that it was delivered.
  return true;
}
