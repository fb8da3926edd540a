// The time-zone calculator over a real TimeZoneMaster table: validating the dispatch and schedule
// zones with their error texts, the conversions in both directions (where each daylight test is
// made), the monitoring times of a schedule record and Greenwich time to dispatch time.
#include "autoupdate/UDSvRgn.h"
#include "autoupdate/ZTznCalc.h"
#include "common/TestSupport.h"
#include "common/TimeZoneMasterFixture.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>
#include <vector>

namespace {

using testsupport::TTznRecord;

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
TDateTime Hm(int h, int n, int s = 0) { return EncodeTime(h, n, s, 0); }

// The zones of the tests, by id.
enum : int {
  kBehind5 = 1,      // 05:00 behind, no daylight saving
  kBehind8 = 2,      // 08:00 behind, no daylight saving
  kBehind5Dst = 3,   // 05:00 behind, North America
  kBehind8Dst = 4,   // 08:00 behind, North America
  kAhead1 = 5,       // 01:00 ahead
  kBehind7 = 6,      // 07:00 behind
  kBadRegion = 9,    // region text "2"
  kUnknown = 77,     // not in the table
};

struct Conversion {
  const char *what;
  int dispatch, schedule;
  TDateTime inDate, inTime, outDate, outTime;
};

class TimeZoneCalc : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::WriteTimeZoneMaster(Qel.Path(), {{kBehind5, "-", 5, 0, "N"},
                                                  {kBehind8, "-", 8, 0, "n"},
                                                  {kBehind5Dst, "-", 5, 0, "Y"},
                                                  {kBehind8Dst, " ", 8, 0, "1"},
                                                  {kAhead1, "+", 1, 0, ""},
                                                  {kBehind7, "-", 7, 0, "0"},
                                                  {kBadRegion, "-", 6, 0, "2"}});
  }
  // A calculator with time zones enabled and both zones loaded.
  std::unique_ptr<TzTimeZoneCalc> Calc(int dispatch, int schedule, int configuredRegion = 0) {
    auto calc = std::make_unique<TzTimeZoneCalc>(true, Qel.Path(), configuredRegion);
    EXPECT_TRUE(calc->IsDispatchTznIdOk(dispatch)) << calc->ErrorMsg().toStdString();
    EXPECT_TRUE(calc->IsScheduleTznIdOk(schedule)) << calc->ErrorMsg().toStdString();
    return calc;
  }
  void ExpectConversions(bool (TzTimeZoneCalc::*convert)(TDateTime, TDateTime, TDateTime &, TDateTime &),
                         const std::vector<Conversion> &cases);
  testsupport::TempFolder Qel;
};

using TConversionFn = bool (TzTimeZoneCalc::*)(TDateTime, TDateTime, TDateTime &, TDateTime &);

// Runs each case on a calculator of its own with both zones loaded.
void TimeZoneCalc::ExpectConversions(TConversionFn convert, const std::vector<Conversion> &cases) {
  for (const Conversion &c : cases) {
    auto calc = Calc(c.dispatch, c.schedule);
    TDateTime date = -1, time = -1;
    EXPECT_TRUE(((*calc).*convert)(c.inDate, c.inTime, date, time)) << c.what;
    EXPECT_EQ(date, c.outDate) << c.what;
    EXPECT_EQ(DateTimeToMins(time), DateTimeToMins(c.outTime)) << c.what << ": " << TimeToStr(time).toStdString();
    EXPECT_GE(time, 0.0) << c.what;
    EXPECT_LT(time, 1.0) << c.what;
  }
}

