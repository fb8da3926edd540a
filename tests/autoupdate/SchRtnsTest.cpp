// The schedule-hours routines: pay hours with day crossover, lunch, the 23:59 rule and inclusive
// hours; the lunch checks with their texts; days of schedule; start and end dates; the errors.
#include "common/DataModuleFixture.h"

#include <cmath>

using namespace dmtest;
using namespace SchRtns;

namespace {

// Tolerance for comparing hour totals, which are built from floating-point fractions of a day.
constexpr double kHrsEps = 1e-9;

// One pay-hours case: the inclusive-hours setting, shift start and end, lunch start and end (0 and
// 0 for no lunch), the expected pay hours, and the expected DayCrossOver text, which is "+" when
// the shift runs past midnight and a single space otherwise.
struct HrsCase {
  const char *name;
  bool inclusive;
  TDateTime st, et, lst, let;
  double pay;
  const char *cross;
};

TEST(SchRtnsHours, PayHoursAndDayCrossOver) {
  // Worked: 20:00 to 08:00 is 12 hours, and the 23:45 to 00:15 lunch takes 0.5 of them, leaving
  // 11.5 with "+". With inclusive hours, 08:00 to 16:59 counts as 9 hours, and a 12:00 to 12:29
  // lunch removes 30 minutes, giving 8.5.
  const HrsCase cases[] = {
      {"day shift", false, Hm(8, 0), Hm(16, 0), 0, 0, 8.0, " "},
      {"inclusive hours count the last minute", true, Hm(8, 0), Hm(16, 59), 0, 0, 9.0, " "},
      {"night shift crosses midnight", false, Hm(22, 0), Hm(6, 0), 0, 0, 8.0, "+"},
      {"23:59 always counts its last minute", false, Hm(0, 0), Hm(23, 59), 0, 0, 24.0, " "},
      {"lunch inside the shift", false, Hm(8, 0), Hm(16, 0), Hm(12, 0), Hm(12, 30), 7.5, " "},
      {"lunch across midnight", false, Hm(20, 0), Hm(8, 0), Hm(23, 45), Hm(0, 15), 11.5, "+"},
      {"equal lunch times are no lunch", false, Hm(8, 0), Hm(16, 0), Hm(12, 0), Hm(12, 0), 8.0, " "},
      {"start equals end: no hours", false, Hm(8, 0), Hm(8, 0), 0, 0, 0.0, " "},
      {"inclusive lunch subtracts its last minute", true, Hm(8, 0), Hm(16, 59), Hm(12, 0), Hm(12, 29), 8.5, " "},
  };
  for (const HrsCase &c : cases) {
    // The inclusive setting is shared module state, so it is set again before every case.
    InzSchRtns(c.inclusive, 1);
    // Preset to -1 so that a call which never writes the result fails the check.
    double pay = -1;
    QString cross;
    CalcSchHrsRtn(pay, c.st, c.et, c.lst, c.let, cross);
    EXPECT_NEAR(pay, c.pay, kHrsEps) << c.name;
    EXPECT_EQ(cross, c.cross) << c.name;
  }
  // Back to exclusive hours, which the rest of the file and the fixture's SetUp also use.
  InzSchRtns(false, 1);
  // Only the time of day counts: a date part in the values changes nothing.
  double pay = 0;
  QString cross;
  // 45000 and 45001 are consecutive date serials. 22:00 on the first to 06:00 on the second still
  // yields 8 hours and "+".
  CalcSchHrsRtn(pay, 45000 + Hm(22, 0), 45001 + Hm(6, 0), 0, 0, cross);
  EXPECT_NEAR(pay, 8.0, 1e-6);
  EXPECT_EQ(cross, "+");
}

// IsTDateTime2359 looks only at the hour and the minute, so 23:59:59 on any date passes while
// 23:58:59.999 does not. HrsCalcAdjustent adds one minute, as hours, for such an end, and for
// every end once inclusive hours are on.
TEST(SchRtnsHours, The2359Rule) {
  InzSchRtns(false, 1);
  EXPECT_TRUE(IsTDateTime2359(EncodeTime(23, 59, 0, 0)));
  EXPECT_TRUE(IsTDateTime2359(45000 + EncodeTime(23, 59, 59, 0)));
  EXPECT_FALSE(IsTDateTime2359(EncodeTime(23, 58, 59, 999)));
  EXPECT_FALSE(IsTDateTime2359(EncodeTime(22, 59, 0, 0)));
  EXPECT_DOUBLE_EQ(HrsCalcAdjustent(EncodeTime(23, 59, 0, 0)), OneMinAsHrs);
  EXPECT_DOUBLE_EQ(HrsCalcAdjustent(Hm(16, 0)), 0.0);
  InzSchRtns(true, 1);
  EXPECT_DOUBLE_EQ(HrsCalcAdjustent(Hm(16, 0)), OneMinAsHrs);
  // Restores the shared module state so later tests in the process start with exclusive hours.
  InzSchRtns(false, 1);
}

struct LunchCase {
  TDateTime st, et, lst, let;
  const char *msg;  // empty when accepted
};

// A lunch of 0 and 0 is accepted as no lunch. On a night shift the lunch may sit on either side of
// midnight or straddle it, but it must both start and end inside the shift.
TEST(SchRtnsLunch, EveryRuleWithItsText) {
  const LunchCase cases[] = {
      {Hm(8, 0), Hm(16, 0), 0, 0, ""},
      {Hm(8, 0), Hm(16, 0), Hm(12, 0), Hm(12, 30), ""},
      {Hm(8, 0), Hm(16, 0), Hm(12, 0), Hm(12, 0), "Lunch Start and End Time the same"},
      {Hm(8, 0), Hm(8, 0), Hm(12, 0), Hm(12, 30), "Lunch Start and end Time out of range"},
      {Hm(8, 0), Hm(16, 0), Hm(17, 0), Hm(17, 30), "Lunch Start Time out of Range"},
      {Hm(8, 0), Hm(16, 0), Hm(7, 0), Hm(7, 30), "Lunch Start Time out of Range"},
      {Hm(8, 0), Hm(16, 0), Hm(15, 45), Hm(16, 15), "Lunch End Time out of Range"},
      {Hm(8, 0), Hm(16, 0), Hm(15, 45), Hm(7, 0), "Lunch End Time out of Range"},
      // night shift, lunch across midnight
      {Hm(22, 0), Hm(6, 0), Hm(23, 45), Hm(0, 15), ""},
      {Hm(22, 0), Hm(6, 0), Hm(21, 45), Hm(0, 15), "Lunch Start Time out of Range"},
      {Hm(22, 0), Hm(6, 0), Hm(23, 45), Hm(6, 15), "Lunch End Time out of Range"},
      // night shift, lunch on one side of midnight
      {Hm(22, 0), Hm(6, 0), Hm(2, 0), Hm(2, 30), ""},
      {Hm(22, 0), Hm(6, 0), Hm(22, 30), Hm(23, 0), ""},
      {Hm(22, 0), Hm(6, 0), Hm(21, 0), Hm(21, 30), "Lunch Start Time out of Range"},
      {Hm(22, 0), Hm(6, 0), Hm(5, 45), Hm(6, 15), "Lunch End Time out of Range"},
  };
  for (const LunchCase &c : cases) {
    // Preset so that an accepted lunch must clear the text rather than leave it untouched.
    QString msg = "stale";
    const bool ok = IsLunchHrsOK(c.st, c.et, c.lst, c.let, msg);
    EXPECT_EQ(msg, c.msg) << TimeToStr(c.st).toStdString() << "-" << TimeToStr(c.et).toStdString() << " lunch "
                           << TimeToStr(c.lst).toStdString();
    // The return value and the text agree: false exactly when a message is given.
    EXPECT_EQ(ok, QString(c.msg).isEmpty());
  }
  // Crossed over when the end is earlier than the start; equal times do not count as crossing.
  EXPECT_TRUE(IsCrossedOver(Hm(22, 0), Hm(6, 0)));
  EXPECT_FALSE(IsCrossedOver(Hm(6, 0), Hm(6, 0)));
}

TEST(SchRtnsDays, DayOfScheduleToDayNames) {
  // Day of schedule 1 is the configured first weekday. With Monday (2), day 1 maps to day of week
  // 2, and day 7 wraps round to Sunday.
  InzSchRtns(false, 2);  // weeks start on Monday
  EXPECT_EQ(Sr_DOStoDOW(1), 2);
  EXPECT_EQ(Sr_DOStoShortDay(1), "MON");
  EXPECT_EQ(Sr_DOStoShortDay(4), "THR");
  EXPECT_EQ(Sr_DOStoShortDay(7), "SUN");
  InzSchRtns(false, 7);  // Saturday
  EXPECT_EQ(Sr_DOStoShortDay(1), "SAT");
  EXPECT_EQ(Sr_DOStoShortDay(2), "SUN");
  InzSchRtns(false, 1);
  EXPECT_EQ(SchRtns::DOWtoShortDay(5), "THR");
  // Only 1 to 7 are days of the week; any other value raises EConvertError naming the bad value
  // and the routine.
  for (int bad : {0, 8, -1}) {
    try {
      SchRtns::DOWtoShortDay(bad);
      // Reached only when no exception was raised.
      ADD_FAILURE() << bad;
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), QString("Invalid Day (%1) in DOWtoShortDay").arg(bad));
    }
  }
  // Day of schedule 0 is refused the same way.
  EXPECT_THROW(Sr_DOStoShortDay(0), EConvertError);
}

