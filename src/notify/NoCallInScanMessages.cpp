// The messages about a missed check-in or check-out: one to the administrators of the shift's
// post, site, client or the defaults, one to the guard's mobile telephone.
#include "notify/NoCallInScan.h"

#include "db/KivDb_.h"
#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "notify/AlertLadder.h"
#include "notify/KivNotifier.h"
#include "notify/SmsOutbox.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The texts that differ between the two kinds of missed call-in.
struct TMissedKind {
  const char *AdminText;
  const char *GuardText;
  TKivNotifyCode Code;
};
const TMissedKind kMissedCheckIn{"/Not Checked In", "/You have NOT Checked In", knNotCheckedIn};
const TMissedKind kMissedCheckOut{"/Not Called Out", "/You have NOT Called Out", knNotCheckedOut};
const TMissedKind &MissedKind(bool IsCheckin) { return IsCheckin ? kMissedCheckIn : kMissedCheckOut; }
}  // namespace

bool TNoCallInScan::NoCalledinNotice(bool IsCheckin, TKivNotice &Notice) {
  // The shift is read once, here, so every message and record below names the same one.
  TtbTable &shift = Db.SchCurr1;
  FShiftEmpId = static_cast<qint32>(shift.FieldByName("EmpId").AsInteger());
  FShiftMonStart = shift.FieldByName("MonStartDate").AsDateTime() + shift.FieldByName("MonStartTime").AsDateTime();
  FShiftMonEnd = shift.FieldByName("MonEndDate").AsDateTime() + shift.FieldByName("MonEndTime").AsDateTime();
  const qint32 sitId = static_cast<qint32>(shift.FieldByName("SitId").AsInteger());
  const qint16 postNo = static_cast<qint16>(shift.FieldByName("PostNo").AsInteger());
  Notice.PstId = static_cast<qint32>(shift.FieldByName("PstId").AsInteger());
  Notice.SitId = sitId;
  Notice.ClnId = static_cast<qint32>(shift.FieldByName("ClnId").AsInteger());
  const QString empId = QString::number(FShiftEmpId);

  Db.EmpMast.Open();
  Db.EmpMast.SetIndexName(EmployeeMasterIx::ByEmpId);
  if (!Db.EmpMast.FindKey({FShiftEmpId})) {
    Db.LogFailMsg("Failed to send \"No call in\" message: Employee [ID: " + empId + "] not found.");
    return false;
  }
  const QString firstName = Db.EmpMast.FieldByName("FirstName").AsString();
  const QString lastName = Db.EmpMast.FieldByName("LastName").AsString();
  const QString siteName = Db.GetSiteName(sitId);
  FShiftSiteName = siteName;
  FShiftPostName = Db.GetPostName(sitId, postNo);
  FShiftWhen = DateTimeToStr(IsCheckin ? FShiftMonStart : FShiftMonEnd);
  const QString whereAndWhen = "/" + siteName + "/" + FShiftPostName + "/" + FShiftWhen;
  const TMissedKind &kind = MissedKind(IsCheckin);
  const QString mobileNo = Notifier.GetEmpMobileNumber(FShiftEmpId);

  Notice.Code = kind.Code;
  Notice.LogMsg = firstName + " " + lastName + "/" + siteName;
  // These messages have no call-in behind them: no caller to record as the sender.
  Notice.Caller.clear();
  if (IsCheckin ? Settings.SendNotCalledinAdmin : Settings.SendNotCalledOutAdmin)
    Notice.AdminText = "QEL " + firstName + " " + lastName + "/Tel: " + mobileNo + kind.AdminText + whereAndWhen;
  if (IsCheckin ? Settings.SendNotCalledinEmp : Settings.SendNotCalledOutEmp)
    Notice.GuardText = "QEL " + firstName + " " + lastName + kind.GuardText + whereAndWhen;
  Notice.GuardTelNo = mobileNo;
  Notice.GuardEmpId = FShiftEmpId;
  Notice.GuardFirstName = firstName;
  Notice.GuardLastName = lastName;
  if (mobileNo.isEmpty())
    Db.LogFailMsg("Cannot send \"No call in\" message to Employee [ID: " + empId +
                  "], employee mobile number is blank.");
  return true;
}

QVector<TSmsOutboxMessage> TNoCallInScan::SendMessageNoCalledin(bool IsCheckin) {
  TKivNotice notice;
  if (!NoCalledinNotice(IsCheckin, notice))
    return {};
  return Notifier.Compose(notice);
}

QString TNoCallInScan::QueueMessageNoCalledin(bool IsCheckin, const QString &MarkStamp) {
  TKivNotice notice;
  const bool told = NoCalledinNotice(IsCheckin, notice);
  // The shift is named by its week's folder and number, and by its guard, start and end, which a
  // shift numbered the same in a rebuilt week file does not share.
  const QString weekFolder = QFileInfo(Db.SchCurr1.TableName()).dir().dirName();
  const qint32 schId = static_cast<qint32>(Db.SchCurr1.FieldByName("SchId").AsInteger());
  const QString subject = SmsOutboxShiftSubject(weekFolder, schId, FShiftEmpId, FShiftMonStart, FShiftMonEnd);
  QVector<TSmsOutboxMessage> messages;
  if (told && FLadder && FLadder->On() && FLadder->OpenAlertTables()) {
    // The alert is recorded, with the code its texts carry, before they are stored: an attempt
    // again after a kill finds the same code.
    TAlert alert;
    alert.Subject = subject;
    alert.CallType = notice.Code;
    alert.Code = FLadder->CodeFor(subject, notice.Code);
    TKivNotice level1 = notice;
    FLadder->ApplyLevel(level1, 1, alert.Code);
    messages = Notifier.Compose(level1, &alert.Kinds);
    if (!messages.isEmpty()) {
      alert.UpToAt = IncMinute(IsCheckin ? FShiftMonStart : FShiftMonEnd,
                               IsCheckin ? Settings.SendNotInsUpToTime : Settings.SendNotOutsUpToTime);
      alert.EmpId = FShiftEmpId;
      alert.PstId = notice.PstId;
      alert.SitId = notice.SitId;
      alert.ClnId = notice.ClnId;
      alert.AdminText = notice.AdminText;
      alert.GuardText = notice.GuardText;
      alert.GuardTelNo = notice.GuardTelNo;
      alert.LogMsg = notice.LogMsg;
      alert.FirstName = notice.GuardFirstName;
      alert.LastName = notice.GuardLastName;
      alert.SiteName = FShiftSiteName;
      alert.PostName = FShiftPostName;
      alert.AlertWhen = FShiftWhen;
      FLadder->BeginAlert(alert);
    }
  } else if (told) {
    messages = Notifier.Compose(notice);
  }
  Notifier.StoreAwaitingMark(messages, subject, MarkStamp);
  return subject;
}
