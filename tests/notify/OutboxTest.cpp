// The outbox of missed call-in messages: whatever ends a pass (a process killed with SIGKILL at each
// step, a mark refused because another process holds the schedule file, a message log that cannot
// be written), every due shift's messages reach the messaging service exactly once over the
// following passes; only a message whose request was under way when the process died comes twice.
#include "notify/SmsOutbox.h"
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"
#include "status/StatusSnapshotBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <csignal>
#include <thread>
#include <map>

using namespace dmtest;

namespace {

const TDateTime kWeekStart = EncodeDate(2024, 3, 3);
const TDateTime kToday = EncodeDate(2024, 3, 5);
const TDateTime kNow = kToday + EncodeTime(10, 15, 0, 0);  // TNotifyTest's clock
const QStringList kAdmins = {"5559001", "5559002"};
// The span in which a pass is asked for after the n-th scan in a row held something back.
TDateTime SmsRetrySeconds(int tries) { return (TKivDb_Dm::RetryBackoffSeconds(tries) + 1e-3) / 86400.0; }

// What a test pass and the child's pass share: the switches, the clock, the account and service.
void PrepareDm(TKivDb_Dm &dm, const QString &local, const QString &qel, const QString &serviceUrl) {
  GlbLocalDataDir = local;
  GlbIDHandle = "TESTER";
  PrepareCheckInAlerts(dm, qel, serviceUrl);
  SetClock([] { return kNow; });
}

// The shifts of the tests: SchId 1 due at 9:00, SchId 2 at 9:30; guard EmpId 1000 + SchId with
// mobile "555" + SchId; two administrators of the post.
class OutboxTest : public TNotifyTest {
protected:
  void SetUp() override {
    TNotifyTest::SetUp();
    PrepareDm(Dm, Local.Path(), Qel.Path(), Service.BaseUrl());
    SchFile = Dm.TDateTimeToSchFullFileName(kWeekStart);
    QDir().mkpath(QFileInfo(SchFile).path());
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), SchFile);
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    for (const QString &number : kAdmins)
      AddRecipient("P", 30, number);
    for (int schId : {1, 2}) {
      const int empId = 1000 + schId;
      AddRow("EmployeeMaster", {{"EmpID", empId}, {"FirstName", "G"}, {"LastName", QString::number(schId)}});
      AddRow("EmployeeTelePhones",
             {{"EmpID", empId}, {"SortOrder", "1"}, {"PhoneType", "Mobile"}, {"PhoneNo", "555" + QString::number(schId)}});
      const TDateTime start = IncMinute(kToday + EncodeTime(8, 30, 0, 0), 30 * schId);
      AddRow(SchFile, {{"SchId", schId}, {"EmpId", empId}, {"ClnId", 10}, {"SitId", 20}, {"PstId", 30}, {"PostNo", 1},
                       {"CheckInStatus", "U"}, {"CheckOutStatus", "U"}, {"MonStartDate", DateOf(start)},
                       {"MonStartTime", TimeOf(start)}, {"MonEndDate", kToday}, {"MonEndTime", EncodeTime(17, 0, 0, 0)}});
    }
  }

  // The six messages the two shifts call for, in the order they are sent: per shift the
  // administrators, then the guard.
  static std::vector<std::pair<std::string, std::string>> Expected() {
    std::vector<std::pair<std::string, std::string>> messages;
    for (int schId : {1, 2}) {
      const QString guard = "555" + QString::number(schId);
      const QString where = "/Harbour/Unknow/2024_03_05 " + QString(schId == 1 ? "09:00" : "09:30");
      for (const QString &admin : kAdmins)
        messages.emplace_back(("+1" + admin).toStdString(),
                              ("QEL G " + QString::number(schId) + "/Tel: " + guard + "/Not Checked In" + where).toStdString());
      messages.emplace_back(("+1" + guard).toStdString(),
                            ("QEL G " + QString::number(schId) + "/You have NOT Checked In" + where).toStdString());
    }
    return messages;
  }
  // How often the service received each (To, Body).
  std::map<std::pair<std::string, std::string>, int> ReceivedCounts() {
    std::map<std::pair<std::string, std::string>, int> counts;
    for (const TReceived &r : Service.Received())
      ++counts[{r.Param("To"), r.Param("Body")}];
    return counts;
  }
  // Every expected message received once, but `twice` (an index into Expected(), -1 for none)
  // received twice; nothing else received.
  void ExpectEachReceivedOnce(int twice = -1) {
    const auto counts = ReceivedCounts();
    const auto expected = Expected();
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto it = counts.find(expected[i]);
      EXPECT_EQ(it == counts.end() ? 0 : it->second, static_cast<int>(i) == twice ? 2 : 1)
          << expected[i].first << " " << expected[i].second;
    }
    EXPECT_EQ(counts.size(), expected.size());
  }
  // The SchIds whose KivCheckedIn is "X".
  std::set<qint32> Marked() {
    std::set<qint32> ids;
    for (const auto &row : Rows(SchFile))
      if (row.at("KivCheckedIn").toString().trimmed().toUpper() == "X")
        ids.insert(row.at("SchId").toInt());
    return ids;
  }
  // The outbox's records as (TelNo, State), in the order composed.
  std::vector<std::pair<QString, QString>> Outbox() {
    TtbTable t;
    t.SetDatabaseName(Local.Path());
    t.SetTableName("KivSmsOutbox");
    t.Open();
    std::vector<std::pair<QString, QString>> rows;
    for (t.First(); !t.Eof(); t.Next())
      rows.emplace_back(t.FieldByName("TelNo").AsString(), t.FieldByName("State").AsString());
    return rows;
  }
  // How many CellPhoneMsgLog records name each number.
  std::map<QString, int> Logged() {
    std::map<QString, int> n;
    for (const auto &row : Rows("CellPhoneMsgLog"))
      ++n[row.at("CallerID").toString()];
    return n;
  }
  void ExpectAllSentAndMarked() {
    EXPECT_EQ(Marked(), (std::set<qint32>{1, 2}));
    const auto outbox = Outbox();
    EXPECT_EQ(outbox.size(), 6u);
    for (const auto &[number, state] : outbox)
      EXPECT_EQ(state, "S") << number.toStdString();
  }

  // A scan that finds no usable outbox file: nothing sent or marked, one critical error naming it.
  void ExpectScanStopsAtTheOutboxFile() {
    Scan().CheckSchForNoCallIn();
    EXPECT_TRUE(Service.Received().empty());
    EXPECT_TRUE(Marked().empty());
    const QStringList critical = Texts(tgmsgDoCriticalError);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical[0].startsWith("Unable to open Local SMS Outbox file at location :\r\n"));
    EXPECT_TRUE(critical[0].endsWith("KivOutbx.dat"));
  }

  QString SchFile;
};

