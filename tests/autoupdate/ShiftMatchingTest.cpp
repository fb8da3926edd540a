// The employee-shift list and its sorter: the on-time, early and late windows at minute
// resolution, the order of the three passes, the checked-in twin, night shifts, the index errors
// and the sorter's busy guard, abort and errors.
#include "db/UKivPRst.h"
#include "autoupdate/zEmpShft.h"
#include "autoupdate/zQsort.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The day on which all calls and shifts are placed; At offsets from it by whole days.
const TDateTime kDay = EncodeDate(2024, 1, 10);

TDateTime At(int hour, int min, int sec = 0, int dayOffset = 0) {
  return kDay + dayOffset + EncodeTime(hour, min, sec, 0);
}

// A shift to load into the list; it is unchecked and not alternate unless stated.
struct ShiftSpec {
  qint32 SchId;
  TDateTime Start, End;
  bool CheckedIn = false, CheckedOut = false, Alternate = false;
};

// A list with the given shifts (in the order given) and tolerances.
class ShiftList {
public:
  // The same four tolerances serve both check-ins and check-outs. With the defaults, the on-time
  // window runs from 10 minutes before the start (or end) to 5 minutes after it. The early window
  // reaches another 15 minutes before that, and the late window another 20 minutes after.
  ShiftList(std::initializer_list<ShiftSpec> shifts, bool isCheckIn, int before = 10, int beforeGrace = 15,
            int after = 5, int afterGrace = 20) {
    L.SetIsCheckIn(isCheckIn);
    L.SetCheckInEarlyBeforeStart(before);
    L.SetCheckInEarlyBeforeGrace(beforeGrace);
    L.SetCheckInLateAfterStart(after);
    L.SetCheckInLateAfterGrace(afterGrace);
    L.SetCheckOutEarlyBeforeEnd(before);
    L.SetCheckOutEarlyBeforeGrace(beforeGrace);
    L.SetCheckOutLateAfterEnd(after);
    L.SetCheckOutLateAfterGrace(afterGrace);
    // Shifts are added in the order given, so tests can load them out of order and rely on the
    // list's own sort.
    for (const ShiftSpec &s : shifts) {
      const int i = L.AddShift();
      L.SetSchId(i, s.SchId);
      L.SetStartDateTime(i, s.Start);
      L.SetEndDateTime(i, s.End);
      L.SetCheckedIn(i, s.CheckedIn);
      L.SetCheckedOut(i, s.CheckedOut);
      L.SetIsAlternateSchedule(i, s.Alternate);
    }
  }
  // The result code and the SchId taken (0 when none).
  std::pair<int, qint32> Match(TDateTime call) {
    // Sentinels that FindShift must overwrite: -1 for the result and the SchId, true for the
    // alternate flag.
    int result = -1;
    bool alt = true;
    qint32 schId = -1;
    const bool found = L.FindShift(call, result, alt, schId);
    // A match shows as a true return together with a nonzero SchId, and a miss also clears the
    // alternate flag.
    EXPECT_EQ(found, schId != 0);
    if (!found) {
      EXPECT_FALSE(alt);
    }
    return {result, schId};
  }
  TzEmpoyeeShifts L;
};

using Expect = std::pair<int, qint32>;

