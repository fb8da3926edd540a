// The early/late rules of the "Call Processing" settings.
#include "autoupdate/SchUpdateRules.h"

#include "db/UKivPRst.h"
#include "config/KivGlb.h"

namespace {

using TSide = TScheduleRules::TSide;

TScheduleUpdateFlags FlagsOf(const TSide &keys, bool updatePay) {
  return {updatePay, keys.Rounded, keys.UpdTime, keys.UpdBill};
}

// An early or late call of an enabled class.
TScheduleUpdateDecision EarlyOrLate(bool enabled, const TSide &keys, bool notice) {
  TScheduleUpdateDecision d;
  d.IsAutoProcess = enabled;
  if (enabled && keys.UpdPay)
    d.Flags = FlagsOf(keys, true);
  d.SendNotice = notice;
  return d;
}

// An on-time call: its side of the scheduled moment decides which keys apply.
TScheduleUpdateDecision OnTime(bool enabled, const TSide &early, const TSide &late, TDateTime actual,
                               TDateTime scheduled) {
  TScheduleUpdateDecision d;
  d.IsAutoProcess = enabled;
  if (!enabled)
    return d;
  if (actual < scheduled && early.UpdPay)
    d.Flags = FlagsOf(early, !early.UpdOnly);
  else if (actual > scheduled && late.UpdPay)
    d.Flags = FlagsOf(late, !late.UpdOnly);
  return d;
}

}  // namespace

TScheduleRules TScheduleRules::FromGlobals() {
  TScheduleRules r;
  r.Ins = {GlbInsSchOnTimeEnabled,
           GlbInsSchEarlyEnabled,
           GlbInsSchLateEnabled,
           GlbInsSndTxtEarlyEnabled,
           GlbInsSndTxtLateEnabled,
           {GlbInsSchEarlyUpdPayEnabled, GlbInsSchEarlyUpdOnlyEnabled, GlbInsSchEarlyRoundedEnabled,
            GlbInsSchEarlyUpdTimeEnabled, GlbInsSchEarlyUpdBillEnabled, GlbInsSchEarlyRoundedToTime},
           {GlbInsSchLateUpdPayEnabled, GlbInsSchLateUpdOnlyEnabled, GlbInsSchLateRoundedEnabled,
            GlbInsSchLateUpdTimeEnabled, GlbInsSchLateUpdBillEnabled, GlbInsSchLateRoundedToTime}};
  r.Outs = {GlbOutsSchOnTimeEnabled,
            GlbOutsSchEarlyEnabled,
            GlbOutsSchLateEnabled,
            GlbOutssndTxtEarlyEnabled,
            GlbOutsSndTxtLateEnabled,
            {GlbOutsSchEarlyUpdPayEnabled, GlbOutsSchEarlyUpdOnlyEnabled, GlbOutsSchEarlyRoundedEnabled,
             GlbOutsSchEarlyUpdTimeEnabled, GlbOutsSchEarlyUpdBillEnabled, GlbOutsSchEarlyRoundedToTime},
            {GlbOutsSchLateUpdPayEnabled, GlbOutsSchLateUpdOnlyEnabled, GlbOutsSchLateRoundedEnabled,
             GlbOutsSchLateUpdTimeEnabled, GlbOutsSchLateUpdBillEnabled, GlbOutsSchLateRoundedToTime}};
  return r;
}

TScheduleUpdateDecision DecideScheduleUpdate(const TScheduleRules &Rules, int ProcessResult, TDateTime ActualDateTime,
                                             TDateTime SchStartDateTime, TDateTime SchEndDateTime) {
  const TScheduleRules::TKind &in = Rules.Ins, &out = Rules.Outs;
  switch (ProcessResult) {
    case tkcrEarlyOn:
      return EarlyOrLate(in.Early, in.EarlySide, in.NoticeEarly);
    case tkcrLateOn:
      return EarlyOrLate(in.Late, in.LateSide, in.NoticeLate);
    case tkcrOnTimeOn:
      return OnTime(in.OnTime, in.EarlySide, in.LateSide, ActualDateTime, SchStartDateTime);
    case tkcrEarlyOff:
      return EarlyOrLate(out.Early, out.EarlySide, out.NoticeEarly);
    case tkcrLateOff:
      return EarlyOrLate(out.Late, out.LateSide, out.NoticeLate);
    case tkcrOnTimeOff:
      return OnTime(out.OnTime, out.EarlySide, out.LateSide, ActualDateTime, SchEndDateTime);
    default:
      return {};
  }
}