TEST_F(TimeZoneCalc, DispatchToScheduleTime) {
  const TDateTime jul10 = Day(2015, 7, 10), jul9 = Day(2015, 7, 9);
  const TDateTime mar7 = Day(2015, 3, 7), mar8 = Day(2015, 3, 8);
  const std::vector<Conversion> cases = {
      {"09:30, 5 to 8 behind", kBehind5, kBehind8, jul10, Hm(9, 30), jul10, Hm(6, 30)},
      {"02:00, 5 to 8 behind", kBehind5, kBehind8, jul10, Hm(2, 0), jul9, Hm(23, 0)},
      {"8 to 5 behind", kBehind8, kBehind5, jul10, Hm(22, 15), Day(2015, 7, 11), Hm(1, 15)},
      {"1 ahead to 5 behind", kAhead1, kBehind5, jul10, Hm(9, 30), jul10, Hm(3, 30)},
      {"5 behind to 1 ahead", kBehind5, kAhead1, jul10, Hm(20, 0), Day(2015, 7, 11), Hm(2, 0)},
      // Exactly midnight: rounding noise must not give 23:59:59.999 of the day before.
      {"midnight", kBehind7, kBehind8, jul10, Hm(1, 0), jul10, Hm(0, 0)},
      {"both in daylight saving", kBehind5Dst, kBehind8Dst, jul10, Hm(9, 30), jul10, Hm(6, 30)},
      {"dispatch only in daylight saving", kBehind5Dst, kBehind8, jul10, Hm(9, 30), jul10, Hm(5, 30)},
      {"schedule only in daylight saving", kBehind5, kBehind8Dst, jul10, Hm(9, 30), jul10, Hm(7, 30)},
      // 00:30 is before the change, but 05:30, the moment moved to Greenwich time, is after it:
      // the dispatch test is made on the latter.
      {"dispatch test on the intermediate value", kBehind5Dst, kBehind8, mar8, Hm(0, 30), mar7, Hm(20, 30)},
      // 04:30, the moment in schedule standard time, is after the change; 01:30, the call's own
      // time, is before it: the schedule test is made on the call's time.
      {"schedule test on the input", kBehind8, kBehind5Dst, mar8, Hm(1, 30), mar8, Hm(4, 30)},
  };
  ExpectConversions(&TzTimeZoneCalc::CalcActualDateAndTime, cases);
}

TEST_F(TimeZoneCalc, ScheduleToDispatchTime) {
  const TDateTime jul10 = Day(2015, 7, 10);
  const TDateTime mar7 = Day(2015, 3, 7), mar8 = Day(2015, 3, 8);
  const std::vector<Conversion> cases = {
      {"06:30, 8 to 5 behind", kBehind5, kBehind8, jul10, Hm(6, 30), jul10, Hm(9, 30)},
      {"23:00, 8 to 5 behind", kBehind5, kBehind8, Day(2015, 7, 9), Hm(23, 0), jul10, Hm(2, 0)},
      {"both in daylight saving", kBehind5Dst, kBehind8Dst, jul10, Hm(6, 30), jul10, Hm(9, 30)},
      // 23:30 on the 7th is before the change; 02:30 on the 8th, the moment in dispatch standard
      // time, is after it: the dispatch test is made on the latter.
      {"dispatch test on the intermediate value", kBehind5Dst, kBehind8, mar7, Hm(23, 30), mar8, Hm(3, 30)},
      // 01:30 is before the change, 06:30 (Greenwich) after: the schedule test is made on the input.
      {"schedule test on the input", kBehind8, kBehind5Dst, mar8, Hm(1, 30), mar7, Hm(22, 30)},
  };
  ExpectConversions(&TzTimeZoneCalc::CalcMonDateAndTime, cases);
}

TEST_F(TimeZoneCalc, SameZoneIdIsNeverConverted) {
  // Daylight saving configured and in the period: still nothing changes, to the last bit.
  auto calc = Calc(kBehind5Dst, kBehind5Dst, 1);
  const TDateTime inDate = Day(2015, 7, 10) + 0.25, inTime = Day(2015, 7, 1) + Hm(9, 30, 17);
  TDateTime date = -1, time = -1;
  EXPECT_TRUE(calc->CalcActualDateAndTime(inDate, inTime, date, time));
  EXPECT_EQ(date, inDate);
  EXPECT_EQ(time, inTime);
  EXPECT_TRUE(calc->CalcMonDateAndTime(inDate, inTime, date, time));
  EXPECT_EQ(date, inDate);
  EXPECT_EQ(time, inTime);
}

