// The schedule-hours routines and their module state.
#include "autoupdate/SchRtns.h"

#include "db/KivRecCodes.h"
#include "autoupdate/UDSvRgn.h"
#include "engine/TbEngine.h"
#include "platform/UiHook.h"
#include "util/Zstrrtns.h"

#include <cmath>

namespace {
// Module state written only by InzSchRtns. The getters below check Initialized and raise
// ESchRtnsError until it has been set.
bool PVar_TimeInclusiveHrsCalc = false;
int PVar_SchStartDow = 0;
bool Initialized = false;

void CheckInitialized() {
  if (!Initialized)
    throw ESchRtnsError("Module not initialized with Projectvar variables");
}
}  // namespace

// May run again; each call overwrites both values. TCallInProcessor::InzTimeZoneCalc calls it
// after building the time-zone calculator.
void InzSchRtns(bool timeInclusiveHrsCalc, int schStartDow) {
  PVar_TimeInclusiveHrsCalc = timeInclusiveHrsCalc;
  PVar_SchStartDow = schStartDow;
  Initialized = true;
}

bool SchRtnsInitialized() { return Initialized; }

bool SchRtnsTimeInclusiveHrsCalc() {
  CheckInitialized();
  return PVar_TimeInclusiveHrsCalc;
}

int SchRtnsSchStartDow() {
  CheckInitialized();
  return PVar_SchStartDow;
}