TEST(ShiftMatching, CheckInWindowsAtMinuteResolution) {
  ShiftList s({{7, At(8, 0), At(16, 0)}}, true);
  struct Case {
    TDateTime Call;
    Expect Result;
  };
  // Worked for an 08:00 start: on time is 07:50 to 08:05:59, early is 07:35 to 07:49:59, and late
  // is 08:06 to 08:25:59. Seconds never move a call into the next window.
  const std::vector<Case> cases = {
      {At(7, 50), {tkcrOnTimeOn, 7}},  {At(8, 5), {tkcrOnTimeOn, 7}},  {At(8, 5, 59), {tkcrOnTimeOn, 7}},
      {At(7, 49), {tkcrEarlyOn, 7}},   {At(7, 35), {tkcrEarlyOn, 7}},  {At(7, 34), {tkcrUnknown, 0}},
      {At(8, 6), {tkcrLateOn, 7}},     {At(8, 25), {tkcrLateOn, 7}},   {At(8, 25, 59), {tkcrLateOn, 7}},
      {At(8, 26), {tkcrUnknown, 0}},   {At(7, 49, 59), {tkcrEarlyOn, 7}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(s.Match(c.Call), c.Result) << FormatDateTime("hh:nn:ss", c.Call).toStdString();
}

TEST(ShiftMatching, CheckOutWindowsAroundTheEndOfANightShift) {
  // 22:00 to 06:00 the next day: the windows are around the end date-time.
  ShiftList s({{9, At(22, 0), At(6, 0, 0, 1)}}, false);
  // 06:03 is within 5 minutes after the end. 05:45 is 15 minutes before it, past the 10-minute
  // on-time reach but within 25. 06:20 is 20 minutes after it.
  EXPECT_EQ(s.Match(At(6, 3, 0, 1)), Expect(tkcrOnTimeOff, 9));
  EXPECT_EQ(s.Match(At(5, 45, 0, 1)), Expect(tkcrEarlyOff, 9));
  EXPECT_EQ(s.Match(At(6, 20, 0, 1)), Expect(tkcrLateOff, 9));
  EXPECT_EQ(s.Match(At(6, 3)), Expect(tkcrUnknown, 0));  // the right time on the wrong date
  EXPECT_EQ(s.Match(At(22, 0)), Expect(tkcrUnknown, 0));  // the start means nothing to a check-out
}

TEST(ShiftMatching, TwoShiftsOnTimeBeatsAnEarlierShiftsLateWindow) {
  ShiftList s({{2, At(12, 30), At(16, 0)}, {1, At(8, 0), At(12, 0)}}, true);  // loaded out of order
  // 12:28 is on time for shift 2. 11:58 is 32 minutes before shift 2, beyond the 25-minute early
  // reach, and hours after shift 1's start.
  EXPECT_EQ(s.Match(At(12, 28)), Expect(tkcrOnTimeOn, 2));
  EXPECT_EQ(s.Match(At(11, 58)), Expect(tkcrUnknown, 0));
  EXPECT_EQ(s.Match(At(8, 20)), Expect(tkcrLateOn, 1));
  // Late for the first shift and early for the second: the early pass comes first.
  ShiftList close({{1, At(8, 0), At(12, 0)}, {2, At(8, 30), At(16, 0)}}, true);
  // 08:15 is 15 minutes late for shift 1 and 15 minutes early for shift 2.
  EXPECT_EQ(close.Match(At(8, 15)), Expect(tkcrEarlyOn, 2));
}

TEST(ShiftMatching, ACheckedInTwinIsSkipped) {
  // Both shifts match the call, and the checked-in one is passed over. For check-outs the
  // checked-out flag plays the same part, and a list whose only shift is checked in finds nothing.
  ShiftList s({{1, At(8, 0), At(16, 0), true}, {2, At(8, 0), At(16, 0)}}, true);
  EXPECT_EQ(s.Match(At(8, 2)), Expect(tkcrOnTimeOn, 2));
  ShiftList out({{1, At(8, 0), At(16, 0), false, true}, {2, At(8, 0), At(16, 0)}}, false);
  EXPECT_EQ(out.Match(At(16, 2)), Expect(tkcrOnTimeOff, 2));
  ShiftList both({{1, At(8, 0), At(16, 0), true}}, true);
  EXPECT_EQ(both.Match(At(8, 0)), Expect(tkcrUnknown, 0));
}

TEST(ShiftMatching, AllTolerancesZeroOnlyTheVeryMinuteMatches) {
  // With zero tolerances only the start minute itself matches, and 08:00:45 still counts because
  // the seconds are dropped.
  ShiftList in({{3, At(8, 0), At(16, 0)}}, true, 0, 0, 0, 0);
  EXPECT_EQ(in.Match(At(8, 0, 45)), Expect(tkcrOnTimeOn, 3));
  EXPECT_EQ(in.Match(At(7, 59, 59)), Expect(tkcrUnknown, 0));
  EXPECT_EQ(in.Match(At(8, 1)), Expect(tkcrUnknown, 0));
  ShiftList out({{3, At(8, 0), At(16, 0)}}, false, 0, 0, 0, 0);
  EXPECT_EQ(out.Match(At(16, 0)), Expect(tkcrOnTimeOff, 3));
  // A check-out list measures against the end only.
  EXPECT_EQ(out.Match(At(8, 0)), Expect(tkcrUnknown, 0));
}

TEST(ShiftMatching, EmptyListIsResult31AndTheMatchTellsItsWeek) {
  ShiftList none({}, true);
  // An empty list gives its own result code rather than the unknown one.
  EXPECT_EQ(none.Match(At(8, 0)), Expect(tkcrNoShiftRecordsFound, 0));
  ShiftList alt({{5, At(8, 0), At(16, 0), false, false, true}}, true);
  int result = 0;
  bool isAlt = false;
  qint32 schId = 0;
  // The alternate flag reports that the matched shift was loaded as an alternate schedule.
  ASSERT_TRUE(alt.L.FindShift(At(8, 0), result, isAlt, schId));
  EXPECT_TRUE(isAlt);
  EXPECT_EQ(schId, 5);
}

TEST(ShiftMatching, ToleranceMinutesBeyondADay) {
  // 1500 minutes is one day and one hour: the conversion keeps the whole days.
  ShiftList s({{4, At(8, 0), At(16, 0)}}, true, 1500, 0, 0, 0);
  // 07:00 on the day before is exactly 1500 minutes ahead of 08:00, the edge of the on-time reach;
  // 06:59 is one minute beyond it.
  EXPECT_EQ(s.Match(At(7, 0, 0, -1)), Expect(tkcrOnTimeOn, 4));
  EXPECT_EQ(s.Match(At(6, 59, 0, -1)), Expect(tkcrUnknown, 0));
}

TEST(ShiftMatching, SortsByStartForCheckInsAndByEndForCheckOuts) {
  // Shift 1 starts first but ends last.
  ShiftList in({{2, At(7, 0), At(12, 0)}, {1, At(6, 0), At(18, 0)}}, true, 120, 0, 120, 0);
  // With 120 minutes either side, 06:30 is on time for both shifts. Sorted by start, shift 1
  // (06:00) is tried first.
  EXPECT_EQ(in.Match(At(6, 30)), Expect(tkcrOnTimeOn, 1));
  ShiftList out({{1, At(6, 0), At(18, 0)}, {2, At(7, 0), At(12, 0)}}, false, 600, 0, 600, 0);
  // 13:00 is on time for both shifts within 600 minutes. Sorted by end, shift 2 (12:00) comes
  // first even though it was loaded second.
  EXPECT_EQ(out.Match(At(13, 0)), Expect(tkcrOnTimeOff, 2));
  // The sort reorders the list itself, so index 0 now holds shift 2.
  EXPECT_EQ(out.L.GetSchId(0), 2);
  EXPECT_EQ(out.L.GetShiftText(0), "2");
}

TEST(ShiftMatching, IndexErrorsNameTheAccessor) {
  ShiftList s({{1, At(8, 0), At(16, 0)}}, true);
  // Index 1 is past the single shift; the message carries the bad index and the name of the
  // accessor.
  try {
    s.L.GetStartDateTime(1);
    FAIL() << "no error";
  } catch (const TzEmpoyeeShiftsError &e) {
    EXPECT_EQ(e.Message(), "(TzEmpoyeeShifts) Error:\rIndex out of bounds :1\rin rtn: GetStartDateTime");
  }
  try {
    s.L.SetSchId(-1, 3);
    FAIL() << "no error";
  } catch (const TzEmpoyeeShiftsError &e) {
    EXPECT_EQ(e.Message(), "(TzEmpoyeeShifts) Error:\rIndex out of bounds :-1\rin rtn: SetSchId");
  }
  EXPECT_THROW(s.L.DeleteShift(1), TzEmpoyeeShiftsError);
  s.L.DeleteShift(0);
  EXPECT_EQ(s.L.ShiftCount(), 0);
  // ClearShifts also resets the check-in setting to false, not only the count.
  s.L.SetIsCheckIn(true);
  s.L.AddShift();
  s.L.ClearShifts();
  EXPECT_EQ(s.L.ShiftCount(), 0);
  EXPECT_FALSE(s.L.IsCheckIn());
}

// ---------------------------------------------------------------------------------------------
// The sorter on a plain vector

class SortedVector {
public:
  // The sorter only sees positions. The compare callback returns -1, 0 or 1 for two positions, and
  // the exchange callback swaps them in V.
  explicit SortedVector(std::vector<int> values) : V(std::move(values)) {
    Q.SetCompareFunction([this](int a, int b, int) { return V.at(a) < V.at(b) ? -1 : (V.at(a) > V.at(b) ? 1 : 0); });
    Q.SetExchangeProcedure([this](int a, int b) { std::swap(V.at(a), V.at(b)); });
  }
  std::vector<int> V;
  TzQuickSort Q;
};

TEST(QuickSort, SortsWhateverTheInput) {
  // A fixed seed makes every failure repeatable. Size 0 gives the empty range Execute(0, -1), and
  // size 1 a single element.
  std::mt19937 random(42);
  for (int n : {0, 1, 2, 3, 10, 257}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<int> values(static_cast<size_t>(n));
      for (int &v : values)
        v = static_cast<int>(random() % 7);  // many equal keys
      // Round 1 feeds presorted input and round 2 reversed input, besides the random rounds.
      if (round == 1)
        std::sort(values.begin(), values.end());
      if (round == 2)
        std::sort(values.rbegin(), values.rend());
      SortedVector s(values);
      // Execute returns true when the sort ran to its end.
      ASSERT_TRUE(s.Q.Execute(0, n - 1, 0));
      std::sort(values.begin(), values.end());
      ASSERT_EQ(s.V, values) << n << " round " << round;
      EXPECT_FALSE(s.Q.IsExecuting());
    }
  }
}

TEST(QuickSort, MissingCallbacksAreErrors) {
  // The compare callback is checked before the exchange callback, and each missing one raises its
  // own error.
  TzQuickSort q;
  try {
    q.Execute(0, 1, 0);
    FAIL() << "no error";
  } catch (const TzQuickSortError &e) {
    EXPECT_EQ(e.Message(), "(TzQuickSort) Error:\rMust assign a Compare Function to perform sort");
  }
  q.SetCompareFunction([](int, int, int) { return 0; });
  try {
    q.Execute(0, 1, 0);
    FAIL() << "no error";
  } catch (const TzQuickSortError &e) {
    EXPECT_EQ(e.Message(), "(TzQuickSort) Error:\rMust assign an Exchange Procedure to perform sort");
  }
}

TEST(QuickSort, ANestedSortIsRefusedAndAnErrorFreesTheSorter) {
  SortedVector s({3, 1, 2});
  bool nestedResult = true;
  int calls = 0;
  // On its first call the compare callback starts a second sort on the same sorter. That call
  // returns false at once, and the outer sort still finishes.
  s.Q.SetCompareFunction([&](int a, int b, int) {
    if (calls++ == 0)
      nestedResult = s.Q.Execute(0, 2, 0);  // as a message handler running inside the sort would
    // The difference of two small ints serves as the sign of the comparison.
    return s.V.at(a) - s.V.at(b);
  });
  EXPECT_TRUE(s.Q.Execute(0, 2, 0));
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(s.V, (std::vector<int>{1, 2, 3}));

  // An exception from a callback propagates out of Execute, and the busy flag is still cleared so
  // the sorter can be used again.
  s.Q.SetCompareFunction([](int, int, int) -> int { throw TzQuickSortError("boom"); });
  EXPECT_THROW(s.Q.Execute(0, 2, 0), TzQuickSortError);
  EXPECT_FALSE(s.Q.IsExecuting());
}

TEST(QuickSort, AnAbortFromAMessageHandlerStopsTheSort) {
  // The abort arrives as a posted event, handled while the sort processes pending messages.
  std::vector<int> values(200);
  // Values run from 200 down to 1, so the input is reversed and cannot end up sorted by chance
  // before the abort.
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<int>(values.size() - i);
  SortedVector s(values);
  // A zero-delay timer fires only when pending events are processed, which happens inside the
  // sort.
  QTimer::singleShot(0, [&] { s.Q.SetAbort(true); });
  // The aborted sort returns false and leaves the abort flag set and the data only partly ordered.
  EXPECT_FALSE(s.Q.Execute(0, 199, 0));
  EXPECT_TRUE(s.Q.Abort());
  EXPECT_FALSE(std::is_sorted(s.V.begin(), s.V.end()));
  // The next sort starts afresh.
  EXPECT_TRUE(s.Q.Execute(0, 199, 0));
  EXPECT_TRUE(std::is_sorted(s.V.begin(), s.V.end()));
}

}  // namespace
