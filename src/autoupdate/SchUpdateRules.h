// The early/late rules: from the class of a matched call (early, on time or late; check-in or
// check-out) and the "Call Processing" settings, whether the call is processed automatically, how
// its schedule record is changed and whether the early/late notice goes out.
#pragma once

#include "util/Ztimrtns.h"

// How the schedule record of a matched call is changed.
struct TScheduleUpdateFlags {
  bool UpdatePay = false;   // the call's time goes into the shift and the hours are recalculated;
                            // without it only the check-in or check-out marks are set
  bool UpdateRnd = false;   // the call time is rounded first
  bool UpdateTime = false;  // the new time stays; without it the old time is put back after the
                            // hours were recalculated
  bool UpdateBill = false;  // billing hours follow the new pay hours
};

struct TScheduleUpdateDecision {
  bool IsAutoProcess = false;  // the call's class is enabled for automatic processing
  TScheduleUpdateFlags Flags;  // applied only when IsAutoProcess
  bool SendNotice = false;     // the early/late notice, whether or not the class is enabled
};

// The "Call Processing" keys of the rules, read once.
struct TScheduleRules {
  // The keys of one side of the shift's start or end (before: early, after: late).
  struct TSide {
    bool UpdPay = false, UpdOnly = false, Rounded = false, UpdTime = false, UpdBill = false;
    int RoundedToTime = 0;  // the rounding interval in minutes
    bool operator==(const TSide &) const = default;
  };
  // The keys of check-ins or of check-outs: which classes are automatic, which are told, each side.
  struct TKind {
    bool OnTime = false, Early = false, Late = false;
    bool NoticeEarly = false, NoticeLate = false;
    TSide EarlySide, LateSide;
    bool operator==(const TKind &) const = default;
  };
  TKind Ins, Outs;

  static TScheduleRules FromGlobals();
  bool operator==(const TScheduleRules &) const = default;
};

// The decision for process result 15 to 20 (anything else: nothing). An on-time call exactly at the
// shift's start (check-in) or end (check-out) changes no time; one before or after it follows the
// early or late keys of its side, updating the time unless the "update only" key of that side is
// on.
TScheduleUpdateDecision DecideScheduleUpdate(const TScheduleRules &Rules, int ProcessResult, TDateTime ActualDateTime,
                                             TDateTime SchStartDateTime, TDateTime SchEndDateTime);
