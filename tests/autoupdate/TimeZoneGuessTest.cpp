// The time-zone guess and the schedule lookup of the data module: the search order and match
// levels across the week and its edges, the conversion into the guard's zone, the failures with
// their process results and texts, and the candidate shifts loaded for the match.
#include "common/DataModuleFixture.h"

#include "db/UKivPRst.h"

#include <QFile>

using namespace dmtest;

namespace {

class TimeZoneGuess : public CallInTest {
protected:
  void SetUp() override {
    CallInTest::SetUp();
    AddZone(1, "-", 5);  // the dispatch office
    AddZone(2, "-", 8);
    AddZone(3, "+", 1, "2");  // a region text that is not valid
    EnableTimeZones(1);
    Week(kWeekStart);
  }
  // Loads a call of employee 1001 at the local time given and guesses its zone.
  bool Guess(TDateTime localCall) {
    P().Curr.EmpId = 1001;
    P().Curr.LocalCallInDate = DateOf(localCall);
    P().Curr.LocalCallInTime = TimeOf(localCall);
    P().Curr.TznMatchLevel = 0;
    P().Curr.AutoProcessResult = 1;
    return P().BestGuessTimeZoneCalc();
  }
  void ShiftOn(TDateTime day, qint32 tznId = 2, qint32 empId = 1001) {
    AddShift(ShiftRow{.EmpId = empId, .Start = On(day, 8, 0), .End = On(day, 16, 0), .TznId = tznId});
  }
};

TEST_F(TimeZoneGuess, TheCallsDayIsTriedFirstThenTheDayBeforeThenAfter) {
  struct Case {
    std::vector<int> ShiftDays;  // days after the week's start
    int CallDay;
    int Level;
  };
  // kWeekStart is day 1 (Sunday), kWed day 4.
  const std::vector<Case> cases = {
      {{3}, 3, 2},        // the day itself
      {{2, 4}, 3, 4},     // before and after: the day before wins
      {{4}, 3, 3},        // the day after
      {{5}, 1, 7},        // Monday (day 2), shift on day 6 only: a later day of the week
      {{0, 6}, 3, 7},     // neither neighbour: the first day of the week found
  };
  for (const Case &c : cases) {
    QFile::remove(Week(kWeekStart));
    for (int d : c.ShiftDays)
      ShiftOn(kWeekStart + d);
    ASSERT_TRUE(Guess(On(kWeekStart + c.CallDay, 9, 30))) << c.CallDay;
    EXPECT_EQ(P().Curr.TznMatchLevel, c.Level) << c.CallDay;
    EXPECT_EQ(P().Curr.TznId, 2);
    Dm.SchCurr.Close();
  }
}

TEST_F(TimeZoneGuess, TheCallIsConvertedIntoTheGuardsZone) {
  ShiftOn(kWed);
  ASSERT_TRUE(Guess(On(kWed, 9, 30)));
  EXPECT_EQ(P().Curr.ActualCallInDate, kWed);
  EXPECT_NEAR(P().Curr.ActualCallInTime, EncodeTime(6, 30, 0, 0), 1e-9);
  ASSERT_TRUE(Guess(On(kWed, 2, 0)));
  EXPECT_EQ(P().Curr.ActualCallInDate, kWed - 1);
  EXPECT_NEAR(P().Curr.ActualCallInTime, EncodeTime(23, 0, 0, 0), 1e-9);
}

TEST_F(TimeZoneGuess, AtTheWeekEdgesTheNeighbouringWeeksFileIsTried) {
  // A call on Sunday (day 1), the guard only on the previous Saturday.
  ShiftOn(kWeekStart - 1);
  ASSERT_TRUE(Guess(On(kWeekStart, 7, 0)));
  EXPECT_EQ(P().Curr.TznMatchLevel, 4);
  // A call on Saturday (day 7), the guard only on the next Sunday.
  ShiftOn(kWeekStart + 7, 1, 1001);
  ASSERT_TRUE(Guess(On(kWeekStart + 6, 23, 0)));
  EXPECT_EQ(P().Curr.TznMatchLevel, 3);
  EXPECT_EQ(P().Curr.TznId, 1);
}

TEST_F(TimeZoneGuess, TimeZonesDisabledNeedNoSchedule) {
  Dm.SysVars.Pvar_TimeZonesEnabled1 = false;
  QFile::remove(Week(kWeekStart));
  ASSERT_TRUE(Guess(On(kWed, 9, 30)));
  EXPECT_EQ(P().Curr.TznMatchLevel, 6);
  EXPECT_EQ(P().Curr.ActualCallInDate, kWed);
  EXPECT_NEAR(P().Curr.ActualCallInTime, EncodeTime(9, 30, 0, 0), 1e-9);
  EXPECT_FALSE(Dm.SchCurr.Active());
}

TEST_F(TimeZoneGuess, FailuresSetTheirProcessResult) {
  // The week's file missing: 10, nothing logged here.
  QFile::remove(Week(kWeekStart));
  EXPECT_FALSE(Guess(On(kWed, 9, 30)));
  EXPECT_EQ(P().Curr.AutoProcessResult, tkcrUnableToOpenCurrSchedule);
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).isEmpty());

  // Not in the week: 6.
  Week(kWeekStart);
  ShiftOn(kWed, 2, 1002);
  EXPECT_FALSE(Guess(On(kWed, 9, 30)));
  EXPECT_EQ(P().Curr.AutoProcessResult, tkcrUnableToLocateEmp);
  EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc), QStringList{"Determining the time zone and Match level "});

  // A zone that does not exist, and one whose region text is not valid: 14 with the calculator's
  // text; the level tells where the shift was found.
  Reports.clear();
  ShiftOn(kWed, 99);
  EXPECT_FALSE(Guess(On(kWed, 9, 30)));
  EXPECT_EQ(P().Curr.AutoProcessResult, tkcrUnableLocateTznId);
  EXPECT_EQ(P().Curr.TznMatchLevel, 2);
  EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc), QStringList{"Schedule TimeZone Id : 99 not found in the TimeZone file"});
  ShiftOn(kWed + 1, 3);
  EXPECT_FALSE(Guess(On(kWed + 1, 9, 30)));
  EXPECT_EQ(P().Curr.AutoProcessResult, tkcrUnableLocateTznId);
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).last().endsWith("an invalid Daylight Saving Region :2"));
}

