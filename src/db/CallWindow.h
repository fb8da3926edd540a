// The windows around a shift's start and end in which a guard's call may belong to it: the "Call
// Processing" tolerances and grace minutes of check-ins and check-outs. The call-in processing
// matches calls with them and the no-call-in scan holds a shift's alert back while a call of its
// guard inside them waits.
#pragma once

#include "util/Ztimrtns.h"

struct TCallTolerances {
  int CheckInEarlyBeforeStart = 0, CheckInEarlyBeforeGrace = 0;
  int CheckInLateAfterStart = 0, CheckInLateAfterGrace = 0;
  int CheckOutEarlyBeforeEnd = 0, CheckOutEarlyBeforeGrace = 0;
  int CheckOutLateAfterEnd = 0, CheckOutLateAfterGrace = 0;

  // From the program's settings (VORA.INI, "Call Processing").
  static TCallTolerances FromGlobals();
  bool operator==(const TCallTolerances &) const = default;
  // The widest window a check-in (IsCheckIn) or check-out call of the shift whose start or end is
  // `edge` may fall in: from the earliest early to the latest late minute.
  void CallWindow(bool IsCheckIn, TDateTime edge, TDateTime &from, TDateTime &to) const {
    const auto span = [](int tolerance, int grace) { return MinsToDateTime(tolerance) + MinsToDateTime(grace); };
    from = edge - (IsCheckIn ? span(CheckInEarlyBeforeStart, CheckInEarlyBeforeGrace)
                             : span(CheckOutEarlyBeforeEnd, CheckOutEarlyBeforeGrace));
    to = edge + (IsCheckIn ? span(CheckInLateAfterStart, CheckInLateAfterGrace)
                           : span(CheckOutLateAfterEnd, CheckOutLateAfterGrace));
  }
};
