// A call-in whose write-back fails after its schedule record was posted (the network master held
// by another process past the busy time-out) is written in a later pass with the outcome recorded
// before the post: the same network record as an undisturbed run, its shift updated once, a twin
// shift at the same time left alone.
#include "common/DataModuleFixture.h"

#include "db/UKivPRst.h"

#include <QFile>

using namespace dmtest;

namespace {

class CallInResume : public CallInTest {
protected:
  void SetUp() override {
    CallInTest::SetUp();
    InzSchRtns(false, 1);
    Dm.TimeZoneCalc1.reset(new TzTimeZoneCalc(false, Qel.Path(), 0));
    ASSERT_TRUE(Dm.TimeZoneCalc1->IsDispatchTznIdOk(0));
    // A late check-in moves the shift's start and its pay hours.
    GlbInsSchLateEnabled = GlbInsSchLateUpdPayEnabled = GlbInsSchLateUpdTimeEnabled = true;
  }

  struct Case {
    qint32 First = 0, Twin = 0;  // the shifts at 08:00 (Twin 0 when there is none)
  };
  // The 08:00-16:00 shift of the employee (with a twin at the same time when asked) and the
  // employee's late check-in at 08:20.
  Case AddCase(qint32 empId, bool twin) {
    ShiftRow s{.EmpId = empId, .Start = On(kWed, 8, 0), .End = On(kWed, 16, 0), .TznId = 0, .PayHrs = 8.0};
    Case c;
    c.First = AddShift(s);
    if (twin)
      c.Twin = AddShift(s);
    AddCallIn({.EmpId = empId, .CallType = tkctCheckIn, .At = On(kWed, 8, 20)});
    return c;
  }
  QVariantMap Shift(qint32 id) {
    for (const QVariantMap &row : Records({}, Week(kWeekStart)))
      if (row["SchId"].toInt() == id)
        return row;
    return {};
  }
  QVariantMap NetworkOf(qint32 empId) {
    for (const QVariantMap &row : Network())
      if (row["EmpId"].toInt() == empId)
        return row;
    return {};
  }
  size_t RecordedOutcomes() { return Records(Local.Path(), "KivCallInOutcome").size(); }

