// The call-in scan: the counters, messages and summary line, the dispatch on the call type with
// the review settings, the record description, and what the write-back writes.
#include "common/DataModuleFixture.h"

#include "db/UKivPRst.h"

#include <QFile>

#include <sqlite3.h>

using namespace dmtest;

namespace {

// Fixture that adds two time zones on top of the base call-in fixture and turns time zones on with
// zone 1 as the dispatch zone, so call times are converted from the dispatch office's clock to
// each site's clock.
class CallInScan : public CallInTest {
protected:
  // Zone 1 is the dispatch office's, 05:00 behind Greenwich; zone 2 is 08:00 behind.
  void SetUp() override {
    CallInTest::SetUp();
    AddZone(1, "-", 5);
    AddZone(2, "-", 8);
    // Zone 1 is made the dispatch zone only after both zones exist.
    EnableTimeZones(1);
  }
  // A record of the network master by its employee.
  QVariantMap NetworkOf(qint32 empId) {
    // Unlike a silent search, a missing employee fails the test here, but the loop still returns
    // an empty map so the caller's field reads give invalid values instead of crashing.
    for (const QVariantMap &row : Network())
      if (row["EmpId"].toInt() == empId)
        return row;
    // ADD_FAILURE records the failure and lets the test go on, so the caller's remaining
    // expectations still report.
    ADD_FAILURE() << "no network record of employee " << empId;
    return {};
  }
};

// An empty queue still counts as a successful scan: only the activity line is shown and cleared,
// and nothing goes to the log or the summary.
TEST_F(CallInScan, NothingWaitingLogsNothing) {
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(P().UpdateQelWithCallInRecs());
  EXPECT_EQ(Texts(tgmsgDisplayCurrentActivity).first(), "Scanning For Call In Records to Update");
  EXPECT_EQ(Texts(tgmsgDisplayCurrentActivity).at(1), "");  // cleared at the end
  EXPECT_TRUE(Texts(tgmsgLogMsg).isEmpty());
  EXPECT_TRUE(Texts(tgmsgDisplayStatusAndLog).isEmpty());
  // All three counters stay at zero, so a later scan starts from nothing.
  EXPECT_EQ(P().ReadTimesCounter + P().ReadSuccTimesCounter + P().ReadFailTimesCounter, 0);
}

// Employee 1002 has no shift, so its check-in fails at the time-zone step. The check-in of 1001 is
// matched, and 1001's lunch check-out is an unhandled type; each of the three is still written
// back.
TEST_F(CallInScan, ThreeCallInsTheSecondFailingInTheTimeZoneStep) {
  AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0), .TznId = 1});
  AddCallIn({.EmpId = 1001, .CallType = tkctCheckIn, .At = On(kWed, 8, 2)});
  AddCallIn({.EmpId = 1002, .CallType = tkctCheckIn, .At = On(kWed, 8, 3), .First = " Maria ", .Last = "Lopez "});
  AddCallIn({.EmpId = 1001, .CallType = tkctLunchCheckOut, .At = On(kWed, 8, 4)});

  P().AutoUpdateQelFromLocalKivDb();

  EXPECT_EQ(P().ReadTimesCounter, 3);
  EXPECT_EQ(P().ReadFailTimesCounter, 1);
  EXPECT_EQ(P().ReadSuccTimesCounter, 2);
  // The start message goes to the log once, but it is shown as the current activity for each of
  // the three records.
  EXPECT_EQ(Texts(tgmsgLogMsg), QStringList{"Auto Schedule Update started, found new records..."});
  EXPECT_EQ(Texts(tgmsgDisplayCurrentActivity).count("Auto Schedule Update started, found new records..."), 3);
  // Both names are trimmed and joined with one blank: " Maria " and "Lopez " give "Maria Lopez".
  EXPECT_TRUE(Texts(tgmsgDisplayStatus).contains("Maria Lopez"));
  // Two successes: 1001's check-in and 1001's lunch check-out, which counts as processed although
  // it logs a failure text below.
  EXPECT_EQ(Texts(tgmsgLogMsgWithDesc).count("Sucessfully Processed"), 2);
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog), QStringList{"Auto Schedules Updates ended normally 3 record(s) processed"});
  // The first text comes from 1002's time-zone failure and the second from the lunch check-out's
  // unhandled call type. Only the first raises ReadFailTimesCounter.
  EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc),
            (QStringList{"Determining the time zone and Match level ", "After Determining the Call Type"}));
  EXPECT_EQ(Texts(tgmsgDisplayActivityTime).size(), 3);

  ASSERT_EQ(Network().size(), 3u);
  // Even the failed call-in has left the local queue, because it is written for a dispatcher
  // instead of being kept.
  EXPECT_TRUE(Waiting().empty());
  const QVariantMap failed = NetworkOf(1002);
  EXPECT_EQ(failed["Status"], "O");
  EXPECT_EQ(failed["ProcessedType"], "M");
  // A failed call-in is written open and manual, carrying the step's result code.
  EXPECT_EQ(failed["AutoProcessResult"].toInt(), tkcrUnableToLocateEmp);
}

