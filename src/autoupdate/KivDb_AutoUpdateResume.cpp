// The data module's recorded outcome of a call-in: stored just before the matched schedule record
// is posted, looked up before a waiting call-in is processed, deleted once it is written back
// (autoupdate/CallInOutcome.h says why).
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "autoupdate/CallInOutcome.h"
#include "db/KivRecCodes.h"
#include "db/UKivCtyp.h"
#include "config/KivGlb.h"
#include "util/Zstrrtns.h"
#include "util/zInter.h"


namespace {
// Outcomes of call-ins that were never written back (deleted by hand meanwhile) are kept this
// many days, then purged.
constexpr int kKeepOutcomeDays = 35;

// Calls visit(outcomeMember, currentCallInMember) for each value of the current call-in that the
// processing sets and the outcome keeps for the write-back.
template <class TVisit>
void EachOutcomeValue(TCallInOutcome &o, TKivDb_Dm &dm, TVisit visit) {
  visit(o.AutoProcessResult, dm.Curr.AutoProcessResult);
  visit(o.ActualCalledInDate, dm.Curr.ActualCallInDate);
  visit(o.ActualCalledInTime, dm.Curr.ActualCallInTime);
  visit(o.ClnId, dm.Curr.ClnId);
  visit(o.SitID, dm.Curr.SitID);
  visit(o.SiteCode, dm.Curr.SiteCode);
  visit(o.PstId, dm.Curr.PstID);
  visit(o.PostNo, dm.Curr.PostNo);
  visit(o.SchId, dm.Curr.SchId);
  visit(o.SchDate, dm.Curr.SchDate);
  visit(o.TznMatchLevel, dm.Curr.TznMatchLevel);
  visit(o.TznId, dm.Curr.TznId);
  visit(o.BrnId, dm.Curr.BrnId);
}
}  // namespace

bool TKivDb_Dm::ReviewAfterAutoProcess(bool IsCheckIn) {
  return IsCheckIn ? GlbCheckinAutoDispatchReview : GlbCheckOutAutoDispatchReview;
}

bool TKivDb_Dm::OpenCallInOutcomes() {
  if (tblCallInOutcome.Active())
    return true;
  if (!OpenLocalTable(tblCallInOutcome, "OpenCallInOutcomes", _zS("Unable to open Local Call In Outcome file at location")))
    return false;
  try {
    const int purged = CallInOutcomePurge(tblCallInOutcome, Now() - kKeepOutcomeDays);
    if (purged > 0)
      LogMsg(QString::number(purged) + " recorded Call In outcome(s) older than " + QString::number(kKeepOutcomeDays) +
             " days purged");
  } catch (const Exception &E) {
    LogFailMsg("Exception Error in OpenCallInOutcomes (purge) : " + E.Message());
  }
  return true;
}

void TKivDb_Dm::PostScheduleUpdate(TtbTable &iTable, bool IsCheckIn) {
  if (!Curr.LocalKivRef.isEmpty()) {
    if (!tblCallInOutcome.Active())
      throw EDatabaseError("The Call In outcome table is not open: the schedule is not updated without it");
    TCallInOutcome o;
    o.LocalKivRef = Curr.LocalKivRef;
    // The schedule is posted only for a call-in processed automatically.
    o.Status = ReviewAfterAutoProcess(IsCheckIn) ? KivCallInStatus::Open : KivCallInStatus::Closed;
    o.ProcessedType = KivProcessedType::Auto;
    EachOutcomeValue(o, *this, [](auto &kept, const auto &current) { kept = current; });
    auto field = [&iTable](const char *name) { return iTable.FieldByName(name); };
    o.SchEmpId = static_cast<qint32>(field("EmpId").AsInteger());
    o.SchStartDate = field("StartDate").AsDateTime();
    o.SchStartTime = field("StartTime").AsDateTime();
    o.SchEndDate = field("EndDate").AsDateTime();
    o.SchEndTime = field("EndTime").AsDateTime();
    o.SchChangedBy = field("ChangedBy").AsString();
    o.SchChangedDt = field("ChangedDt").AsDateTime();
    o.SchChangedTime = field("ChangedTime").AsDateTime();
    CallInOutcomeSave(tblCallInOutcome, o, Now());
  }
  iTable.Post();
}

