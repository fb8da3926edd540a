// Writing a matched call-in into its schedule record: the check-in or check-out marks, and when
// asked the call's (rounded) time with the hours recalculated, never letting the pay hours grow.
#include "db/KivDb_.h"

#include "db/KivRecCodes.h"
#include "autoupdate/SchRtns.h"
#include "db/UKivPRst.h"
#include "autoupdate/ZTznCalc.h"
#include "config/KivGlb.h"
#include "engine/TbGuards.h"
#include "util/zInter.h"

#include <cmath>

namespace {

// Pay hours are recomputed from day fractions, so the same shift can come out a few units in the
// last place away from the stored figure; smaller differences than this are no change.
constexpr double kSameHrsEps = 1e-6;  // hours, about 4 milliseconds

bool HrsIncreased(double newHrs, double oldHrs) { return newHrs > oldHrs + kSameHrsEps; }
bool SameHrs(double a, double b) { return std::abs(a - b) <= kSameHrsEps; }

// The time of day of a date-time, to the millisecond, as EncodeTime gives it: the fraction left
// after taking away a large day count carries rounding noise that would make equal times differ.
TDateTime TimeOfDay(TDateTime dt) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(dt, h, m, s, ms);
  return EncodeTime(h, m, s, ms);
}

// The check-in or check-out marks of a call and the change stamp, on the record being edited.
void SetCheckMarks(TtbTable &table, bool isCheckIn) {
  table.FieldByName(isCheckIn ? "CheckInStatus" : "CheckOutStatus").SetAsString(SchCheckStatus::Checked);
  table.FieldByName(isCheckIn ? "ManualCheckedIn" : "ManualCheckedOut").SetAsString(SchManualChecked::No);
  table.FieldByName(isCheckIn ? "KivCheckedIn" : "KivCheckedOut").SetAsString(SchKivChecked::ByCall);
  table.FieldByName("ChangedBy").SetAsString(GlbIDHandle);
  table.FieldByName("ChangedDt").SetAsDateTime(Date());
  table.FieldByName("ChangedTime").SetAsDateTime(Time());
}

// A refused time and hours update still records that the guard called: without the marks the
// shift stays unchecked and the no-call-in scan would report a guard who did call as missing.
// The edit so far is dropped, so the times and hours stay as they were.
void EditCheckMarksOnly(TtbTable &table, bool isCheckIn) {
  if (table.State() == dsEdit)
    table.Cancel();
  table.Edit();
  SetCheckMarks(table, isCheckIn);
}

// The values of the record that a call-in may change and that are put back when the new time is
// not to stay.
struct TScheduleTimes {
  QVariant StartTime, DayOfSch, ShortDay, EndTime, DayCrossOver;
};

}  // namespace

