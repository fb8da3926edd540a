// The early/late step inside the whole scan: a matched call-in changes its shift as the settings
// say and is written with the right result; the record and time-zone checks; the unauthorised
// caller; the notices recorded in the message log; a schedule record held by another process
// leaves the call-in waiting for a later pass.
#include "common/DataModuleFixture.h"

#include "autoupdate/SchRtns.h"
#include "db/UKivPRst.h"
#include "platform/OnlineTest.h"

#include <QProcess>

#include <utility>

using namespace dmtest;

namespace {

class EarlyLateUpdate : public CallInTest {
protected:
  void SetUp() override {
    CallInTest::SetUp();
    PrepareScheduleUpdate();
    SetOnlineTest([] { return false; });  // notices are recorded, never sent
  }
  void TearDown() override {
    SetUiHook(nullptr);
    SetOnlineTest({});
    CallInTest::TearDown();
  }

  // The day shift 08:00-16:00 on Wednesday of employee 7 (or another) at post 1, in the call-ins'
  // zone.
  qint32 DayShift(qint32 empId = 7) {
    ShiftRow s;
    s.EmpId = empId;
    s.Start = On(kWed, 8, 0);
    s.End = On(kWed, 16, 0);
    s.TznId = 0;
    const qint32 id = AddShift(s);
    SetShiftPay(id, 8.0);
    return id;
  }
  void SetShiftPay(qint32 id, double pay) {
    TtbTable t;
    OpenOn(t, {}, Week(kWeekStart));
    t.SetIndexName("6");
    ASSERT_TRUE(t.FindKey({id}));
    t.Edit();
    t.FieldByName("PayHrs").SetAsFloat(pay);
    t.FieldByName("BillingHrs").SetAsFloat(pay);
    t.FieldByName("HrsCalcInd").SetAsString("P");
    t.Post();
  }
  QVariantMap Shift(qint32 id) {
    for (const QVariantMap &row : Records({}, Week(kWeekStart)))
      if (row["SchId"].toInt() == id)
        return row;
    return {};
  }
  qint32 CallIn(int hour, int min, int callType = tkctCheckIn, const QString &callerId = "+15550100101") {
    CallInRow c;
    c.EmpId = 7;
    c.CallType = callType;
    c.At = On(kWed, hour, min);
    c.CallerId = callerId;
    return AddCallIn(c);
  }
  // A recipient of the notices of post 1.
  void AddPostRecipient() {
    AddRow("KivSendToTelNo", {{"Type", "P"}, {"KivID", 1}, {"SendToTelNo", "+15550123456"}, {"Status", "Active"}});
  }
  // The message-log records: (CallResult, Status).
  std::vector<std::pair<int, QString>> Notices() {
    std::vector<std::pair<int, QString>> notices;
    for (const QVariantMap &row : Records(Qel.Path(), "CellPhoneMsgLog"))
      notices.emplace_back(row["CallType"].toInt(), row["SendStatus"].toString());
    return notices;
  }