bool TKivDb_Dm::ScheduleHoldsOutcome(const TCallInOutcome &Outcome) {
  const QString path = TDateTimeToSchFullFileName(Outcome.SchDate);
  if (!TbTableExists(path))  // the file, or its week's table on the server
    return false;
  // An engine error here (the file unreadable, not a table) propagates: the call-in waits for a
  // later pass. Taking it for "not posted" would process a call-in whose shift was updated again.
  TtbTable sch;
  sch.ReadOnly = true;
  sch.SetTableName(path);
  sch.SetIndexName(ScheduleCurrentIx::BySchId);
  sch.Open();
  if (!sch.FindKey({Outcome.SchId}))
    return false;
  auto field = [&sch](const char *name) { return sch.FieldByName(name); };
  // The same number in a file rebuilt meanwhile is another guard's shift.
  if (field("EmpId").AsInteger() != Outcome.SchEmpId)
    return false;
  // The record as posted, to its change stamp (to the millisecond).
  const bool unchangedSincePost =
      field("StartDate").AsDateTime() == Outcome.SchStartDate && field("StartTime").AsDateTime() == Outcome.SchStartTime &&
      field("EndDate").AsDateTime() == Outcome.SchEndDate && field("EndTime").AsDateTime() == Outcome.SchEndTime &&
      UTrimEq(field("ChangedBy").AsString(), Outcome.SchChangedBy) &&
      field("ChangedDt").AsDateTime() == Outcome.SchChangedDt && field("ChangedTime").AsDateTime() == Outcome.SchChangedTime;
  if (unchangedSincePost)
    return true;
  // Changed since by someone else (a supervisor's edit of the pay hours, say): the post committed
  // when the record carries this call's check mark and the time the post gave its side of the
  // shift. Matching the call-in again would find its shift checked and give another result.
  const bool isCheckIn = IsCheckInCallType(Curr.CallType);
  const char *status = isCheckIn ? "CheckInStatus" : "CheckOutStatus";
  const char *mark = isCheckIn ? "KivCheckedIn" : "KivCheckedOut";
  const bool sameTime = isCheckIn ? field("StartDate").AsDateTime() == Outcome.SchStartDate &&
                                        field("StartTime").AsDateTime() == Outcome.SchStartTime
                                  : field("EndDate").AsDateTime() == Outcome.SchEndDate &&
                                        field("EndTime").AsDateTime() == Outcome.SchEndTime;
  return UTrimEq(field(status).AsString(), SchCheckStatus::Checked) &&
         UTrimEq(field(mark).AsString(), SchKivChecked::ByCall) && sameTime;
}

bool TKivDb_Dm::ResumeRecordedOutcome(bool &StatusOpen, bool &ProcessTypeManual) {
  TCallInOutcome o;
  if (Curr.LocalKivRef.isEmpty() || !CallInOutcomeFind(tblCallInOutcome, Curr.LocalKivRef, o))
    return false;
  if (!ScheduleHoldsOutcome(o)) {
    // The post of the schedule record never committed: nothing was changed, the call-in is
    // processed afresh (and its outcome recorded again).
    LogMsgWithDesc("Recorded Call In outcome not found in the schedule, processed again");
    return false;
  }
  EachOutcomeValue(o, *this, [](const auto &kept, auto &current) { current = kept; });
  StatusOpen = UTrimEq(o.Status, KivCallInStatus::Open);
  ProcessTypeManual = UTrimEq(o.ProcessedType, KivProcessedType::Manual);
  LogMsgWithDesc("Call In resumed from its recorded outcome, the schedule not updated again");
  return true;
}

bool TKivDb_Dm::CurrCallInOutcomeRecorded() {
  TCallInOutcome o;
  try {
    return !Curr.LocalKivRef.isEmpty() && tblCallInOutcome.Active() &&
           CallInOutcomeFind(tblCallInOutcome, Curr.LocalKivRef, o);
  } catch (const Exception &) {
    return false;  // nothing can be said: not recorded
  }
}

void TKivDb_Dm::ForgetCallInOutcome() {
  if (Curr.LocalKivRef.isEmpty() || !tblCallInOutcome.Active())
    return;
  try {
    CallInOutcomeRemove(tblCallInOutcome, Curr.LocalKivRef);
  } catch (const Exception &E) {
    // Left behind it is never used again (the call-in is written) and is purged in time.
    LogFailMsgWithDesc("Exception Error in ForgetCallInOutcome : " + E.Message());
  }
}
