// The no-call-in scan on a real weekly schedule file, with the messages going to the fake messaging
// service: which shifts are due, the stop rules, the "X" marks, test mode, the monitoring settings,
// the stored last-checked values and the bad inputs around them.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"

#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"

#include <QDir>

#include <set>

using namespace dmtest;

namespace {

// Now is Tuesday 5 March 2024 10:15 (TNotifyTest's clock); the schedule week starts on Sunday 3 March.
const TDateTime kScanWeekStart = EncodeDate(2024, 3, 3);
const TDateTime kToday = EncodeDate(2024, 3, 5);

TDateTime At(int hour, int minute, TDateTime day = kToday) { return day + EncodeTime(hour, minute, 0, 0); }

struct TShift {
  qint32 SchId;
  TDateTime Start, End;
  QString InStatus = "U", OutStatus = "U", KivIn = "", KivOut = "";
  qint32 SitId = 20;
};

class NoCallInScanTest : public TNotifyTest {
protected:
  void SetUp() override {
    TNotifyTest::SetUp();
    SchFile = Week(kScanWeekStart);
    SchDir = QFileInfo(SchFile).path() + "/";
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    GlbSendNotInsGraceTime = GlbSendNotOutsGraceTime = 0;
    GlbSendNotInsUpToTime = GlbSendNotOutsUpToTime = 120;
    GlbTestMode = false;
    GlbTestSiteId = 0;
  }

  // A shift of its own guard in this week's file, so the guard's message names the shift.
  void AddGuard(const TShift &s, bool withEmployee = true) {
    AddGuardShift(SchFile, s.SchId, s.Start, s.End,
                  {{"CheckInStatus", s.InStatus}, {"CheckOutStatus", s.OutStatus}, {"KivCheckedIn", s.KivIn},
                   {"KivCheckedOut", s.KivOut}, {"SitId", s.SitId}},
                  withEmployee);
  }
  static QString MobileOf(qint32 schId) { return "555" + QString::number(schId); }

  // The SchIds marked "X" (any case) in KivCheckedIn (or KivCheckedOut).
  std::set<qint32> Marked(bool checkin) {
    std::set<qint32> ids;
    for (const auto &row : Rows(SchFile))
      if (UTrimEq(row.at(checkin ? "KivCheckedIn" : "KivCheckedOut").toString(), "X"))
        ids.insert(row.at("SchId").toInt());
    return ids;
  }
  QString Stored(const QString &key) { return GetIniStr(SchDir + "VoraSetup.ini", "Vora", key); }

  QString SchFile, SchDir;
};

}  // namespace

// Check-in: the walk takes every due, unmarked, monitored shift in start order, passes over the
// expired and marked ones, and stops at the first one not yet due (minutes compared, seconds
// ignored). Lower-case letters count as capitals.
TEST_F(NoCallInScanTest, CheckinScanMessagesAndMarksEachDueShiftOnce) {
  GlbSendNotCalledinEmp = true;
  GlbSendNotInsGraceTime = 10;
  GlbSendNotInsUpToTime = 60;
  AddGuard({1, At(9, 14), At(17, 0)});                  // 61 minutes ago: past the up-to time
  AddGuard({2, At(9, 30), At(17, 0)});                  // due
  AddGuard({3, At(9, 40), At(17, 0), "C"});             // checked in by a call
  AddGuard({4, At(9, 45), At(17, 0), "U", "U", "x"});   // dealt with before
  AddGuard({5, At(9, 50), At(17, 0), "u"});             // due
  AddGuard({6, At(10, 5), At(17, 0)});                  // due this very minute (10:05 + 10)
  AddGuard({7, At(10, 6), At(17, 0)});                  // due at 10:16
  AddGuard({8, At(11, 0), At(17, 0)});

  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Messaged(), (std::vector<qint32>{2, 5, 6}));
  EXPECT_EQ(Marked(true), (std::set<qint32>{2, 4, 5, 6}));
  EXPECT_TRUE(Marked(false).empty());
  EXPECT_EQ(Stored("LastCheckedNotCheckedinDateTime"), "2024-03-05 10:05:00.000");

  Scan().CheckSchForNoCallIn();  // nothing new is due
  EXPECT_EQ(Messaged().size(), 3u);

  Clock = At(10, 16, kToday) + 59.0 / 86400;
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Messaged(), (std::vector<qint32>{2, 5, 6, 7}));
  EXPECT_EQ(Stored("LastCheckedNotCheckedinDateTime"), "2024-03-05 10:06:00.000");
}