  dmtest::TScheduleRulesOff Rules;
};

TEST_F(EarlyLateUpdate, LateCheckInOfAnEnabledClassUpdatesTheShiftAndIsWrittenAutomatic) {
  GlbInsSchLateEnabled = GlbInsSchLateUpdPayEnabled = GlbInsSchLateUpdBillEnabled = true;
  GlbCheckinAutoDispatchReview = false;
  const qint32 id = DayShift();
  CallIn(8, 20);
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  const QVariantMap net = Network()[0];
  EXPECT_EQ(net["AutoProcessResult"].toInt(), tkcrLateOn);
  EXPECT_EQ(net["Status"].toString(), "C");
  EXPECT_EQ(net["ProcessedType"].toString(), "A");
  EXPECT_EQ(net["SchId"].toInt(), id);
  EXPECT_EQ(net["SchDate"].toDouble(), kWeekStart);
  const QVariantMap sch = Shift(id);
  EXPECT_EQ(sch["CheckInStatus"].toString(), "C");
  EXPECT_EQ(sch["KivCheckedIn"].toString(), "Y");
  EXPECT_NEAR(sch["PayHrs"].toDouble(), 7.0 + 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(sch["BillingHrs"].toDouble(), 7.0 + 2.0 / 3.0, 1e-6);
  EXPECT_EQ(sch["HrsCalcInd"].toString(), "S");
  EXPECT_NEAR(sch["StartTime"].toDouble(), EncodeTime(8, 0, 0, 0), 1e-9);  // as stored, put back
  EXPECT_EQ(sch["ChangedBy"].toString(), "AVHN");
  EXPECT_TRUE(Waiting().empty());
  EXPECT_TRUE(Notices().empty());
}

TEST_F(EarlyLateUpdate, AClassNotEnabledGoesToReviewAndLeavesTheShift) {
  GlbInsSchLateUpdPayEnabled = true;  // without AutoCheckInLateEnable it does nothing
  const qint32 id = DayShift();
  const QVariantMap before = Shift(id);
  CallIn(8, 20);
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrPresentedForReview);
  EXPECT_EQ(Network()[0]["ProcessedType"].toString(), "M");
  EXPECT_EQ(Shift(id), before);
}

TEST_F(EarlyLateUpdate, OnTimeCheckOutAtTheScheduledEndWritesOnlyTheMarks) {
  GlbOutsSchOnTimeEnabled = GlbOutsSchEarlyUpdPayEnabled = GlbOutsSchLateUpdPayEnabled = true;
  const qint32 id = DayShift();
  CallIn(16, 0, tkctSiteCheckOut);
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrOnTimeOff);
  EXPECT_EQ(Network()[0]["ProcessedType"].toString(), "A");
  const QVariantMap sch = Shift(id);
  EXPECT_EQ(sch["CheckOutStatus"].toString(), "C");
  EXPECT_TRUE(sch["TimeChanged"].toString().trimmed().isEmpty());
  EXPECT_DOUBLE_EQ(sch["PayHrs"].toDouble(), 8.0);
}

TEST_F(EarlyLateUpdate, UnauthorisedCallerIsReportedAndKeptFromTheSchedule) {
  GlbInsSchOnTimeEnabled = GlbInsSchLateUpdPayEnabled = true;
  GlbNotUpdSchNonAutNum = GlbSndMsgNonAutNum = true;
  const qint32 id = DayShift();
  const QVariantMap before = Shift(id);
  AddRow("KivAuthTelNo", {{"Type", "P"}, {"Kivid", 1}, {"AuthTelNo", "+15550199999"}, {"Status", "Active"}});
  AddPostRecipient();
  CallIn(8, 2);  // on time, from a number the post does not list
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrNotUpdSchFromNonAuthNum);
  EXPECT_EQ(Network()[0]["ProcessedType"].toString(), "A");  // its class is enabled
  EXPECT_EQ(Shift(id), before);                                // not even the marks
  EXPECT_FALSE(Dm.Curr.CallerIdIsAuth);
  EXPECT_EQ(Notices(), (std::vector<std::pair<int, QString>>{{knNonAuthCallIn, "U"}}));

  // The listed number is authorised: the same call checks the shift in.
  Reports.clear();
  CallIn(8, 3, tkctCheckIn, "+15550199999");
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 2u);
  EXPECT_EQ(Network()[1]["AutoProcessResult"].toInt(), tkcrOnTimeOn);
  EXPECT_EQ(Shift(id)["CheckInStatus"].toString(), "C");
  EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(EarlyLateUpdate, EarlyNoticeGoesOutEvenWhenTheClassIsNotAutomatic) {
  GlbInsSndTxtEarlyEnabled = true;
  DayShift();
  AddPostRecipient();
  CallIn(7, 45);  // early: 15 minutes before, tolerances 10 and 15
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrPresentedForReview);
  EXPECT_EQ(Notices(), (std::vector<std::pair<int, QString>>{{knEarlyCheckIn, "U"}}));
}