  dmtest::TScheduleRulesOff Rules;
};

// The values of `a` and `b` that must agree.
void ExpectSame(const QVariantMap &a, const QVariantMap &b, const QStringList &fields, const char *what) {
  for (const QString &f : fields)
    EXPECT_EQ(a.value(f), b.value(f)) << what << " field " << f.toStdString() << ": "
                                      << a.value(f).toString().toStdString() << " against "
                                      << b.value(f).toString().toStdString();
}

const QStringList kNetworkFields = {"Status", "ProcessedType", "AutoProcessResult", "SchDate", "TznMatchLevel",
                                    "TznId", "ActualCalledInDate", "ActualCalledInTime", "ClnId", "SitID", "PstId",
                                    "PostNo", "CallType"};
const QStringList kShiftFields = {"CheckInStatus", "KivCheckedIn", "ManualCheckedIn", "StartDate", "StartTime",
                                  "PayHrs", "BillingHrs", "HrsCalcInd", "TimeChanged", "CheckOutStatus"};

TEST_F(CallInResume, ALockedNetworkMasterAfterTheScheduleUpdateGivesTheUndisturbedOutcome) {
  for (const bool twin : {false, true}) {
    SCOPED_TRACE(twin ? "with a twin shift" : "without a twin shift");
    const qint32 calm = twin ? 801 : 800, locked = twin ? 701 : 700;
    // The undisturbed run. Of two shifts at the same time the sort decides which is matched.
    const Case calmCase = AddCase(calm, twin);
    Dm.AutoUpdateQelFromLocalKivDb();
    const QVariantMap calmNet = NetworkOf(calm);
    ASSERT_EQ(calmNet["AutoProcessResult"].toInt(), tkcrLateOn);
    const bool firstMatched = calmNet["SchId"].toInt() == calmCase.First;
    ASSERT_TRUE(firstMatched || calmNet["SchId"].toInt() == calmCase.Twin);

    // The same data, with PhoneCallInMaster held by another program when the write-back comes.
    const Case c = AddCase(locked, twin);
    const qint32 matched = firstMatched ? c.First : c.Twin, other = firstMatched ? c.Twin : c.First;
    const QVariantMap otherBefore = twin ? Shift(other) : QVariantMap();
    {
      testsupport::TShellWriteLock lock(Qel.File("KivMast.dat"));
      ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
      EXPECT_NO_THROW(Dm.AutoUpdateQelFromLocalKivDb());  // held back, not the scan's end
      EXPECT_TRUE(NetworkOf(locked).isEmpty());
      EXPECT_EQ(Shift(matched)["CheckInStatus"].toString(), "C");  // the schedule update was posted
      EXPECT_EQ(RecordedOutcomes(), 1u);
    }
    Reports.clear();
    Dm.AutoUpdateQelFromLocalKivDb();

    const QVariantMap net = NetworkOf(locked);
    ASSERT_FALSE(net.isEmpty());
    ExpectSame(net, calmNet, kNetworkFields, "network record");
    EXPECT_EQ(net["SchId"].toInt(), matched);
    ExpectSame(Shift(matched), Shift(calmNet["SchId"].toInt()), kShiftFields, "matched shift");
    if (twin) {
      EXPECT_EQ(Shift(other), otherBefore);
    }
    EXPECT_TRUE(Texts(tgmsgLogMsgWithDesc).contains("Call In resumed from its recorded outcome, the schedule not updated again"));
    EXPECT_TRUE(Waiting().empty());
    EXPECT_EQ(RecordedOutcomes(), 0u);
  }
}

// Another program changes the posted record before the write-back is retried: a supervisor's edit
// of the hours and stamp keeps the call's mark and time, so the post counts and the call-in is not
// matched again (it would find its shift checked); an edit that takes the mark away, or moves the
// time the call gave, means the post is not there and the call-in is processed afresh.
TEST_F(CallInResume, ARecordChangedSinceThePostCountsAsPostedWhileItCarriesTheCallsMarkAndTime) {
  struct TEdit {
    const char *Name;
    QVariantMap Fields;
    bool Resumed;
  };
  const TEdit edits[] = {
      {"the pay hours and stamp", {{"PayHrs", 7.5}, {"ChangedBy", "SUPV"}, {"ChangedTime", EncodeTime(8, 40, 0, 0)}}, true},
      {"the check mark taken away", {{"CheckInStatus", "U"}, {"KivCheckedIn", " "}, {"ChangedBy", "SUPV"}}, false},
      {"the start moved", {{"StartTime", EncodeTime(8, 30, 0, 0)}, {"ChangedBy", "SUPV"}}, false},
  };
  qint32 empId = 900;
  for (const TEdit &edit : edits) {
    SCOPED_TRACE(edit.Name);
    const Case c = AddCase(++empId, false);
    {
      testsupport::TShellWriteLock lock(Qel.File("KivMast.dat"));
      ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
      Dm.AutoUpdateQelFromLocalKivDb();
    }
    ASSERT_EQ(Shift(c.First)["CheckInStatus"].toString(), "C");
    // The supervisor's edit, by another program.
    {
      TtbTable sch;
      OpenOn(sch, {}, Week(kWeekStart));
      sch.SetIndexName(ScheduleCurrentIx::BySchId);
      ASSERT_TRUE(sch.FindKey({c.First}));
      sch.Edit();
      SetFields(sch, edit.Fields);
      sch.Post();
    }
    Reports.clear();
    Dm.AutoUpdateQelFromLocalKivDb();
    const QVariantMap net = NetworkOf(empId);
    ASSERT_FALSE(net.isEmpty());
    EXPECT_EQ(Texts(tgmsgLogMsgWithDesc).contains("Call In resumed from its recorded outcome, the schedule not updated again"),
              edit.Resumed);
    if (edit.Resumed) {
      EXPECT_EQ(net["SchId"].toInt(), c.First);
      EXPECT_EQ(net["AutoProcessResult"].toInt(), tkcrLateOn);
      EXPECT_EQ(Shift(c.First)["PayHrs"].toDouble(), 7.5);  // the edit stays
    }
    EXPECT_TRUE(Waiting().empty());
    EXPECT_EQ(RecordedOutcomes(), 0u);
  }
}

// A schedule record held by another program holds back the check-in that needs it; the call-ins
// behind it are processed in the same scan.
TEST_F(CallInResume, AHeldScheduleHoldsBackOnlyTheCallInThatNeedsIt) {
  const Case c = AddCase(700, false);
  AddCallIn({.EmpId = 701, .CallType = tkctIncident, .At = On(kWed, 8, 25)});
  {
    testsupport::TShellWriteLock lock(Week(kWeekStart));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    Dm.AutoUpdateQelFromLocalKivDb();
    EXPECT_FALSE(NetworkOf(701).isEmpty());
    EXPECT_TRUE(NetworkOf(700).isEmpty());
    EXPECT_EQ(Waiting().size(), 1u);
    EXPECT_TRUE(Texts(tgmsgDoCriticalError).isEmpty());
    EXPECT_EQ(Texts(tgmsgLogFailMsgWithDesc)
                  .filter("Error Posting to Schedule (MarkScheduleAsChecked) Database .. System Busy or record Locked")
                  .size(),
              1);
  }
  Dm.AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(NetworkOf(700)["AutoProcessResult"].toInt(), tkcrLateOn);
  EXPECT_EQ(Shift(c.First)["CheckInStatus"].toString(), "C");
  EXPECT_TRUE(Waiting().empty());
}

TEST_F(CallInResume, AScheduleFileUnreadableWhenTheOutcomeIsCheckedKeepsTheCallInWaiting) {
  AddCase(700, true);
  {
    testsupport::TShellWriteLock lock(Qel.File("KivMast.dat"));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    Dm.AutoUpdateQelFromLocalKivDb();
  }
  ASSERT_EQ(RecordedOutcomes(), 1u);
  const auto posted = Records({}, Week(kWeekStart));

  // The week file replaced by one that is no table (a copy in progress, a damaged share).
  Dm.CloseAllOpenDBTable();
  const QString week = Week(kWeekStart);
  ASSERT_TRUE(QFile::rename(week, week + ".aside"));
  {
    QFile junk(week);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
  }
  ASSERT_TRUE(Dm.OpenDatabases());
  Dm.AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Network().empty());
  EXPECT_EQ(Waiting().size(), 1u);
  EXPECT_EQ(RecordedOutcomes(), 1u);