TEST_F(TimeZoneCalc, DispatchZoneValidation) {
  TzTimeZoneCalc calc(true, Qel.Path(), 1);
  EXPECT_EQ(calc.SysDaylightSavingRegion(), 0);
  EXPECT_TRUE(calc.TznIdExist(kBehind8));  // before any validation opened the table

  EXPECT_FALSE(calc.IsDispatchTznIdOk(kUnknown));
  EXPECT_EQ(calc.ErrorMsg(), "DispatchTimeZone variable in QelSys.inifile : 77 is not a valid TimeZone Id");
  EXPECT_EQ(calc.DispatchTimeZone(), 0);
  EXPECT_EQ(calc.SysDaylightSavingRegion(), 1);  // the configured region until a zone is loaded

  EXPECT_FALSE(calc.IsDispatchTznIdOk(kBadRegion));
  EXPECT_EQ(calc.ErrorMsg(), "DispatchTimeZone variable in QelSys.ini file : 9 points to an a timezone record "
                             "containing  an invalid Daylight Saving Region :2");

  EXPECT_TRUE(calc.IsDispatchTznIdOk(kBehind5));
  EXPECT_TRUE(calc.ErrorMsg().isEmpty());
  EXPECT_EQ(calc.DispatchTimeZone(), kBehind5);
  EXPECT_EQ(calc.SysDaylightSavingRegion(), 0);  // the zone's own region replaces the configured one
  EXPECT_TRUE(calc.IsDispatchTznIdOk(kBehind8Dst));
  EXPECT_EQ(calc.SysDaylightSavingRegion(), 1);
  EXPECT_TRUE(calc.TznIdExist(kAhead1));
  EXPECT_FALSE(calc.TznIdExist(kUnknown));
}

TEST_F(TimeZoneCalc, ScheduleZoneValidation) {
  auto calc = Calc(kBehind5, kBehind8);
  EXPECT_FALSE(calc->IsScheduleTznIdOk(kUnknown));
  EXPECT_EQ(calc->ErrorMsg(), "Schedule TimeZone Id : 77 not found in the TimeZone file");
  EXPECT_EQ(calc->ScheduleTimeZone(), kBehind8);  // the previous zone stays

  EXPECT_FALSE(calc->IsScheduleTznIdOk(kBadRegion));
  EXPECT_EQ(calc->ErrorMsg(), "Schedule TimeZone Id : 9 points to an a timezone record containing  an invalid "
                              "Daylight Saving Region :2");

  EXPECT_TRUE(calc->IsScheduleTznIdOk(kBehind8));
  EXPECT_TRUE(calc->ErrorMsg().isEmpty());
}

TEST_F(TimeZoneCalc, TimeZonesDisabled) {
  // No TimeZoneMaster is looked at: the folder need not even hold one.
  testsupport::TempFolder empty;
  TzTimeZoneCalc calc(false, empty.Path(), 1);
  EXPECT_TRUE(calc.IsDispatchTznIdOk(kUnknown));
  EXPECT_EQ(calc.DispatchTimeZone(), 0);
  EXPECT_EQ(calc.SysDaylightSavingRegion(), 1);
  EXPECT_TRUE(calc.IsScheduleTznIdOk(kUnknown));
  EXPECT_FALSE(calc.TznIdExist(kBehind5));
  TDateTime date = -1, time = -1;
  EXPECT_TRUE(calc.CalcActualDateAndTime(Day(2015, 7, 10), Hm(9, 30), date, time));
  EXPECT_EQ(date, Day(2015, 7, 10));
  EXPECT_EQ(time, Hm(9, 30));
}