// The summary's wording follows the last call-in processed. Here 1002, with no schedule, is last,
// so it says "due to error(s)", with the count glued on without a blank. In the three-call-in test
// the last one succeeded, so that summary said "ended normally" despite 1002's failure.
TEST_F(CallInScan, TheSummaryDescribesTheLastCallIn) {
  AddCallIn({.EmpId = 1001, .CallType = tkctLunchCheckOut, .At = On(kWed, 8, 2)});
  AddCallIn({.EmpId = 1001, .CallType = tkctLunchCheckIn, .At = On(kWed, 8, 3)});
  AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0)});
  AddCallIn({.EmpId = 1002, .CallType = tkctCheckIn, .At = On(kWed, 8, 4)});  // in no schedule
  // The shift is added after the lunch calls but before the scan, so only 1002 lacks a schedule,
  // and the scan reports false.
  EXPECT_FALSE(P().UpdateQelWithCallInRecs());
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog), QStringList{"Auto Schedules Updates ended due to error(s)3 record(s) processed"});
}

TEST_F(CallInScan, OtherCallTypesGoToADispatcherWithTheirActualTime) {
  // Dispatch 05:00 behind, the guard's site 08:00 behind: 09:30 local is 06:30 at the site.
  AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 6, 0), .End = On(kWed, 14, 0), .TznId = 2});
  AddCallIn({.EmpId = 1001, .CallType = tkctLunchCheckOut, .At = On(kWed, 9, 30)});
  P().AutoUpdateQelFromLocalKivDb();
  const QVariantMap rec = NetworkOf(1001);
  EXPECT_EQ(rec["Status"], "O");
  EXPECT_EQ(rec["ProcessedType"], "M");
  EXPECT_EQ(rec["AutoProcessResult"].toInt(), tkcrUnknownCallTypeFound);
  // The date stays Wednesday because the three-hour shift from 09:30 to 06:30 does not cross
  // midnight.
  EXPECT_EQ(rec["ActualCalledInDate"].toDouble(), kWed);
  EXPECT_NEAR(rec["ActualCalledInTime"].toDouble(), EncodeTime(6, 30, 0, 0), 1e-9);
  EXPECT_EQ(rec["TznId"].toInt(), 2);
  EXPECT_EQ(rec["TznMatchLevel"].toInt(), 2);
  EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc), QStringList{"After Determining the Call Type"});
  // An unhandled call type still counts as a successful read.
  EXPECT_EQ(P().ReadSuccTimesCounter, 1);
}

