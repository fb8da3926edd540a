// The data module's no-call-in scan: finds the shifts of the current week whose guard has not
// called in or out by the end of the grace time, has each messaged once and marks it "X" (the
// decision itself, under the schedule's write lock, is in KivDb_NoCallInMark.cpp). Early in
// a week the previous week's file is scanned first: a night shift from its last evening ends in
// this week, and a grace time can reach past the midnight between the two.
//
// Both walks run on an index whose first key field is the check status, so the unchecked shifts
// ("U") come first, in order of their monitored start (ScheduleCurrentIx::ByCheckIn) or end (ByCheckOut). A walk
// begins where the last pass left off (or at the first unchecked shift), never before the oldest
// start or end that may still be messaged, and ends at the first shift not yet due.
#include "db/KivDb_.h"

#include "config/KivGlb.h"
#include "engine/TbGuards.h"
#include "db/TableCatalog.h"
#include "util/Zstrrtns.h"


#include <algorithm>

namespace {

// The stored value converts back to the millisecond; a seek starts half a millisecond earlier so
// that the shift it names is never stepped over.
constexpr TDateTime kHalfMillisecond = 0.5 / (24.0 * 60 * 60 * 1000);

// A shift of a week ends at most a day after the week's last midnight, and its monitored times may
// be a day off its own zone's: past this many days into the next week none of its starts or ends
// can still be messaged once the up-to time is over.
constexpr TDateTime kWeekReachesIntoNextDays = 2;

// Where a walk begins: with no usable value, a value in the future (the clock was set back) or one
// from an earlier week, at the first unchecked shift; otherwise at the value. Never before
// `expiredBefore` (to the minute): an older start or end is past its up-to time and never messaged,
// so an old week with many unchecked shifts costs one seek, not a walk over all of them.
TDateTime WalkStart(bool noUsableValue, TDateTime value, TDateTime now, TDateTime schWeekStart,
                    TDateTime expiredBefore) {
  const TDateTime oldestDue = MinsToDateTime(DateTimeToMins(expiredBefore));
  const bool fromStartOfFile = noUsableValue || now < value || DateOf(schWeekStart) > DateOf(value);
  return fromStartOfFile ? oldestDue : std::max(value, oldestDue);
}

}  // namespace

void TKivDb_Dm::CheckSchForNoCallIn() {
  // Known only once this scan has read every week it reads.
  NoCallInNextDue = 0;
  NoCallInWeekFiles.clear();
  FNoCallInDueSoFar = 0;
  const bool checkins = GlbSendNotCalledinAdmin || GlbSendNotCalledinEmp;
  const bool checkouts = GlbSendNotCalledOutAdmin || GlbSendNotCalledOutEmp;
  if (!SmsOutboxInUse())
    return;
  // Messages an earlier pass or run stored but could not send (or log) go first: also the notices
  // of call-ins, when no missed call-in is messaged.
  if (!OpenSmsOutbox())
    return;
  // A shift held back in this scan is looked at again within seconds, not at the next idle wake,
  // however the scan ends.
  FNoCallInHeldThisScan = false;
  struct TRetryHeldShifts {
    TKivDb_Dm &Dm;
    ~TRetryHeldShifts() {
      if (!Dm.FNoCallInHeldThisScan) {
        Dm.FNoCallInHeldTries = 0;
        return;
      }
      Dm.NoteRetrySoon(RetryBackoffSeconds(++Dm.FNoCallInHeldTries));
    }
  } retryHeldShifts{*this};
  PurgeSmsOutbox();
  SettleAwaitingMarks();
  SendPendingSmsOutbox(true);
  if (!checkins && !checkouts)
    return;
  const TDateTime now = Now();
  const TDateTime weekStart = TDateTimeToSchWeekStart(now);
  const int upTo = std::max(checkins ? GlbSendNotInsUpToTime : 0, checkouts ? GlbSendNotOutsUpToTime : 0);
  const TDateTime previousWeek = weekStart - 7;
  // Only a week file that exists: one never made (a new installation) is nothing to report.
  if (IncMinute(now, -upTo) < weekStart + kWeekReachesIntoNextDays &&
      TbTableExists(TDateTimeToSchFullFileName(previousWeek))) {
    NoCallInWeekFiles << TDateTimeToSchFullFileName(previousWeek);
    CheckWeekForNoCallIn(previousWeek, checkins, checkouts);
    if (Aborted)
      return;
  }
  NoCallInWeekFiles << TDateTimeToSchFullFileName(weekStart);
  CheckWeekForNoCallIn(weekStart, checkins, checkouts);
  if (Aborted)
    return;
  // The next week's file is read from its first minute on.
  NoteNoCallInDue(weekStart + 7);
  NoCallInNextDue = FNoCallInDueSoFar;
}

void TKivDb_Dm::NoteNoCallInDue(TDateTime due) {
  const TDateTime minute = MinsToDateTime(DateTimeToMins(due));
  if (FNoCallInDueSoFar == 0 || minute < FNoCallInDueSoFar)
    FNoCallInDueSoFar = minute;
}

void TKivDb_Dm::CheckWeekForNoCallIn(TDateTime SchWeekStart, bool Checkins, bool Checkouts) {
  // A missing week file is logged by OpenSchCurr; nothing is saved then.
  if (!OpenSchCurr(SchCurr1, TDateTimeToSchFullFileName(SchWeekStart), SchCurrLastUsed))
    return;
  const QString schPath = QELDataDir + TDateTimeToSchDir(SchWeekStart) + "/";

  LastCheckedNotCalledinDateTime = 0;
  if (Checkins)
    CheckSchForNotCheckedIn(SchWeekStart, schPath);
  SaveToIniLastCheckedNotCheckedinDateTime(schPath, LastCheckedNotCalledinDateTime);
  if (Aborted)
    return;
  if (Checkouts)
    CheckSchForNotCheckedOut(SchWeekStart, schPath);
  // Without a check-out walk this is the check-in walk's value (or 0).
  SaveToIniLastCheckedNotCheckedoutDateTime(schPath, LastCheckedNotCalledinDateTime);
}