// An up-to time shorter than the grace time leaves no start in both windows: nothing is messaged.
TEST_F(NoCallInScanTest, UpToTimeShorterThanGraceTimeMessagesNothing) {
  GlbSendNotCalledinEmp = true;
  GlbSendNotInsGraceTime = 30;
  GlbSendNotInsUpToTime = 20;
  for (int i = 0; i < 6; ++i)
    AddGuard({i + 1, At(10, 15) - i * 10.0 / 1440, At(17, 0)});
  for (int minute = 0; minute < 90; minute += 5) {
    Clock = At(10, 15) + minute / 1440.0;
    Scan().CheckSchForNoCallIn();
  }
  EXPECT_TRUE(Messaged().empty());
  EXPECT_TRUE(Marked(true).empty());
}

// Check-out: today's later ends are stepped over, the due ones messaged; the walk's first handled
// end is stored.
TEST_F(NoCallInScanTest, CheckoutScanMessagesDueEndsAndStepsOverLaterOnesToday) {
  GlbSendNotCalledOutEmp = true;
  GlbSendNotOutsGraceTime = 15;
  AddGuard({1, At(1, 0), At(9, 0)});                        // due
  AddGuard({2, At(2, 0), At(10, 0)});                       // due this minute (10:00 + 15)
  AddGuard({3, At(3, 0), At(10, 1)});                       // not yet
  AddGuard({4, At(4, 0), At(9, 30), "U", "C"});             // called out
  AddGuard({5, At(22, 0, kToday - 1), At(6, 0)});           // 4:15 ago: past the up-to time
  AddGuard({6, At(8, 0), At(16, 0, kToday + 1)});           // tomorrow
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Messaged(), (std::vector<qint32>{1, 2}));
  EXPECT_EQ(Marked(false), (std::set<qint32>{1, 2}));
  EXPECT_EQ(Stored("LastCheckedNotCheckedoutDateTime"), "2024-03-05 09:00:00.000");
  // Only the check-out switches are on: the check-in value is still written, as none.
  EXPECT_EQ(Stored("LastCheckedNotCheckedinDateTime"), "1899-12-30 00:00:00.000");

  Clock = At(16, 15, kToday + 1);
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Messaged(), (std::vector<qint32>{1, 2, 6}));  // shift 3 ended more than 120 minutes ago
}

// In test mode only the test site's shifts are messaged; the others are marked all the same.
TEST_F(NoCallInScanTest, TestModeMessagesOnlyTheTestSite) {
  GlbSendNotCalledinEmp = true;
  GlbTestMode = true;
  GlbTestSiteId = 21;
  TShift other{1, At(9, 0), At(17, 0)};
  TShift test{2, At(9, 10), At(17, 0)};
  test.SitId = 21;
  AddGuard(other);
  AddGuard(test);
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Messaged(), std::vector<qint32>{2});
  EXPECT_EQ(Marked(true), (std::set<qint32>{1, 2}));
}

// The monitoring settings: the client's "X" row decides before the site's "Y" and the post's "Z";
// no row means monitored for both kinds.
TEST_F(NoCallInScanTest, NeedToCheckCallinFollowsTheFirstSettingsRow) {
  AddGuard({1, At(9, 0), At(17, 0)});  // ClnId 10, SitId 20, PstId 30
  struct Case {
    const char *name;
    std::vector<std::pair<QString, QString>> rows;  // Type, SendToTelNo
    bool checkin, checkout;
  };
  const std::vector<Case> cases = {
      {"no settings row", {}, true, true},
      {"client 1", {{"X", "1"}}, true, true},
      {"client 2", {{"X", " 2x"}}, true, false},
      {"client 3", {{"X", "3"}}, false, true},
      {"client 0", {{"X", "0"}}, false, false},
      {"client blank", {{"X", "  "}}, false, false},
      {"client before site and post", {{"X", "2"}, {"Y", "0"}, {"Z", "3"}}, true, false},
      {"site when the client has none", {{"Y", "3"}, {"Z", "1"}}, false, true},
      {"post when neither has one", {{"Z", "2"}}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dm.tblKivSendToTelNo.Close();
    ClearTable("KivSendToTelNo");
    const std::map<QString, qint32> idOf = {{"X", 10}, {"Y", 20}, {"Z", 30}};
    for (const auto &[type, code] : c.rows)
      AddRow("KivSendToTelNo", {{"Type", type}, {"KivID", idOf.at(type)}, {"SendToTelNo", code}});
    ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr1, SchFile, Dm.LastUsedOf(Dm.SchCurr)));
    Dm.SchCurr1.First();
    EXPECT_EQ(Scan().NeedToCheckCallin(true), c.checkin);
    EXPECT_EQ(Scan().NeedToCheckCallin(false), c.checkout);
  }
}

