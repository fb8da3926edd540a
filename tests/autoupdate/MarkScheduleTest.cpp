// Writing a matched call into its schedule record: the marks only, the new time with the hours
// recalculated, rounding, the guards (unauthorised caller, dates, lunch, pay hours never growing,
// monitoring times), a night shift, daylight-saving changes, and a record held or changed by
// another process.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"

#include "autoupdate/UDSvRgn.h"
#include "db/UKivPRst.h"

#include <QProcess>

using namespace dmtest;

namespace {

constexpr double kHrsEps = 1e-6;

class MarkSchedule : public SchUpdateFixture {
protected:
  // Positions on the shift and loads it as the matched one, as the early/late step does.
  void Match(qint32 schId) {
    GoTo(schId);
    Dm.GetMatchedSchVar(Dm.SchCurr);
    Dm.Curr.SchDate = WeekStart;
    Dm.Curr.CallerIdIsAuth = true;
    Dm.Curr.AutoProcessResult = tkcrLateOn;
  }
  bool Mark(bool isCheckIn, bool pay, bool rnd, bool time, bool bill, TDateTime call) {
    return Dm.MarkScheduleAsChecked(Dm.SchCurr, isCheckIn, pay, rnd, time, bill, call);
  }
  double Hrs(qint32 id, const char *field) { return Stored(id, field).toDouble(); }
  QString Text(qint32 id, const char *field) { return Stored(id, field).toString(); }
  TDateTime When(qint32 id, const char *field) { return Stored(id, field).toDouble(); }

  // Every field of the stored record, to show that a refused update changed nothing.
  QVariantList Row(qint32 id) {
    TtbTable t;
    t.SetTableName(WeekFile);
    t.SetIndexName("6");
    t.Open();
    QVariantList row;
    if (t.FindKey({id}))
      for (int n = 0; n < t.FieldCount(); ++n)
        row << t.Fields(n).Value();
    return row;
  }

  // A refused time and hours update: the stored record is `before` but for the call's marks and
  // the change stamp.
  void ExpectOnlyMarked(qint32 id, const QVariantList &before, bool isCheckIn) {
    const QVariantList after = Row(id);
    ASSERT_EQ(after.size(), before.size());
    const TtbTableDef &def = *FindTableDef("ScheduleCurrent");
    const QStringList marks = {isCheckIn ? "CheckInStatus" : "CheckOutStatus",
                               isCheckIn ? "ManualCheckedIn" : "ManualCheckedOut",
                               isCheckIn ? "KivCheckedIn" : "KivCheckedOut", "ChangedBy", "ChangedDt", "ChangedTime"};
    for (int n = 0; n < after.size(); ++n) {
      const QString name = def.Fields[n].Name;
      if (!marks.contains(name)) {
        EXPECT_EQ(after[n], before[n]) << name.toStdString();
      }
    }
    EXPECT_EQ(Text(id, marks[0].toUtf8()), "C");
    EXPECT_EQ(Text(id, marks[1].toUtf8()), "N");
    EXPECT_EQ(Text(id, marks[2].toUtf8()), "Y");
    EXPECT_EQ(Text(id, "ChangedBy"), "KIVAH1");
    EXPECT_EQ(When(id, "ChangedDt"), DateOf(Clock));
    EXPECT_NEAR(When(id, "ChangedTime"), TimeOf(Clock), 1e-9);
    EXPECT_EQ(Dm.SchCurr.State(), dsBrowse);
  }

  const TDateTime Wed = EncodeDate(2024, 1, 10);
};

TEST_F(MarkSchedule, WithoutUpdatePayOnlyTheMarksAndStampAreWritten) {
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0)));
  Match(id);
  Dm.Curr.AutoProcessResult = tkcrEarlyOn;
  ASSERT_TRUE(Mark(true, false, true, true, true, Wed + Hm(7, 51)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrEarlyOn);
  EXPECT_EQ(Text(id, "CheckInStatus"), "C");
  EXPECT_EQ(Text(id, "ManualCheckedIn"), "N");
  EXPECT_EQ(Text(id, "KivCheckedIn"), "Y");
  EXPECT_EQ(Text(id, "CheckOutStatus"), "U");
  EXPECT_EQ(Text(id, "ChangedBy"), "KIVAH1");
  EXPECT_EQ(When(id, "ChangedDt"), Wed);
  EXPECT_NEAR(When(id, "ChangedTime"), Hm(9, 30), 1e-9);
  EXPECT_NEAR(When(id, "StartTime"), Hm(8, 0), 1e-12);
  EXPECT_DOUBLE_EQ(Hrs(id, "PayHrs"), 8.0);
  EXPECT_TRUE(Text(id, "TimeChanged").trimmed().isEmpty());
  EXPECT_EQ(Dm.SchCurr.State(), dsBrowse);

  Dm.Curr.AutoProcessResult = tkcrLateOff;
  ASSERT_TRUE(Mark(false, false, false, false, false, Wed + Hm(16, 40)));
  EXPECT_EQ(Text(id, "CheckOutStatus"), "C");
  EXPECT_EQ(Text(id, "ManualCheckedOut"), "N");
  EXPECT_EQ(Text(id, "KivCheckedOut"), "Y");
}