TEST_F(EarlyLateUpdate, ShiftOfAnotherTimeZoneOrGoneRecordGoesToReview) {
  ShiftRow s;
  s.EmpId = 7;
  s.Start = On(kWed, 8, 0);
  s.End = On(kWed, 16, 0);
  s.TznId = 3;  // the call-in carries zone 0 and time zones are off: nothing converts it
  AddShift(s);
  CallIn(8, 0);
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrBestGuessAndSchTznIdMisMatch);
  EXPECT_EQ(Network()[0]["Status"].toString(), "O");
  EXPECT_EQ(Network()[0]["ProcessedType"].toString(), "M");

  // A record deleted by another program after the shifts were loaded: result 22.
  const qint32 id = DayShift();
  CallIn(8, 0);
  ASSERT_TRUE(Dm.FindKivRecToAutoUpdate());
  ASSERT_TRUE(Dm.BestGuessTimeZoneCalc());
  ASSERT_TRUE(Dm.FindSchRecAndLoadShift(true));
  {
    TtbTable t;
    OpenOn(t, {}, Week(kWeekStart));
    t.SetIndexName("6");
    ASSERT_TRUE(t.FindKey({id}));
    t.Delete();
  }
  bool isAuto = true;
  EXPECT_FALSE(Dm.CheckEarlyLateAndUpdateSch(true, isAuto));
  EXPECT_FALSE(isAuto);
  EXPECT_EQ(Dm.Curr.AutoProcessResult, tkcrUnableToLocateSchId);
}

TEST_F(EarlyLateUpdate, ScheduleHeldByAnotherProcessLeavesTheCallInForALaterPass) {
  GlbInsSchLateEnabled = GlbInsSchLateUpdPayEnabled = GlbInsSchLateUpdTimeEnabled = true;
  const qint32 id = DayShift();
  const QVariantMap before = Shift(id);
  const qint32 kivId = CallIn(8, 20);
  QProcess shell;
  shell.start("sqlite3", {Week(kWeekStart)});
  ASSERT_TRUE(shell.waitForStarted(5000)) << "the sqlite3 shell is needed (scripts/deps.sh installs it)";
  shell.write("BEGIN IMMEDIATE;\nSELECT 'lock' || 'held';\n");
  QByteArray said;
  while (!said.contains("lockheld") && shell.waitForReadyRead(5000))
    said += shell.readAllStandardOutput();
  ASSERT_TRUE(said.contains("lockheld"));

  // The call-in is held back, not the scan: it waits and a pass comes again within seconds.
  EXPECT_NO_THROW(Dm.AutoUpdateQelFromLocalKivDb());
  EXPECT_GT(Dm.HeldBackRetryDue, 0);
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc)
                  .filter("Error Posting to Schedule (MarkScheduleAsChecked) Database .. System Busy or record Locked, "
                          "Exception Error: ")
                  .size() == 1);
  EXPECT_TRUE(Texts(tgmsgDoCriticalError).isEmpty());
  EXPECT_TRUE(Network().empty());
  ASSERT_EQ(Waiting().size(), 1u);
  EXPECT_EQ(Waiting()[0]["KivId"].toInt(), kivId);
  EXPECT_EQ(Shift(id), before);

  shell.write("ROLLBACK;\n.quit\n");
  shell.closeWriteChannel();
  ASSERT_TRUE(shell.waitForFinished(5000));

  // The next pass takes it again and completes it.
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrLateOn);
  EXPECT_TRUE(Waiting().empty());
  EXPECT_NEAR(Shift(id)["StartTime"].toDouble(), EncodeTime(8, 20, 0, 0), 1e-12);
}