  // The file back: the call-in is written with its recorded outcome, the schedule as posted.
  Dm.CloseAllOpenDBTable();
  ASSERT_TRUE(QFile::remove(week));
  ASSERT_TRUE(QFile::rename(week + ".aside", week));
  ASSERT_TRUE(Dm.OpenDatabases());
  Reports.clear();
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrLateOn);
  EXPECT_TRUE(Texts(tgmsgLogMsgWithDesc).contains("Call In resumed from its recorded outcome, the schedule not updated again"));
  EXPECT_EQ(Records({}, Week(kWeekStart)), posted);
  EXPECT_EQ(RecordedOutcomes(), 0u);
}

TEST_F(CallInResume, AnOutcomeWhoseScheduleUpdateNeverCommittedIsProcessedAgain) {
  const Case c = AddCase(700, true);
  {
    // The schedule file held: the outcome is recorded, the post refused.
    testsupport::TShellWriteLock lock(Week(kWeekStart));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    Dm.AutoUpdateQelFromLocalKivDb();
    EXPECT_EQ(Waiting().size(), 1u);
    EXPECT_GT(Dm.HeldBackRetryDue, 0);
    EXPECT_EQ(RecordedOutcomes(), 1u);
  }
  Reports.clear();
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrLateOn);
  const qint32 matched = Network()[0]["SchId"].toInt();
  ASSERT_TRUE(matched == c.First || matched == c.Twin);
  EXPECT_TRUE(Texts(tgmsgLogMsgWithDesc).contains("Recorded Call In outcome not found in the schedule, processed again"));
  EXPECT_NEAR(Shift(matched)["StartTime"].toDouble(), EncodeTime(8, 20, 0, 0), 1e-9);
  EXPECT_EQ(Shift(matched == c.First ? c.Twin : c.First)["CheckInStatus"].toString(), "U");
  EXPECT_EQ(RecordedOutcomes(), 0u);
}

TEST_F(CallInResume, AScheduleUpdateTheFileRefusesIsCriticalAndTheCallInWaits) {
  const Case c = AddCase(700, false);
  const QVariantMap before = Shift(c.First);
  // Another program's trigger stands for a schedule file that refuses the write outright.
  ASSERT_TRUE(testsupport::ShellSql(
      Week(kWeekStart), "CREATE TRIGGER refuse BEFORE UPDATE ON ScheduleCurrent BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  Dm.AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Texts(tgmsgDoCriticalError), QStringList{"Error Posting to Schedule Database"});
  EXPECT_TRUE(Network().empty());
  EXPECT_EQ(Waiting().size(), 1u);
  EXPECT_EQ(Shift(c.First), before);

  // Accepted again: the call-in is processed afresh and written once.
  Dm.CloseAllOpenDBTable();
  ASSERT_TRUE(testsupport::ShellSql(Week(kWeekStart), "DROP TRIGGER refuse"));
  ASSERT_TRUE(Dm.OpenDatabases());
  Dm.AutoUpdateQelFromLocalKivDb();
  ASSERT_EQ(Network().size(), 1u);
  EXPECT_EQ(Network()[0]["AutoProcessResult"].toInt(), tkcrLateOn);
  EXPECT_EQ(Shift(c.First)["CheckInStatus"].toString(), "C");
}

TEST_F(CallInResume, AMissingOutcomeFileIsCriticalAndNothingIsTouched) {
  const Case c = AddCase(700, false);
  const QVariantMap before = Shift(c.First);
  Dm.CloseAllOpenDBTable();
  ASSERT_TRUE(QFile::remove(Local.File("KivOutcm.dat")));
  ASSERT_TRUE(Dm.OpenDatabases());
  Dm.AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Texts(tgmsgDoCriticalError),
            QStringList{"Unable to open Local Call In Outcome file at location :\r\n" + Local.File("KivOutcm.dat")});
  EXPECT_EQ(Waiting().size(), 1u);
  EXPECT_TRUE(Network().empty());
  EXPECT_EQ(Shift(c.First), before);
}

}  // namespace
