// The notices of a call-in (late, unauthorised caller) go through the outbox: whatever makes the
// call-in wait for another pass (its schedule record or the network call-in master held by another
// process past the busy time-out), each recipient receives each notice once, counted at a fake
// messaging service on loopback.
#include "common/DataModuleFixture.h"
#include "common/RecordingSender.h"

#include "platform/OnlineTest.h"

#include <algorithm>
#include <chrono>
#include <map>

using namespace dmtest;

namespace {

const QString kCaller = QStringLiteral("+15550100101");
const QStringList kRecipients = {"+15550123456", "+15550123457"};

struct TLockCase {
  const char *Name;
  bool HoldSchedule;  // the week file; otherwise the network call-in master
  bool Automatic;     // the late class updates the schedule; otherwise it goes to review untouched
};

class CallInNoticeTest : public CallInTest {
protected:
  void SetUp() override {
    CallInTest::SetUp();
    PrepareScheduleUpdate();
    Dm.SysVars.Pvar_SID = kSid;
    Dm.SysVars.Pvar_Token = kToken;
    Dm.SysVars.Pvar_AuthTelNo = kFrom;
    Dm.SysVars.SMSServiceUrl = Service.BaseUrl();
    SetOnlineTest([] { return true; });
    // A late check-in of an enabled class (the marks only), told to the post; the post takes calls
    // from its own telephone only, so the caller is not authorised either.
    GlbInsSchLateEnabled = GlbInsSndTxtLateEnabled = GlbSndMsgNonAutNum = true;
    ShiftRow s;
    s.EmpId = 7;
    s.Start = On(kWed, 8, 0);
    s.End = On(kWed, 16, 0);
    s.TznId = 0;
    ShiftId = AddShift(s);
    for (const QString &number : kRecipients)
      AddRow("KivSendToTelNo", {{"Type", "P"}, {"KivID", 1}, {"SendToTelNo", number}, {"Status", "Active"}});
    AddRow("KivAuthTelNo", {{"Type", "P"}, {"Kivid", 1}, {"AuthTelNo", "+15550199999"}, {"Status", "Active"}});
    CallInRow c;
    c.EmpId = 7;
    c.At = On(kWed, 8, 20);
    c.CallerId = kCaller;
    AddCallIn(c);
  }
  void TearDown() override {
    SetUiHook(nullptr);
    SetOnlineTest({});
    CallInTest::TearDown();
  }
  // How often the service received each (To, Body).
  std::map<std::pair<std::string, std::string>, int> Received() {
    std::map<std::pair<std::string, std::string>, int> counts;
    for (const dmtest::TReceived &r : Service.Received())
      ++counts[{r.Param("To"), r.Param("Body")}];
    return counts;
  }
  // Both notices reached both recipients, each once, and nothing else came.
  void ExpectEachNoticeReceivedOnce() {
    const auto counts = Received();
    EXPECT_EQ(counts.size(), 4u);
    std::map<std::string, int> kinds;
    for (const auto &[key, n] : counts) {
      EXPECT_EQ(n, 1) << key.first << " " << key.second;
      if (key.second.find("/Late On/") != std::string::npos)
        ++kinds["late " + key.first];
      if (key.second.find("/Call in from Non Authorized Number " + kCaller.toStdString() + "/") != std::string::npos)
        ++kinds["unauthorised " + key.first];
    }
    for (const QString &number : kRecipients)
      for (const char *kind : {"late ", "unauthorised "})
        EXPECT_EQ(kinds[kind + number.toStdString()], 1) << kind << number.toStdString();
  }

  dmtest::TFakeMessagingService Service;
  dmtest::TScheduleRulesOff Rules;
  qint32 ShiftId = 0;
};

class CallInNoticeUnderLockTest : public CallInNoticeTest, public ::testing::WithParamInterface<TLockCase> {};

// Three passes while the file is held: the call-in waits each time, its notices go out in the first
// and never again; once the file is free the call-in completes and still nobody is told twice.
TEST_P(CallInNoticeUnderLockTest, EachRecipientReceivesEachNoticeOnce) {
  const QString held = GetParam().HoldSchedule ? Week(kWeekStart) : Qel.File("KivMast.dat");
  // A class for review leaves the shift unchecked, so every pass matches the call-in to it again.
  GlbInsSchLateEnabled = GetParam().Automatic;
  Dm.KivMast.BusyTimeoutMs = 50;
  testsupport::TShellWriteLock lock(held);
  ASSERT_TRUE(lock.Held()) << lock.Error().toStdString();
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    // The held file ends the scan with the engine's error; the activity wrapper of the loop logs it.
    try {
      P().AutoUpdateQelFromLocalKivDb();
    } catch (const ETitanEngineError &e) {
      EXPECT_EQ(e.NativeError(), tbErrRecordLocked);
    }
    EXPECT_EQ(Waiting().size(), 1u);
    EXPECT_TRUE(Network().empty());
    ExpectEachNoticeReceivedOnce();
  }
  ASSERT_TRUE(lock.Release());
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_TRUE(Waiting().empty());
  EXPECT_EQ(Network().size(), 1u);
  ExpectEachNoticeReceivedOnce();
  // One message-log record per notice and recipient, all sent.
  const auto logged = Records(Qel.Path(), "CellPhoneMsgLog");
  EXPECT_EQ(logged.size(), 4u);
  for (const QVariantMap &row : logged)
    EXPECT_EQ(row["SendStatus"].toString(), "S");
}