// A shift whose guard is not in EmployeeMaster: one clear line, the shift marked, never again.
TEST_F(NoCallInScanTest, ShiftWithoutEmployeeIsLoggedOnceAndMarked) {
  GlbSendNotCalledinAdmin = true;
  AddGuard({1, At(9, 0), At(17, 0)}, false);
  Scan().CheckSchForNoCallIn();
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Texts(tgmsgLogFailMsg),
            QStringList{"Failed to send \"No call in\" message: Employee [ID: 1001] not found."});
  EXPECT_EQ(Marked(true), std::set<qint32>{1});
  EXPECT_TRUE(Service.Received().empty());
}

// A week folder without its schedule file: logged, nothing saved, nothing messaged.
TEST_F(NoCallInScanTest, WeekWithoutScheduleFileIsLoggedAndSkipped) {
  GlbSendNotCalledinEmp = GlbSendNotCalledOutEmp = true;
  QFile::remove(SchFile);
  Scan().CheckSchForNoCallIn();
  const QStringList fails = Texts(tgmsgLogFailMsg);
  ASSERT_EQ(fails.size(), 1);
  EXPECT_TRUE(fails[0].startsWith("Schedule File not found: \r\n" + SchFile)) << fails[0].toStdString();
  EXPECT_FALSE(QFile::exists(SchDir + "VoraSetup.ini"));
}

// Stored values that cannot be used (garbage, a time in the future after the clock was set back, a
// value of an earlier week, a VoraSetup.ini that is not a readable file): the walk starts at the
// first unchecked shift, and shifts already marked are not messaged again.
TEST_F(NoCallInScanTest, UnusableStoredValuesRestartTheWalkWithoutMessagingTwice) {
  GlbSendNotCalledinEmp = true;
  AddGuard({1, At(9, 0), At(17, 0)});
  AddGuard({2, At(9, 30), At(17, 0)});
  Scan().CheckSchForNoCallIn();
  ASSERT_EQ(Messaged(), (std::vector<qint32>{1, 2}));
  AddGuard({3, At(8, 50), At(17, 0)});  // added later, before the stored position

  struct Case {
    const char *name;
    QByteArray stored;
    QString savedBack;  // the walk's value afterwards: the shift it marked, else the value as loaded
  };
  const std::vector<Case> cases = {
      {"display format", "2024_03_05 09:30", "2024-03-05 08:50:00.000"},
      {"garbage", "\x01\xff garbage", "1899-12-30 00:00:00.000"},
      {"the future", "2024-03-05 11:00:00.000", "2024-03-05 11:00:00.000"},
      {"an earlier week", "2024-03-01 09:30:00.000", "2024-03-01 09:30:00.000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testsupport::WriteAll(SchDir + "VoraSetup.ini",
                                      "[Vora]\r\nLastCheckedNotCheckedinDateTime=" + c.stored + "\r\n"));
    Scan().CheckSchForNoCallIn();
    EXPECT_EQ(Stored("LastCheckedNotCheckedinDateTime"), c.savedBack);
  }
  EXPECT_EQ(Messaged(), (std::vector<qint32>{1, 2, 3}));  // shift 3 found by the first restarted walk
  EXPECT_EQ(Texts(tgmsgLogFailMsg).filter("Unreadable LastCheckedNotCheckedinDateTime").size(), 2);

  // Not a file at all: neither read nor written, each logged; the loop goes on.
  QFile::remove(SchDir + "VoraSetup.ini");
  ASSERT_TRUE(QDir().mkpath(SchDir + "VoraSetup.ini"));
  AddGuard({4, At(9, 40), At(17, 0)});
  Reports.clear();
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Messaged(), (std::vector<qint32>{1, 2, 3, 4}));
  const QStringList fails = Texts(tgmsgLogFailMsg);
  EXPECT_EQ(fails.filter("Cannot read ").size(), 1) << fails.join("\n").toStdString();
  EXPECT_EQ(fails.filter("Cannot write LastCheckedNotCheckedinDateTime").size(), 1);
}

// A stored value reads back as it was written; one that names a shift makes the next walk start
// at that very shift.
TEST_F(NoCallInScanTest, StoredValueRoundTrips) {
  const std::vector<TDateTime> values = {At(10, 5), At(23, 59) + 59.999 / 86400, EncodeDate(2024, 3, 9), 0.0};
  for (TDateTime v : values) {
    ASSERT_TRUE(Scan().SaveToIniLastCheckedNotCheckedoutDateTime(SchDir, v));
    TDateTime back = -1;
    EXPECT_EQ(Scan().LoadFromIniLastCheckedNotCheckedoutDateTime(SchDir, back), v < 1);
    EXPECT_DOUBLE_EQ(back, v);
  }
  TDateTime none = -1;
  EXPECT_TRUE(Scan().LoadFromIniLastCheckedNotCheckedinDateTime(SchDir + "missing/", none));
  EXPECT_EQ(none, 0);
  EXPECT_TRUE(Texts(tgmsgLogFailMsg).isEmpty());
}