TEST_F(TimeZoneCalc, MissingZoneTableIsAnEngineError) {
  testsupport::TempFolder empty;
  TzTimeZoneCalc calc(true, empty.Path(), 0);
  EXPECT_THROW(calc.IsDispatchTznIdOk(kBehind5), EDatabaseError);
}

TEST_F(TimeZoneCalc, ErrorRaisesTheCalculatorsError) {
  TzTimeZoneCalc calc(false, Qel.Path(), 0);
  try {
    calc.Error("detail");
    FAIL() << "no exception";
  } catch (const TzTimeZoneCalcError &e) {
    EXPECT_EQ(e.Message(), "(TzTimeZoneCalc) Error:\rdetail");
  }
}

TEST_F(TimeZoneCalc, GreenwichToDispatchTime) {
  struct Case {
    const char *what;
    int dispatch;
    TDateTime inDate, inTime, outDate, outTime;
  };
  const TDateTime jul10 = Day(2015, 7, 10);
  const std::vector<Case> cases = {
      {"5 behind", kBehind5, jul10, Hm(3, 0), Day(2015, 7, 9), Hm(22, 0)},
      {"1 ahead", kAhead1, jul10, Hm(23, 30), Day(2015, 7, 11), Hm(0, 30)},
      {"5 behind in daylight saving", kBehind5Dst, jul10, Hm(12, 0), jul10, Hm(8, 0)},
      {"5 behind in winter", kBehind5Dst, Day(2015, 12, 10), Hm(12, 0), Day(2015, 12, 10), Hm(7, 0)},
  };
  for (const Case &c : cases) {
    auto calc = Calc(c.dispatch, c.dispatch);
    TDateTime date = -1, time = -1;
    EXPECT_TRUE(calc->ConvertUTCtoDispatchTZDateAndTime(c.inDate, c.inTime, date, time));
    EXPECT_EQ(date, c.outDate) << c.what;
    EXPECT_EQ(DateTimeToMins(time), DateTimeToMins(c.outTime)) << c.what;
  }
  // The last second before midnight counts as the start of the next day.
  auto calc = Calc(kBehind5, kBehind5);
  TDateTime date = -1, time = -1;
  calc->ConvertUTCtoDispatchTZDateAndTime(jul10, Hm(4, 59, 59) + 0.5 / 86400, date, time);
  EXPECT_EQ(date, jul10);
  EXPECT_EQ(time, 0.00001);
  calc->ConvertUTCtoDispatchTZDateAndTime(jul10, Hm(4, 59, 58), date, time);
  EXPECT_EQ(date, Day(2015, 7, 9));
  EXPECT_LT(time, 0.99999);
}

// A shift record in a real weekly schedule file, in Insert until the test posts it.
class ScheduleRecord : public TimeZoneCalc {
protected:
  void SetUp() override {
    TimeZoneCalc::SetUp();
    const QString path = Qel.File("20150705.SCH/") + SchCurrFileName;
    QDir().mkpath(Qel.File("20150705.SCH"));
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path);
    Sch.SetTableName(path);
    Sch.Open();
    Sch.Insert();
    Field("SchId").SetAsInteger(1);
    Field("StartDate").SetAsDateTime(Day(2015, 7, 10));
    Field("StartTime").SetAsDateTime(Hm(22, 0));
    Field("EndDate").SetAsDateTime(Day(2015, 7, 11));
    Field("EndTime").SetAsDateTime(Hm(6, 0));
    Field("MonTznId").SetAsInteger(-1);
    Field("MonStartDate").SetAsDateTime(Day(2000, 1, 1));
    Field("MonStartTime").SetAsDateTime(Hm(1, 1));
    Field("MonEndDate").SetAsDateTime(Day(2000, 1, 1));
    Field("MonEndTime").SetAsDateTime(Hm(1, 1));
  }
  TtbField Field(const char *name) { return Sch.FieldByName(name); }
  // Posts the record and reads the monitoring fields back from the file.
  void ExpectMonitoring(int tznId, TDateTime startDate, TDateTime startTime, TDateTime endDate, TDateTime endTime) {
    Sch.Post();
    Sch.Refresh();
    EXPECT_EQ(Field("MonTznId").AsInteger(), tznId);
    EXPECT_EQ(Field("MonStartDate").AsDateTime(), startDate);
    EXPECT_EQ(DateTimeToMins(Field("MonStartTime").AsDateTime()), DateTimeToMins(startTime));
    EXPECT_EQ(Field("MonEndDate").AsDateTime(), endDate);
    EXPECT_EQ(DateTimeToMins(Field("MonEndTime").AsDateTime()), DateTimeToMins(endTime));
  }
  TtbTable Sch;
};