bool TKivDb_Dm::MarkScheduleAsChecked(TtbTable &iTable, bool IsCheckIn, bool UpdatePay, bool UpdateRnd,
                                      bool UpdateTime, bool UpdateBill, TDateTime CallinDateTime) {
  if (GlbNotUpdSchNonAutNum && !Curr.CallerIdIsAuth) {
    Curr.AutoProcessResult = tkcrNotUpdSchFromNonAuthNum;
    return false;
  }
  // A schedule file that held back the call-ins before this one is not waited for again.
  if (HeldFileSkipped(iTable.TableName()))
    throw ETitanEngineError(iTable.TableName() + " is held by another program", tbErrRecordLocked);
  TDateTime NewDateTime = CallinDateTime;
  // The record leaves edit mode on every way out of the update, the raised ones included: a record
  // left in edit would be posted by the next unrelated write on the table. The table may have been
  // closed meanwhile (nested message processing during the lunch dialog).
  const TtbPendingRecordGuard editGuard(iTable);
  // The time and hours update is refused with `code`; the call is still marked.
  const auto refuse = [&](TKivProcessResultType code) {
    Curr.AutoProcessResult = code;
    EditCheckMarksOnly(iTable, IsCheckIn);
    // Through the recorded outcome like any other update, so a later pass resumes from it.
    PostScheduleUpdate(iTable, IsCheckIn);
    return false;
  };
  try {
    if (UpdatePay) {
      const TDateTime callDay = std::trunc(NewDateTime);
      if (callDay < iTable.FieldByName("StartDate").AsDateTime() || callDay > iTable.FieldByName("EndDate").AsDateTime())
        return refuse(tkcrMatchedSchDatesOutOfRange);
    }
    iTable.Edit();

    TScheduleTimes before;
    auto field = [&iTable](const char *name) { return iTable.FieldByName(name); };
    SetCheckMarks(iTable, IsCheckIn);
    if (IsCheckIn) {
      if (UpdatePay) {
        if (UpdateRnd)
          RoundUpdatedTime(NewDateTime, true, Curr.StartDateTime);
        before.StartTime = field("StartTime").Value();
        before.DayOfSch = field("DayOfSch").Value();
        before.ShortDay = field("ShortDay").Value();
        // The record stays in its week's file and its dates are counted from that week's first
        // day: a start moved into another week (a late call after midnight at the week's end)
        // would get a date a week off.
        const TDateTime newDay = std::trunc(NewDateTime);
        if (UpdateTime && (newDay < Curr.SchDate || newDay > Curr.SchDate + 6))
          return refuse(tkcrMatchedSchDatesOutOfRange);
        const qint16 dos = TDateTimeToDOS(NewDateTime);
        field("StartTime").SetAsDateTime(TimeOfDay(NewDateTime));
        field("DayOfSch").SetAsInteger(dos);
        field("ShortDay").SetAsString(SchRtns::Sr_DOStoShortDay(dos));
      }
    } else if (UpdatePay) {
      if (UpdateRnd)
        RoundUpdatedTime(NewDateTime, false, Curr.EndDateTime);
      before.EndTime = field("EndTime").Value();
      field("EndTime").SetAsDateTime(TimeOfDay(NewDateTime));
    }

    if (!UpdatePay) {
      PostScheduleUpdate(iTable, IsCheckIn);
      return true;
    }

    const bool lunchOk = SchRtns::EditCheckLunchHrsOK(&iTable);
    // The lunch dialog let the window process messages; a table closed meanwhile has lost the edit.
    if (!iTable.Active() || iTable.State() != dsEdit)
      throw EDatabaseError("The schedule record is no longer being edited");
    if (!lunchOk)
      return refuse(tkcrLunchHrsNeedsAdjustment);

    field("TimeChanged").SetAsString(SchTimeChanged::Yes);
    const QVariant oldHrsCalcInd = field("HrsCalcInd").Value();
    field("HrsCalcInd").SetAsString(UpdateBill ? SchHrsCalcInd::BillFollowsPay : SchHrsCalcInd::PayOnly);
    const double oldPayHrs = field("PayHrs").AsFloat();
    before.DayCrossOver = field("DayCrossOver").Value();
    SchRtns::CalcSchHrs(&iTable);

    if (!UpdateTime) {
      if (IsCheckIn) {
        field("StartTime").SetValue(before.StartTime);
        field("DayOfSch").SetValue(before.DayOfSch);
        field("ShortDay").SetValue(before.ShortDay);
      } else {
        field("EndTime").SetValue(before.EndTime);
      }
      field("DayCrossOver").SetValue(before.DayCrossOver);
    }

    SchRtns::CalcSchStartAndEndDates(&iTable, Curr.SchDate);
    if (!TimeZoneCalc1)
      throw Exception("The time-zone calculator is not created");
    SchRtns::AdjustForDaylightSavingCrossover(&iTable, TimeZoneCalc1->SysDaylightSavingRegion());

    // Compared only now that the hour of a daylight-saving change inside the shift is counted, as it
    // is in the stored figure: before it, a shift across the autumn change could gain its extra hour
    // past the check, and one across the spring change would be refused while losing time.
    if (HrsIncreased(field("PayHrs").AsFloat(), oldPayHrs))
      return refuse(tkcrPayHrsMoreIfMatchIsApplied);

    if (!TimeZoneCalc1->CalculateTznVars(iTable)) {
      LogFailMsgWithDesc(TimeZoneCalc1->ErrorMsg());
      return refuse(tkcrUnableToDoSchTznCalc);
    }

    if (SameHrs(field("PayHrs").AsFloat(), oldPayHrs))
      field("HrsCalcInd").SetValue(oldHrsCalcInd);

    PostScheduleUpdate(iTable, IsCheckIn);
    return true;
  } catch (const ETitanEngineError &E) {
    if (!IsExceptionAllowableTitanError(E)) {
      LogFailMsgWithDesc("Exception Error in MarkScheduleAsChecked : " + E.Message());
      DoCriticalError(_zS("Error Posting to Schedule Database"));
      throw;  // the scan ends here: the call-in was not applied and must not be written back as if it were
    }
    // Another process holds or changed the record: the call-in stays waiting and is taken again
    // within seconds; the scan goes on with the next call-in.
    HoldBackCurrCallIn("Error Posting to Schedule (MarkScheduleAsChecked) Database .. System Busy or record Locked, "
                       "Exception Error: " +
                           E.Message(),
                       iTable.TableName());
    throw;
  } catch (const EDatabaseError &E) {
    LogFailMsgWithDesc("Exception Error in MarkScheduleAsChecked : " + E.Message());
    DoCriticalError(_zS("Error Posting to Schedule Database"));
    throw;  // as above: the call-in stays waiting, its schedule untouched
  }
}
