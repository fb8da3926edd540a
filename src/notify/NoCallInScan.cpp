// The no-call-in scan: finds the shifts of the current week whose guard has not
// called in or out by the end of the grace time, has each messaged once and marks it "X" (the
// decision itself, under the schedule's write lock, is in NoCallInScanMark.cpp). Early in
// a week the previous week's file is scanned first: a night shift from its last evening ends in
// this week, and a grace time can reach past the midnight between the two.
//
// Both walks run on an index whose first key field is the check status, so the unchecked shifts
// ("U") come first, in order of their monitored start (ScheduleCurrentIx::ByCheckIn) or end (ByCheckOut). A walk
// begins where the last pass left off (or at the first unchecked shift), never before the oldest
// start or end that may still be messaged, and ends at the first shift not yet due.
#include "notify/NoCallInScan.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "engine/TbGuards.h"
#include "notify/AlertLadder.h"
#include "notify/KivNotifier.h"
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

TNoCallInSettings TNoCallInSettings::FromGlobals() {
  TNoCallInSettings s;
  s.SendNotCalledinAdmin = GlbSendNotCalledinAdmin;
  s.SendNotCalledinEmp = GlbSendNotCalledinEmp;
  s.SendNotCalledOutAdmin = GlbSendNotCalledOutAdmin;
  s.SendNotCalledOutEmp = GlbSendNotCalledOutEmp;
  s.SendNotInsGraceTime = GlbSendNotInsGraceTime;
  s.SendNotInsUpToTime = GlbSendNotInsUpToTime;
  s.SendNotOutsGraceTime = GlbSendNotOutsGraceTime;
  s.SendNotOutsUpToTime = GlbSendNotOutsUpToTime;
  s.TestMode = GlbTestMode;
  s.TestSiteId = GlbTestSiteId;
  s.IDHandle = GlbIDHandle;
  s.CallInNoticesOn = GlbSndMsgNonAutNum || GlbInsSndTxtEarlyEnabled || GlbInsSndTxtLateEnabled ||
                      GlbOutssndTxtEarlyEnabled || GlbOutsSndTxtLateEnabled;
  s.Tolerances = TCallTolerances::FromGlobals();
  return s;
}

TNoCallInScan::TNoCallInScan(TKivDb_Dm &Db, TKivNotifier &Notifier, const TNoCallInSettings &Settings)
    : Db(Db), Notifier(Notifier), Settings(Settings) {}

void TNoCallInScan::CheckSchForNoCallIn() {
  // Known only once this scan has read every week it reads.
  FNextDue = 0;
  FWeekFiles.clear();
  FDueSoFar = 0;
  const bool checkins = Settings.CheckIns();
  const bool checkouts = Settings.CheckOuts();
  if (!checkins && !checkouts && !Settings.CallInNoticesOn)
    return;
  // Messages an earlier pass or run stored but could not send (or log) go first: also the notices
  // of call-ins, when no missed call-in is messaged.
  if (!Notifier.OpenSmsOutbox())
    return;
  // A shift held back in this scan is looked at again within seconds, not at the next idle wake,
  // however the scan ends.
  FHeldThisScan = false;
  struct TRetryHeldShifts {
    TNoCallInScan &Scan;
    ~TRetryHeldShifts() {
      if (!Scan.FHeldThisScan) {
        Scan.FHeldTries = 0;
        return;
      }
      Scan.Db.NoteRetrySoon(TKivDb_Dm::RetryBackoffSeconds(++Scan.FHeldTries));
    }
  } retryHeldShifts{*this};
  Notifier.PurgeSmsOutbox();
  SettleAwaitingMarks();
  Notifier.SendPendingSmsOutbox(true);
  if (FLadder && FLadder->On())
    FLadder->RunDue();
  if (!checkins && !checkouts)
    return;
  const TDateTime now = Now();
  const TDateTime weekStart = Db.TDateTimeToSchWeekStart(now);
  const int upTo = std::max(checkins ? Settings.SendNotInsUpToTime : 0, checkouts ? Settings.SendNotOutsUpToTime : 0);
  const TDateTime previousWeek = weekStart - 7;
  // Only a week file that exists: one never made (a new installation) is nothing to report.
  if (IncMinute(now, -upTo) < weekStart + kWeekReachesIntoNextDays &&
      TbTableExists(Db.TDateTimeToSchFullFileName(previousWeek))) {
    FWeekFiles << Db.TDateTimeToSchFullFileName(previousWeek);
    CheckWeekForNoCallIn(previousWeek, checkins, checkouts);
    if (Db.Aborted)
      return;
  }
  FWeekFiles << Db.TDateTimeToSchFullFileName(weekStart);
  CheckWeekForNoCallIn(weekStart, checkins, checkouts);
  if (Db.Aborted)
    return;
  // The next week's file is read from its first minute on.
  NoteNoCallInDue(weekStart + 7);
  if (FLadder && FLadder->On() && FLadder->NextDue() != 0)
    NoteNoCallInDue(FLadder->NextDue());
  FNextDue = FDueSoFar;
}

