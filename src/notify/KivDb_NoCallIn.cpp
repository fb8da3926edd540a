// The data module's no-call-in scan: finds the shifts of the current week whose guard has not
// called in or out by the end of the grace time, has each messaged once and marks it "X".
//
// Both walks run on an index whose first key field is the check status, so the unchecked shifts
// ("U") come first, in order of their monitored start (index "10") or end (index "11"). A walk
// begins at the first unchecked shift, or where the last pass left off, and ends at the first
// shift not yet due.
#include "db/KivDb_.h"

#include "config/KivGlb.h"
#include "notify/NotifyTables.h"
#include "util/Zstrrtns.h"

#include <algorithm>

namespace {

// The stored value converts back to the millisecond; a seek starts half a millisecond earlier so
// that the shift it names is never stepped over.
constexpr TDateTime kHalfMillisecond = 0.5 / (24.0 * 60 * 60 * 1000);

// Where a walk begins: with no usable value, a value in the future (the clock was set back) or one
// from an earlier week, at the first unchecked shift; otherwise at the value.
bool WalkFromStartOfFile(bool noUsableValue, TDateTime value, TDateTime now, TDateTime schWeekStart) {
  return noUsableValue || now < value || DateOf(schWeekStart) > DateOf(value);
}

}  // namespace

void TKivDb_Dm::CheckSchForNoCallIn() {
  const bool checkins = GlbSendNotCalledinAdmin || GlbSendNotCalledinEmp;
  const bool checkouts = GlbSendNotCalledOutAdmin || GlbSendNotCalledOutEmp;
  if (!SmsOutboxInUse())
    return;
  // Messages an earlier pass or run stored but could not send (or log) go first: also the notices
  // of call-ins, when no missed call-in is messaged.
  if (!OpenSmsOutbox())
    return;
  PurgeSmsOutbox();
  SendPendingSmsOutbox(true);
  if (!checkins && !checkouts)
    return;
  const TDateTime weekStart = TDateTimeToSchWeekStart(Now());
  // A missing week file is logged by OpenSchCurr; nothing is saved then.
  if (!OpenSchCurr(SchCurr1, TDateTimeToSchFullFileName(weekStart), SchCurrLastUsed))
    return;
  const QString schPath = QELDataDir + TDateTimeToSchDir(weekStart) + "/";

  LastCheckedNotCalledinDateTime = 0;
  if (checkins)
    CheckSchForNotCheckedIn(weekStart, schPath);
  SaveToIniLastCheckedNotCheckedinDateTime(schPath, LastCheckedNotCalledinDateTime);
  if (Aborted)
    return;
  if (checkouts)
    CheckSchForNotCheckedOut(weekStart, schPath);
  // Without a check-out walk this is the check-in walk's value (or 0).
  SaveToIniLastCheckedNotCheckedoutDateTime(schPath, LastCheckedNotCalledinDateTime);
}

void TKivDb_Dm::CheckSchForNotCheckedIn(TDateTime SchWeekStart, const QString &SchPath) {
  const TDateTime now = Now();
  const bool noValue = LoadFromIniLastCheckedNotCheckedinDateTime(SchPath, LastCheckedNotCalledinDateTime);
  const TDateTime value = LastCheckedNotCalledinDateTime;
  UseIndex(SchCurr1, "10");
  SchCurr1.CancelRange();
  const bool found = WalkFromStartOfFile(noValue, value, now, SchWeekStart)
                         ? SchCurr1.FindKey({"U"})
                         : SchCurr1.FindNearest({"U", DateOf(value), std::max(0.0, TimeOf(value) - kHalfMillisecond)});
  if (!found)
    return;
  const TDateTime expiredBefore = IncMinute(now, -GlbSendNotInsUpToTime);
  while (!SchCurr1.Eof() && !AbortOperation()) {
    if (!UTrimEq(SchCurr1.FieldByName("CheckInStatus").AsString(), "U"))
      break;
    const TDateTime start =
        SchCurr1.FieldByName("MonStartDate").AsDateTime() + SchCurr1.FieldByName("MonStartTime").AsDateTime();
    if (IsDtMinsLT(now, IncMinute(start, GlbSendNotInsGraceTime)))
      break;  // not due yet, and neither is any later shift
    if (UTrimEq(SchCurr1.FieldByName("KivCheckedIn").AsString(), "X") || IsDtMinsLT(start, expiredBefore) ||
        !NeedToCheckCallin(true)) {
      SchCurr1.Next();
      continue;
    }
    SendNoCallInAndMark(true);
    LastCheckedNotCalledinDateTime = start;
  }
}

