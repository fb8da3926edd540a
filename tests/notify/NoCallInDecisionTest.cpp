// The decision to alert a due shift, on SQLite files and on a PostgreSQL server: no alert about a
// guard whose call-in waits here, one alert and one mark when two handlers (two processes with
// their own outboxes) decide the same shift, a check-in landing between the walk and the mark never
// overwritten, a held shift skipped while the others are alerted, and a handler killed between
// storing its alert and settling it neither doubling nor dropping the alert.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"
#include "notify/SmsOutbox.h"

#include "PgTestServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <map>
#include <memory>
#include <set>

using namespace dmtest;

namespace {

const TDateTime kNow = kWed + EncodeTime(9, 30, 0, 0);  // CallInTest's clock
const QString kAdmin = QStringLiteral("5559001");        // the administrator of post 30

// A handler's pass in a child process: another handler (its own local data and IDHandle) or this
// one killed with SIGKILL at a step of the outbox flow. Skipped unless started by a test below.
TEST(NoCallInChild, Scan) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains("KIV_NOCALLIN_LOCAL"))
    GTEST_SKIP() << "started by the decision tests only";
  TGlobalsSnapshot saved;
  KeepDataModuleGlobals(saved);
  saved.Keep(FirstCompanyDBConnection);
  saved.Keep(GlbLocalDataConnection);
  TKivDb_Dm dm;
  GlbLocalDataDir = env.value("KIV_NOCALLIN_LOCAL");
  GlbLocalDataConnection = env.value("KIV_NOCALLIN_LOCAL_SERVER");
  FirstCompanyDBConnection = env.value("KIV_NOCALLIN_QEL_SERVER");
  GlbIDHandle = env.value("KIV_NOCALLIN_HANDLE");
  PrepareCheckInAlerts(dm, env.value("KIV_NOCALLIN_QEL"), env.value("KIV_NOCALLIN_SERVICE"));
  SetClock([] { return kNow; });
  ASSERT_TRUE(dm.OpenDatabases());
  TSubsystemObjects objects(dm);
  const std::string killAt = env.value("KIV_NOCALLIN_KILL_AT").toStdString();
  objects.SetOutboxStepHook([&killAt](const char *step) {
    if (killAt == step)
      ::raise(SIGKILL);
  });
  objects.Scan().CheckSchForNoCallIn();
}

// This handler ("TESTER") over a QEL folder (or server database) shared with a second handler
// ("OTHER", its own local data) started as a child process. Shifts start at 9:00 on post 30 (one
// administrator) unless said; the guard of shift n is EmpId 1000 + n with mobile "555" + n.
class TDecisionFixture : public CallInTest {
protected:
  virtual bool OnServer() const = 0;

  void SetUp() override {
    Saved.Keep(FirstCompanyDBConnection);
    Saved.Keep(GlbLocalDataConnection);
    if (OnServer()) {
      FirstCompanyDBConnection = pgtest::NewDatabase();
      for (const TtbTableDef &def : TableCatalog())
        if (def.DatabaseName == "QEL" && def.TableName != "ScheduleCurrent")
          TbCreateServerTable(def, FirstCompanyDBConnection, "public");
      GlbLocalDataConnection = NewLocalTables({});
      OtherLocalServer = NewLocalTables({});
      // So that the other handler's outbox is read on its server.
      OtherKiv.SetAliasName(OtherLocal.Path());
      OtherKiv.SetConnection(OtherLocalServer);
    } else {
      NewLocalTables(OtherLocal.Path());
    }
    CallInTest::SetUp();
    GlbIDHandle = "TESTER";
    PrepareScheduleUpdate();
    PrepareCheckInAlerts(Dm, Qel.Path(), Service.BaseUrl());
    WeekFile = Dm.TDateTimeToSchFullFileName(kWeekStart);
    QDir().mkpath(QFileInfo(WeekFile).path());
    TbCreateTableAt(*FindTableDef("ScheduleCurrent"), WeekFile);
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    AddRow("KivSendToTelNo", {{"Type", "P"}, {"KivID", 30}, {"SendToTelNo", kAdmin}, {"Status", "Active"}});
  }
  void TearDown() override {
    CallInTest::TearDown();
    SetOnlineTest({});
  }

  // The local tables of a handler: SQLite files in `folder`, or (folder empty) a new server
  // database, whose connection is returned.
  static QString NewLocalTables(const QString &folder) {
    const QString server = folder.isEmpty() ? pgtest::NewDatabase() : QString();
    for (const TtbTableDef &def : TableCatalog()) {
      if (def.DatabaseName != "KIV")
        continue;
      if (server.isEmpty())
        TbCreateTableFile(def, folder + def.FileName);
      else
        TbCreateServerTable(def, server, "public");
    }
    return server;
  }