// The code masks the call type to its low eight bits before dispatch. 257 is 256 plus 1, so it
// behaves as a check-in, and 256 plus tkctSiteCheckIn as a site check-in. 300 masks to 44 and -1
// to 255, which are outside the list, and 13 is in the list but not dispatched, so all three give
// result 9. A check-out at 08:02, far from the 16:00 end, gives tkcrUnknown.
TEST_F(CallInScan, DispatchLooksAtTheLowEightBitsOfTheCallType) {
  struct Case {
    int CallType;
    int Result;
  };
  // A matched check-in or check-out goes to review (result 8) until its class is processed
  // automatically; every other type is result 9.
  const std::vector<Case> cases = {{tkctCheckIn, tkcrPresentedForReview},  {tkctSiteCheckIn, tkcrPresentedForReview},
                                   {257, tkcrPresentedForReview},          {256 + tkctSiteCheckIn, tkcrPresentedForReview},
                                   {tkctCheckOut, tkcrUnknown},            {0, tkcrUnknownCallTypeFound},
                                   {13, tkcrUnknownCallTypeFound},         {99, tkcrUnknownCallTypeFound},
                                   {300, tkcrUnknownCallTypeFound},        {-1, tkcrUnknownCallTypeFound}};
  const qint32 schId = AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0)});
  for (const Case &c : cases) {
    // Each case adds one call-in and runs a full scan, so the newest network record is the one to
    // inspect.
    AddCallIn({.EmpId = 1001, .CallType = c.CallType, .At = On(kWed, 8, 2)});
    P().AutoUpdateQelFromLocalKivDb();
    const QVariantMap rec = Network().back();
    EXPECT_EQ(rec["AutoProcessResult"].toInt(), c.Result) << c.CallType;
    // The stored call type is the value as called in, not the masked one.
    EXPECT_EQ(rec["CallType"].toInt(), c.CallType);
    // Only a matched call sent to review carries the shift's id; every other outcome leaves SchId
    // at 0.
    EXPECT_EQ(rec["SchId"].toInt(), c.Result == tkcrPresentedForReview ? schId : 0) << c.CallType;
  }
  EXPECT_TRUE(Waiting().empty());
}

// Each call type goes to review either way. Its status is open when the review flag of its own
// class is set, and closed when only the other class's flag is set.
TEST_F(CallInScan, ReviewSettingsChooseOpenOrClosed) {
  AddShift(ShiftRow{.EmpId = 1001, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0)});
  struct Case {
    int CallType;
    bool CheckInManualReview, CheckOutManualReview;
    QString Status;
  };
  const std::vector<Case> cases = {{tkctCheckIn, true, false, "O"},
                                   {tkctCheckIn, false, true, "C"},
                                   {tkctCheckOut, false, true, "O"},
                                   {tkctCheckOut, true, false, "C"}};
  for (const Case &c : cases) {
    GlbCheckinManualDispatchReview = c.CheckInManualReview;
    GlbCheckOutManualDispatchReview = c.CheckOutManualReview;
    // The check-in is placed at the shift's start and the check-out at its end, so each one
    // matches the shift.
    AddCallIn({.EmpId = 1001, .CallType = c.CallType, .At = c.CallType == tkctCheckIn ? On(kWed, 8, 0) : On(kWed, 16, 0)});
    P().AutoUpdateQelFromLocalKivDb();
    const QVariantMap rec = Network().back();
    EXPECT_EQ(rec["AutoProcessResult"].toInt(), tkcrPresentedForReview);
    EXPECT_EQ(rec["Status"].toString(), c.Status) << c.CallType;
    EXPECT_EQ(rec["ProcessedType"], "M");
  }
}

