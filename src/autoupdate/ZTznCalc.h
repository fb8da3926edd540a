// The time-zone calculator: converts call-in times between the dispatch office's time zone and
// the time zones of the schedules, with the North American daylight-saving rules.
//
// What exists so far is what reading QEL's system variables needs: creating the calculator from
// the time-zone settings and accepting the dispatch time zone.
#pragma once

#include "util/KivExceptions.h"

#include <QString>

// The calculator's own error: "(TzTimeZoneCalc) Error:" + CR + the detail.
class TzTimeZoneCalcError : public Exception {
public:
  explicit TzTimeZoneCalcError(const QString &detail)
      : Exception("(TzTimeZoneCalc) Error:\r" + detail) {}
};

class TzTimeZoneCalc {
public:
  // Stores the time-zones-enabled flag, the QEL data folder and the configured daylight-saving
  // region; clears the dispatch fields and the error text.
  TzTimeZoneCalc(bool timeZonesEnabled, const QString &dbPath, int daylightSavingRegion);
  TzTimeZoneCalc(const TzTimeZoneCalc &) = delete;
  TzTimeZoneCalc &operator=(const TzTimeZoneCalc &) = delete;

  // Validates and loads the dispatch time zone; false with ErrorMsg set when it is not accepted.
  bool IsDispatchTznIdOk(int tznId);

  const QString &ErrorMsg() const { return FErrorMsg; }
  int SysDaylightSavingRegion() const { return FSysDaylightSavingRegion; }
  int DispatchTimeZone() const { return FDispatchTimeZone; }
  bool TimeZonesEnabled() const { return FTimeZonesEnabled; }
  const QString &DbPath() const { return FDbPath; }

private:
  bool FTimeZonesEnabled = false;
  QString FDbPath;
  int FPVarDaylightSavingRegion = 0;
  int FSysDaylightSavingRegion = 0;
  int FDispatchTimeZone = 0;
  QString FErrorMsg;
};