// The child's side of the kill tests: one pass on the parent's installation that kills itself with
// SIGKILL at the named step of the outbox flow. Skipped unless started by a kill test.
TEST(OutboxChild, PassKilledAtStep) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains("KIV_OUTBOX_KILL_AT"))
    GTEST_SKIP() << "started by the kill tests only";
  TKivDb_Dm dm;
  PrepareDm(dm, env.value("KIV_OUTBOX_LOCAL"), env.value("KIV_OUTBOX_QEL"), env.value("KIV_OUTBOX_SERVICE"));
  ASSERT_TRUE(dm.OpenDatabases());
  TSubsystemObjects objects(dm);
  const std::string killAt = env.value("KIV_OUTBOX_KILL_AT").toStdString();
  objects.SetOutboxStepHook([&killAt](const char *step) {
    if (killAt == step)
      ::raise(SIGKILL);
  });
  // Apart, the steps from "sent" on run on the sender's thread: the pass stores and waits for it.
  const bool apart = env.value("KIV_OUTBOX_APART") == "1";
  if (apart)
    objects.SendApart();
  objects.Scan().CheckSchForNoCallIn();
  if (apart)
    objects.SendApart().WaitUntilIdle(60000);
}

struct TKillCase {
  const char *Step;
  int ReceivedTwice;  // index into Expected() of the message whose request was under way, or -1
  int LoggedTwice;    // likewise for its CellPhoneMsgLog record
};

class OutboxKillTest : public OutboxTest, public ::testing::WithParamInterface<std::tuple<bool, TKillCase>> {};

