// The data module's schedule lookup: the schedule week of a call, and the employee's candidate
// shifts around it from the weekly schedule files.
#include "db/KivDb_.h"

#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "db/UKivPRst.h"
#include "autoupdate/zEmpShft.h"
#include "util/Zstrrtns.h"

void TKivDb_Dm::GetSchVarsBasedOnDate(TDateTime CallinDate) {
  CurrDos = TDateTimeToDOS(CallinDate);
  CurrSchDt = TDateTimeToSchWeekStart(CallinDate);
  SchCurrFullFileName = TDateTimeToSchFullFileName(CurrSchDt);
  AtSchStartOfWeek = CurrDos == 1;
  AtSchEndOfWeek = CurrDos == 7;
  if (AtSchStartOfWeek) {
    CurrDos1 = 7;
    CurrSchDt1 = CurrSchDt - 7;
  } else if (AtSchEndOfWeek) {
    CurrDos1 = 1;
    CurrSchDt1 = CurrSchDt + 7;
  } else {
    CurrDos1 = 0;
    CurrSchDt1 = 0;
  }
  SchCurr1FullFileName = CurrDos1 != 0 ? TDateTimeToSchFullFileName(CurrSchDt1) : QString();
}

bool TKivDb_Dm::FindSchRecAndLoadShift(bool IsCheckIn) {
  EmpoyeeShifts->ClearShifts();
  EmpoyeeShifts->SetIsCheckIn(IsCheckIn);
  GetSchVarsBasedOnDate(Curr.ActualCallInDate);
  if (!OpenSchCurr(SchCurr, SchCurrFullFileName, SchCurrLastUsed)) {
    Curr.AutoProcessResult = tkcrUnableToOpenCurrSchedule;
    LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - opening schedule");
    return false;
  }
  // Re-read, so that the cursor sees what other processes wrote since.
  SchCurr.SetIndexName(ScheduleCurrentIx::ByEmpDay);
  SchCurr.Refresh();
  bool otherWeekAvailable = false;
  if (AtSchStartOfWeek || AtSchEndOfWeek) {
    otherWeekAvailable = OpenSchCurr(SchCurr1, SchCurr1FullFileName, schcurr1LastUsed);
    if (otherWeekAvailable) {
      SchCurr1.SetIndexName(ScheduleCurrentIx::ByEmpDay);
      SchCurr1.Refresh();
    }
  }
  // The day before, the day itself, the day after: in start order across the three days.
  if (!AtSchStartOfWeek)
    LoadShiftsInEmpoyeeShifts(SchCurr, CurrDos - 1, false);
  else if (otherWeekAvailable)
    LoadShiftsInEmpoyeeShifts(SchCurr1, CurrDos1, true);
  LoadShiftsInEmpoyeeShifts(SchCurr, CurrDos, false);
  if (!AtSchEndOfWeek)
    LoadShiftsInEmpoyeeShifts(SchCurr, CurrDos + 1, false);
  else if (otherWeekAvailable)
    LoadShiftsInEmpoyeeShifts(SchCurr1, CurrDos1, true);

  if (EmpoyeeShifts->ShiftCount() > 0)
    return true;
  if (AtSchStartOfWeek && !otherWeekAvailable) {
    Curr.AutoProcessResult = tkcrUnableToOpenPrevSchedule;
    LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - opening Previous schedule");
  } else if (AtSchEndOfWeek && !otherWeekAvailable) {
    Curr.AutoProcessResult = tkcrUnableToOpenNextSchedule;
    LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - opening next schedule");
  } else {
    Curr.AutoProcessResult = tkcrNotScheduledtoWork;
    LogFailMsgWithDesc("Finding Schedule Records and Loading Shifts - not found in schedule");
  }
  return false;
}

void TKivDb_Dm::LoadShiftsInEmpoyeeShifts(TtbTable &iTable, int iDos, bool IsAltSch) {
  iTable.CancelRange();
  iTable.SetRange({Curr.EmpId, iDos, 0.0}, {Curr.EmpId, iDos, EndOfDayTime});
  struct CancelRangeOnExit {
    TtbTable &Table;
    ~CancelRangeOnExit() {
      if (Table.Active())
        Table.CancelRange();
    }
  } cancel{iTable};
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
    EmpoyeeShifts->SetIsAlternateSchedule(i, IsAltSch);
    EmpoyeeShifts->SetSchId(i, static_cast<qint32>(schId.AsInteger()));
  }
}
