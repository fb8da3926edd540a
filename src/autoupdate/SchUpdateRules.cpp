// The early/late rules of the "Call Processing" settings.
#include "autoupdate/SchUpdateRules.h"

#include "db/UKivPRst.h"
#include "config/KivGlb.h"

namespace {

// The keys of one side of the shift (before or after its start or end) for one kind of call.
struct TSideKeys {
  // References bound to the global settings, so every decision reads their values at the time it
  // is made.
  const bool &UpdPay;
  const bool &UpdOnly;
  const bool &Rounded;
  const bool &UpdTime;
  const bool &UpdBill;

  // UpdOnly is not carried into the flags; it only decides UpdatePay for on-time calls.
  TScheduleUpdateFlags Flags(bool updatePay) const { return {updatePay, Rounded, UpdTime, UpdBill}; }
};

const TSideKeys kInsEarly{GlbInsSchEarlyUpdPayEnabled, GlbInsSchEarlyUpdOnlyEnabled, GlbInsSchEarlyRoundedEnabled,
                          GlbInsSchEarlyUpdTimeEnabled, GlbInsSchEarlyUpdBillEnabled};
const TSideKeys kInsLate{GlbInsSchLateUpdPayEnabled, GlbInsSchLateUpdOnlyEnabled, GlbInsSchLateRoundedEnabled,
                         GlbInsSchLateUpdTimeEnabled, GlbInsSchLateUpdBillEnabled};
const TSideKeys kOutsEarly{GlbOutsSchEarlyUpdPayEnabled, GlbOutsSchEarlyUpdOnlyEnabled, GlbOutsSchEarlyRoundedEnabled,
                           GlbOutsSchEarlyUpdTimeEnabled, GlbOutsSchEarlyUpdBillEnabled};
const TSideKeys kOutsLate{GlbOutsSchLateUpdPayEnabled, GlbOutsSchLateUpdOnlyEnabled, GlbOutsSchLateRoundedEnabled,
                          GlbOutsSchLateUpdTimeEnabled, GlbOutsSchLateUpdBillEnabled};

// An early or late call of an enabled class.
TScheduleUpdateDecision EarlyOrLate(bool enabled, const TSideKeys &keys, bool notice) {
  TScheduleUpdateDecision d;
  d.IsAutoProcess = enabled;
  // An enabled early or late call changes the record only when its side's UpdPay key is on. The
  // flags then always update pay, whatever UpdOnly says; otherwise all flags stay false.
  if (enabled && keys.UpdPay)
    d.Flags = keys.Flags(true);
  // The notice follows its own key, even when the class is disabled.
  d.SendNotice = notice;
  return d;
}

// An on-time call: its side of the scheduled moment decides which keys apply.
TScheduleUpdateDecision OnTime(bool enabled, const TSideKeys &early, const TSideKeys &late, TDateTime actual,
                               TDateTime scheduled) {
  TScheduleUpdateDecision d;
  d.IsAutoProcess = enabled;
  if (!enabled)
    return d;
  // A call exactly at the scheduled moment matches neither branch and gets all-false flags. With
  // UpdOnly on, rounding, time and bill flags still pass but UpdatePay is false.
  if (actual < scheduled && early.UpdPay)
    d.Flags = early.Flags(!early.UpdOnly);
  else if (actual > scheduled && late.UpdPay)
    d.Flags = late.Flags(!late.UpdOnly);
  return d;
}

}  // namespace

TScheduleUpdateDecision DecideScheduleUpdate(int ProcessResult, TDateTime ActualDateTime,
                                             TDateTime SchStartDateTime, TDateTime SchEndDateTime) {
  // Check-ins compare against the shift start and check-outs against its end. On-time calls never
  // set SendNotice. Any other result gives a default decision: not automatic, no flags, no notice.
  switch (ProcessResult) {
    case tkcrEarlyOn:
      return EarlyOrLate(GlbInsSchEarlyEnabled, kInsEarly, GlbInsSndTxtEarlyEnabled);
    case tkcrLateOn:
      return EarlyOrLate(GlbInsSchLateEnabled, kInsLate, GlbInsSndTxtLateEnabled);
    case tkcrOnTimeOn:
      return OnTime(GlbInsSchOnTimeEnabled, kInsEarly, kInsLate, ActualDateTime, SchStartDateTime);
    case tkcrEarlyOff:
      return EarlyOrLate(GlbOutsSchEarlyEnabled, kOutsEarly, GlbOutssndTxtEarlyEnabled);
    case tkcrLateOff:
      return EarlyOrLate(GlbOutsSchLateEnabled, kOutsLate, GlbOutsSndTxtLateEnabled);
    case tkcrOnTimeOff:
      return OnTime(GlbOutsSchOnTimeEnabled, kOutsEarly, kOutsLate, ActualDateTime, SchEndDateTime);
    default:
      return {};
  }
}
