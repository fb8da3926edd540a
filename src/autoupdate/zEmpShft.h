// The employee-shift list: the candidate shifts of one employee around a call, sorted and matched
// against the call's time.
//
// Only the early and late tolerances exist so far; the list itself and its matching come with the
// shift lookup.
#pragma once

class TzEmpoyeeShifts {
public:
  // The tolerances in whole minutes, from the "Call Processing" settings.
  int CheckInEarlyBeforeStart = 0;
  int CheckInEarlyBeforeGrace = 0;
  int CheckInLateAfterStart = 0;
  int CheckInLateAfterGrace = 0;
  int CheckOutEarlyBeforeEnd = 0;
  int CheckOutEarlyBeforeGrace = 0;
  int CheckOutLateAfterEnd = 0;
  int CheckOutLateAfterGrace = 0;
};
