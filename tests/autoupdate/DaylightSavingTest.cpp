// The daylight-saving regions and the North American period: region texts, the change Sundays,
// the period's edges at minute resolution and the shift-length adjustment across a change.
#include "autoupdate/UDSvRgn.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return EncodeDate(y, m, d) + EncodeTime(h, n, s, 0); }

TEST(DaylightSaving, RegionTexts) {
  const std::vector<std::pair<QString, int>> cases = {
      {" y ", 1}, {"Y", 1}, {"1", 1}, {"n", 0}, {"N", 0}, {"0", 0}, {"", 0}, {"   ", 0},
      {"2", -1},  {"yes", -1}, {"-1", -1}, {"x", -1},
  };
  for (const auto &[text, value] : cases) {
    EXPECT_EQ(DaylightSavingRegionStrToInt(text), value) << '"' << text.toStdString() << '"';
    EXPECT_EQ(IsDaylightSavingRegionStrValid(text), value != -1) << '"' << text.toStdString() << '"';
  }
}

TEST(DaylightSaving, RegionTakesEffectOnlyWhenPositiveWithLowByteOne) {
  EXPECT_TRUE(IsDaylightSavingRegionInEffect(1));
  EXPECT_TRUE(IsDaylightSavingRegionInEffect(257));
  EXPECT_FALSE(IsDaylightSavingRegionInEffect(0));
  EXPECT_FALSE(IsDaylightSavingRegionInEffect(2));
  EXPECT_FALSE(IsDaylightSavingRegionInEffect(-1));
  EXPECT_FALSE(IsDaylightSavingRegionInEffect(-255));  // low byte 1, but negative
  const TDateTime july = At(2015, 7, 1, 12);
  EXPECT_TRUE(InDaylightSavingPeriod(257, july, july));
  EXPECT_FALSE(InDaylightSavingPeriod(2, july, july));
  EXPECT_FALSE(InDaylightSavingPeriod(0, july, july));
}

TEST(DaylightSaving, ChangeSundays) {
  EXPECT_EQ(FirstSundayOnOrAfterADate(At(2015, 3, 1)), At(2015, 3, 1));  // a Sunday
  EXPECT_EQ(FirstSundayOnOrAfterADate(At(2015, 2, 28)), At(2015, 3, 1));  // a Saturday
  EXPECT_EQ(FirstSundayOnOrAfterADate(At(2015, 3, 2)), At(2015, 3, 8));   // a Monday
  EXPECT_EQ(DaylightSavingNaStartDt(At(2015, 12, 31, 23)), At(2015, 3, 8));
  EXPECT_EQ(DaylightSavingNaEndDt(At(2015, 1, 1)), At(2015, 11, 1));
  EXPECT_EQ(DaylightSavingNaStartDt(At(2014, 6, 1)), At(2014, 3, 9));
  EXPECT_EQ(DaylightSavingNaEndDt(At(2014, 6, 1)), At(2014, 11, 2));
}

TEST(DaylightSaving, PeriodEdgesAtMinuteResolution) {
  struct Case {
    TDateTime moment;
    bool in;
  };
  const std::vector<Case> cases = {
      {At(2015, 3, 8, 2, 0), true},        {At(2015, 3, 8, 1, 59), false},
      {At(2015, 3, 8, 1, 59, 59), false},  // seconds do not count
      {At(2015, 11, 1, 1, 59), true},      {At(2015, 11, 1, 1, 59, 59), true},
      {At(2015, 11, 1, 2, 0), false},      {At(2015, 7, 4, 12), true},
      {At(2015, 12, 25, 12), false},       {At(2014, 3, 2, 12), false},
      {At(2014, 3, 9, 2, 0), true},        {At(2014, 3, 9, 1, 30), false},
  };
  for (const Case &c : cases) {
    // The date and the time are taken from separate values: whole days of one, fraction of the other.
    EXPECT_EQ(InDaylightSavingPeriod(1, c.moment, c.moment), c.in) << DateTimeToStr(c.moment).toStdString();
    EXPECT_EQ(InDaylightSavingPeriod(1, DateOf(c.moment) + 0.75, TimeOf(c.moment) + 3), c.in);
    EXPECT_EQ(GetDaylightSavingGMTOffsetAdj(1, c.moment, c.moment), c.in ? MinusOneDateTimeHr : 0.0);
  }
  EXPECT_DOUBLE_EQ(MinusOneDateTimeHr, -EncodeTime(1, 0, 0, 0));
}

TEST(DaylightSaving, ShiftAcrossAChange) {
  struct Case {
    int region;
    TDateTime from, to;
    bool result;
    double hrsAdj;
  };
  const std::vector<Case> cases = {
      {1, At(2015, 3, 7, 22), At(2015, 3, 8, 6), true, -1.0},     // spring: an hour shorter
      {1, At(2015, 10, 31, 22), At(2015, 11, 1, 6), true, 1.0},   // autumn: an hour longer
      {1, At(2015, 7, 4, 22), At(2015, 7, 5, 6), false, 0.0},     // inside the period
      {1, At(2015, 12, 4, 22), At(2015, 12, 5, 6), false, 0.0},   // outside
      {0, At(2015, 3, 7, 22), At(2015, 3, 8, 6), false, 0.0},     // no daylight saving
      {2, At(2015, 10, 31, 22), At(2015, 11, 1, 6), false, 0.0},  // region without effect
  };
  for (const Case &c : cases) {
    double hrsAdj = 99;
    EXPECT_EQ(GetDaylightSavingTimeDiffAdj(c.region, c.from, c.from, c.to, c.to, hrsAdj), c.result)
        << DateTimeToStr(c.from).toStdString();
    EXPECT_EQ(hrsAdj, c.hrsAdj) << DateTimeToStr(c.from).toStdString();
  }
}

}  // namespace