void TKivDb_Dm::CheckSchForNotCheckedIn(TDateTime SchWeekStart, const QString &SchPath) {
  const TDateTime now = Now();
  const bool noValue = LoadFromIniLastCheckedNotCheckedinDateTime(SchPath, LastCheckedNotCalledinDateTime);
  const TDateTime expiredBefore = IncMinute(now, -GlbSendNotInsUpToTime);
  const TDateTime from = WalkStart(noValue, LastCheckedNotCalledinDateTime, now, SchWeekStart, expiredBefore);
  SchCurr1.Open();
  SchCurr1.SetIndexName(ScheduleCurrentIx::ByCheckIn);
  SchCurr1.CancelRange();
  if (!SchCurr1.FindNearest({"U", DateOf(from), std::max(0.0, TimeOf(from) - kHalfMillisecond)}))
    return;
  TtbTable mark;  // the decision's own cursor on the week file (DealWithDueShift)
  int heldInARow = 0;
  // Once a shift is held back the stored value stays before it, so that the next walk meets it.
  bool heldBack = false;
  while (!SchCurr1.Eof() && !AbortOperation()) {
    if (!UTrimEq(SchCurr1.FieldByName("CheckInStatus").AsString(), "U"))
      break;
    const TDateTime start =
        SchCurr1.FieldByName("MonStartDate").AsDateTime() + SchCurr1.FieldByName("MonStartTime").AsDateTime();
    if (IsDtMinsLT(now, IncMinute(start, GlbSendNotInsGraceTime))) {
      NoteNoCallInDue(IncMinute(start, GlbSendNotInsGraceTime));
      break;  // not due yet, and neither is any later shift
    }
    if (UTrimEq(SchCurr1.FieldByName("KivCheckedIn").AsString(), "X") || IsDtMinsLT(start, expiredBefore) ||
        !NeedToCheckCallin(true)) {
      SchCurr1.Next();
      continue;
    }
    heldBack = DealWithDueShift(true, mark, heldInARow) == TDueShift::HeldBack || heldBack;
    if (!heldBack)
      LastCheckedNotCalledinDateTime = start;
    SchCurr1.Next();
  }
}

void TKivDb_Dm::CheckSchForNotCheckedOut(TDateTime SchWeekStart, const QString &SchPath) {
  const TDateTime now = Now();
  const bool noValue = LoadFromIniLastCheckedNotCheckedoutDateTime(SchPath, LastCheckedNotCalledinDateTime);
  const TDateTime expiredBefore = IncMinute(now, -GlbSendNotOutsUpToTime);
  const TDateTime from = WalkStart(noValue, LastCheckedNotCalledinDateTime, now, SchWeekStart, expiredBefore);
  SchCurr1.Open();
  SchCurr1.SetIndexName(ScheduleCurrentIx::ByCheckOut);
  SchCurr1.CancelRange();
  if (!SchCurr1.FindNearest({"U", DateOf(from)}))
    return;
  TtbTable mark;  // the decision's own cursor on the week file (DealWithDueShift)
  int heldInARow = 0;
  bool heldBack = false;  // as in the check-in walk
  bool firstHandled = true;
  while (!SchCurr1.Eof() && !AbortOperation()) {
    if (!UTrimEq(SchCurr1.FieldByName("CheckOutStatus").AsString(), "U"))
      break;
    const TDateTime endDate = SchCurr1.FieldByName("MonEndDate").AsDateTime();
    const TDateTime end = endDate + SchCurr1.FieldByName("MonEndTime").AsDateTime();
    if (IsDtMinsLT(now, IncMinute(end, GlbSendNotOutsGraceTime))) {
      NoteNoCallInDue(IncMinute(end, GlbSendNotOutsGraceTime));
      // Not due yet. The index orders the ends by date and then time of day, so no later row is
      // due either: stepping over the rest of today's ends would find nothing, and a pass that
      // wakes often must not walk them every time.
      break;
    }
    if (IsDtMinsLT(end, expiredBefore) || UTrimEq(SchCurr1.FieldByName("KivCheckedOut").AsString(), "X") ||
        !NeedToCheckCallin(false)) {
      SchCurr1.Next();
      continue;
    }
    heldBack = DealWithDueShift(false, mark, heldInARow) == TDueShift::HeldBack || heldBack;
    if (firstHandled && !heldBack) {
      LastCheckedNotCalledinDateTime = end;
      firstHandled = false;
    }
    SchCurr1.Next();
  }
}

bool TKivDb_Dm::NeedToCheckCallin(bool IsCheckin) {
  tblKivSendToTelNo.Open();
  tblKivSendToTelNo.SetIndexName(KivSendToTelNoIx::ByTypeKivId);
  tblKivSendToTelNo.CancelRange();
  const bool found = tblKivSendToTelNo.FindKey({"X", SchCurr1.FieldByName("ClnId").AsInteger()}) ||
                     tblKivSendToTelNo.FindKey({"Y", SchCurr1.FieldByName("SitId").AsInteger()}) ||
                     tblKivSendToTelNo.FindKey({"Z", SchCurr1.FieldByName("PstId").AsInteger()});
  if (!found)
    return true;
  const QString code = tblKivSendToTelNo.FieldByName("SendToTelNo").AsString().trimmed().left(1);
  return code == "1" || code == (IsCheckin ? "2" : "3");
}
