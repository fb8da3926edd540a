// The notifier on its own, with a stand-in for the messaging service: a notice is composed into
// messages without sending or storing anything, and only what was stored goes out, once, in the
// order composed, each failure recorded with the notice's caller.
#include "common/DataModuleFixture.h"
#include "common/RecordingSender.h"
#include "notify/KivNotifier.h"
#include "notify/SmsSender.h"

using namespace dmtest;

namespace {

class NotifierTest : public TNotifyTest {
protected:
  void SetUp() override {
    TNotifyTest::SetUp();
    AddRecipient("P", 30, "100");
    AddRecipient("P", 30, " 100 ");  // the same number again: messaged once
    AddRecipient("S", 20, "200");    // a wider level: not reached while the post has someone
    ASSERT_TRUE(Notifier.OpenSmsOutbox());
  }

  static TKivNotice Notice(const QString &guardTelNo) {
    TKivNotice n = AdminNotice("to the post", "G 1/Harbour", 4);
    n.Caller = "+15550007";
    n.GuardText = "to the guard";
    n.GuardTelNo = guardTelNo;
    n.GuardEmpId = 1001;
    n.GuardFirstName = "G";
    n.GuardLastName = "1";
    return n;
  }

  TRecordingSender Sender;
  TKivNotifier Notifier{Dm, {}, Sender};
};

TEST_F(NotifierTest, ComposingSendsAndStoresNothing) {
  const QVector<TSmsOutboxMessage> withGuard = Notifier.Compose(Notice("5551"));
  ASSERT_EQ(withGuard.size(), 2);
  EXPECT_EQ(withGuard[0].TelNo, "100");
  EXPECT_EQ(withGuard[0].Audience, SmsOutbox::Admin);
  EXPECT_EQ(withGuard[0].Recipient.Type, "P");
  EXPECT_EQ(withGuard[1].TelNo, "5551");
  EXPECT_EQ(withGuard[1].Audience, SmsOutbox::Guard);
  EXPECT_EQ(withGuard[1].Recipient.MsgLogEmpId.toInt(), 1001);
  for (const TSmsOutboxMessage &m : withGuard) {
    EXPECT_EQ(m.SendFromTelNo, "+15550007");
    EXPECT_EQ(m.CallType, 4);
  }
  // A blank number leaves the guard out.
  EXPECT_EQ(Notifier.Compose(Notice("  ")).size(), 1);
  EXPECT_TRUE(Sender.Sent.empty());
  EXPECT_TRUE(Records(Local.Path(), "KivSmsOutbox").empty());
  EXPECT_TRUE(Rows("CellPhoneMsgLog").empty());
}

TEST_F(NotifierTest, StoredMessagesGoOutOnceInOrderAndFailuresKeepTheCaller) {
  QVector<TSmsOutboxMessage> messages = Notifier.Compose(Notice("5551"));
  Notifier.StoreSmsMessages(messages, "7/1001/20240305101500000");
  Notifier.StoreSmsMessages(messages, "7/1001/20240305101500000");  // a retry stores nothing new
  Sender.Accept = false;
  EXPECT_EQ(Notifier.SendPendingSmsOutbox(false), 2);
  EXPECT_EQ(Notifier.SendPendingSmsOutbox(true), 0);
  EXPECT_EQ(Sender.Sent, (std::vector<std::pair<QString, QString>>{{"100", "to the post"}, {"5551", "to the guard"}}));
  const auto failures = Rows("KivErrorMsglog");
  ASSERT_EQ(failures.size(), 2u);
  for (const auto &row : failures) {
    EXPECT_EQ(row.at("SendFromTelNo").toString(), "+15550007");
    EXPECT_EQ(row.at("EventSubCode").toString(), "refused");
  }
  EXPECT_EQ(Rows("CellPhoneMsgLog").size(), 2u);
  EXPECT_TRUE(Service.Received().empty());
}

}  // namespace
