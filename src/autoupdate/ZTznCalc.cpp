// The time-zone calculator (so far: its creation and the dispatch time zone).
#include "autoupdate/ZTznCalc.h"

#include "db/KivDb_.h"

void TzTimeZoneCalcDeleter::operator()(TzTimeZoneCalc *calc) const { delete calc; }

TzTimeZoneCalc::TzTimeZoneCalc(bool timeZonesEnabled, const QString &dbPath, int daylightSavingRegion)
    : FTimeZonesEnabled(timeZonesEnabled), FDbPath(dbPath), FPVarDaylightSavingRegion(daylightSavingRegion) {}

bool TzTimeZoneCalc::IsDispatchTznIdOk(int tznId) {
  FErrorMsg.clear();
  FDispatchTimeZone = 0;
  FSysDaylightSavingRegion = FPVarDaylightSavingRegion;
  if (!FTimeZonesEnabled)
    return true;
  // The id is not yet looked up in QEL's TimeZoneMaster table: it is taken as it is.
  FDispatchTimeZone = tznId;
  return true;
}