// A pass killed at a step of the first shift, then a full pass: each message received once, only
// the one whose answer was never stored comes twice. The same with the messages sent apart from the
// pass, by the sender's thread (killed there from "sent" on), and the next pass's sender.
TEST_P(OutboxKillTest, NextPassCompletesWithoutRepeats) {
  const auto &[apart, c] = GetParam();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KIV_OUTBOX_APART", apart ? "1" : "0");
  env.insert("KIV_OUTBOX_KILL_AT", c.Step);
  env.insert("KIV_OUTBOX_LOCAL", Local.Path());
  env.insert("KIV_OUTBOX_QEL", Qel.Path());
  env.insert("KIV_OUTBOX_SERVICE", Service.BaseUrl());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OutboxChild.PassKilledAtStep"});
  ASSERT_TRUE(child.waitForFinished(60000));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

  if (apart)
    Objects.SendApart();
  Scan().CheckSchForNoCallIn();
  if (apart)
    ASSERT_TRUE(Objects.SendApart().WaitUntilIdle(60000));
  ExpectEachReceivedOnce(c.ReceivedTwice);
  ExpectAllSentAndMarked();
  const auto logged = Logged();
  const auto expected = Expected();
  for (const QString &number : {kAdmins[0], kAdmins[1], QString("5551"), QString("5552")}) {
    const bool firstNumber = c.LoggedTwice == 0 && number == kAdmins[0];
    // The administrators are messaged for both shifts, each guard for one.
    const int perNumber = number.startsWith("5559") ? 2 : 1;
    EXPECT_EQ(logged.count(number) ? logged.at(number) : 0, perNumber + (firstNumber ? 1 : 0)) << number.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(EachStep, OutboxKillTest,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(TKillCase{"queued", -1, -1}, TKillCase{"marked", -1, -1},
                                                              TKillCase{"sent", 0, -1}, TKillCase{"answered", -1, -1},
                                                              TKillCase{"logged", -1, 0})),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) ? "Apart_" : "") + std::get<1>(info.param).Step;
                         });

// Sent apart: the scan only stores and wakes the sender; its thread sends every message once, in the
// order stored, writes the message log, and then runs the work given to it after a drain, on its
// own data module.
TEST_F(OutboxTest, SentApartEachMessageOnceInTheOrderStored) {
  TSmsOutboxSender &sender = Objects.SendApart();
  std::atomic<int> afterDrains = 0;
  std::atomic<bool> onOwnModule = true;
  sender.AfterDrain = [&](TKivDb_Dm &db, TKivNotifier &, TSmsSender &) -> qint64 {
    onOwnModule = onOwnModule && &db != &Dm;
    ++afterDrains;
    return 0;
  };
  Scan().CheckSchForNoCallIn();
  ASSERT_TRUE(sender.WaitUntilIdle(60000));
  std::vector<std::pair<std::string, std::string>> received;
  for (const TReceived &r : Service.Received())
    received.emplace_back(r.Param("To"), r.Param("Body"));
  EXPECT_EQ(received, Expected());
  ExpectAllSentAndMarked();
  EXPECT_EQ(Rows("CellPhoneMsgLog").size(), 6u);
  EXPECT_GE(afterDrains, 1);
  EXPECT_TRUE(onOwnModule);
  EXPECT_TRUE(Objects.ApartReports().filter("Message Sent Successfully to: ").size() == 6)
      << Objects.ApartReports().join("\n").toStdString();
}

// Stopped while the service holds a request (the program ends): the stop waits for that request's
// answer, stores it and starts no other message; the rest stay pending and the next run sends each
// of them once.
TEST_F(OutboxTest, StopApartFinishesTheRequestUnderWayAndLosesNothing) {
  Service.HoldAnswers();
  TSmsOutboxSender &sender = Objects.SendApart();
  Scan().CheckSchForNoCallIn();
  ASSERT_TRUE(Service.WaitForReceived(1));
  std::thread stop([&sender] { sender.Stop(); });
  Service.ReleaseAnswers();
  stop.join();
  EXPECT_EQ(Service.Received().size(), 1u);
  const auto outbox = Outbox();
  ASSERT_EQ(outbox.size(), 6u);
  EXPECT_EQ(outbox[0].second, "S");
  for (size_t i = 1; i < outbox.size(); ++i)
    EXPECT_EQ(outbox[i].second, "P") << i;
  sender.Start(TSmsSenderPlace::Of(Dm));
  Scan().CheckSchForNoCallIn();
  ASSERT_TRUE(sender.WaitUntilIdle(60000));
  ExpectEachReceivedOnce();
  ExpectAllSentAndMarked();
}