// A stalled messaging service (it takes requests and answers none for a minute) while call-ins keep
// arriving: with the messages sent apart, every call-in is still written back by its pass while the
// sender waits on the first request, and the passes stored their notices without waiting. Once the
// service answers, each notice reaches each recipient once, in the order the call-ins were written.
TEST_F(CallInNoticeTest, StalledServiceHoldsNoCallInBack) {
  Service.HoldAnswers();
  TSmsOutboxSender &sender = Objects.SendApart();
  const QStringList guards = {"John", "Ann", "Bea", "Cid"};
  std::vector<qint64> passMs;
  for (int i = 0; i < guards.size(); ++i) {
    if (i > 0) {
      ShiftRow s;
      s.EmpId = 7 + i;
      s.Start = On(kWed, 8, 0);
      s.End = On(kWed, 16, 0);
      s.TznId = 0;
      AddShift(s);
      CallInRow c;
      c.EmpId = 7 + i;
      c.First = guards[i];
      c.At = On(kWed, 8, 20 + i);
      c.CallerId = kCaller;
      AddCallIn(c);
    }
    const auto start = std::chrono::steady_clock::now();
    P().AutoUpdateQelFromLocalKivDb();
    passMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(Waiting().empty()) << guards[i].toStdString();
    EXPECT_EQ(Network().size(), static_cast<size_t>(i + 1));
    if (i == 0)
      ASSERT_TRUE(Service.WaitForReceived(1));
    // The sender is still inside its first request: nothing was answered meanwhile.
    EXPECT_EQ(Service.Received().size(), 1u);
  }
  RecordProperty("LongestPassMs", std::to_string(*std::max_element(passMs.begin(), passMs.end())));
  Service.ReleaseAnswers();
  ASSERT_TRUE(sender.WaitUntilIdle(60000));
  std::map<std::pair<std::string, std::string>, int> counts = Received();
  EXPECT_EQ(counts.size(), 16u);
  for (const auto &[key, n] : counts)
    EXPECT_EQ(n, 1) << key.first << " " << key.second;
  // In the order stored: the guards' notices one call-in after the other.
  QStringList order;
  for (const dmtest::TReceived &r : Service.Received()) {
    const QString first = QString::fromStdString(r.Param("Body")).section(' ', 1, 1);
    if (order.isEmpty() || order.last() != first)
      order << first;
  }
  EXPECT_EQ(order, guards);
  EXPECT_EQ(Records(Qel.Path(), "CellPhoneMsgLog").size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(HeldFile, CallInNoticeUnderLockTest,
                         ::testing::Values(TLockCase{"Schedule", true, true},
                                           TLockCase{"NetworkMasterAfterTheUpdate", false, true},
                                           TLockCase{"NetworkMasterOfACallInForReview", false, false}),
                         [](const auto &info) { return std::string(info.param.Name); });

// A notice the service refuses is recorded as failed with the call-in's caller as its sender, also
// when it is sent from the outbox; the next missed call-in message has no sender.
TEST_F(CallInNoticeTest, ARefusedNoticeIsRecordedWithTheCaller) {
  Service.Reply(400, "no");
  P().AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
  EXPECT_EQ(Service.Received().size(), 4u);
  const auto failures = Records(Qel.Path(), "KivErrorMsglog");
  ASSERT_EQ(failures.size(), 4u);
  for (const QVariantMap &row : failures) {
    EXPECT_EQ(row["SendFromTelNo"].toString(), kCaller);
    EXPECT_EQ(row["EventSubCode"].toString(), "HTTP result 400:no");
  }
  // A message with no call-in behind it has no sender recorded.
  TKivNotice missed;
  missed.Code = 1;
  missed.AdminText = "missed";
  missed.PstId = 1;
  EXPECT_TRUE(Tell(missed));
  EXPECT_EQ(Records(Qel.Path(), "KivErrorMsglog").back()["SendFromTelNo"].toString(), "");
}

}  // namespace

namespace {

// The call-in processor built with a notifier whose messaging service is a stand-in: the late and
// the unauthorised-caller notices reach it once for each recipient, through the outbox, and the
// call-in is written back.
TEST_F(CallInNoticeTest, TheNoticesGoThroughTheNotifierItIsGiven) {
  TRecordingSender sender;
  TKivNotifier notifier(Dm, {}, sender);
  TCallInProcessor callIns(Dm, notifier, TCallInSettings::FromGlobals());
  callIns.TimeZoneCalc1 = std::move(P().TimeZoneCalc1);  // the calculator the fixture prepared
  callIns.AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(Network().size(), 1u);
  std::map<QString, int> perRecipient;
  for (const auto &[to, text] : sender.Sent) {
    ++perRecipient[to];
    EXPECT_TRUE(text.contains("/Late On/") || text.contains("/Call in from Non Authorized Number " + kCaller + "/"))
        << text.toStdString();
  }
  EXPECT_EQ(perRecipient, (std::map<QString, int>{{kRecipients[0], 2}, {kRecipients[1], 2}}));
  EXPECT_TRUE(Service.Received().empty());
}

}  // namespace