void TNoCallInScan::NoteNoCallInDue(TDateTime due) {
  const TDateTime minute = MinsToDateTime(DateTimeToMins(due));
  if (FDueSoFar == 0 || minute < FDueSoFar)
    FDueSoFar = minute;
}

void TNoCallInScan::CheckWeekForNoCallIn(TDateTime SchWeekStart, bool Checkins, bool Checkouts) {
  // A missing week file is logged by OpenSchCurr; nothing is saved then.
  if (!Db.OpenSchCurr(Db.SchCurr1, Db.TDateTimeToSchFullFileName(SchWeekStart), Db.LastUsedOf(Db.SchCurr)))
    return;
  const QString schPath = Db.SysVars.QELDataDir + Db.TDateTimeToSchDir(SchWeekStart) + "/";

  LastCheckedNotCalledinDateTime = 0;
  if (Checkins)
    CheckSchForNotCheckedIn(SchWeekStart, schPath);
  SaveToIniLastCheckedNotCheckedinDateTime(schPath, LastCheckedNotCalledinDateTime);
  if (Db.Aborted)
    return;
  if (Checkouts)
    CheckSchForNotCheckedOut(SchWeekStart, schPath);
  // Without a check-out walk this is the check-in walk's value (or 0).
  SaveToIniLastCheckedNotCheckedoutDateTime(schPath, LastCheckedNotCalledinDateTime);
}

void TNoCallInScan::CheckSchForNotCheckedIn(TDateTime SchWeekStart, const QString &SchPath) {
  const TDateTime now = Now();
  const bool noValue = LoadFromIniLastCheckedNotCheckedinDateTime(SchPath, LastCheckedNotCalledinDateTime);
  const TDateTime expiredBefore = IncMinute(now, -Settings.SendNotInsUpToTime);
  const TDateTime from = WalkStart(noValue, LastCheckedNotCalledinDateTime, now, SchWeekStart, expiredBefore);
  Db.SchCurr1.Open();
  Db.SchCurr1.SetIndexName(ScheduleCurrentIx::ByCheckIn);
  Db.SchCurr1.CancelRange();
  if (!Db.SchCurr1.FindNearest({"U", DateOf(from), std::max(0.0, TimeOf(from) - kHalfMillisecond)}))
    return;
  TtbTable mark;  // the decision's own cursor on the week file (DealWithDueShift)
  int heldInARow = 0;
  // Once a shift is held back the stored value stays before it, so that the next walk meets it.
  bool heldBack = false;
  while (!Db.SchCurr1.Eof() && !Db.AbortOperation()) {
    if (!UTrimEq(Db.SchCurr1.FieldByName("CheckInStatus").AsString(), "U"))
      break;
    const TDateTime start =
        Db.SchCurr1.FieldByName("MonStartDate").AsDateTime() + Db.SchCurr1.FieldByName("MonStartTime").AsDateTime();
    if (IsDtMinsLT(now, IncMinute(start, Settings.SendNotInsGraceTime))) {
      NoteNoCallInDue(IncMinute(start, Settings.SendNotInsGraceTime));
      break;  // not due yet, and neither is any later shift
    }
    if (UTrimEq(Db.SchCurr1.FieldByName("KivCheckedIn").AsString(), "X") || IsDtMinsLT(start, expiredBefore) ||
        !NeedToCheckCallin(true)) {
      Db.SchCurr1.Next();
      continue;
    }
    heldBack = DealWithDueShift(true, mark, heldInARow) == TDueShift::HeldBack || heldBack;
    if (!heldBack)
      LastCheckedNotCalledinDateTime = start;
    Db.SchCurr1.Next();
  }
}