// Another process holds the schedule file while the shifts are decided: no shift is marked and
// nothing is sent (the alerts wait, stored, for their marks), the scan ends normally and asks for a
// pass within seconds; a second pass under the same lock adds nothing, and once the lock is gone
// both shifts are marked and messaged once.
TEST_F(OutboxTest, ScheduleHeldByALockHoldsTheAlertsBackUntilTheirMarks) {
  Dm.SchCurr1.BusyTimeoutMs = 50;
  testsupport::TShellWriteLock lock(SchFile);
  ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
  for (int pass = 0; pass < 2; ++pass) {
    Dm.HeldBackRetryDue = 0;
    Scan().CheckSchForNoCallIn();
    EXPECT_TRUE(Service.Received().empty()) << "pass " << pass;
    EXPECT_TRUE(Marked().empty());
    const auto outbox = Outbox();
    EXPECT_EQ(outbox.size(), 6u);
    for (const auto &[number, state] : outbox)
      EXPECT_EQ(state, "W") << number.toStdString();
    EXPECT_GT(Dm.HeldBackRetryDue, kNow);
    EXPECT_LE(Dm.HeldBackRetryDue, kNow + SmsRetrySeconds(pass + 1));
  }
  ASSERT_TRUE(lock.Release());
  Scan().CheckSchForNoCallIn();
  ExpectEachReceivedOnce();
  ExpectAllSentAndMarked();
}

// The message log cannot be written (another process holds CellPhoneMsgLog): every message is sent
// once and the shifts are marked; the failures are logged; the next pass writes the message log
// and sends nothing again.
TEST_F(OutboxTest, MessageLogThatCannotBeWrittenDelaysOnlyTheLog) {
  {
    Dm.tblCellPhnMsgLog.BusyTimeoutMs = 50;
    testsupport::TShellWriteLock lock(Qel.File("CellMsgL.dat"));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    Scan().CheckSchForNoCallIn();
    ExpectEachReceivedOnce();
    EXPECT_EQ(Marked(), (std::set<qint32>{1, 2}));
    // Once per shift: after the first log write found the file held, the others wait for the retry
    // instead of each waiting out the busy time-out.
    EXPECT_EQ(Texts(tgmsgLogFailMsg).filter("Exception Error in SendPendingSmsOutbox : ").size(), 2);
    for (const auto &[number, state] : Outbox())
      EXPECT_EQ(state, "L") << number.toStdString();
    // Retried within seconds, not at the next idle wake.
    EXPECT_GT(Dm.HeldBackRetryDue, kNow);
    EXPECT_LE(Dm.HeldBackRetryDue, kNow + SmsRetrySeconds(1));
  }
  EXPECT_TRUE(Rows("CellPhoneMsgLog").empty());
  Dm.HeldBackRetryDue = 0;
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Dm.HeldBackRetryDue, 0);
  ExpectEachReceivedOnce();
  ExpectAllSentAndMarked();
  EXPECT_EQ(Rows("CellPhoneMsgLog").size(), 6u);
}

// KivErrorMsglog held by another process while every send fails: each message's CellPhoneMsgLog
// record is written once, whatever the number of scans under the lock; once the lock is gone each
// KivErrorMsglog record is written once, naming the CellPhoneMsgLog record of its message.
TEST_F(OutboxTest, ErrorLogHeldWritesTheMessageLogOnce) {
  Service.Reply(400, "refused");
  {
    Dm.tblKivErrorMsglog.BusyTimeoutMs = 50;
    testsupport::TShellWriteLock lock(Qel.File("KivErrLg.dat"));
    ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
    for (int scan = 0; scan < 2; ++scan) {
      Scan().CheckSchForNoCallIn();
      EXPECT_EQ(Rows("CellPhoneMsgLog").size(), 6u) << "scan " << scan;
      for (const auto &[number, state] : Outbox())
        EXPECT_EQ(state, "M") << number.toStdString();
    }
  }
  EXPECT_TRUE(Rows("KivErrorMsglog").empty());
  Scan().CheckSchForNoCallIn();
  ExpectEachReceivedOnce();
  ExpectAllSentAndMarked();
  const auto messageLog = Rows("CellPhoneMsgLog");
  const auto errorLog = Rows("KivErrorMsglog");
  ASSERT_EQ(messageLog.size(), 6u);
  ASSERT_EQ(errorLog.size(), 6u);
  std::set<QString> msgLogIds, eventCodes;
  for (const auto &row : messageLog)
    msgLogIds.insert(row.at("ID").toString());
  for (const auto &row : errorLog) {
    eventCodes.insert(row.at("EventCode").toString());
    EXPECT_EQ(row.at("EventSubCode").toString(), "HTTP result 400:refused");
  }
  EXPECT_EQ(eventCodes, msgLogIds);
}

