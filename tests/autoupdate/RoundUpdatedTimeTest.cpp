// Rounding a call time to the grid of the scheduled time: up and down on both sides of the
// scheduled moment, check-in and check-out intervals, seconds ignored, across midnight, far from
// the shift, and the intervals that cannot draw a grid.
#include "common/DataModuleFixture.h"

#include "config/KivGlb.h"

using namespace dmtest;

namespace {

class RoundUpdatedTime : public SchUpdateFixture {
protected:
  void Intervals(int insEarly, int insLate, int outsEarly, int outsLate) {
    GlbInsSchEarlyRoundedToTime = insEarly;
    GlbInsSchLateRoundedToTime = insLate;
    GlbOutsSchEarlyRoundedToTime = outsEarly;
    GlbOutsSchLateRoundedToTime = outsLate;
  }
  TDateTime Rounded(TDateTime call, bool isCheckIn, TDateTime scheduled) {
    EXPECT_TRUE(P().RoundUpdatedTime(call, isCheckIn, scheduled));
    return call;
  }
  const TDateTime Day = EncodeDate(2024, 1, 10);
};

struct RoundCase {
  bool checkIn;
  TDateTime scheduled, call, expected;
};

TEST_F(RoundUpdatedTime, PullsToTheNearestGridPointWithinHalfAnInterval) {
  // Check-in: early 15, late 10. Check-out: early 20, late 30.
  Intervals(15, 10, 20, 30);
  const TDateTime in = Day + Hm(8, 0), out = Day + Hm(16, 0);
  const RoundCase cases[] = {
      {true, in, Day + Hm(7, 53), Day + Hm(8, 0)},   // early, H = 7: within reach of 08:00
      {true, in, Day + Hm(7, 52), Day + Hm(7, 45)},  // one minute further: down to 07:45
      {true, in, Day + Hm(7, 38), Day + Hm(7, 45)},  // rounded up to the next point
      {true, in, Day + Hm(7, 37), Day + Hm(7, 30)},
      {true, in, Day + Hm(8, 5), Day + Hm(8, 0)},    // late, R = 10, H = 5
      {true, in, Day + Hm(8, 6), Day + Hm(8, 10)},
      {true, in, Day + Hm(8, 23), Day + Hm(8, 20)},
      {true, in, Day + Hm(8, 26), Day + Hm(8, 30)},
      {true, in, Day + EncodeTime(8, 5, 59, 999), Day + Hm(8, 0)},  // seconds do not count
      {true, in, in, in},
      {false, out, Day + Hm(15, 50), Day + Hm(16, 0)},  // early check-out, R = 20, H = 10
      {false, out, Day + Hm(15, 49), Day + Hm(15, 40)},
      {false, out, Day + Hm(16, 15), Day + Hm(16, 0)},  // late check-out, R = 30, H = 15
      {false, out, Day + Hm(16, 16), Day + Hm(16, 30)},
      // a night shift's end after midnight, and a start rounded across midnight
      {false, Day + 1 + Hm(6, 0), Day + 1 + Hm(5, 38), Day + 1 + Hm(5, 40)},
      {true, Day + Hm(23, 50), Day + 1 + Hm(0, 5), Day + 1 + Hm(0, 0)},
      {true, Day + Hm(23, 50), Day + 1 + Hm(0, 6), Day + 1 + Hm(0, 10)},
  };
  for (const RoundCase &c : cases) {
    const TDateTime got = Rounded(c.call, c.checkIn, c.scheduled);
    EXPECT_EQ(DateTimeToMins(got), DateTimeToMins(c.expected))
        << (c.checkIn ? "in " : "out ") << DateTimeToStr(c.call).toStdString() << " gave "
        << DateTimeToStr(got).toStdString();
  }
  // A 10-minute grid either side of an 08:00 start.
  Intervals(10, 10, 10, 10);
  EXPECT_EQ(DateTimeToMins(Rounded(Day + Hm(7, 55), true, in)), DateTimeToMins(Day + Hm(8, 0)));
  EXPECT_EQ(DateTimeToMins(Rounded(Day + Hm(7, 54), true, in)), DateTimeToMins(Day + Hm(7, 50)));
}

TEST_F(RoundUpdatedTime, TheResultIsExactlyAGridPointOfTheScheduledTime) {
  Intervals(15, 15, 15, 15);
  // The scheduled time carries seconds: the grid keeps them, the call's own seconds are dropped.
  const TDateTime scheduled = Day + EncodeTime(8, 0, 30, 0);
  EXPECT_EQ(Rounded(Day + EncodeTime(8, 9, 45, 0), true, scheduled), IncMinute(scheduled, 15));
  EXPECT_EQ(Rounded(Day + EncodeTime(7, 40, 10, 0), true, scheduled), IncMinute(scheduled, -15));
  // A call days away from its shift is counted, not stepped towards.
  EXPECT_EQ(Rounded(Day + 3 + Hm(8, 1), true, Day + Hm(8, 0)), IncMinute(Day + Hm(8, 0), 3 * 1440));
  Intervals(1, 1, 1, 1);
  EXPECT_EQ(Rounded(Day - 4000 + Hm(3, 17), true, Day + Hm(8, 0)), IncMinute(Day + Hm(8, 0), -4000 * 1440 - 283));
}

TEST_F(RoundUpdatedTime, AnIntervalBelowOneMinuteLeavesTheTimeAndIsLogged) {
  for (int bad : {0, -5}) {
    Intervals(bad, bad, bad, bad);
    Reports.clear();
    const TDateTime call = Day + EncodeTime(8, 7, 20, 0);
    EXPECT_EQ(Rounded(call, true, Day + Hm(8, 0)), call);
    EXPECT_EQ(Rounded(Day + Hm(7, 1), false, Day + Hm(8, 0)), Day + Hm(7, 1));
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0].first, tgmsgLogFailMsgWithDesc);
    EXPECT_EQ(Reports[0].second,
              QString("Rounding interval of %1 minute(s) is not valid, call time used unrounded").arg(bad));
  }
}

}  // namespace