TEST_F(MarkSchedule, LateCheckInLowersPayKeepingOrMovingTheStart) {
  const qint32 kept = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0), {{"HrsCalcInd", "P"}, {"BillingHrs", 8.0}}));
  Match(kept);
  ASSERT_TRUE(Mark(true, true, false, false, true, Wed + Hm(8, 20)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrLateOn);
  EXPECT_NEAR(Hrs(kept, "PayHrs"), 7.0 + 2.0 / 3.0, kHrsEps);
  EXPECT_EQ(Text(kept, "HrsCalcInd"), "S");
  EXPECT_NEAR(Hrs(kept, "BillingHrs"), 7.0 + 2.0 / 3.0, kHrsEps);
  EXPECT_NEAR(When(kept, "StartTime"), Hm(8, 0), 1e-12);  // the time is put back
  EXPECT_EQ(Text(kept, "TimeChanged"), "Y");
  EXPECT_EQ(Text(kept, "CheckInStatus"), "C");
  EXPECT_EQ(When(kept, "StartDate"), Wed);
  EXPECT_EQ(When(kept, "MonStartDate"), Wed);  // monitoring times follow (time zones off)
  EXPECT_NEAR(When(kept, "MonStartTime"), Hm(8, 0), 1e-12);

  const qint32 moved = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0)));
  Match(moved);
  ASSERT_TRUE(Mark(true, true, false, true, false, Wed + EncodeTime(8, 20, 0, 0)));
  EXPECT_NEAR(When(moved, "StartTime"), Hm(8, 20), 1e-12);
  EXPECT_EQ(Stored(moved, "DayOfSch").toInt(), 4);
  EXPECT_EQ(Text(moved, "ShortDay"), "WED");
  EXPECT_EQ(Text(moved, "HrsCalcInd"), "P");  // billing does not follow
  EXPECT_DOUBLE_EQ(Hrs(moved, "BillingHrs"), 8.0);
  EXPECT_NEAR(When(moved, "MonStartTime"), Hm(8, 20), 1e-12);
}

TEST_F(MarkSchedule, PayHoursNeverIncrease) {
  // Early check-in rounded to 07:45: 8.25 hours would be more than the 8.0 scheduled.
  GlbInsSchEarlyRoundedToTime = 15;
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0)));
  const QVariantList before = Row(id);
  Match(id);
  Dm.Curr.AutoProcessResult = tkcrEarlyOn;
  EXPECT_FALSE(Mark(true, true, true, true, true, Wed + Hm(7, 51)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrPayHrsMoreIfMatchIsApplied);
  ExpectOnlyMarked(id, before, true);  // checked in, the start and hours unchanged

  // A late check-out lengthens the shift: refused the same way.
  const QVariantList checkedIn = Row(id);
  Dm.Curr.AutoProcessResult = tkcrLateOff;
  EXPECT_FALSE(Mark(false, true, false, true, false, Wed + Hm(16, 30)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrPayHrsMoreIfMatchIsApplied);
  ExpectOnlyMarked(id, checkedIn, false);
}

TEST_F(MarkSchedule, UnchangedPayKeepsTheHoursIndicatorDespiteTheRecalculation) {
  // A call rounded back to the scheduled start: the recalculated hours equal the stored ones
  // (up to the last bits of the day fractions) and the indicator stays "P".
  GlbInsSchLateRoundedToTime = 15;
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0), {{"HrsCalcInd", "P"}, {"PayHrs", 8.0}}));
  Match(id);
  ASSERT_TRUE(Mark(true, true, true, true, true, Wed + Hm(8, 7)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrLateOn);
  EXPECT_EQ(Text(id, "HrsCalcInd"), "P");
  EXPECT_NEAR(When(id, "StartTime"), Hm(8, 0), 1e-12);
  EXPECT_EQ(Text(id, "TimeChanged"), "Y");
}

