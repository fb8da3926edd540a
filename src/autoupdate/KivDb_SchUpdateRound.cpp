// Rounding a call time to the grid of the scheduled time.
#include "autoupdate/CallInProcessor.h"

#include "db/KivDb_.h"


namespace {

// The number of whole intervals needed to cover a distance of `minutes` (0 when none is needed).
qint64 IntervalsToCover(qint64 minutes, int interval) {
  if (minutes <= 0)
    return 0;
  return (minutes + interval - 1) / interval;
}

}  // namespace

bool TCallInProcessor::RoundUpdatedTime(TDateTime &resultDateTime, bool IsCheckIn, TDateTime SchDateTime) {
  const bool atOrAfter = resultDateTime >= SchDateTime;
  const TScheduleRules::TKind &kind = IsCheckIn ? Settings.Rules.Ins : Settings.Rules.Outs;
  const int interval = (atOrAfter ? kind.LateSide : kind.EarlySide).RoundedToTime;
  if (interval < 1) {
    // No grid can be drawn with it: stepping by 0 would never reach the call and a negative
    // interval is no time at all. The call time is used as it is.
    Db.LogFailMsgWithDesc(QString("Rounding interval of %1 minute(s) is not valid, call time used unrounded").arg(interval));
    return true;
  }
  const int half = interval / 2;
  // A grid point k intervals from the scheduled time takes the calls that are not beyond its limit
  // (half an interval further out) at minute resolution; the first such point is the result.
  // Counted directly rather than stepped, so that a call far from its shift costs no more.
  const qint64 callMins = DateTimeToMins(resultDateTime);
  const qint64 schMins = DateTimeToMins(SchDateTime);
  if (atOrAfter) {
    const qint64 k = IntervalsToCover(callMins - (schMins + half), interval);
    resultDateTime = IncMinute(SchDateTime, k * interval);
  } else {
    const qint64 k = IntervalsToCover((schMins - half) - callMins, interval);
    resultDateTime = IncMinute(SchDateTime, -k * interval);
  }
  return true;
}