// Time zones are off, and the clock is fixed at 09:31 so the activity stamp and the tables'
// last-used times can be checked exactly.
TEST_F(CallInScan, TheWriteBackCopiesTheCallInAndStampsIt) {
  Dm.SysVars.Pvar_TimeZonesEnabled1 = false;
  const qint32 kivId = AddCallIn({.EmpId = 1007, .CallType = tkctIncident, .At = On(kWed, 7, 15), .First = "Samuel", .Last = "Okafor", .CallerId = "+15550100301"});
  Clock = On(kWed, 9, 31);
  P().AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  const QVariantMap rec = Network().front();
  EXPECT_NE(rec["KivId"].toInt(), 0);  // the network master's own number
  const std::vector<std::pair<const char *, QVariant>> expected = {
      {"Status", "O"}, {"ProcessedType", "M"}, {"OriginalProcessType", "M"}, {"AutoProcessResult", int(tkcrUnknownCallTypeFound)},
      {"ActivityState", "D"}, {"ActivityDate", kWed}, {"EmpId", 1007}, {"EmpFirstName", "Samuel"}, {"EmpLastName", "Okafor"},
      {"LocalCalledInDate", kWed}, {"ActualCalledInDate", kWed}, {"CallType", int(tkctIncident)}, {"CallerID", "+15550100301"},
      {"Comments", "from the phone"}, {"TznMatchLevel", 6}, {"CompanyId", 1}, {"KIVActyHandlerID", "AVHN"},
      {"KIVCallHandlerID", "KIVCH"}, {"MessageAttached", "N"}, {"ChangedBy", "AVHN"}, {"ChangedDt", kWed},
      {"LocalKivRef", QString("%1/1007/20240110071500000").arg(kivId)}};
  // Values are compared as strings, so ints, doubles and strings stored in the record compare
  // alike.
  for (const auto &[field, value] : expected)
    EXPECT_EQ(rec[field].toString(), value.toString()) << field;
  EXPECT_NEAR(rec["ActivityTime"].toDouble(), EncodeTime(9, 31, 0, 0), 1e-9);
  EXPECT_NEAR(rec["ActualCalledInTime"].toDouble(), EncodeTime(7, 15, 0, 0), 1e-9);
  EXPECT_TRUE(rec["MessageRead"].isNull());  // copied as it stands, null included
  EXPECT_FALSE(rec.contains("Latitude"));
  EXPECT_TRUE(P().KivMastRecordWritten());
  EXPECT_TRUE(Waiting().empty());
  // Both the network master and the local master are stamped with the run's clock.
  EXPECT_EQ(Dm.LastUsedOf(Dm.KivMast), Clock);
  EXPECT_EQ(Dm.LastUsedOf(Dm.KivMstL), Clock);
}

// Input the scan cannot process is written with a result code rather than left in the queue or
// dropped.
TEST_F(CallInScan, BadInputIsWrittenForReviewNeverLost) {
  // A call dated decades back (no schedule file), empty names, a type out of the list.
  AddCallIn({.EmpId = 1001, .CallType = tkctCheckIn, .At = On(EncodeDate(1975, 6, 1), 8, 0), .First = "", .Last = ""});
  AddCallIn({.EmpId = 0, .CallType = 1000, .At = On(kWed, 8, 0), .First = "", .Last = ""});
  Dm.SysVars.Pvar_TimeZonesEnabled1 = false;
  P().AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 2u);
  EXPECT_TRUE(Waiting().empty());
  // A call in 1975 has no week schedule file, so the first record gets the open-schedule result.
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrUnableToOpenCurrSchedule);
  // Type 1000 masks to 232, which is outside the list, so the second record is an unknown call
  // type.
  EXPECT_EQ(Network()[1]["AutoProcessResult"].toInt(), tkcrUnknownCallTypeFound);
  EXPECT_TRUE(Texts(tgmsgLogFailMsgWithDesc).contains("Finding Schedule Records and Loading Shifts - opening schedule"));
}

// A date the conversion cannot hold is logged once, read as the zero date, and the record is still
// written.
TEST_F(CallInScan, ADateNoConversionCanHoldIsLoggedWithTheRecordAndNeverLost) {
  const qint32 kivId = AddCallIn({.EmpId = 1001, .CallType = tkctCheckIn, .At = On(kWed, 8, 0)});
  // Written as another program might: a day number far beyond the year 9999.
  sqlite3 *db = nullptr;
  // sqlite is opened directly to store a raw day number that the fixture's own helpers would not
  // write.
  ASSERT_EQ(sqlite3_open((Local.Path() + "KivMstL.dat").toUtf8().constData(), &db), SQLITE_OK);
  const QByteArray sql = QString("UPDATE LocalKIVMaster SET ActualCalledInDate = 9000000000000000 WHERE KivId = %1").arg(kivId).toUtf8();
  ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  P().AutoUpdateQelFromLocalKivDb();
  const QStringList fails = Texts(tgmsgLogFailMsgWithDesc);
  // The failure text names the field and appears exactly once, even though the value is read along
  // the way.
  EXPECT_EQ(fails.count("Out of range date or time in ActualCalledInDate, read as the zero date"), 1) << fails.join("\n").toStdString();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_TRUE(Waiting().empty());
}