// ---------------------------------------------------------------------------------------------
// The schedule lookup

TEST_F(TimeZoneGuess, ScheduleWeekVariablesOfADate) {
  P().GetSchVarsBasedOnDate(kWed + 0.4);
  EXPECT_EQ(P().SchWeek().CurrDos, 4);
  EXPECT_EQ(P().SchWeek().CurrSchDt, kWeekStart);
  EXPECT_EQ(P().SchWeek().SchCurrFullFileName, Qel.Path() + "20240107.SCH/SchCurr.Dat");
  EXPECT_FALSE(P().SchWeek().AtSchStartOfWeek || P().SchWeek().AtSchEndOfWeek);
  EXPECT_EQ(P().SchWeek().CurrDos1, 0);
  EXPECT_EQ(P().SchWeek().CurrSchDt1, 0);
  EXPECT_TRUE(P().SchWeek().SchCurr1FullFileName.isEmpty());
  P().GetSchVarsBasedOnDate(kWeekStart);
  EXPECT_TRUE(P().SchWeek().AtSchStartOfWeek);
  EXPECT_EQ(P().SchWeek().CurrDos1, 7);
  EXPECT_EQ(P().SchWeek().CurrSchDt1, kWeekStart - 7);
  EXPECT_EQ(P().SchWeek().SchCurr1FullFileName, Qel.Path() + "20231231.SCH/SchCurr.Dat");
  P().GetSchVarsBasedOnDate(kWeekStart + 6);
  EXPECT_TRUE(P().SchWeek().AtSchEndOfWeek);
  EXPECT_EQ(P().SchWeek().CurrDos1, 1);
  EXPECT_EQ(P().SchWeek().CurrSchDt1, kWeekStart + 7);
}