  void AddGuardShift(qint32 schId, qint32 pstId = 30, TDateTime start = kWed + EncodeTime(9, 0, 0, 0)) {
    const qint32 empId = 1000 + schId;
    AddRow("EmployeeMaster", {{"EmpID", empId}, {"FirstName", "G"}, {"LastName", QString::number(schId)}});
    AddRow("EmployeeTelePhones",
           {{"EmpID", empId}, {"SortOrder", "1"}, {"PhoneType", "Mobile"}, {"PhoneNo", "555" + QString::number(schId)}});
    const TDateTime end = kWed + EncodeTime(17, 0, 0, 0);
    // Time zones are off: the call-in scan guesses zone 0.
    QVariantMap f = ShiftRow{.EmpId = empId, .Start = start, .End = end, .TznId = 0, .ClnId = 10, .SitId = 20, .PstId = pstId};
    f["SchId"] = schId;
    f["PostNo"] = 1;
    f["MonStartDate"] = DateOf(start);
    f["MonStartTime"] = TimeOf(start);
    f["MonEndDate"] = DateOf(end);
    f["MonEndTime"] = TimeOf(end);
    f["KivCheckedIn"] = "";
    AddShift(f, WeekFile);
  }

  // A pass of a handler in a child process: "OTHER" on its own local data, or this handler
  // ("TESTER", on this test's local data) killed at `killAt`. Returns whether it was killed.
  bool RunChild(bool other, const char *killAt = "") {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIV_NOCALLIN_LOCAL", other ? OtherLocal.Path() : Local.Path());
    env.insert("KIV_NOCALLIN_LOCAL_SERVER", other ? OtherLocalServer : GlbLocalDataConnection);
    env.insert("KIV_NOCALLIN_QEL", Qel.Path());
    env.insert("KIV_NOCALLIN_QEL_SERVER", FirstCompanyDBConnection);
    env.insert("KIV_NOCALLIN_HANDLE", other ? "OTHER" : "TESTER");
    env.insert("KIV_NOCALLIN_SERVICE", Service.BaseUrl());
    env.insert("KIV_NOCALLIN_KILL_AT", killAt);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NoCallInChild.Scan"});
    EXPECT_TRUE(child.waitForFinished(60000));
    return child.exitStatus() == QProcess::CrashExit;
  }

  // Another program holding the week file's (or table's) write lock while it lives.
  struct THeldWeek {
    std::unique_ptr<testsupport::TShellWriteLock> File;
    std::unique_ptr<pgtest::TPsqlLock> Table;
    bool Held() const { return File ? File->Held() : Table->Held(); }
  };
  std::unique_ptr<THeldWeek> HoldWeek() {
    auto held = std::make_unique<THeldWeek>();
    QString schema;
    if (!TbServerConnectionFor(QFileInfo(WeekFile).path(), schema).isEmpty())
      held->Table = std::make_unique<pgtest::TPsqlLock>(
          FirstCompanyDBConnection, "LOCK TABLE \"" + schema + "\".\"ScheduleCurrent\" IN EXCLUSIVE MODE");
    else
      held->File = std::make_unique<testsupport::TShellWriteLock>(WeekFile);
    return held;
  }
  // SQL run on the week's table by another process (sqlite3 or psql); {table} names the table.
  bool OtherProcessRuns(QString sql) {
    QString schema;
    if (!TbServerConnectionFor(QFileInfo(WeekFile).path(), schema).isEmpty())
      return pgtest::Psql(FirstCompanyDBConnection, sql.replace("{table}", "\"" + schema + "\".\"ScheduleCurrent\""));
    return testsupport::ShellSql(WeekFile, sql.replace("{table}", "ScheduleCurrent"));
  }

  // How many messages each number received (the numbers without "+1").
  std::map<QString, int> Received() {
    std::map<QString, int> n;
    for (const std::string &to : Service.Recipients())
      ++n[QString::fromStdString(to).mid(2)];
    return n;
  }
  // A field of each shift, by SchId.
  std::map<qint32, QString> Shifts(const QString &field) {
    std::map<qint32, QString> values;
    for (const TRecord &row : Records({}, WeekFile))
      values[row.at("SchId").toInt()] = row.at(field).toString().trimmed();
    return values;
  }
  // The states of an outbox's records, in the order stored.
  static std::vector<QString> States(const QString &local) {
    std::vector<QString> states;
    for (const TRecord &row : Records(local, "KivSmsOutbox"))
      states.push_back(row.at("State").toString());
    return states;
  }