TEST_F(MarkSchedule, UnauthorisedCallerLeavesTheScheduleUntouched) {
  GlbNotUpdSchNonAutNum = true;
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0)));
  const QVariantList before = Row(id);
  Match(id);
  Dm.Curr.CallerIdIsAuth = false;
  EXPECT_FALSE(Mark(true, false, false, false, false, Wed + Hm(8, 0)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrNotUpdSchFromNonAuthNum);
  EXPECT_EQ(Row(id), before);

  Dm.Curr.CallerIdIsAuth = true;  // an authorised caller goes through
  EXPECT_TRUE(Mark(true, false, false, false, false, Wed + Hm(8, 0)));
  GlbNotUpdSchNonAutNum = false;  // and so does anyone when the guard is off
  Dm.Curr.CallerIdIsAuth = false;
  EXPECT_TRUE(Mark(false, false, false, false, false, Wed + Hm(16, 0)));
}

TEST_F(MarkSchedule, CallOutsideTheShiftsDatesAndBadLunchAreRefused) {
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0), {{"LunchStartTime", Hm(15, 45)}, {"LunchEndTime", Hm(16, 15)}}));
  const QVariantList before = Row(id);
  Match(id);
  EXPECT_FALSE(Mark(true, true, false, true, false, Wed + 1 + Hm(0, 5)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrMatchedSchDatesOutOfRange);
  EXPECT_TRUE(Ui.Shown.empty());
  ExpectOnlyMarked(id, before, true);

  const QVariantList marked = Row(id);
  Dm.Curr.AutoProcessResult = tkcrEarlyOff;
  EXPECT_FALSE(Mark(false, true, false, true, false, Wed + Hm(15, 50)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrLunchHrsNeedsAdjustment);
  EXPECT_EQ(Ui.Shown, QStringList{"Lunch End Time out of Range"});
  ExpectOnlyMarked(id, marked, false);
}

TEST_F(MarkSchedule, NightShiftCheckOutAndACheckInAfterMidnight) {
  const qint32 night = AddShift(ShiftOn(Wed, Hm(22, 0), Hm(6, 0)));
  Match(night);
  Dm.Curr.AutoProcessResult = tkcrEarlyOff;
  ASSERT_TRUE(Mark(false, true, false, true, false, Wed + 1 + Hm(5, 30)));
  EXPECT_NEAR(Hrs(night, "PayHrs"), 7.5, kHrsEps);
  EXPECT_EQ(Text(night, "DayCrossOver"), "+");
  EXPECT_EQ(When(night, "StartDate"), Wed);
  EXPECT_EQ(When(night, "EndDate"), Wed + 1);
  EXPECT_NEAR(When(night, "EndTime"), Hm(5, 30), 1e-12);
  EXPECT_EQ(When(night, "MonEndDate"), Wed + 1);

  // A shift 23:30-07:30 checked in late at 00:10: it now starts and ends on Thursday.
  const qint32 late = AddShift(ShiftOn(Wed, Hm(23, 30), Hm(7, 30)));
  Match(late);
  ASSERT_TRUE(Mark(true, true, false, true, false, Wed + 1 + Hm(0, 10)));
  EXPECT_NEAR(Hrs(late, "PayHrs"), 7.0 + 1.0 / 3.0, kHrsEps);
  EXPECT_EQ(Stored(late, "DayOfSch").toInt(), 5);
  EXPECT_EQ(Text(late, "ShortDay"), "THR");
  EXPECT_EQ(Text(late, "DayCrossOver").trimmed(), "");
  EXPECT_EQ(When(late, "StartDate"), Wed + 1);
  EXPECT_EQ(When(late, "EndDate"), Wed + 1);
}

TEST_F(MarkSchedule, DaylightSavingChangeInsideTheShiftIsCountedBeforeThePayCheck) {
  UseTimeZones(false, tdsrgNorthAmerica);
  // Spring 2024: Sunday 10 March 02:00. Saturday 22:00 to Sunday 06:00 is 7 hours.
  UseWeek(EncodeDate(2024, 3, 3));
  const TDateTime sat = EncodeDate(2024, 3, 9);
  const qint32 spring = AddShift(ShiftOn(sat, Hm(22, 0), Hm(6, 0), {{"PayHrs", 7.0}, {"BillingHrs", 7.0}}));
  Match(spring);
  Dm.SchCurr.Edit();
  ASSERT_TRUE(SchRtns::CalcSchHrs(&Dm.SchCurr));
  ASSERT_TRUE(SchRtns::AdjustForDaylightSavingCrossover(&Dm.SchCurr, tdsrgNorthAmerica));
  EXPECT_NEAR(Dm.SchCurr.FieldByName("PayHrs").AsFloat(), 7.0, kHrsEps);
  EXPECT_NEAR(Dm.SchCurr.FieldByName("BillingHrs").AsFloat(), 7.0, kHrsEps);
  Dm.SchCurr.Cancel();
  // A late check-in shortens it to 6h40: accepted, and stored with the lost hour counted.
  ASSERT_TRUE(Mark(true, true, false, true, true, sat + Hm(22, 20)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrLateOn);
  EXPECT_NEAR(Hrs(spring, "PayHrs"), 6.0 + 2.0 / 3.0, kHrsEps);
  EXPECT_NEAR(Hrs(spring, "BillingHrs"), 6.0 + 2.0 / 3.0, kHrsEps);

  // Autumn 2024: Sunday 3 November 02:00. The same shift is 9 hours; an early check-in would
  // make it 9h10 once the gained hour is counted: refused.
  UseWeek(EncodeDate(2024, 10, 27));
  const TDateTime satNov = EncodeDate(2024, 11, 2);
  const qint32 autumn = AddShift(ShiftOn(satNov, Hm(22, 0), Hm(6, 0), {{"PayHrs", 9.0}, {"BillingHrs", 9.0}}));
  const QVariantList before = Row(autumn);
  Match(autumn);
  Dm.Curr.AutoProcessResult = tkcrEarlyOn;
  EXPECT_FALSE(Mark(true, true, false, true, true, satNov + Hm(21, 50)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrPayHrsMoreIfMatchIsApplied);
  ExpectOnlyMarked(autumn, before, true);
  // A region of 0 adds nothing.
  Dm.SchCurr.Edit();
  ASSERT_TRUE(SchRtns::AdjustForDaylightSavingCrossover(&Dm.SchCurr, 0));
  EXPECT_DOUBLE_EQ(Dm.SchCurr.FieldByName("PayHrs").AsFloat(), 9.0);
  Dm.SchCurr.Cancel();
}

TEST_F(MarkSchedule, MonitoringTimesThatCannotBeCalculatedCancelTheUpdate) {
  // Time zones on, dispatch zone 1 known, the shift's zone 99 unknown.
  AddRow("TimeZoneMaster", {{"TznID", 1}, {"TznCode", "EST"}, {"GmtOffsetSign", "-"}, {"GmtOffset", Hm(5, 0)},
                            {"DayLightSaving", "N"}});
  UseTimeZones(true, 0, 1);
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0), {{"TznId", 99}}));
  const QVariantList before = Row(id);
  Match(id);
  EXPECT_FALSE(Mark(true, true, false, true, false, Wed + Hm(8, 20)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrUnableToDoSchTznCalc);
  EXPECT_TRUE(Reported(tgmsgLogFailMsgWithDesc, "Schedule TimeZone Id : 99 not found in the TimeZone file"));
  ExpectOnlyMarked(id, before, true);
}

// The sqlite3 shell as the other process (QEL, or another handler) with the schedule file.
class OtherProcess {
public:
  explicit OtherProcess(const QString &file) {
    FShell.start("sqlite3", {file});
    FStarted = FShell.waitForStarted(5000);
  }
  ~OtherProcess() {
    FShell.write(".quit\n");
    FShell.closeWriteChannel();
    FShell.waitForFinished(5000);
  }
  bool Started() const { return FStarted; }
  // Runs SQL and waits until the shell has done it.
  bool Run(const QByteArray &sql) {
    FShell.write(sql + "\nSELECT 'do' || 'ne';\n");
    QByteArray said;
    while (!said.contains("done") && FShell.waitForReadyRead(5000))
      said += FShell.readAllStandardOutput();
    return said.contains("done");
  }

private:
  QProcess FShell;
  bool FStarted = false;
};

TEST_F(MarkSchedule, RecordHeldByAnotherProcessRaisesError84AndLeavesNoEditOpen) {
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0)));
  const QVariantList before = Row(id);
  Match(id);
  OtherProcess other(WeekFile);
  ASSERT_TRUE(other.Started()) << "the sqlite3 shell is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(other.Run("BEGIN IMMEDIATE;"));
  try {
    Mark(true, true, false, true, false, Wed + Hm(8, 20));
    ADD_FAILURE() << "the lock did not raise";
  } catch (const ETitanEngineError &e) {
    EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
    EXPECT_TRUE(Reported(tgmsgLogFailMsgWithDesc,
                         "Error Posting to Schedule (MarkScheduleAsChecked) Database .. System Busy or record Locked, "
                         "Exception Error: " + e.Message()));
  }
  EXPECT_EQ(Dm.SchCurr.State(), dsBrowse);  // the edit was cancelled on the way out
  for (const auto &r : Reports)
    EXPECT_NE(r.first, tgmsgDoCriticalError);
  ASSERT_TRUE(other.Run("ROLLBACK;"));
  EXPECT_EQ(Row(id), before);

  // Once the lock is gone the same call goes through.
  Dm.Curr.AutoProcessResult = tkcrLateOn;
  ASSERT_TRUE(Mark(true, true, false, true, false, Wed + Hm(8, 20)));
  EXPECT_NEAR(When(id, "StartTime"), Hm(8, 20), 1e-12);
}