TEST_F(ScheduleRecord, MonitoringTimesInTheDispatchZone) {
  Field("TznId").SetAsInteger(kBehind8);
  auto calc = Calc(kBehind5, kBehind5);
  ASSERT_TRUE(calc->CalculateTznVars(Sch));
  ExpectMonitoring(kBehind5, Day(2015, 7, 11), Hm(1, 0), Day(2015, 7, 11), Hm(9, 0));
}

TEST_F(ScheduleRecord, SameZoneKeepsTheTimes) {
  Field("TznId").SetAsInteger(kBehind5Dst);
  auto calc = Calc(kBehind5Dst, kBehind8);
  ASSERT_TRUE(calc->CalculateTznVars(Sch));
  ExpectMonitoring(kBehind5Dst, Day(2015, 7, 10), Hm(22, 0), Day(2015, 7, 11), Hm(6, 0));
}

TEST_F(ScheduleRecord, UnknownZoneWritesNothing) {
  Field("TznId").SetAsInteger(kUnknown);
  auto calc = Calc(kBehind5, kBehind8);
  EXPECT_FALSE(calc->CalculateTznVars(Sch));
  EXPECT_EQ(calc->ErrorMsg(), "Schedule TimeZone Id : 77 not found in the TimeZone file");
  ExpectMonitoring(-1, Day(2000, 1, 1), Hm(1, 1), Day(2000, 1, 1), Hm(1, 1));
}

TEST_F(ScheduleRecord, TimeZonesDisabledCopiesTheTimes) {
  Field("TznId").SetAsInteger(kBehind8);
  for (int region : {0, 1}) {
    TzTimeZoneCalc calc(false, Qel.Path(), region);
    ASSERT_TRUE(calc.IsDispatchTznIdOk(kBehind5));
    ASSERT_TRUE(calc.CalculateTznVars(Sch));
    EXPECT_EQ(Field("MonTznId").AsInteger(), 0);
    EXPECT_EQ(Field("MonStartDate").AsDateTime(), Day(2015, 7, 10));
    EXPECT_EQ(Field("MonStartTime").AsDateTime(), Hm(22, 0));
    EXPECT_EQ(Field("MonEndDate").AsDateTime(), Day(2015, 7, 11));
    EXPECT_EQ(Field("MonEndTime").AsDateTime(), Hm(6, 0));
  }
}

TEST_F(ScheduleRecord, NoDispatchZoneIsTheCalculatorsError) {
  Field("TznId").SetAsInteger(kBehind8);
  TzTimeZoneCalc calc(true, Qel.Path(), 0);
  ASSERT_FALSE(calc.IsDispatchTznIdOk(kUnknown));
  try {
    calc.CalculateTznVars(Sch);
    FAIL() << "no exception";
  } catch (const TzTimeZoneCalcError &e) {
    EXPECT_EQ(e.Message(), "(TzTimeZoneCalc) Error:\rTimeZone Calculation Dispatch TimeZone Id is zero");
  }
  ExpectMonitoring(-1, Day(2000, 1, 1), Hm(1, 1), Day(2000, 1, 1), Hm(1, 1));
}

}  // namespace