// A fresh process: the module state was never set there.
TEST(SchRtnsStateDeathTest, RaisesBeforeInitialisation) {
  // The threadsafe style runs the test binary again for the child, so the module there has never
  // been initialised, whatever earlier tests did.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit 7 means the expected error text, 1 means an ESchRtnsError with another text, and 2 means
  // no error at all.
  EXPECT_EXIT(
      {
        try {
          HrsCalcAdjustent(Hm(8, 0));
        } catch (const ESchRtnsError &e) {
          std::exit(e.Message() == "(SchRtns) Error:\rModule not initialized with Projectvar variables" ? 7 : 1);
        }
        std::exit(2);
      },
      ::testing::ExitedWithCode(7), "");
}

// The same routines, now reading and writing the fields of a record in the fixture's weekly
// schedule file.
class SchRtnsTable : public SchUpdateFixture {};

TEST_F(SchRtnsTable, CalcSchHrsOnTheRecordFollowsHrsCalcInd) {
  // WeekStart is a Sunday, so adding 3 gives the Wednesday.
  const TDateTime wed = WeekStart + 3;
  // PayHrs and BillingHrs start at 1.0 so that recomputed values stand apart from stored ones.
  const qint32 id = AddShift(ShiftOn(wed, Hm(8, 0), Hm(16, 0),
                             {{"LunchStartTime", Hm(12, 0)}, {"LunchEndTime", Hm(12, 30)}, {"PayHrs", 1.0},
                              {"BillingHrs", 1.0}, {"HrsCalcInd", "P"}}));
  GoTo(id);
  // CalcSchHrs writes into the current record, so the record is put in edit first and cancelled at
  // the end, leaving the file unchanged.
  Dm.SchCurr.Edit();
  ASSERT_TRUE(CalcSchHrs(&Dm.SchCurr));
  EXPECT_NEAR(Dm.SchCurr.FieldByName("PayHrs").AsFloat(), 7.5, kHrsEps);
  EXPECT_DOUBLE_EQ(Dm.SchCurr.FieldByName("BillingHrs").AsFloat(), 1.0);  // "P": pay hours only
  // A lower-case, space-padded indicator; the checks below expect billing hours to follow pay
  // hours with it.
  Dm.SchCurr.FieldByName("HrsCalcInd").SetAsString("s ");
  // 22:00 to 06:00 with a 02:00 to 02:30 lunch: 8 hours less 0.5 is 7.5. Because the end is before
  // the start, DayCrossOver becomes "+".
  Dm.SchCurr.FieldByName("EndTime").SetAsDateTime(Hm(6, 0));
  Dm.SchCurr.FieldByName("StartTime").SetAsDateTime(Hm(22, 0));
  Dm.SchCurr.FieldByName("LunchStartTime").SetAsDateTime(Hm(2, 0));
  Dm.SchCurr.FieldByName("LunchEndTime").SetAsDateTime(Hm(2, 30));
  ASSERT_TRUE(CalcSchHrs(&Dm.SchCurr));
  EXPECT_NEAR(Dm.SchCurr.FieldByName("PayHrs").AsFloat(), 7.5, kHrsEps);
  EXPECT_NEAR(Dm.SchCurr.FieldByName("BillingHrs").AsFloat(), 7.5, kHrsEps);
  EXPECT_EQ(Dm.SchCurr.FieldByName("DayCrossOver").AsString(), "+");
  // Dates are derived from the week start: the start stays on Wednesday and the crossed-over end
  // moves to Thursday.
  ASSERT_TRUE(CalcSchStartAndEndDates(&Dm.SchCurr, WeekStart));
  EXPECT_EQ(Dm.SchCurr.FieldByName("StartDate").AsDateTime(), wed);
  EXPECT_EQ(Dm.SchCurr.FieldByName("EndDate").AsDateTime(), wed + 1);
  Dm.SchCurr.Cancel();
  // No message box was shown by any of these record routines on valid input.
  EXPECT_TRUE(Ui.Shown.empty());
}

TEST_F(SchRtnsTable, LunchCheckShowsItsTextAndNoTableIsRefused) {
  // A 17:00 lunch starts after the 16:00 end.
  const qint32 id = AddShift(ShiftOn(WeekStart + 1, Hm(8, 0), Hm(16, 0),
                             {{"LunchStartTime", Hm(17, 0)}, {"LunchEndTime", Hm(17, 30)}}));
  GoTo(id);
  // The record version shows the lunch-check text in a message box and returns false.
  EXPECT_FALSE(EditCheckLunchHrsOK(&Dm.SchCurr));
  ASSERT_EQ(Ui.Shown.size(), 1);
  EXPECT_EQ(Ui.Shown[0], "Lunch Start Time out of Range");

  Ui.Shown.clear();
  // Without a table each routine returns false and shows the same message, so three calls give
  // three copies.
  EXPECT_FALSE(CalcSchHrs(nullptr));
  EXPECT_FALSE(EditCheckLunchHrsOK(nullptr));
  EXPECT_FALSE(CalcSchStartAndEndDates(nullptr, WeekStart));
  EXPECT_EQ(Ui.Shown, QStringList(3, "Invalid Request to Calcualate time"));
}

}  // namespace
