// Daylight-saving regions and the North American daylight-saving period.
#include "autoupdate/UDSvRgn.h"

#include "util/Zstrrtns.h"

namespace {
// The changes happen at 02:00 local time, on the start and on the end Sunday alike.
constexpr TDateTime ChangeTime = 2.0 / 24.0;
}  // namespace

// Any text other than the five listed gives -1, which IsDaylightSavingRegionStrValid reports as
// invalid.
int DaylightSavingRegionStrToInt(const QString &ADSRStr) {
  const QString s = UTrim(ADSRStr);
  if (s.isEmpty() || s == "0" || s == "N")
    return tdsrgNoDaylightSavings;
  if (s == "1" || s == "Y")
    return tdsrgNorthAmerica;
  return InvalidDaylightSavingRegion;
}

bool IsDaylightSavingRegionStrValid(const QString &ADSRStr) {
  return DaylightSavingRegionStrToInt(ADSRStr) != InvalidDaylightSavingRegion;
}

// Only the low 8 bits are tested, so 257 also counts as North America; zero and negatives never
// do.
bool IsDaylightSavingRegionInEffect(int ADSRInt) { return ADSRInt > 0 && (ADSRInt & 0xFF) == tdsrgNorthAmerica; }

TDateTime FirstSundayOnOrAfterADate(TDateTime ADate) {
  // DayOfWeek gives 1 for Sunday. A Wednesday (4) moves 8 - 4 = 4 days ahead.
  const int dow = DayOfWeek(ADate);
  return dow == 1 ? ADate : ADate + 8 - dow;
}

TDateTime DaylightSavingNaStartDt(TDateTime ADate) {
  int year = 0, month = 0, day = 0;
  DecodeDate(ADate, year, month, day);
  // The first Sunday on or after 1 March, plus a week, is the second Sunday of March. When 1 March
  // is a Sunday, the result is 8 March.
  return FirstSundayOnOrAfterADate(EncodeDate(year, 3, 1)) + 7;
}

TDateTime DaylightSavingNaEndDt(TDateTime ADate) {
  int year = 0, month = 0, day = 0;
  DecodeDate(ADate, year, month, day);
  return FirstSundayOnOrAfterADate(EncodeDate(year, 11, 1));
}

bool InDaylightSavingPeriod(int ADSRInt, TDateTime ADate, TDateTime ATime) {
  if (!IsDaylightSavingRegionInEffect(ADSRInt))
    return false;
  // Only the date part of ADate and the time part of ATime count; ADate's year picks the period.
  const TDateTime moment = DateOf(ADate) + TimeOf(ATime);
  const TDateTime start = DaylightSavingNaStartDt(ADate) + ChangeTime;
  const TDateTime end = DaylightSavingNaEndDt(ADate) + ChangeTime;
  // At minute resolution, 02:00 on the start Sunday is inside the period and 02:00 on the end
  // Sunday is outside.
  return IsDtMinsGE(moment, start) && IsDtMinsLT(moment, end);
}

TDateTime GetDaylightSavingGMTOffsetAdj(int ADSRInt, TDateTime ADate, TDateTime ATime) {
  return InDaylightSavingPeriod(ADSRInt, ADate, ATime) ? MinusOneDateTimeHr : 0;
}

bool GetDaylightSavingTimeDiffAdj(int ADSRInt, TDateTime AFromDate, TDateTime AFromTime, TDateTime AToDate,
                                  TDateTime AToTime, double &HrsAdj) {
  HrsAdj = 0;
  if (!IsDaylightSavingRegionInEffect(ADSRInt))
    return false;
  const bool from = InDaylightSavingPeriod(ADSRInt, AFromDate, AFromTime);
  const bool to = InDaylightSavingPeriod(ADSRInt, AToDate, AToTime);
  // Both ends inside, or both outside, means no change within the interval. Example: 01:00 to
  // 05:00 on the start Sunday goes from outside to inside, giving -1.
  if (from == to)
    return false;
  // Across the spring change the clock skips an hour; across the autumn change it repeats one.
  HrsAdj = to ? -1.0 : 1.0;
  return true;
}