  QString WeekFile;
  testsupport::TempFolder OtherLocal;
  QString OtherLocalServer;
  TbSession OtherSession{QStringLiteral("Other")};
  TtbDatabase OtherKiv{&OtherSession, QStringLiteral("OTHERKIV")};
  TFakeMessagingService Service;
};

class NoCallInDecision : public TDecisionFixture, public ::testing::WithParamInterface<bool> {
protected:
  bool OnServer() const override { return GetParam(); }
};

// Shifts whose guards have call-ins waiting here: 1 a check-in before its start, 2 a site
// check-in (flags above the low 8 bits) after it, 3 a check-out only, 4 a check-in hours too early,
// 5 nothing (another guard's call-in). 1 and 2 are held back, a pass is asked for within seconds,
// the others are alerted. The call-in scan then checks in shift 1 and leaves 2 unchecked (its
// caller is not on its post's list): the next scan alerts 2 and never 1.
TEST_P(NoCallInDecision, WaitingCallInOfTheGuardHoldsTheAlertUntilProcessed) {
  GlbInsSchOnTimeEnabled = true;
  GlbNotUpdSchNonAutNum = true;
  AddRow("KivAuthTelNo", {{"Type", "P"}, {"Kivid", 31}, {"AuthTelNo", "5550000"}, {"Status", "Active"}});
  for (qint32 schId = 1; schId <= 5; ++schId)
    AddGuardShift(schId, schId == 2 ? 31 : 30);
  const struct {
    qint32 EmpId, CallType;
    TDateTime At;
  } callIns[] = {{1001, tkctCheckIn, On(kWed, 8, 55)},
                 {1002, tkctSiteCheckIn | 0x100, On(kWed, 9, 3)},
                 {1003, tkctCheckOut, On(kWed, 9, 2)},
                 {1004, tkctCheckIn, On(kWed, 6, 0)},
                 {9999, tkctCheckIn, On(kWed, 9, 0)}};
  for (const auto &c : callIns)
    AddCallIn({.EmpId = c.EmpId, .CallType = c.CallType, .At = c.At});

  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5553", 1}, {"5554", 1}, {"5555", 1}, {kAdmin, 3}}));
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, ""}, {2, ""}, {3, "X"}, {4, "X"}, {5, "X"}}));
  EXPECT_GT(Dm.HeldBackRetryDue, kNow);
  EXPECT_LE(Dm.HeldBackRetryDue, kNow + 2.0 / 86400 + 1e-9);

  Dm.HeldBackRetryDue = 0;
  P().AutoUpdateQelFromLocalKivDb();
  ASSERT_TRUE(Waiting().empty());
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5552", 1}, {"5553", 1}, {"5554", 1}, {"5555", 1}, {kAdmin, 3}}));
  EXPECT_EQ(Shifts("CheckInStatus")[1], "C");
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, "Y"}, {2, "X"}, {3, "X"}, {4, "X"}, {5, "X"}}));
  EXPECT_EQ(Dm.HeldBackRetryDue, 0);
}

// Both handlers find shifts 1 and 2 due; the other handler decides both while this one has stored
// shift 1's alert and is about to mark it. Each alert goes out once, from the other handler, whose
// mark each shift carries; this handler sets its stored messages aside.
TEST_P(NoCallInDecision, TwoHandlersDecidingTheSameShiftsAlertOnce) {
  AddGuardShift(1);
  AddGuardShift(2);
  bool otherRan = false;
  Objects.SetOutboxStepHook([&](const char *step) {
    if (std::string(step) == "queued" && !otherRan) {
      otherRan = true;
      EXPECT_FALSE(RunChild(true));
    }
  });
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5551", 1}, {"5552", 1}, {kAdmin, 2}}));
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, "X"}, {2, "X"}}));
  EXPECT_EQ(Shifts("ChangedBy"), (std::map<qint32, QString>{{1, "OTHER"}, {2, "OTHER"}}));
  EXPECT_EQ(States(Local.Path()), (std::vector<QString>{"D", "D"}));
  EXPECT_EQ(States(OtherLocal.Path()), (std::vector<QString>(4, "S")));
  // Set aside, they never go out.
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Service.Recipients().size(), 4u);
}

