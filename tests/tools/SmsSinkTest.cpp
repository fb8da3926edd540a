// kivsmssink as the demo runs it: a real process on loopback, given replies while it runs and
// listing them as the messaging service's list request does, read by the program's own gateway.
#include "notify/SmsGateway.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The account id and number must match the segment in kListPath and the To values the tests send.
const QString kSid = QStringLiteral("AC0123456789abcdef");
const QString kAccountNumber = QStringLiteral("+15550001111");
const std::string kListPath = "/2010-04-01/Accounts/AC0123456789abcdef/Messages.json";

class SmsSinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    Sink.start(KIV_SMSSINK, {"--port", "0"});
    ASSERT_TRUE(Sink.waitForStarted(10000));
    QByteArray out;
    while (!out.contains('\n') && Sink.waitForReadyRead(10000))
      out += Sink.readAllStandardOutput();
    const QRegularExpressionMatch m = QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    Port = m.captured(1).toInt();
  }
  // The sink is ended after each test so the next test starts a fresh one with no replies.
  void TearDown() override {
    Sink.terminate();
    Sink.waitForFinished(10000);
  }

  // Gives the sink a reply; the form's fields as given (absent when not in the list).
  httplib::Result GiveReply(const httplib::Params &fields) {
    // Each call opens its own client and posts the fields as a form.
    httplib::Client client("127.0.0.1", Port);
    return client.Post("/sink/replies", fields);
  }
  // The gateway points at the sink and sends from kAccountNumber, so its list requests carry that
  // number.
  TSmsGateway Gateway() { return TSmsGateway({QString("http://127.0.0.1:%1").arg(Port), 5000, 10000}, {kSid, "tok", kAccountNumber}); }
  // A failed list only records a failure with the gateway's error and returns an empty vector, so
  // the test goes on.
  QVector<TSmsReply> ListSince(const QDateTime &since) {
    QVector<TSmsReply> replies;
    TSmsGateway gateway = Gateway();
    EXPECT_TRUE(gateway.ListReplies(kAccountNumber, since, replies)) << gateway.LastError().toStdString();
    return replies;
  }

  QProcess Sink;
  int Port = 0;
};

// A reply without To goes to the account's number, which the sink learns from the first text sent.
// Before that text it answers 400.
TEST_F(SmsSinkTest, ListsTheRepliesGivenToTheAccountsNumber) {
  // Before any text, the sink cannot know the account's number.
  auto early = GiveReply({{"From", "+15557654321"}, {"Body", "OK"}});
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 400);

  ASSERT_TRUE(Gateway().SendSMS("+15557654321", "Alert /Reply OK K7MX"));
  // Two seconds are taken off so a reply stamped in the same second still counts as after
  // "before".
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
  auto toAccount = GiveReply({{"From", "+15557654321"}, {"Body", " ok k7mx\n"}});
  auto elsewhere = GiveReply({{"From", "+15557654321"}, {"To", "+15559990000"}, {"Body", "OK"}});
  auto second = GiveReply({{"From", "+15553334444"}, {"Body", "OK"}});
  ASSERT_TRUE(toAccount && elsewhere && second);
  EXPECT_EQ(toAccount->status, 201) << toAccount->body;

  const QVector<TSmsReply> replies = ListSince(before);
  // Two replies are listed: the one sent To another number is left out.
  ASSERT_EQ(replies.size(), 2);
  // Newest first, as the service lists them.
  EXPECT_EQ(replies[0].From, "+15553334444");
  EXPECT_EQ(replies[1].From, "+15557654321");
  // The body comes back exactly as given, leading blank and newline included.
  EXPECT_EQ(replies[1].Body, " ok k7mx\n");
  EXPECT_TRUE(QRegularExpression("^SM[0-9a-f]{32}$").match(replies[1].Sid).hasMatch()) << replies[1].Sid.toStdString();
  EXPECT_NE(replies[0].Sid, replies[1].Sid);
  // The sid the list reports is the same one the sink returned when the reply was given.
  EXPECT_TRUE(toAccount->body.find(replies[1].Sid.toStdString()) != std::string::npos) << toAccount->body;
  EXPECT_LE(qAbs(replies[1].DateSent.secsTo(QDateTime::currentDateTimeUtc())), 60);

  // A start an hour ahead excludes every reply.
  EXPECT_TRUE(ListSince(QDateTime::currentDateTimeUtc().addSecs(3600)).isEmpty());
}

// Five replies at two per page make three pages: 2, 2, 1. The query is URL-encoded: %2B is "+" and
// "DateSent%3E=" is "DateSent>=". The ten-page bound ends the loop if next_page_uri never empties.
TEST_F(SmsSinkTest, PagesContinueAfterTheirLastReplyWhateverArrivesMeanwhile) {
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(GiveReply({{"From", "+1555000000" + std::to_string(i)}, {"To", kAccountNumber.toStdString()}, {"Body", "OK"}})->status,
              201);
  httplib::Client client("127.0.0.1", Port);
  std::vector<std::string> from;
  std::string next = kListPath + "?To=%2B15550001111&DateSent%3E=2020-01-01T00:00:00Z&PageSize=2";
  int pages = 0;
  while (!next.empty() && pages < 10) {
    auto page = client.Get(next.c_str());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(page->body)).object();
    for (const QJsonValue m : json["messages"].toArray())
      from.push_back(m["from"].toString().toStdString());
    next = json["next_page_uri"].toString().toStdString();
    // A reply given between two pages goes before the first: it shifts no page.
    if (++pages == 1)
      GiveReply({{"From", "+15550000009"}, {"To", kAccountNumber.toStdString()}, {"Body", "OK"}});
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(from, (std::vector<std::string>{"+15550000005", "+15550000004", "+15550000003", "+15550000002",
                                            "+15550000001"}));
  // The full list afterwards holds all six replies.
  EXPECT_EQ(ListSince(QDateTime::currentDateTimeUtc().addSecs(-3600)).size(), 6);
}

TEST_F(SmsSinkTest, RefusesWhatTheServiceWouldNot) {
  const std::string to = kAccountNumber.toStdString();
  // Four forms are refused: one without Body, one without From, a 1601-character body, and a body
  // ending in a lone \xC3, which is not valid UTF-8.
  for (const httplib::Params &fields :
       {httplib::Params{{"From", "+15557654321"}, {"To", to}}, httplib::Params{{"Body", "OK"}, {"To", to}},
        httplib::Params{{"From", "+15557654321"}, {"To", to}, {"Body", std::string(1601, 'x')}},
        httplib::Params{{"From", "+15557654321"}, {"To", to}, {"Body", "OK \xC3"}}}) {
    auto answer = GiveReply(fields);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << answer->body;
  }
  httplib::Client client("127.0.0.1", Port);
  // The queries are refused for a date that does not parse, a page size of 0, a page size of 1001,
  // and an unknown page token.
  for (const char *query : {"?DateSent%3E=yesterday", "?PageSize=0", "?PageSize=1001", "?PageToken=PAnone"}) {
    auto answer = client.Get((kListPath + query).c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << query;
  }
}

}  // namespace