// A guard who called in is never reported as not checked in: the early check-in at 07:51, rounded
// to 07:45, would raise the pay hours to 8.25 and is refused that update (27), yet it checks the
// shift in; the no-call-in scan past start + grace then reports only the shift nobody called for.
TEST_F(EarlyLateUpdate, RefusedPayUpdateStillChecksInAndTheNoCallInScanPassesTheGuardOver) {
  SetTolerances(5, 15, 5, 20);
  GlbInsSchEarlyEnabled = GlbInsSchEarlyUpdPayEnabled = true;
  GlbInsSchEarlyRoundedEnabled = GlbInsSchEarlyUpdTimeEnabled = true;
  GlbInsSchEarlyRoundedToTime = 15;
  const qint32 called = DayShift();
  const qint32 silent = DayShift(8);
  for (qint32 id : {called, silent}) {  // monitored at their own times
    TtbTable t;
    OpenOn(t, {}, Week(kWeekStart));
    t.SetIndexName("6");
    ASSERT_TRUE(t.FindKey({id}));
    t.Edit();
    t.FieldByName("MonStartDate").SetAsDateTime(kWed);
    t.FieldByName("MonStartTime").SetAsDateTime(EncodeTime(8, 0, 0, 0));
    t.FieldByName("MonEndDate").SetAsDateTime(kWed);
    t.FieldByName("MonEndTime").SetAsDateTime(EncodeTime(16, 0, 0, 0));
    t.Post();
  }

  Clock = On(kWed, 7, 52);
  CallIn(7, 51);
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrPayHrsMoreIfMatchIsApplied);
  const QVariantMap sch = Shift(called);
  EXPECT_EQ(sch["CheckInStatus"].toString(), "C");
  EXPECT_EQ(sch["KivCheckedIn"].toString(), "Y");
  EXPECT_EQ(sch["ChangedBy"].toString(), "AVHN");
  EXPECT_NEAR(sch["StartTime"].toDouble(), EncodeTime(8, 0, 0, 0), 1e-9);  // time and hours as they were
  EXPECT_DOUBLE_EQ(sch["PayHrs"].toDouble(), 8.0);
  EXPECT_TRUE(sch["TimeChanged"].toString().trimmed().isEmpty());

  GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = true;
  GlbSendNotInsGraceTime = 10;
  const int upTo = std::exchange(GlbSendNotInsUpToTime, 120);
  Clock = On(kWed, 8, 15);
  Scan().CheckSchForNoCallIn();
  GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = false;
  GlbSendNotInsGraceTime = 0;
  GlbSendNotInsUpToTime = upTo;
  EXPECT_EQ(Shift(silent)["KivCheckedIn"].toString(), "X");
  EXPECT_EQ(Shift(called)["KivCheckedIn"].toString(), "Y");
  for (const QVariantMap &row : Records(Local.Path(), "KivSmsOutbox"))
    EXPECT_NE(row["SchId"].toInt(), called) << row["SendMsg"].toString().toStdString();
}

// The refused update's check marks are posted like any other update: with the network master held
// past the busy time-out, the next pass resumes from the recorded outcome and writes 27 again,
// rather than finding the shift checked and leaving the call-in unmatched.
TEST_F(EarlyLateUpdate, RefusedPayUpdateBlockedAtWriteBackIsResumedWithItsResult) {
  SetTolerances(5, 15, 5, 20);
  GlbInsSchEarlyEnabled = GlbInsSchEarlyUpdPayEnabled = true;
  GlbInsSchEarlyRoundedEnabled = GlbInsSchEarlyUpdTimeEnabled = true;
  GlbInsSchEarlyRoundedToTime = 15;
  const qint32 called = DayShift();
  Clock = On(kWed, 7, 52);
  CallIn(7, 51);
  {
    testsupport::TShellWriteLock lock(Qel.File("KivMast.dat"));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    EXPECT_NO_THROW(Dm.AutoUpdateQelFromLocalKivDb());  // held back
    EXPECT_TRUE(Network().empty());
    EXPECT_EQ(Shift(called)["CheckInStatus"].toString(), "C");
  }
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrPayHrsMoreIfMatchIsApplied);
  EXPECT_EQ(Network()[0]["SchId"].toInt(), called);
  EXPECT_TRUE(Texts(tgmsgLogMsgWithDesc).contains("Call In resumed from its recorded outcome, the schedule not updated again"));
  EXPECT_DOUBLE_EQ(Shift(called)["PayHrs"].toDouble(), 8.0);
}

}  // namespace