// The guard of shift 1 checks in (another program posts it) after the walk read the shift and
// before the mark: the check-in stands, no alert goes about shift 1; shift 2 is alerted.
TEST_P(NoCallInDecision, CheckInPostedBetweenTheWalkAndTheMarkIsNeverOverwritten) {
  AddGuardShift(1);
  AddGuardShift(2);
  bool posted = false;
  Objects.SetOutboxStepHook([&](const char *step) {
    if (std::string(step) == "queued" && !posted) {
      posted = true;
      EXPECT_TRUE(OtherProcessRuns("UPDATE {table} SET \"CheckInStatus\" = 'C', \"KivCheckedIn\" = 'Y', "
                                   "\"ChangedBy\" = 'PHONE' WHERE \"SchId\" = 1"));
    }
  });
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5552", 1}, {kAdmin, 1}}));
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, "Y"}, {2, "X"}}));
  EXPECT_EQ(Shifts("CheckInStatus")[1], "C");
  EXPECT_EQ(Shifts("ChangedBy")[1], "PHONE");
}

// Another program holds the schedule while shift 1 is decided and lets go before shift 2 is: shift
// 1 is skipped (its alert stored, awaiting the mark, nothing sent), shift 2 alerted, the scan goes
// on to the next due minute (shift 3 at 10:00) and asks for a pass within seconds; that pass
// alerts shift 1, each message once.
TEST_P(NoCallInDecision, HeldShiftIsSkippedAndTheOthersAlerted) {
  AddGuardShift(1);
  AddGuardShift(2, 30, kWed + EncodeTime(9, 10, 0, 0));
  AddGuardShift(3, 30, kWed + EncodeTime(10, 0, 0, 0));
  Dm.SchCurr1.BusyTimeoutMs = 200;
  std::unique_ptr<THeldWeek> held;
  int queued = 0;
  Objects.SetOutboxStepHook([&](const char *step) {
    if (std::string(step) != "queued")
      return;
    if (++queued == 1) {
      held = HoldWeek();
      ASSERT_TRUE(held->Held());
    } else {
      held.reset();
    }
  });
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5552", 1}, {kAdmin, 1}}));
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, ""}, {2, "X"}, {3, ""}}));
  EXPECT_EQ(States(Local.Path()), (std::vector<QString>{"W", "W", "S", "S"}));
  EXPECT_EQ(Scan().NoCallInNextDue(), kWed + EncodeTime(10, 0, 0, 0));
  EXPECT_GT(Dm.HeldBackRetryDue, 0);
  Objects.SetOutboxStepHook(nullptr);
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5551", 1}, {"5552", 1}, {kAdmin, 2}}));
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, "X"}, {2, "X"}, {3, ""}}));
}

struct TKillCase {
  const char *Name;
  const char *KillAt;     // the step of this handler's killed pass
  bool OtherBetween;      // the other handler runs before this one starts again
  int SentByThisHandler;  // messages this handler sends after its restart
};
const TKillCase kKillCases[] = {
    // Killed with the alert stored, before the mark: the other handler marks and alerts; this one
    // must not send its stored copy.
    {"StoredThenOtherMarks", "queued", true, 0},
    // Killed the same way, nobody else: the restarted walk decides again and alerts once.
    {"StoredNobodyElse", "queued", false, 4},
    // Killed after shift 1's mark committed: the restart sends shift 1's alert (its stamp is this
    // handler's); shift 2 is the other handler's.
    {"MarkedThenOtherMarksTheRest", "marked", true, 2},
};

class NoCallInKilled : public TDecisionFixture, public ::testing::WithParamInterface<std::tuple<bool, TKillCase>> {
protected:
  bool OnServer() const override { return std::get<0>(GetParam()); }
};

// A handler killed between storing its alert and settling it, then (maybe) the other handler's
// pass, then its own: every message received once, every shift marked once.
TEST_P(NoCallInKilled, BetweenStoringAndSettlingNeitherDoublesNorDrops) {
  const TKillCase &c = std::get<1>(GetParam());
  AddGuardShift(1);
  AddGuardShift(2);
  Dm.CloseAllOpenDBTable();
  ASSERT_TRUE(RunChild(false, c.KillAt));
  if (c.OtherBetween) {
    EXPECT_FALSE(RunChild(true));
  }
  const size_t before = Service.Recipients().size();
  ASSERT_TRUE(Dm.OpenDatabases());
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Service.Recipients().size() - before, static_cast<size_t>(c.SentByThisHandler));
  EXPECT_EQ(Received(), (std::map<QString, int>{{"5551", 1}, {"5552", 1}, {kAdmin, 2}}));
  EXPECT_EQ(Shifts("KivCheckedIn"), (std::map<qint32, QString>{{1, "X"}, {2, "X"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, NoCallInKilled, ::testing::Combine(::testing::Values(false, true),
                                                                      ::testing::ValuesIn(kKillCases)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) ? "PostgreSQL_" : "SQLite_") +
                                  std::get<1>(info.param).Name;
                         });

INSTANTIATE_TEST_SUITE_P(Backends, NoCallInDecision, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "PostgreSQL" : "SQLite"); });

}  // namespace