// A week file rebuilt by QEL numbers its shifts from 1 again: a new shift that gets the number of a
// shift already messaged is messaged all the same.
TEST_F(OutboxTest, ShiftOfARebuiltWeekFileWithAReusedNumberIsMessaged) {
  Scan().CheckSchForNoCallIn();
  ExpectAllSentAndMarked();
  Dm.SchCurr1.Close();
  for (const char *suffix : {"", "-wal", "-shm"})
    QFile::remove(SchFile + suffix);
  TbCreateTableFile(*FindTableDef("ScheduleCurrent"), SchFile);
  AddRow("EmployeeMaster", {{"EmpID", 1003}, {"FirstName", "G"}, {"LastName", "3"}});
  AddRow("EmployeeTelePhones", {{"EmpID", 1003}, {"SortOrder", "1"}, {"PhoneType", "Mobile"}, {"PhoneNo", "5553"}});
  AddRow(SchFile, {{"SchId", 1}, {"EmpId", 1003}, {"ClnId", 10}, {"SitId", 20}, {"PstId", 30}, {"PostNo", 1},
                   {"CheckInStatus", "U"}, {"CheckOutStatus", "U"}, {"MonStartDate", kToday},
                   {"MonStartTime", EncodeTime(9, 45, 0, 0)}, {"MonEndDate", kToday},
                   {"MonEndTime", EncodeTime(17, 0, 0, 0)}});
  Scan().CheckSchForNoCallIn();
  auto counts = ReceivedCounts();
  const std::string where = "/Harbour/Unknow/2024_03_05 09:45";
  for (const QString &admin : kAdmins)
    EXPECT_EQ((counts[{("+1" + admin).toStdString(), "QEL G 3/Tel: 5553/Not Checked In" + where}]), 1);
  EXPECT_EQ((counts[{"+15553", "QEL G 3/You have NOT Checked In" + where}]), 1);
  EXPECT_EQ(Service.Received().size(), 9u);
  EXPECT_EQ(Marked(), (std::set<qint32>{1}));
}

// An outbox file of an earlier version, keyed by week folder and SchId, lacks the subject: it is
// refused as foreign (a critical error naming the file, the field in the error log), and nothing is
// sent or marked.
TEST_F(OutboxTest, OutboxFileOfAnEarlierVersionIsRefused) {
  TtbTableDef earlier = *FindTableDef("KivSmsOutbox");
  earlier.Fields.removeIf([](const TtbFieldDef &f) {
    return f.Name == "Subject" || f.Name == "SendFromTelNo" || f.Name == "MsgLogId";
  });
  earlier.Fields.append({"SchFile", TtbFieldType::String, 12});
  earlier.Fields.append({"SchId", TtbFieldType::Integer});
  for (TtbIndexDef &index : earlier.Indexes)
    if (index.Number == 1)
      index = {" 1 - SchFile+SchId+CallType+Audience+TelNo", 1, {"SchFile", "SchId", "CallType", "Audience", "TelNo"}};
  ASSERT_TRUE(QFile::remove(Local.File("KivOutbx.dat")));
  TbCreateTableFile(earlier, Local.File("KivOutbx.dat"));
  ExpectScanStopsAtTheOutboxFile();
  const QStringList failures = Texts(tgmsgLogFailMsg).filter("Exception Error in OpenSmsOutbox : ");
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].contains("Subject")) << failures[0].toStdString();
}

// Development mode: the stored messages are shown instead of sent, in the order composed, and each
// counts as sent.
TEST_F(OutboxTest, DevelopmentModeShowsTheStoredMessagesInOrder) {
  TRecordingUi ui;
  SetUiHook(&ui);
  GlbDevelopmentMode = true;
  Scan().CheckSchForNoCallIn();
  SetUiHook(nullptr);
  EXPECT_TRUE(Service.Received().empty());
  QStringList expected;
  for (const auto &[to, body] : Expected())
    expected << QString::fromStdString(to).mid(2) + ": " + QString::fromStdString(body);
  EXPECT_EQ(ui.Shown, expected);
  ExpectAllSentAndMarked();
}

