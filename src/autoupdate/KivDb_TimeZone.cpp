// The call-in processor's time-zone determination: which schedule zone a call-in belongs to, how sure
// the guess is, and the call's time in that zone.
#include "autoupdate/CallInProcessor.h"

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

void TCallInProcessor::InzTimeZoneCalc() {
  TimeZoneCalc1.reset();
  TimeZoneCalc1.reset(
      new TzTimeZoneCalc(Db.SysVars.Pvar_TimeZonesEnabled1, Db.SysVars.QELDataDir, Db.SysVars.Pvar_DaylightSavingRegion1, FirstCompanyDBConnection));
  // A rejected dispatch zone stops the loop through the critical error; processing counts as
  // started. A TimeZoneMaster file that cannot be read is reported the same way: this runs in
  // the window's activation, where an exception would end the program without a word.
  try {
    if (!TimeZoneCalc1->IsDispatchTznIdOk(Db.SysVars.Pvar_DispatchTimeZone1))
      Db.DoCriticalError(TimeZoneCalc1->ErrorMsg());
  } catch (const std::exception &e) {
    Db.DoCriticalError(ExceptionMessage(e));
  }


  InzSchRtns(Db.SysVars.PVar_TimeInclusiveHrsCalc1, Db.SysVars.Pvar_SchStartDow1);
}

bool TCallInProcessor::LocalToActualDateTime() {
  if (!TimeZoneCalc1) {
    // Reading QEL's system variables creates the calculator; without it no zone can be checked.
    Curr.AutoProcessResult = tkcrUnableToDoTznCalc;
    Db.LogFailMsgWithDesc("The time-zone calculator has not been set up");
    return false;
  }
  if (!TimeZoneCalc1->IsScheduleTznIdOk(Curr.TznId)) {
    Curr.AutoProcessResult = tkcrUnableLocateTznId;
    Db.LogFailMsgWithDesc(TimeZoneCalc1->ErrorMsg());
    return false;
  }
  if (!TimeZoneCalc1->CalcActualDateAndTime(Curr.LocalCallInDate, Curr.LocalCallInTime, Curr.ActualCallInDate,
                                            Curr.ActualCallInTime)) {
    Curr.AutoProcessResult = tkcrUnableToDoTznCalc;
    Db.LogFailMsgWithDesc(TimeZoneCalc1->ErrorMsg());
    return false;
  }
  return true;
}

bool TCallInProcessor::FindEmpInSch(TtbTable &iTable, int iDos, bool &ReturnResult) {
  if (!iTable.FindKey({Curr.EmpId, iDos}))
    return false;
  Curr.TznId = static_cast<qint32>(iTable.FieldByName("TznId").AsInteger());
  ReturnResult = LocalToActualDateTime();
  return true;
}

bool TCallInProcessor::BestGuessTimeZoneCalc() {
  GetSchVarsBasedOnDate(Curr.LocalCallInDate);
  if (!Db.SysVars.Pvar_TimeZonesEnabled1) {
    Curr.ActualCallInDate = Curr.LocalCallInDate;
    Curr.ActualCallInTime = Curr.LocalCallInTime;
    Curr.TznMatchLevel = tzmlTimeZonesDisabled;
    return true;
  }
  if (!Db.OpenSchCurr(Db.SchCurr, Week.SchCurrFullFileName, Db.LastUsedOf(Db.SchCurr))) {
    Curr.AutoProcessResult = tkcrUnableToOpenCurrSchedule;
    return false;
  }
  Db.SchCurr.SetIndexName(ScheduleCurrentIx::ByEmpDay);
  Db.SchCurr.Refresh();  // sees what other processes wrote since

  bool result = false;
  auto tryDay = [&](TtbTable &table, int dos, TTznMatchLevel level) {
    if (!FindEmpInSch(table, dos, result))
      return false;
    Curr.TznMatchLevel = level;
    return true;
  };
  if (tryDay(Db.SchCurr, Week.CurrDos, tzmlCallDay))
    return result;
  if (!Week.AtSchStartOfWeek && tryDay(Db.SchCurr, Week.CurrDos - 1, tzmlPreviousDay))
    return result;
  if (!Week.AtSchEndOfWeek && tryDay(Db.SchCurr, Week.CurrDos + 1, tzmlNextDay))
    return result;
  if ((Week.AtSchStartOfWeek || Week.AtSchEndOfWeek) && Db.OpenSchCurr(Db.SchCurr1, Week.SchCurr1FullFileName, Db.LastUsedOf(Db.SchCurr1))) {
    Db.SchCurr1.SetIndexName(ScheduleCurrentIx::ByEmpDay);
    Db.SchCurr1.Refresh();
    if (tryDay(Db.SchCurr1, Week.CurrDos1, Week.AtSchStartOfWeek ? tzmlPreviousDay : tzmlNextDay))
      return result;
  }
  for (int dos = 1; dos <= 7; ++dos)
    if (tryDay(Db.SchCurr, dos, tzmlSameWeek))
      return result;
  Curr.AutoProcessResult = tkcrUnableToLocateEmp;
  Db.LogFailMsgWithDesc("Determining the time zone and Match level ");
  return false;
}
