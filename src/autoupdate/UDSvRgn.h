// Daylight-saving regions and the North American daylight-saving period.
//
// A time-zone record names its daylight-saving region as a short text ("Y", "N", "1", "0", blank);
// the calculator works with the region's integer value. Only one region is known: North America,
// whose period runs from the second Sunday of March at 02:00 to the first Sunday of November at
// 02:00 local time. Every function here is free of state.
#pragma once

#include "util/Ztimrtns.h"

#include <QString>

enum TDaylightSavingRegion {
  tdsrgNoDaylightSavings = 0,
  tdsrgNorthAmerica = 1,
};

// The region value of an invalid region text.
constexpr int InvalidDaylightSavingRegion = -1;

// Minus one hour as a day fraction: the offset correction while daylight saving is in effect.
constexpr TDateTime MinusOneDateTimeHr = -1.0 / 24.0;

// "0", "N" or a blank text give 0; "1" or "Y" give 1; anything else -1. The text is trimmed and
// compared without regard to letter case.
int DaylightSavingRegionStrToInt(const QString &ADSRStr);
bool IsDaylightSavingRegionStrValid(const QString &ADSRStr);

// Whether a region value takes effect: positive with its low 8 bits equal to 1.
bool IsDaylightSavingRegionInEffect(int ADSRInt);

// The date itself when it is a Sunday, otherwise the next Sunday.
TDateTime FirstSundayOnOrAfterADate(TDateTime ADate);
// The second Sunday of March of the date's year (whole days).
TDateTime DaylightSavingNaStartDt(TDateTime ADate);
// The first Sunday of November of the date's year (whole days).
TDateTime DaylightSavingNaEndDt(TDateTime ADate);

// Whether the moment (the whole days of ADate and the time fraction of ATime) lies in the region's
// period: from the start Sunday at 02:00 (inside) to the end Sunday at 02:00 (outside), compared
// at minute resolution. False when the region does not take effect.
bool InDaylightSavingPeriod(int ADSRInt, TDateTime ADate, TDateTime ATime);

// MinusOneDateTimeHr when the region takes effect and the moment is in its period, else 0.
TDateTime GetDaylightSavingGMTOffsetAdj(int ADSRInt, TDateTime ADate, TDateTime ATime);

// Whether an interval crosses a daylight-saving change. HrsAdj (in hours, not a day fraction) is
// -1.0 across the spring change, +1.0 across the autumn change, and 0 when the result is false
// (the region takes no effect, or both ends lie on the same side).
bool GetDaylightSavingTimeDiffAdj(int ADSRInt, TDateTime AFromDate, TDateTime AFromTime, TDateTime AToDate,
                                  TDateTime AToTime, double &HrsAdj);