// Without the outbox file (an installation not initialised for it) nothing is sent or marked: a
// critical error names the file.
TEST_F(OutboxTest, MissingOutboxFileIsACriticalError) {
  ASSERT_TRUE(QFile::remove(Local.File("KivOutbx.dat")));
  ExpectScanStopsAtTheOutboxFile();
}

// Sent records are purged after five weeks. A pending record is sent while it is fresh; one stored
// more than SmsOutbox::ExpireHours ago (the program was stopped meanwhile) is logged and set aside,
// never sent, and purged like a sent one.
TEST_F(OutboxTest, OldSentRecordsArePurgedAndStalePendingOnesExpire) {
  ASSERT_TRUE(Notifier().OpenSmsOutbox());
  struct TAged {
    QString TelNo;
    TDateTime QueuedAt;
    bool SetSent;
  };
  const TDateTime hour = 1.0 / 24;
  const std::vector<TAged> records = {
      {"5550007", kNow - SmsOutbox::KeepSentDays - 1, true},   // sent long ago: purged
      {"5550008", kNow - SmsOutbox::KeepSentDays - 1, false},  // pending for weeks: expires
      {"5550009", kNow - (SmsOutbox::ExpireHours + 1) * hour, false},  // pending an hour too long
      {"5550010", kNow - (SmsOutbox::ExpireHours - 1) * hour, false},  // still fresh: sent
  };
  for (const TAged &r : records) {
    TSmsOutboxMessage m;
    m.Subject = SmsOutboxShiftSubject("20240121.SCH", 7, 1007, kNow - 40, kNow - 40 + 1.0 / 3);
    m.CallType = 1;
    m.Audience = SmsOutbox::Admin;
    m.TelNo = r.TelNo;
    m.SendMsg = "to " + r.TelNo;
    ASSERT_EQ(SmsOutboxAdd(Dm.tblSmsOutbox, {m}, r.QueuedAt, NowUtc() - (kNow - r.QueuedAt)), 1);
    ASSERT_EQ(SmsOutboxAdd(Dm.tblSmsOutbox, {m}, r.QueuedAt, NowUtc() - (kNow - r.QueuedAt)), 0);  // one record per key
    if (r.SetSent)
      SmsOutboxSetSent(Dm.tblSmsOutbox, SmsOutboxUndelivered(Dm.tblSmsOutbox).back());
  }
  GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = false;
  GlbSendNotCalledOutAdmin = true;  // a scan runs, but no shift ends before 17:00
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Outbox(), (std::vector<std::pair<QString, QString>>{{"5550008", "X"}, {"5550009", "X"}, {"5550010", "S"}}));
  ASSERT_EQ(Service.Received().size(), 1u);
  EXPECT_EQ(Service.Received()[0].Param("Body"), "to 5550010");
  const QStringList expired = Texts(tgmsgLogFailMsg).filter("Message not sent, stored at ");
  ASSERT_EQ(expired.size(), 2);
  EXPECT_EQ(expired[1], "Message not sent, stored at 2024_03_05 05:15, more than 4 hours ago: 5550009\r\n (to 5550009)");
  // Each set aside is recorded as a failed send, with its reason.
  EXPECT_EQ(Rows("CellPhoneMsgLog").size(), 3u);
  EXPECT_EQ(Rows("KivErrorMsglog").size(), 2u);

  // Set aside, an expired record is never sent; once old enough it is purged.
  Scan().CheckSchForNoCallIn();
  EXPECT_EQ(Outbox(), (std::vector<std::pair<QString, QString>>{{"5550009", "X"}, {"5550010", "S"}}));
  EXPECT_EQ(Service.Received().size(), 1u);
}