TEST_F(TimeZoneGuess, ShiftsOfTheDayAndItsNeighboursAreLoadedInStartOrder) {
  const qint32 late = AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 18, 0), .End = On(kWed + 1, 2, 0)});
  const qint32 early = AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 6, 0), .End = On(kWed, 12, 0), .CheckInStatus = "c"});
  const qint32 before = AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed - 1, 22, 0), .End = On(kWed, 6, 0), .CheckOutStatus = "C"});
  AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed - 2, 8, 0), .End = On(kWed - 2, 16, 0)});  // two days off
  AddShift(ShiftRow{.EmpId = 1002, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0)});          // someone else
  const qint32 after = AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed + 1, 0, 0), .End = On(kWed + 1, 8, 0)});
  P().Curr.EmpId = 1001;
  P().Curr.ActualCallInDate = kWed;
  ASSERT_TRUE(P().FindSchRecAndLoadShift(false));
  TzEmpoyeeShifts &s = *P().EmpoyeeShifts;
  ASSERT_EQ(s.ShiftCount(), 4);
  EXPECT_FALSE(s.IsCheckIn());
  const std::vector<qint32> order = {before, early, late, after};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(s.GetSchId(i), order[static_cast<size_t>(i)]) << i;
  EXPECT_NEAR(s.GetStartDateTime(0), On(kWed - 1, 22, 0), 1e-9);
  EXPECT_NEAR(s.GetEndDateTime(0), On(kWed, 6, 0), 1e-9);
  EXPECT_TRUE(s.GetCheckedOut(0));
  EXPECT_TRUE(s.GetCheckedIn(1));
  EXPECT_FALSE(s.GetCheckedIn(2) || s.GetCheckedOut(2) || s.GetIsAlternateSchedule(2));
  // No range is left on the table.
  Dm.SchCurr.First();
  EXPECT_NE(Dm.SchCurr.FieldByName("EmpId").AsInteger(), 0);
}

TEST_F(TimeZoneGuess, AtAWeekEdgeTheNeighbouringWeekGivesItsShiftsAsAlternate) {
  const qint32 saturday = AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWeekStart - 1, 22, 0), .End = On(kWeekStart, 6, 0)});
  P().Curr.EmpId = 1001;
  P().Curr.ActualCallInDate = kWeekStart;
  ASSERT_TRUE(P().FindSchRecAndLoadShift(false));
  ASSERT_EQ(P().EmpoyeeShifts->ShiftCount(), 1);
  EXPECT_EQ(P().EmpoyeeShifts->GetSchId(0), saturday);
  EXPECT_TRUE(P().EmpoyeeShifts->GetIsAlternateSchedule(0));
}

TEST_F(TimeZoneGuess, NoShiftsLoadedSaysWhy) {
  struct Case {
    TDateTime CallDate;
    bool RemoveNeighbour;  // the neighbouring week's file
    int Result;
    QString Text;
  };
  const std::vector<Case> cases = {
      {kWed, false, tkcrNotScheduledtoWork, "Finding Schedule Records and Loading Shifts - not found in schedule"},
      {kWeekStart, false, tkcrNotScheduledtoWork, "Finding Schedule Records and Loading Shifts - not found in schedule"},
      {kWeekStart, true, tkcrUnableToOpenPrevSchedule, "Finding Schedule Records and Loading Shifts - opening Previous schedule"},
      {kWeekStart + 6, true, tkcrUnableToOpenNextSchedule, "Finding Schedule Records and Loading Shifts - opening next schedule"},
      {kWed + 7, false, tkcrUnableToOpenCurrSchedule, "Finding Schedule Records and Loading Shifts - opening schedule"},
  };
  AddShift(ShiftRow{.EmpId = 1002, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0)});
  for (const Case &c : cases) {
    Dm.SchCurr1.Close();
    const TDateTime neighbour = c.CallDate == kWeekStart ? kWeekStart - 7 : kWeekStart + 7;
    if (c.RemoveNeighbour)
      QFile::remove(Week(neighbour));
    else if (c.CallDate != kWed + 7)
      Week(neighbour);
    else
      QFile::remove(Week(kWeekStart + 7));
    Reports.clear();
    P().Curr.EmpId = 1001;
    P().Curr.ActualCallInDate = c.CallDate;
    EXPECT_FALSE(P().FindSchRecAndLoadShift(true));
    EXPECT_EQ(P().Curr.AutoProcessResult, c.Result) << c.Text.toStdString();
    EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).contains(c.Text)) << c.Text.toStdString();
  }
}

}  // namespace