// A schedule file locked by another program when the mark is to be posted: the shift is held back
// (the scan ends normally), the row stays unmarked and the table usable, and the next pass deals
// with it.
TEST_F(NoCallInScanTest, LockedScheduleEndsThePassAndTheNextOneMarks) {
  GlbTestMode = true;  // no messages: only the marks matter here
  GlbSendNotCalledinEmp = true;
  AddGuard({1, At(9, 0), At(17, 0)});
  ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr1, SchFile, Dm.LastUsedOf(Dm.SchCurr)));
  Dm.SchCurr1.BusyTimeoutMs = 50;
  TtbTable other;
  other.SetDatabaseName(SchDir);
  other.SetTableName(SchFile);
  other.Open();
  other.StartTransaction();  // holds the write lock
  EXPECT_NO_THROW(Scan().CheckSchForNoCallIn());
  other.Rollback();
  EXPECT_TRUE(Marked(true).empty());
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Marked(true), std::set<qint32>{1});
}

// What the scan tells the idle wait: the first minute a shift it walks comes due (start or end +
// grace time, seconds dropped), else the next week's start; the week files it read. Nothing when
// no kind is monitored.
TEST_F(NoCallInScanTest, TheScanNamesTheMinuteItsNextShiftComesDue) {
  GlbSendNotInsGraceTime = 10;
  GlbSendNotOutsGraceTime = 15;
  AddGuard({1, At(9, 30), At(17, 0)});                        // check-in due now: messaged
  AddGuard({2, At(10, 6) + 30.0 / 86400, At(10, 3, kToday + 1)});  // check-in due at 10:16
  AddGuard({3, At(1, 0), At(10, 2)});                         // check-out due at 10:17
  AddGuard({4, At(8, 0), At(10, 0), "C", "C"});               // checked in and out by call
  struct TCase {
    const char *Name;
    bool Checkins, Checkouts;
    TDateTime Due;
  };
  const TCase cases[] = {
      {"check-ins", true, false, At(10, 16)},
      {"check-outs", false, true, At(10, 17)},
      {"both: the earlier", true, true, At(10, 16)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    GlbSendNotCalledinEmp = c.Checkins;
    GlbSendNotCalledOutEmp = c.Checkouts;
    Scan().CheckSchForNoCallIn();
    EXPECT_EQ(Scan().NoCallInNextDue(), c.Due);
    EXPECT_EQ(Scan().NoCallInWeekFiles(), QStringList{SchFile});
  }
  // Nothing left to come due this week: the next week's first minute.
  Clock = At(12, 0, kToday + 1);
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Scan().NoCallInNextDue(), kScanWeekStart + 7);

  GlbSendNotCalledinEmp = GlbSendNotCalledOutEmp = false;
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Scan().NoCallInNextDue(), 0);
  EXPECT_TRUE(Scan().NoCallInWeekFiles().isEmpty());
}

// Values another program stored that no field of the shift can hold stay with that shift: the
// other due shifts are messaged all the same.
TEST_F(NoCallInScanTest, OddValuesInOneShiftLeaveTheOthersMessaged) {
  GlbSendNotCalledinEmp = true;
  const std::vector<std::pair<const char *, const char *>> odd = {
      {"EmpId", "'abc'"}, {"EmpId", "1e300"}, {"SitId", "'x'"}, {"MonEndDate", "'tomorrow'"},
      {"MonEndTime", "9e300"}, {"CheckInStatus", "x'00ff'"}, {"KivCheckedIn", "42"}, {"MonStartTime", "'noon'"}};
  for (size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(odd[i].first + std::string(" = ") + odd[i].second);
    const qint32 base = 10 * qint32(i + 1);
    Dm.CloseAllOpenDBTable();
    ASSERT_TRUE(QFile::remove(SchFile));
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), SchFile);
    QFile::remove(SchDir + "VoraSetup.ini");
    AddGuard({base + 1, At(9, 30), At(17, 0)});
    AddGuard({base + 2, At(9, 40), At(17, 0)});
    AddGuard({base + 3, At(9, 50), At(17, 0)});
    ASSERT_TRUE(testsupport::ShellSql(SchFile, QString("UPDATE ScheduleCurrent SET %1 = %2 WHERE SchId = %3")
                                                   .arg(odd[i].first, odd[i].second).arg(base + 2)));
    const size_t before = Messaged().size();
    Scan().CheckSchForNoCallIn();
    const std::vector<qint32> all = Messaged(), messaged(all.begin() + qsizetype(before), all.end());
    EXPECT_NE(std::find(messaged.begin(), messaged.end(), base + 1), messaged.end());
    EXPECT_NE(std::find(messaged.begin(), messaged.end(), base + 3), messaged.end());
  }
}