TEST_F(MarkSchedule, RecordChangedByAnotherProcessBetweenReadAndPostRaisesError84) {
  const qint32 id = AddShift(ShiftOn(Wed, Hm(8, 0), Hm(16, 0)));
  Match(id);
  OtherProcess other(WeekFile);
  ASSERT_TRUE(other.Started()) << "the sqlite3 shell is needed (scripts/deps.sh installs it)";
  // QEL's user moves the shift's lunch while the call-in is being written.
  Dm.SchCurr.BeforePost = [&](TtbTable &) {
    ASSERT_TRUE(other.Run(QString("UPDATE ScheduleCurrent SET PayHrs = 7.5 WHERE SchId = %1;").arg(id).toUtf8()));
  };
  EXPECT_THROW(Mark(true, true, false, true, false, Wed + Hm(8, 20)), ETitanEngineError);
  Dm.SchCurr.BeforePost = nullptr;
  EXPECT_EQ(Dm.SchCurr.State(), dsBrowse);
  EXPECT_DOUBLE_EQ(Hrs(id, "PayHrs"), 7.5);  // the other process's change stands
  EXPECT_EQ(Text(id, "CheckInStatus"), "U");
  // The call-in is held back: the fault, then when it is tried again.
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[0].first, tgmsgLogFailMsgWithDesc);
  EXPECT_TRUE(Reports[0].second.startsWith(
      "Error Posting to Schedule (MarkScheduleAsChecked) Database .. System Busy or record Locked, Exception Error: "));
  EXPECT_EQ(Reports[1], std::make_pair(tgmsgLogMsgWithDesc, QString("Call In held back: it waits and is tried again within 2 seconds")));
  EXPECT_GT(Dm.HeldBackRetryDue, 0);
}

TEST_F(MarkSchedule, AStartMovedIntoTheNextWeekIsRefusedNotMisdated) {
  // Saturday 23:50 to Sunday 07:50, the Sunday in the next week; checked in late at 00:05.
  const TDateTime sat = WeekStart + 6;
  const qint32 id = AddShift(ShiftOn(sat, Hm(23, 50), Hm(7, 50)));
  const QVariantList before = Row(id);
  Match(id);
  EXPECT_FALSE(Mark(true, true, false, true, false, sat + 1 + Hm(0, 5)));
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrMatchedSchDatesOutOfRange);
  ExpectOnlyMarked(id, before, true);
  // Without UpdateTime the start stays on Saturday and only the hours change.
  Dm.Curr.AutoProcessResult = tkcrLateOn;
  ASSERT_TRUE(Mark(true, true, false, false, false, sat + 1 + Hm(0, 5)));
  EXPECT_EQ(When(id, "StartDate"), sat);
  EXPECT_EQ(When(id, "EndDate"), sat + 1);
  EXPECT_NEAR(Hrs(id, "PayHrs"), 7.75, kHrsEps);
}

}  // namespace
