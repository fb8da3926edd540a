// The call-in processor's schedule lookup: the schedule week of a call, and the employee's candidate
// shifts around it from the weekly schedule files.
#include "autoupdate/CallInProcessor.h"

#include "db/KivDb_.h"

#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "db/UKivPRst.h"
#include "autoupdate/zEmpShft.h"
#include "util/Zstrrtns.h"

// Sets the call's day of schedule (1 to 7) and week. At a week edge it also names the neighbouring
// week: on day 1, the day before is day 7 of the week starting 7 days earlier; on day 7, the day
// after is day 1 of the week starting 7 days later. Elsewhere CurrDos1 and CurrSchDt1 are 0.
void TCallInProcessor::GetSchVarsBasedOnDate(TDateTime CallinDate) {
  Week.CurrDos = Db.TDateTimeToDOS(CallinDate);
  Week.CurrSchDt = Db.TDateTimeToSchWeekStart(CallinDate);
  Week.SchCurrFullFileName = Db.TDateTimeToSchFullFileName(Week.CurrSchDt);
  Week.AtSchStartOfWeek = Week.CurrDos == 1;
  Week.AtSchEndOfWeek = Week.CurrDos == 7;
  if (Week.AtSchStartOfWeek) {
    Week.CurrDos1 = 7;
    Week.CurrSchDt1 = Week.CurrSchDt - 7;
  } else if (Week.AtSchEndOfWeek) {
    Week.CurrDos1 = 1;
    Week.CurrSchDt1 = Week.CurrSchDt + 7;
  } else {
    Week.CurrDos1 = 0;
    Week.CurrSchDt1 = 0;
  }
  // Only a week edge names a second schedule file; otherwise the name is left empty.
  Week.SchCurr1FullFileName = Week.CurrDos1 != 0 ? Db.TDateTimeToSchFullFileName(Week.CurrSchDt1) : QString();
}

// Clears the employee's shifts and reloads them from the call's day and its two neighbours. On
// false, AutoProcessResult says why. The week variables must be set first, because the file names
// come from them.
bool TCallInProcessor::FindSchRecAndLoadShift(bool IsCheckIn) {
  EmpoyeeShifts->ClearShifts();
  EmpoyeeShifts->SetIsCheckIn(IsCheckIn);
  GetSchVarsBasedOnDate(Curr.ActualCallInDate);
  if (!Db.OpenSchCurr(Db.SchCurr, Week.SchCurrFullFileName, Db.LastUsedOf(Db.SchCurr))) {
    Curr.AutoProcessResult = tkcrUnableToOpenCurrSchedule;
    Db.LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - opening schedule");
    return false;
  }
  // Re-read, so that the cursor sees what other processes wrote since.
  Db.SchCurr.SetIndexName(ScheduleCurrentIx::ByEmpDay);
  Db.SchCurr.Refresh();
  bool otherWeekAvailable = false;
  // The neighbouring week's file is opened only at a week edge. Failing to open it does not stop
  // the lookup.
  if (Week.AtSchStartOfWeek || Week.AtSchEndOfWeek) {
    otherWeekAvailable = Db.OpenSchCurr(Db.SchCurr1, Week.SchCurr1FullFileName, Db.LastUsedOf(Db.SchCurr1));
    if (otherWeekAvailable) {
      Db.SchCurr1.SetIndexName(ScheduleCurrentIx::ByEmpDay);
      Db.SchCurr1.Refresh();
    }
  }
  // The day before, the day itself, the day after: in start order across the three days.
  if (!Week.AtSchStartOfWeek)
    LoadShiftsInEmpoyeeShifts(Db.SchCurr, Week.CurrDos - 1, false);
  else if (otherWeekAvailable)
    LoadShiftsInEmpoyeeShifts(Db.SchCurr1, Week.CurrDos1, true);
  // The call's own day is always loaded from the current week's file.
  LoadShiftsInEmpoyeeShifts(Db.SchCurr, Week.CurrDos, false);
  if (!Week.AtSchEndOfWeek)
    LoadShiftsInEmpoyeeShifts(Db.SchCurr, Week.CurrDos + 1, false);
  else if (otherWeekAvailable)
    LoadShiftsInEmpoyeeShifts(Db.SchCurr1, Week.CurrDos1, true);

  // Any shift found is enough, even when the neighbouring week's file could not be opened.
  if (EmpoyeeShifts->ShiftCount() > 0)
    return true;
  // With no shift found at a week edge and the other file unavailable, the shift may be in that
  // file. The result names the unopened file rather than saying the employee is not scheduled.
  if (Week.AtSchStartOfWeek && !otherWeekAvailable) {
    Curr.AutoProcessResult = tkcrUnableToOpenPrevSchedule;
    Db.LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - opening Previous schedule");
  } else if (Week.AtSchEndOfWeek && !otherWeekAvailable) {
    Curr.AutoProcessResult = tkcrUnableToOpenNextSchedule;
    Db.LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - opening next schedule");
  } else {
    Curr.AutoProcessResult = tkcrNotScheduledtoWork;
    Db.LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - not found in schedule");
  }
  return false;
}

// Appends each of the employee's records for day iDos, with start times from 0 to EndOfDayTime, in
// index order. The guard drops the range on every exit, exceptions included, but only while the
// table is still active.
void TCallInProcessor::LoadShiftsInEmpoyeeShifts(TtbTable &iTable, int iDos, bool IsAltSch) {
  iTable.CancelRange();
  iTable.SetRange({Curr.EmpId, iDos, 0.0}, {Curr.EmpId, iDos, EndOfDayTime});
  struct CancelRangeOnExit {
    TtbTable &Table;
    ~CancelRangeOnExit() {
      if (Table.Active())
        Table.CancelRange();
    }
  } cancel{iTable};
  // The fields are looked up once and read again at each record the loop moves to.
  TtbField schId = iTable.FieldByName("SchId");
  TtbField startDate = iTable.FieldByName("StartDate");
  TtbField startTime = iTable.FieldByName("StartTime");
  TtbField endDate = iTable.FieldByName("EndDate");
  TtbField endTime = iTable.FieldByName("EndTime");
  TtbField checkInStatus = iTable.FieldByName("CheckInStatus");
  TtbField checkOutStatus = iTable.FieldByName("CheckOutStatus");
  for (; !iTable.Eof(); iTable.Next()) {
    const int i = EmpoyeeShifts->AddShift();
    EmpoyeeShifts->SetStartDateTime(i, startDate.AsDateTime() + startTime.AsDateTime());
    EmpoyeeShifts->SetEndDateTime(i, endDate.AsDateTime() + endTime.AsDateTime());
    EmpoyeeShifts->SetCheckedIn(i, UTrimEq(checkInStatus.AsString(), SchCheckStatus::Checked));
    EmpoyeeShifts->SetCheckedOut(i, UTrimEq(checkOutStatus.AsString(), SchCheckStatus::Checked));
    // This flag tells CheckEarlyLateAndUpdateSch to find the matched shift in SchCurr1 and to date
    // it from CurrSchDt1.
    EmpoyeeShifts->SetIsAlternateSchedule(i, IsAltSch);
    EmpoyeeShifts->SetSchId(i, static_cast<qint32>(schId.AsInteger()));
  }
}
