// The data module's time-zone determination: which schedule zone a call-in belongs to, how sure
// the guess is, and the call's time in that zone.
#include "db/KivDb_.h"

#include "db/TableCatalog.h"
#include "db/UKivPRst.h"
#include "autoupdate/SchRtns.h"
#include "autoupdate/ZTznCalc.h"
#include "config/KivGlb.h"
#include "util/Zothrtns.h"

namespace {
// How the zone was found (the call-in's TznMatchLevel).
enum TTznMatchLevel : qint16 {
  tzmlCallDay = 2,           // a shift on the call's day of schedule
  tzmlNextDay = 3,           // a shift on the following day
  tzmlPreviousDay = 4,       // a shift on the preceding day
  tzmlTimeZonesDisabled = 6, // no conversion made
  tzmlSameWeek = 7,          // a shift on another day of the week
};
}  // namespace

void TKivDb_Dm::InzTimeZoneCalc() {
  TimeZoneCalc1.reset();
  TimeZoneCalc1.reset(
      new TzTimeZoneCalc(SysVars.Pvar_TimeZonesEnabled1, SysVars.QELDataDir, SysVars.Pvar_DaylightSavingRegion1, FirstCompanyDBConnection));
  // A rejected dispatch zone stops the loop through the critical error; processing counts as
  // started. A TimeZoneMaster file that cannot be read is reported the same way: this runs in
  // the window's activation, where an exception would end the program without a word.
  try {
    if (!TimeZoneCalc1->IsDispatchTznIdOk(SysVars.Pvar_DispatchTimeZone1))
      DoCriticalError(TimeZoneCalc1->ErrorMsg());
  } catch (const std::exception &e) {
    DoCriticalError(ExceptionMessage(e));
  }


  InzSchRtns(SysVars.PVar_TimeInclusiveHrsCalc1, SysVars.Pvar_SchStartDow1);
}

bool TKivDb_Dm::LocalToActualDateTime() {
  if (!TimeZoneCalc1) {
    // Reading QEL's system variables creates the calculator; without it no zone can be checked.
    Curr.AutoProcessResult = tkcrUnableToDoTznCalc;
    LogFailMsgWithDesc("The time-zone calculator has not been set up");
    return false;
  }
  if (!TimeZoneCalc1->IsScheduleTznIdOk(Curr.TznId)) {
    Curr.AutoProcessResult = tkcrUnableLocateTznId;
    LogFailMsgWithDesc(TimeZoneCalc1->ErrorMsg());
    return false;
  }
  if (!TimeZoneCalc1->CalcActualDateAndTime(Curr.LocalCallInDate, Curr.LocalCallInTime, Curr.ActualCallInDate,
                                            Curr.ActualCallInTime)) {
    Curr.AutoProcessResult = tkcrUnableToDoTznCalc;
    LogFailMsgWithDesc(TimeZoneCalc1->ErrorMsg());
    return false;
  }
  return true;
}

bool TKivDb_Dm::FindEmpInSch(TtbTable &iTable, int iDos, bool &ReturnResult) {
  if (!iTable.FindKey({Curr.EmpId, iDos}))
    return false;
  Curr.TznId = static_cast<qint32>(iTable.FieldByName("TznId").AsInteger());
  ReturnResult = LocalToActualDateTime();
  return true;
}

bool TKivDb_Dm::BestGuessTimeZoneCalc() {
  GetSchVarsBasedOnDate(Curr.LocalCallInDate);
  if (!SysVars.Pvar_TimeZonesEnabled1) {
    Curr.ActualCallInDate = Curr.LocalCallInDate;
    Curr.ActualCallInTime = Curr.LocalCallInTime;
    Curr.TznMatchLevel = tzmlTimeZonesDisabled;
    return true;
  }
  if (!OpenSchCurr(SchCurr, SchCurrFullFileName, SchCurrLastUsed)) {
    Curr.AutoProcessResult = tkcrUnableToOpenCurrSchedule;
    return false;
  }
  SchCurr.SetIndexName(ScheduleCurrentIx::ByEmpDay);
  SchCurr.Refresh();  // sees what other processes wrote since

  bool result = false;
  auto tryDay = [&](TtbTable &table, int dos, TTznMatchLevel level) {
    if (!FindEmpInSch(table, dos, result))
      return false;
    Curr.TznMatchLevel = level;
    return true;
  };
  if (tryDay(SchCurr, CurrDos, tzmlCallDay))
    return result;
  if (!AtSchStartOfWeek && tryDay(SchCurr, CurrDos - 1, tzmlPreviousDay))
    return result;
  if (!AtSchEndOfWeek && tryDay(SchCurr, CurrDos + 1, tzmlNextDay))
    return result;
  if ((AtSchStartOfWeek || AtSchEndOfWeek) && OpenSchCurr(SchCurr1, SchCurr1FullFileName, schcurr1LastUsed)) {
    SchCurr1.SetIndexName(ScheduleCurrentIx::ByEmpDay);
    SchCurr1.Refresh();
    if (tryDay(SchCurr1, CurrDos1, AtSchStartOfWeek ? tzmlPreviousDay : tzmlNextDay))
      return result;
  }
  for (int dos = 1; dos <= 7; ++dos)
    if (tryDay(SchCurr, dos, tzmlSameWeek))
      return result;
  Curr.AutoProcessResult = tkcrUnableToLocateEmp;
  LogFailMsgWithDesc("Determining the time zone and Match level ");
  return false;
}
