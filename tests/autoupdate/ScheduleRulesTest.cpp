// The decision table of the early/late rules: per class of call, which settings make it automatic,
// which update flags follow, and when the notice goes out.
#include "common/DataModuleFixture.h"

#include "autoupdate/SchUpdateRules.h"
#include "db/UKivPRst.h"

#include <initializer_list>

using namespace dmtest;

namespace {

// One row of the decision table: a match result code, the settings switched on for it, the call
// time, and the expected auto-process answer, update flags and notice.
struct RuleRow {
  const char *name;
  // One of the tkcr match result codes that the shift matcher produces.
  int result;
  std::initializer_list<bool *> on;  // the settings switched on; all others off
  // One of the four call times below, placed relative to the shift's start or end.
  TDateTime call;
  bool autoProcess;
  TScheduleUpdateFlags flags;
  bool notice;
};

// A fixed 08:00 to 16:00 shift on one day. The calls fall three minutes either side of its start
// and of its end.
const TDateTime kDay = EncodeDate(2024, 1, 10);
const TDateTime kStart = kDay + EncodeTime(8, 0, 0, 0);
const TDateTime kEnd = kDay + EncodeTime(16, 0, 0, 0);
const TDateTime kBeforeStart = kStart - EncodeTime(0, 3, 0, 0);
const TDateTime kAfterStart = kStart + EncodeTime(0, 3, 0, 0);
const TDateTime kBeforeEnd = kEnd - EncodeTime(0, 3, 0, 0);
const TDateTime kAfterEnd = kEnd + EncodeTime(0, 3, 0, 0);

// The four flags are read in the order the checks below compare them: pay, rounding, time, bill.
constexpr TScheduleUpdateFlags kNone{};
constexpr TScheduleUpdateFlags kPayOnly{true, false, false, false};
constexpr TScheduleUpdateFlags kAll{true, true, true, true};

// Patterns the rows pin down. Auto-processing follows the class's own Enabled key. Update keys
// count only for the call's own side (in or out, early or late), and only when the class is
// enabled. In the late check-in row, rounding without update pay sets nothing. The early notice
// goes out even with its class off. In the on-time classes, early keys apply before the boundary,
// late keys after it, and none exactly on it; there, update-only clears pay but keeps the other
// flags. A review result is never automatic.
const RuleRow kRows[] = {
    // early check-in (15)
    {"early in, class off", tkcrEarlyOn, {&GlbInsSchEarlyUpdPayEnabled}, kBeforeStart, false, kNone, false},
    {"early in, marks only", tkcrEarlyOn, {&GlbInsSchEarlyEnabled}, kBeforeStart, true, kNone, false},
    {"early in, update pay", tkcrEarlyOn, {&GlbInsSchEarlyEnabled, &GlbInsSchEarlyUpdPayEnabled}, kBeforeStart, true,
     kPayOnly, false},
    {"early in, every key",
     tkcrEarlyOn,
     {&GlbInsSchEarlyEnabled, &GlbInsSchEarlyUpdPayEnabled, &GlbInsSchEarlyRoundedEnabled,
      &GlbInsSchEarlyUpdTimeEnabled, &GlbInsSchEarlyUpdBillEnabled, &GlbInsSchEarlyUpdOnlyEnabled},
     kBeforeStart,
     true,
     kAll,
     false},
    {"early in, late keys do not apply",
     tkcrEarlyOn,
     {&GlbInsSchEarlyEnabled, &GlbInsSchLateUpdPayEnabled, &GlbInsSchLateRoundedEnabled},
     kBeforeStart,
     true,
     kNone,
     false},
    {"early in, notice even when the class is off", tkcrEarlyOn, {&GlbInsSndTxtEarlyEnabled}, kBeforeStart, false,
     kNone, true},
    {"early in, the late notice key does not apply", tkcrEarlyOn, {&GlbInsSndTxtLateEnabled}, kBeforeStart, false,
     kNone, false},
    // late check-in (17)
    {"late in, pay and bill",
     tkcrLateOn,
     {&GlbInsSchLateEnabled, &GlbInsSchLateUpdPayEnabled, &GlbInsSchLateUpdBillEnabled, &GlbInsSndTxtLateEnabled},
     kAfterStart,
     true,
     {true, false, false, true},
     true},
    {"late in, rounding without update pay", tkcrLateOn, {&GlbInsSchLateEnabled, &GlbInsSchLateRoundedEnabled},
     kAfterStart, true, kNone, false},
    // on-time check-in (16)
    {"on time in, class off", tkcrOnTimeOn, {&GlbInsSchEarlyUpdPayEnabled}, kBeforeStart, false, kNone, false},
    {"on time in, before start, early keys",
     tkcrOnTimeOn,
     {&GlbInsSchOnTimeEnabled, &GlbInsSchEarlyUpdPayEnabled, &GlbInsSchEarlyRoundedEnabled,
      &GlbInsSchEarlyUpdTimeEnabled, &GlbInsSchEarlyUpdBillEnabled},
     kBeforeStart,
     true,
     kAll,
     false},
    {"on time in, before start, update only early",
     tkcrOnTimeOn,
     {&GlbInsSchOnTimeEnabled, &GlbInsSchEarlyUpdPayEnabled, &GlbInsSchEarlyUpdOnlyEnabled,
      &GlbInsSchEarlyRoundedEnabled},
     kBeforeStart,
     true,
     {false, true, false, false},
     false},
    {"on time in, before start, only late keys",
     tkcrOnTimeOn,
     {&GlbInsSchOnTimeEnabled, &GlbInsSchLateUpdPayEnabled},
     kBeforeStart,
     true,
     kNone,
     false},
    {"on time in, after start, late keys",
     tkcrOnTimeOn,
     {&GlbInsSchOnTimeEnabled, &GlbInsSchLateUpdPayEnabled, &GlbInsSchLateUpdTimeEnabled, &GlbInsSchEarlyUpdPayEnabled},
     kAfterStart,
     true,
     {true, false, true, false},
     false},
    {"on time in, exactly at start",
     tkcrOnTimeOn,
     {&GlbInsSchOnTimeEnabled, &GlbInsSchLateUpdPayEnabled, &GlbInsSchEarlyUpdPayEnabled},
     kStart,
     true,
     kNone,
     false},
    {"on time in, no notice", tkcrOnTimeOn, {&GlbInsSndTxtEarlyEnabled, &GlbInsSndTxtLateEnabled}, kBeforeStart,
     false, kNone, false},
    // early check-out (18), late check-out (20)
    {"early out",
     tkcrEarlyOff,
     {&GlbOutsSchEarlyEnabled, &GlbOutsSchEarlyUpdPayEnabled, &GlbOutsSchEarlyUpdTimeEnabled,
      &GlbOutssndTxtEarlyEnabled},
     kBeforeEnd,
     true,
     {true, false, true, false},
     true},
    {"early out, check-in keys do not apply",
     tkcrEarlyOff,
     {&GlbInsSchEarlyEnabled, &GlbInsSchEarlyUpdPayEnabled, &GlbInsSndTxtEarlyEnabled},
     kBeforeEnd,
     false,
     kNone,
     false},
    {"late out",
     tkcrLateOff,
     {&GlbOutsSchLateEnabled, &GlbOutsSchLateUpdPayEnabled, &GlbOutsSchLateRoundedEnabled,
      &GlbOutsSchLateUpdBillEnabled, &GlbOutsSndTxtLateEnabled},
     kAfterEnd,
     true,
     {true, true, false, true},
     true},
    // on-time check-out (19): compared with the shift's end, not its start
    {"on time out, before end",
     tkcrOnTimeOff,
     {&GlbOutsSchOnTimeEnabled, &GlbOutsSchEarlyUpdPayEnabled, &GlbOutsSchEarlyUpdTimeEnabled,
      &GlbOutsSchLateUpdPayEnabled},
     kBeforeEnd,
     true,
     {true, false, true, false},
     false},
    {"on time out, after end, update only late",
     tkcrOnTimeOff,
     {&GlbOutsSchOnTimeEnabled, &GlbOutsSchLateUpdPayEnabled, &GlbOutsSchLateUpdOnlyEnabled,
      &GlbOutsSchLateUpdTimeEnabled},
     kAfterEnd,
     true,
     {false, false, true, false},
     false},
    {"on time out, after end, late keys",
     tkcrOnTimeOff,
     {&GlbOutsSchOnTimeEnabled, &GlbOutsSchLateUpdPayEnabled, &GlbOutsSchLateUpdTimeEnabled,
      &GlbOutsSchLateRoundedEnabled},
     kAfterEnd,
     true,
     {true, true, true, false},
     false},
    {"on time out, exactly at end", tkcrOnTimeOff,
     {&GlbOutsSchOnTimeEnabled, &GlbOutsSchLateUpdPayEnabled, &GlbOutsSchEarlyUpdPayEnabled}, kEnd, true, kNone, false},
    // not a match result
    {"review result", tkcrPresentedForReview, {&GlbInsSchOnTimeEnabled, &GlbInsSchEarlyEnabled}, kStart, false, kNone,
     false},
};

TEST(ScheduleRules, DecisionTable) {
  for (const RuleRow &row : kRows) {
    // The guard lives inside the loop, so each row starts with every setting off and only its own
    // keys are then switched on.
    TScheduleRulesOff settings;
    for (bool *key : row.on)
      *key = true;
    // Both shift bounds are passed because the on-time classes pick early or late keys by which
    // side of the boundary the call falls on: the start for check-ins, the end for check-outs.
    const TScheduleUpdateDecision d = DecideScheduleUpdate(row.result, row.call, kStart, kEnd);
    // The row name tags each failure, since all rows run inside one test.
    EXPECT_EQ(d.IsAutoProcess, row.autoProcess) << row.name;
    EXPECT_EQ(d.Flags.UpdatePay, row.flags.UpdatePay) << row.name;
    EXPECT_EQ(d.Flags.UpdateRnd, row.flags.UpdateRnd) << row.name;
    EXPECT_EQ(d.Flags.UpdateTime, row.flags.UpdateTime) << row.name;
    EXPECT_EQ(d.Flags.UpdateBill, row.flags.UpdateBill) << row.name;
    EXPECT_EQ(d.SendNotice, row.notice) << row.name;
  }
}

}  // namespace