TEST_F(CallInScan, DescriptionOfTheCurrentCallIn) {
  // A fixed date format makes the description predictable; SetSysDateFormat at the end puts the
  // system format back for later tests.
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  P().Curr.KivId = 12;
  P().Curr.EmpId = 1003;
  P().Curr.EmpFirstName = " David ";
  P().Curr.EmpLastName = "Kim  ";
  P().Curr.LocalCallInDate = kWed;
  P().Curr.LocalCallInTime = EncodeTime(7, 5, 30, 0);
  // The description shows call type 257 unmasked, so it reads "257-not found" even though dispatch
  // treats it as a check-in.
  P().Curr.CallType = 257;
  P().Curr.AutoProcessResult = 40;
  // The names are trimmed, the time drops its seconds (07:05:30 shows as 07:05), and an
  // out-of-range result shows as "40-not found".
  EXPECT_EQ(P().GetCurrKivRecDesc(),
            "Process Result: 40-not found\r\n KIV Id: 12, Employee: (ID: 1003) David Kim, Local Call In Date/Time: "
            "2024-01-10 07:05 Call Type: (257) 257-not found ProcessResult: (40) ");
  P().Curr.CallType = tkctSiteCheckOut;
  P().Curr.AutoProcessResult = tkcrOnTimeOff;
  EXPECT_TRUE(P().GetCurrKivRecDesc().startsWith("Process Result: On Time\r\n"));
  // Site check-out is code 11 and on-time-off is code 19, both taken from the code lists.
  EXPECT_TRUE(P().GetCurrKivRecDesc().endsWith("Call Type: (11) Site Check Out ProcessResult: (19) "));
  EXPECT_EQ(P().GetProcessResultDesc(33), "33-not found");
  GlbNotIntegratedWithQELMode = true;
  // In non-integrated mode the description is a fixed text whatever the current record holds.
  EXPECT_EQ(P().GetCurrKivRecDesc(), "Non QEL Integrated Mode");
  GlbNotIntegratedWithQELMode = false;
  SetSysDateFormat();
}

// The handler sets Aborted on the first success message. The scan checks it between call-ins, so
// one is written, two stay waiting, and the summary counts one.
TEST_F(CallInScan, AnAbortEndsTheScanBetweenCallIns) {
  Dm.SysVars.Pvar_TimeZonesEnabled1 = false;
  // The three call-ins are a minute apart: 08:00, 08:01 and 08:02.
  for (int i = 0; i < 3; ++i)
    AddCallIn({.EmpId = 1001, .CallType = tkctIncident, .At = On(kWed, 8, i)});
  Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) {
    Reports.emplace_back(kind, text);
    if (text == "Sucessfully Processed")
      Dm.Aborted = true;  // as the window's Cancel does
  };
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_EQ(Waiting().size(), 2u);
  EXPECT_EQ(Texts(tgmsgDisplayStatusAndLog), QStringList{"Auto Schedules Updates ended normally 1 record(s) processed"});
}

// A scan started from a message handler inside a running scan is refused. The counter stays at 2
// and two records are written, not four.
TEST_F(CallInScan, ANestedScanIsRefused) {
  AddCallIn({.EmpId = 1001, .CallType = tkctIncident, .At = On(kWed, 8, 0)});
  AddCallIn({.EmpId = 1001, .CallType = tkctIncident, .At = On(kWed, 8, 1)});
  int nested = 0;
  Dm.OnGeneralMsg = [&](TGeneralMsgTypes kind, const QString &text) {
    Reports.emplace_back(kind, text);
    // nested++ == 0 makes the inner call happen only on the first status message.
    if (kind == tgmsgDisplayStatus && nested++ == 0)
      P().AutoUpdateQelFromLocalKivDb();  // as a message handled inside the scan might
  };
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(P().ReadTimesCounter, 2);
  EXPECT_EQ(Network().size(), 2u);
}

}  // namespace