void TNoCallInScan::CheckSchForNotCheckedOut(TDateTime SchWeekStart, const QString &SchPath) {
  const TDateTime now = Now();
  const bool noValue = LoadFromIniLastCheckedNotCheckedoutDateTime(SchPath, LastCheckedNotCalledinDateTime);
  const TDateTime expiredBefore = IncMinute(now, -Settings.SendNotOutsUpToTime);
  const TDateTime from = WalkStart(noValue, LastCheckedNotCalledinDateTime, now, SchWeekStart, expiredBefore);
  Db.SchCurr1.Open();
  Db.SchCurr1.SetIndexName(ScheduleCurrentIx::ByCheckOut);
  Db.SchCurr1.CancelRange();
  if (!Db.SchCurr1.FindNearest({"U", DateOf(from)}))
    return;
  TtbTable mark;  // the decision's own cursor on the week file (DealWithDueShift)
  int heldInARow = 0;
  bool heldBack = false;  // as in the check-in walk
  bool firstHandled = true;
  while (!Db.SchCurr1.Eof() && !Db.AbortOperation()) {
    if (!UTrimEq(Db.SchCurr1.FieldByName("CheckOutStatus").AsString(), "U"))
      break;
    const TDateTime endDate = Db.SchCurr1.FieldByName("MonEndDate").AsDateTime();
    const TDateTime end = endDate + Db.SchCurr1.FieldByName("MonEndTime").AsDateTime();
    if (IsDtMinsLT(now, IncMinute(end, Settings.SendNotOutsGraceTime))) {
      NoteNoCallInDue(IncMinute(end, Settings.SendNotOutsGraceTime));
      // Not due yet. The index orders the ends by date and then time of day, so no later row is
      // due either: stepping over the rest of today's ends would find nothing, and a pass that
      // wakes often must not walk them every time.
      break;
    }
    if (IsDtMinsLT(end, expiredBefore) || UTrimEq(Db.SchCurr1.FieldByName("KivCheckedOut").AsString(), "X") ||
        !NeedToCheckCallin(false)) {
      Db.SchCurr1.Next();
      continue;
    }
    heldBack = DealWithDueShift(false, mark, heldInARow) == TDueShift::HeldBack || heldBack;
    if (firstHandled && !heldBack) {
      LastCheckedNotCalledinDateTime = end;
      firstHandled = false;
    }
    Db.SchCurr1.Next();
  }
}

bool TNoCallInScan::NeedToCheckCallin(bool IsCheckin) {
  Db.tblKivSendToTelNo.Open();
  Db.tblKivSendToTelNo.SetIndexName(KivSendToTelNoIx::ByTypeKivId);
  Db.tblKivSendToTelNo.CancelRange();
  const bool found = Db.tblKivSendToTelNo.FindKey({"X", Db.SchCurr1.FieldByName("ClnId").AsInteger()}) ||
                     Db.tblKivSendToTelNo.FindKey({"Y", Db.SchCurr1.FieldByName("SitId").AsInteger()}) ||
                     Db.tblKivSendToTelNo.FindKey({"Z", Db.SchCurr1.FieldByName("PstId").AsInteger()});
  if (!found)
    return true;
  const QString code = Db.tblKivSendToTelNo.FieldByName("SendToTelNo").AsString().trimmed().left(1);
  return code == "1" || code == (IsCheckin ? "2" : "3");
}