namespace SchRtns {

namespace {

// A table is needed to compute anything; without one the user is told and nothing changes.
bool HaveTable(const TtbTable *SchTable) {
  if (SchTable)
    return true;
  ShowMessage("Invalid Request to Calcualate time");
  return false;
}

// Keeps only the time-of-day part of the field, so a date stored alongside the time does not enter
// the hour arithmetic.
TDateTime FieldTime(TtbTable *SchTable, const char *name) { return TimeOf(SchTable->FieldByName(name).AsDateTime()); }

}  // namespace

// Works on the current record in place. It gets the hours from CalcSchHrsRtn and writes PayHrs and
// DayCrossOver. BillingHrs is copied only when the trimmed HrsCalcInd equals BillFollowsPay.
bool CalcSchHrs(TtbTable *SchTable) {
  if (!HaveTable(SchTable))
    return false;
  double payHrs = 0;
  QString dayCrossOver;
  CalcSchHrsRtn(payHrs, FieldTime(SchTable, "StartTime"), FieldTime(SchTable, "EndTime"),
                FieldTime(SchTable, "LunchStartTime"), FieldTime(SchTable, "LunchEndTime"), dayCrossOver);
  SchTable->FieldByName("PayHrs").SetAsFloat(payHrs);
  SchTable->FieldByName("DayCrossOver").SetAsString(dayCrossOver);
  if (UTrimEq(SchTable->FieldByName("HrsCalcInd").AsString(), SchHrsCalcInd::BillFollowsPay))
    SchTable->FieldByName("BillingHrs").SetAsFloat(payHrs);
  return true;
}

void CalcSchHrsRtn(double &PayHrs, TDateTime StartTime, TDateTime EndTime, TDateTime LunchStartTime,
                   TDateTime LunchEndTime, QString &DayCrossOver) {
  // Times are day fractions (0.5 is noon), so a difference times 24 is hours.
  const double St = TimeOf(StartTime), Et = TimeOf(EndTime);
  const double LSt = TimeOf(LunchStartTime), LEt = TimeOf(LunchEndTime);
  PayHrs = 0;
  DayCrossOver = SchDayCrossOver::SameDay;
  // Equal start and end give 0 pay hours, not 24.
  if (Et != St) {
    if (Et > St) {
      // Example: 08:00 to 23:59 gives 15.983 hours plus one minute from the 23:59 rule, making 16.
      PayHrs = (Et - St) * 24 + HrsCalcAdjustent(Et);
    } else {
      DayCrossOver = SchDayCrossOver::NextDay;
      // Across midnight: start 22:00 and end 06:00 give 24 - 22 + 6 = 8 hours, plus the end's
      // adjustment.
      PayHrs = 24 - St * 24 + Et * 24 + HrsCalcAdjustent(Et);
    }
  }
  // A lunch of 00:00 to 00:00, or with equal ends, counts as no lunch, and the shift length
  // stands.
  if ((LSt == 0 && LEt == 0) || LSt == LEt)
    return;
  // The lunch is taken off with its own end adjustment. With inclusive hours, 12:00 to 12:30
  // removes 0.5 plus one minute, matching the minute the shift gained.
  if (LEt > LSt)
    PayHrs = PayHrs - (LEt - LSt) * 24 - HrsCalcAdjustent(LEt);
  else  // the lunch runs across midnight
    PayHrs = PayHrs - (24 - LSt * 24 + LEt * 24) - HrsCalcAdjustent(LEt);
}

// SchRtnsTimeInclusiveHrsCalc is evaluated first. Before InzSchRtns, this therefore raises even
// for a 23:59 time.
double HrsCalcAdjustent(TDateTime ATime) {
  // An end at 23:59 stands for the end of the day, so its last minute always counts.
  return SchRtnsTimeInclusiveHrsCalc() || IsTDateTime2359(ATime) ? OneMinAsHrs : 0;
}

bool IsTDateTime2359(TDateTime ATime) {
  int h = 0, m = 0, s = 0, ms = 0;
  // Seconds and milliseconds are ignored, so 23:59:30 also matches.
  DecodeTime(TimeOf(ATime), h, m, s, ms);
  return h == 23 && m == 59;
}

bool EditCheckLunchHrsOK(TtbTable *SchTable) {
  if (!HaveTable(SchTable))
    return false;
  QString emsg;
  if (IsLunchHrsOK(FieldTime(SchTable, "StartTime"), FieldTime(SchTable, "EndTime"),
                   FieldTime(SchTable, "LunchStartTime"), FieldTime(SchTable, "LunchEndTime"), emsg))
    return true;
  ShowMessage(emsg);
  return false;
}

bool IsLunchHrsOK(TDateTime StartTime, TDateTime EndTime, TDateTime LunchStartTime, TDateTime LunchEndTime,
                  QString &Emsg) {
  const double St = TimeOf(StartTime), Et = TimeOf(EndTime);
  const double LSt = TimeOf(LunchStartTime), LEt = TimeOf(LunchEndTime);
  // Cleared first, so the result depends only on whether some branch set a message.
  Emsg.clear();
  // Same "no lunch" test as CalcSchHrsRtn, so both agree on which records have a lunch.
  if (LSt == 0 && LEt == 0)
    return true;  // no lunch
  if (LSt == LEt) {
    Emsg = "Lunch Start and End Time the same";
  } else if (St == Et) {
    Emsg = "Lunch Start and end Time out of range";
  } else if (!IsCrossedOver(St, Et)) {
    if (LSt < St || LSt > Et)
      Emsg = "Lunch Start Time out of Range";
    else if (LEt > Et || LEt < St)
      Emsg = "Lunch End Time out of Range";
  } else if (IsCrossedOver(LSt, LEt)) {
    if (LSt < St)
      Emsg = "Lunch Start Time out of Range";
    else if (LEt > Et)
      Emsg = "Lunch End Time out of Range";
  } else if (LSt < St) {
    // A night shift with its lunch after midnight: the lunch must end by the shift's end.
    if (LSt > Et)
      Emsg = "Lunch Start Time out of Range";
    else if (LEt > Et)
      Emsg = "Lunch End Time out of Range";
  }
  // A night-shift lunch that starts at or after the shift start and does not cross midnight
  // reaches no branch. It is accepted.
  return Emsg.isEmpty();
}

// Only the times of day are compared; equal times are not a crossover.
bool IsCrossedOver(TDateTime StartTime, TDateTime EndTime) { return TimeOf(EndTime) < TimeOf(StartTime); }

int Sr_DOStoDOW(int dos) {
  // Example with the week starting on day 2: dos 1 gives 0 + 2 = 2, and dos 7 gives 6 + 2 = 8,
  // wrapped to 1. This raises when InzSchRtns has not run.
  int dow = ((dos - 1) % 7) + SchRtnsSchStartDow();
  if (dow > 7)
    dow -= 7;
  return dow;
}

QString Sr_DOStoShortDay(int dos) { return DOWtoShortDay(Sr_DOStoDOW(dos)); }

QString DOWtoShortDay(int dow) {
  // The program-wide function answers an empty text for a bad day; here that becomes
  // EConvertError.
  const QString day = ::DOWtoShortDay(dow);
  if (day.isEmpty())
    throw EConvertError(QString("Invalid Day (%1) in DOWtoShortDay").arg(dow));
  return day;
}

bool CalcSchStartAndEndDates(TtbTable *SchTable, TDateTime InSchDt) {
  if (!HaveTable(SchTable))
    return false;
  // trunc drops the time from InSchDt. DayOfSch 1 gives InSchDt's own day, and DayOfSch 3 gives
  // two days later.
  const TDateTime startDate = std::trunc(InSchDt) + SchTable->FieldByName("DayOfSch").AsInteger() - 1;
  // Uses DayCrossOver as stored. If the times changed without CalcSchHrs, the end date follows the
  // old crossover.
  const bool crossedOver = UTrimEq(SchTable->FieldByName("DayCrossOver").AsString(), SchDayCrossOver::NextDay);
  SchTable->FieldByName("StartDate").SetAsDateTime(startDate);
  SchTable->FieldByName("EndDate").SetAsDateTime(crossedOver ? startDate + 1 : startDate);
  return true;
}

bool AdjustForDaylightSavingCrossover(TtbTable *SchTable, int InDaylightSavingRegion) {
  if (!HaveTable(SchTable))
    return false;
  // Region 0 returns success without reading the shift dates.
  if (InDaylightSavingRegion == 0)
    return true;
  double hrsAdj = 0;
  // A false answer (no change inside the shift) leaves the hours alone and still reports success.
  if (!GetDaylightSavingTimeDiffAdj(InDaylightSavingRegion, SchTable->FieldByName("StartDate").AsDateTime(),
                                    SchTable->FieldByName("StartTime").AsDateTime(),
                                    SchTable->FieldByName("EndDate").AsDateTime(),
                                    SchTable->FieldByName("EndTime").AsDateTime(), hrsAdj))
    return true;
  // Adds to the stored PayHrs, so a second run on the same record adds the hour again. Example: an
  // 8-hour night across the spring change becomes 8 + (-1) = 7.
  const double payHrs = SchTable->FieldByName("PayHrs").AsFloat() + hrsAdj;
  SchTable->FieldByName("PayHrs").SetAsFloat(payHrs);
  if (UTrimEq(SchTable->FieldByName("HrsCalcInd").AsString(), SchHrsCalcInd::BillFollowsPay))
    SchTable->FieldByName("BillingHrs").SetAsFloat(payHrs);
  return true;
}

}  // namespace SchRtns