// A pending message's age is measured in UTC. The night daylight saving time ends, one stored at
// 01:30 EDT is set aside at 04:45 EST (3h15 by the wall clock, 4h15 in fact); the night it begins,
// one stored at 00:30 EST is still sent at 05:15 EDT (4h45 by the wall clock, 3h45 in fact). One
// set aside is recorded as a failed send with its reason.
TEST_F(OutboxTest, PendingMessageAgeIsMeasuredInUtc) {
  ASSERT_TRUE(Notifier().OpenSmsOutbox());
  GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = false;
  GlbSendNotCalledOutAdmin = true;  // a scan runs; its weeks have no file
  struct TCase {
    const char *Night, *TelNo;
    TDateTime Day, StoredLocal, StoredUtc, NowLocal, NowUtc;
    bool SetAside;
  };
  const TCase cases[] = {
      {"daylight saving time ends", "5550021", EncodeDate(2024, 11, 3), EncodeTime(1, 30, 0, 0),
       EncodeTime(5, 30, 0, 0), EncodeTime(4, 45, 0, 0), EncodeTime(9, 45, 0, 0), true},
      {"daylight saving time begins", "5550022", EncodeDate(2024, 3, 10), EncodeTime(0, 30, 0, 0),
       EncodeTime(5, 30, 0, 0), EncodeTime(5, 15, 0, 0), EncodeTime(9, 15, 0, 0), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Night);
    TSmsOutboxMessage m;
    m.Subject = SmsOutboxShiftSubject("20241103.SCH", 7, 1007, c.Day, c.Day + 0.5);
    m.CallType = 1;
    m.Audience = SmsOutbox::Admin;
    m.TelNo = c.TelNo;
    m.SendMsg = QString("to ") + c.TelNo;
    m.Recipient.Type = "P";
    ASSERT_EQ(SmsOutboxAdd(Dm.tblSmsOutbox, {m}, c.Day + c.StoredLocal, c.Day + c.StoredUtc), 1);
    SetClock([&] { return c.Day + c.NowLocal; });
    SetUtcClock([&] { return c.Day + c.NowUtc; });
    Scan().CheckSchForNoCallIn();
    SetUtcClock({});
    EXPECT_EQ(Outbox().back(), (std::pair<QString, QString>{c.TelNo, c.SetAside ? "X" : "S"}));
    EXPECT_EQ(Service.Recipients().size() == 1, !c.SetAside);
    const auto messageLog = Rows("CellPhoneMsgLog");
    ASSERT_FALSE(messageLog.empty());
    EXPECT_EQ(messageLog.back().at("CallerID").toString(), c.TelNo);
    EXPECT_EQ(messageLog.back().at("SendStatus").toString(), c.SetAside ? "U" : "S");
  }
  const auto errorLog = Rows("KivErrorMsglog");
  ASSERT_EQ(errorLog.size(), 1u);
  EXPECT_EQ(errorLog[0].at("EventSubCode").toString(), "Not sent: stored at 2024_11_03 01:30, more than 4 hours ago");
}

// A shift whose alerts were all set aside unsent shows on the status page as missed and not
// alerted; one whose alert went out as missed and alerted.
TEST_F(OutboxTest, StatusPageShowsAShiftWhoseAlertWasSetAsideAsNotAlerted) {
  ASSERT_TRUE(Notifier().OpenSmsOutbox());
  // Shift 1 was marked by an earlier run, which stored its alert five hours ago and never sent it.
  ASSERT_TRUE(testsupport::ShellSql(SchFile, "UPDATE ScheduleCurrent SET KivCheckedIn = 'X' WHERE SchId = 1"));
  TSmsOutboxMessage m;
  m.Subject = SmsOutboxShiftSubject("20240303.SCH", 1, 1001, kToday + EncodeTime(9, 0, 0, 0), kToday + EncodeTime(17, 0, 0, 0));
  m.CallType = 1;
  m.Audience = SmsOutbox::Guard;
  m.TelNo = "5551";
  m.SendMsg = "late";
  const TDateTime fiveHours = 5.0 / 24;
  ASSERT_EQ(SmsOutboxAdd(Dm.tblSmsOutbox, {m}, kNow - fiveHours, NowUtc() - fiveHours), 1);
  Scan().CheckSchForNoCallIn();
  TStatusSnapshotBuilder builder;
  const TStatusSnapshotPtr snapshot = builder.Build(Dm, {});
  std::map<qint32, QString> shown;
  for (const TStatusShift &shift : snapshot->Shifts)
    shown[shift.SchId] = ShiftStateText(shift.State);
  EXPECT_EQ(shown, (std::map<qint32, QString>{{1, "Missed, not alerted"}, {2, "Missed, alerted"}}));
  EXPECT_TRUE(snapshot->Problems.empty());
}

}  // namespace