void TKivDb_Dm::CheckSchForNotCheckedOut(TDateTime SchWeekStart, const QString &SchPath) {
  const TDateTime now = Now();
  const TDateTime today = DateOf(now);
  const bool noValue = LoadFromIniLastCheckedNotCheckedoutDateTime(SchPath, LastCheckedNotCalledinDateTime);
  const TDateTime value = LastCheckedNotCalledinDateTime;
  UseIndex(SchCurr1, "11");
  SchCurr1.CancelRange();
  const bool found = WalkFromStartOfFile(noValue, value, now, SchWeekStart) ? SchCurr1.FindKey({"U"})
                                                                           : SchCurr1.FindNearest({"U", DateOf(value)});
  if (!found)
    return;
  const TDateTime expiredBefore = IncMinute(now, -GlbSendNotOutsUpToTime);
  bool firstHandled = true;
  while (!SchCurr1.Eof() && !AbortOperation()) {
    if (!UTrimEq(SchCurr1.FieldByName("CheckOutStatus").AsString(), "U"))
      break;
    const TDateTime endDate = SchCurr1.FieldByName("MonEndDate").AsDateTime();
    const TDateTime end = endDate + SchCurr1.FieldByName("MonEndTime").AsDateTime();
    if (IsDtMinsLT(now, IncMinute(end, GlbSendNotOutsGraceTime))) {
      // Ends within the day are ordered by end time only after their date: a later one today may
      // still be followed by shifts due now, but a later day holds none.
      if (DateOf(endDate) != today)
        break;
      SchCurr1.Next();
      continue;
    }
    if (IsDtMinsLT(end, expiredBefore) || UTrimEq(SchCurr1.FieldByName("KivCheckedOut").AsString(), "X") ||
        !NeedToCheckCallin(false)) {
      SchCurr1.Next();
      continue;
    }
    SendNoCallInAndMark(false);
    if (firstHandled) {
      LastCheckedNotCalledinDateTime = end;
      firstHandled = false;
    }
  }
}

void TKivDb_Dm::SendNoCallInAndMark(bool IsCheckin) {
  // In test mode only the test site's guards and administrators are messaged; every due shift is
  // marked all the same.
  // The messages are stored before the mark and sent after it (notify/SmsOutbox.h).
  if (!GlbTestMode || SchCurr1.FieldByName("SitId").AsInteger() == GlbTestSiteId)
    QueueMessageNoCalledin(IsCheckin);
  try {
    SchCurr1.Edit();
    SchCurr1.FieldByName(IsCheckin ? "KivCheckedIn" : "KivCheckedOut").SetAsString("X");
    SchCurr1.Post();
  } catch (...) {
    // A table left in edit mode would refuse every later walk.
    SchCurr1.Cancel();
    // The shift was due: its alert goes out now; the next pass marks it and adds no message.
    SendPendingSmsOutbox(false);
    throw;
  }
  SmsOutboxStep("marked");
  SchCurr1.Next();
  SendPendingSmsOutbox(false);
}

bool TKivDb_Dm::NeedToCheckCallin(bool IsCheckin) {
  UseIndex(tblKivSendToTelNo, "1");
  tblKivSendToTelNo.CancelRange();
  const bool found = tblKivSendToTelNo.FindKey({"X", SchCurr1.FieldByName("ClnId").AsInteger()}) ||
                     tblKivSendToTelNo.FindKey({"Y", SchCurr1.FieldByName("SitId").AsInteger()}) ||
                     tblKivSendToTelNo.FindKey({"Z", SchCurr1.FieldByName("PstId").AsInteger()});
  if (!found)
    return true;
  const QString code = tblKivSendToTelNo.FieldByName("SendToTelNo").AsString().trimmed().left(1);
  return code == "1" || code == (IsCheckin ? "2" : "3");
}
