// The call-in processor's recorded outcome of a call-in: stored just before the matched schedule record
// is posted, looked up before a waiting call-in is processed, deleted once it is written back
// (autoupdate/CallInOutcome.h says why).
#include "autoupdate/CallInProcessor.h"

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
void EachOutcomeValue(TCallInOutcome &o, TCallIn &c, TVisit visit) {
  visit(o.AutoProcessResult, c.AutoProcessResult);
  visit(o.ActualCalledInDate, c.ActualCallInDate);
  visit(o.ActualCalledInTime, c.ActualCallInTime);
  visit(o.ClnId, c.ClnId);
  visit(o.SitID, c.SitID);
  visit(o.SiteCode, c.SiteCode);
  visit(o.PstId, c.PstID);
  visit(o.PostNo, c.PostNo);
  visit(o.SchId, c.SchId);
  visit(o.SchDate, c.SchDate);
  visit(o.TznMatchLevel, c.TznMatchLevel);
  visit(o.TznId, c.TznId);
  visit(o.BrnId, c.BrnId);
}
}  // namespace

bool TCallInProcessor::ReviewAfterAutoProcess(bool IsCheckIn) const {
  return IsCheckIn ? Settings.CheckinAutoDispatchReview : Settings.CheckOutAutoDispatchReview;
}

bool TCallInProcessor::OpenCallInOutcomes() {
  if (Db.tblCallInOutcome.Active())
    return true;
  if (!Db.OpenLocalTable(Db.tblCallInOutcome, "OpenCallInOutcomes", _zS("Unable to open Local Call In Outcome file at location")))
    return false;
  try {
    const int purged = CallInOutcomePurge(Db.tblCallInOutcome, Now() - kKeepOutcomeDays);
    if (purged > 0)
      Db.LogMsg(QString::number(purged) + " recorded Call In outcome(s) older than " + QString::number(kKeepOutcomeDays) +
             " days purged");
  } catch (const Exception &E) {
    Db.LogFailMsg("Exception Error in OpenCallInOutcomes (purge) : " + E.Message());
  }
  return true;
}

void TCallInProcessor::PostScheduleUpdate(TtbTable &iTable, bool IsCheckIn) {
  if (!Curr.LocalKivRef.isEmpty()) {
    if (!Db.tblCallInOutcome.Active())
      throw EDatabaseError("The Call In outcome table is not open: the schedule is not updated without it");
    TCallInOutcome o;
    o.LocalKivRef = Curr.LocalKivRef;
    // The schedule is posted only for a call-in processed automatically.
    o.Status = ReviewAfterAutoProcess(IsCheckIn) ? KivCallInStatus::Open : KivCallInStatus::Closed;
    o.ProcessedType = KivProcessedType::Auto;
    EachOutcomeValue(o, Curr, [](auto &kept, const auto &current) { kept = current; });
    auto field = [&iTable](const char *name) { return iTable.FieldByName(name); };
    o.SchEmpId = static_cast<qint32>(field("EmpId").AsInteger());
    o.SchStartDate = field("StartDate").AsDateTime();
    o.SchStartTime = field("StartTime").AsDateTime();
    o.SchEndDate = field("EndDate").AsDateTime();
    o.SchEndTime = field("EndTime").AsDateTime();
    o.SchChangedBy = field("ChangedBy").AsString();
    o.SchChangedDt = field("ChangedDt").AsDateTime();
    o.SchChangedTime = field("ChangedTime").AsDateTime();
    CallInOutcomeSave(Db.tblCallInOutcome, o, Now());
  }
  iTable.Post();
}

bool TCallInProcessor::ScheduleHoldsOutcome(const TCallInOutcome &Outcome) {
  const QString path = Db.TDateTimeToSchFullFileName(Outcome.SchDate);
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

bool TCallInProcessor::ResumeRecordedOutcome(bool &StatusOpen, bool &ProcessTypeManual) {
  TCallInOutcome o;
  if (Curr.LocalKivRef.isEmpty() || !CallInOutcomeFind(Db.tblCallInOutcome, Curr.LocalKivRef, o))
    return false;
  if (!ScheduleHoldsOutcome(o)) {
    // The post of the schedule record never committed: nothing was changed, the call-in is
    // processed afresh (and its outcome recorded again).
    Db.LogMsgWithDesc("Recorded Call In outcome not found in the schedule, processed again");
    return false;
  }
  EachOutcomeValue(o, Curr, [](const auto &kept, auto &current) { current = kept; });
  StatusOpen = UTrimEq(o.Status, KivCallInStatus::Open);
  ProcessTypeManual = UTrimEq(o.ProcessedType, KivProcessedType::Manual);
  Db.LogMsgWithDesc("Call In resumed from its recorded outcome, the schedule not updated again");
  return true;
}

bool TCallInProcessor::CurrCallInOutcomeRecorded() {
  TCallInOutcome o;
  try {
    return !Curr.LocalKivRef.isEmpty() && Db.tblCallInOutcome.Active() &&
           CallInOutcomeFind(Db.tblCallInOutcome, Curr.LocalKivRef, o);
  } catch (const Exception &) {
    return false;  // nothing can be said: not recorded
  }
}

void TCallInProcessor::ForgetCallInOutcome() {
  if (Curr.LocalKivRef.isEmpty() || !Db.tblCallInOutcome.Active())
    return;
  try {
    CallInOutcomeRemove(Db.tblCallInOutcome, Curr.LocalKivRef);
  } catch (const Exception &E) {
    // Left behind it is never used again (the call-in is written) and is purged in time.
    Db.LogFailMsgWithDesc("Exception Error in ForgetCallInOutcome : " + E.Message());
  }
}
