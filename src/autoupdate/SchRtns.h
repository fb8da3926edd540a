// The schedule-hours routines: how QEL counts the pay hours of a shift (day crossover, lunch,
// the 23:59 rule, inclusive hours, a daylight-saving change inside the shift), whether a lunch fits
// its shift, and which day of the week a day of schedule is.
//
// The routines that depend on how QEL counts hours or on which day its schedule week starts read
// the module state that InzSchRtns sets when QEL's system variables are read; used before that they
// raise ESchRtnsError. The routines given a schedule record work on the table object's current
// record (its edit buffer while editing); given no table they show "Invalid Request to Calcualate
// time", compute nothing and return false.
#pragma once

#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>

class TtbTable;

// The module's own error: "(SchRtns) Error:" + CR + the detail.
class ESchRtnsError : public Exception {
public:
  explicit ESchRtnsError(const QString &detail) : Exception("(SchRtns) Error:\r" + detail) {}
};

// Sets the module state; the routines that read it require this first.
void InzSchRtns(bool timeInclusiveHrsCalc, int schStartDow);
// Whether InzSchRtns has run.
bool SchRtnsInitialized();
// The module state. Raise ESchRtnsError("Module not initialized with Projectvar variables") when
// InzSchRtns has not run.
bool SchRtnsTimeInclusiveHrsCalc();
int SchRtnsSchStartDow();

// The routines live in their own namespace, as in their own unit: the program-wide DOWtoShortDay
// (util/Zstrrtns.h) answers an empty text for a bad day, this one raises.
namespace SchRtns {

// One minute in hours.
constexpr double OneMinAsHrs = 1.0 / 60.0;

// Recalculates the record's PayHrs and DayCrossOver from its start, end and lunch times; when its
// HrsCalcInd is "S", BillingHrs follows PayHrs. The table must be in edit or insert mode.
bool CalcSchHrs(TtbTable *SchTable);
// PayHrs and DayCrossOver ("+" when the shift ends on the next day, else one blank) of a shift from
// the time-of-day parts of its start, end, lunch start and lunch end.
void CalcSchHrsRtn(double &PayHrs, TDateTime StartTime, TDateTime EndTime, TDateTime LunchStartTime,
                   TDateTime LunchEndTime, QString &DayCrossOver);
// One minute in hours when hours count inclusively or when the time is 23:59, else 0.
double HrsCalcAdjustent(TDateTime ATime);
// The time of day is 23:59 (any seconds).
bool IsTDateTime2359(TDateTime ATime);
// IsLunchHrsOK on the record's times; when it fails shows its message (a modal box in the window,
// a log line when headless) and returns false.
bool EditCheckLunchHrsOK(TtbTable *SchTable);
// Whether the lunch lies inside the shift (times of day); otherwise false with Emsg set.
bool IsLunchHrsOK(TDateTime StartTime, TDateTime EndTime, TDateTime LunchStartTime, TDateTime LunchEndTime,
                  QString &Emsg);
// The span ends on the next day: its end time of day is earlier than its start.
bool IsCrossedOver(TDateTime StartTime, TDateTime EndTime);
// The day of week (1 = Sunday) of a day of schedule (1 = the schedule week's first day).
int Sr_DOStoDOW(int dos);
// DOWtoShortDay(Sr_DOStoDOW(dos)).
QString Sr_DOStoShortDay(int dos);
// "SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT" for 1 to 7; any other day raises
// EConvertError("Invalid Day (" + the value + ") in DOWtoShortDay").
QString DOWtoShortDay(int dow);
// StartDate := InSchDt + DayOfSch - 1; EndDate := StartDate, plus one day when DayCrossOver is "+".
bool CalcSchStartAndEndDates(TtbTable *SchTable, TDateTime InSchDt);
// Adds the hour gained or lost when a daylight-saving change of the region falls inside the shift
// (StartDate + StartTime to EndDate + EndTime) to PayHrs, and to BillingHrs when HrsCalcInd is "S".
// Region 0 changes nothing.
bool AdjustForDaylightSavingCrossover(TtbTable *SchTable, int InDaylightSavingRegion);

}  // namespace SchRtns
