// Reading the replies the account's number received: the strict reading of one page of the
// service's list, and the list request against a real HTTP server on loopback (its form, paging,
// bounds, failures and the token that must never show).
#include "common/DataModuleFixture.h"
#include "notify/SmsGateway.h"
#include "notify/SmsReplyList.h"
#include "notify/SmsSender.h"

using namespace dmtest;

namespace {

// The account's message list, built from kSid; the list is read with GET here, while the gateway
// test POSTs to the same path to send.
const std::string kListPath = "/2010-04-01/Accounts/" + kSid.toStdString() + "/Messages.json";

// One message of a list as the service writes it.
std::string Message(const std::string &sid, const std::string &direction, const std::string &body,
                    const std::string &from = "+15557654321") {
  return R"({"account_sid":"AC0123456789abcdef","api_version":"2010-04-01","body":")" + body +
         R"(","date_created":"Thu, 30 Jul 2015 20:12:31 +0000","date_sent":"Thu, 30 Jul 2015 20:12:33 +0000",)"
         R"("direction":")" + direction + R"(","error_code":null,"from":")" + from + R"(","num_media":"0",)"
         R"("sid":")" + sid + R"(","status":"received","to":"+15550001111"})";
}

// Messages are joined with commas; an empty next writes JSON null, any other value a quoted
// string.
std::string Page(const std::vector<std::string> &messages, const std::string &next = "") {
  std::string list;
  for (const std::string &m : messages)
    list += (list.empty() ? "" : ",") + m;
  return R"({"first_page_uri":"/x","messages":[)" + list + R"(],"next_page_uri":)" +
         (next.empty() ? std::string("null") : "\"" + next + "\"") + R"(,"page":0,"page_size":100})";
}

TEST(SmsReplyListParseTest, TakesInboundMessagesAndTheNextPage) {
  // One outbound message, which must be skipped; one inbound message with JSON escapes; one
  // inbound message whose optional fields are null.
  const std::string json = Page({Message("SMaaaa", "outbound-api", "sent by us"),
                                 Message("SMbbbb", "inbound", R"(OK K7MX\u0007\nmore)"),
                                 R"({"sid":"SMcccc","direction":"inbound","from":null,"body":null,"date_sent":null})"},
                                kListPath + "?Page=1&PageToken=PA1");
  TSmsReplyListPage page;
  QString error = "stale";
  ASSERT_TRUE(SmsReplyList::Parse(QByteArray::fromStdString(json), page, error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  // Messages counts every message on the page, outbound ones included, while Replies holds only
  // the inbound ones.
  EXPECT_EQ(page.Messages, 3);
  EXPECT_EQ(page.NextPageUri.toStdString(), kListPath + "?Page=1&PageToken=PA1");
  ASSERT_EQ(page.Replies.size(), 2);
  EXPECT_EQ(page.Replies[0].Sid, "SMbbbb");
  EXPECT_EQ(page.Replies[0].From, "+15557654321");
  EXPECT_EQ(page.Replies[0].Body, QString("OK K7MX\a\nmore"));  // control characters kept as they are
  // date_sent is in RFC 2822 form and is read as UTC.
  EXPECT_EQ(page.Replies[0].DateSent, QDateTime(QDate(2015, 7, 30), QTime(20, 12, 33), Qt::UTC));
  EXPECT_EQ(page.Replies[1].Sid, "SMcccc");
  // A null from, body or date_sent reads as empty or invalid and is not an error.
  EXPECT_TRUE(page.Replies[1].From.isEmpty());
  EXPECT_TRUE(page.Replies[1].Body.isEmpty());
  EXPECT_FALSE(page.Replies[1].DateSent.isValid());
}

TEST(SmsReplyListParseTest, ABodyIsCutToWholeCharactersAndADateInAnotherZoneReadsInUtc) {
  // MaxBodyChars - 1 x's followed by a character outside the Basic Multilingual Plane: the cut at
  // MaxBodyChars would halve it, so it is left out.
  const std::string body = std::string(TSmsReply::MaxBodyChars - 1, 'x') + "\xF0\x9F\x98\x80 and more";
  const std::string json = R"({"messages":[{"sid":"SM1","direction":"inbound","body":")" + body +
                           R"(","date_sent":"Fri, 24 May 2019 19:44:50 +0200"}]})";
  TSmsReplyListPage page;
  QString error;
  ASSERT_TRUE(SmsReplyList::Parse(QByteArray::fromStdString(json), page, error)) << error.toStdString();
  ASSERT_EQ(page.Replies.size(), 1);
  EXPECT_EQ(page.Replies[0].Body, QString(TSmsReply::MaxBodyChars - 1, 'x'));
  // Worked example: 19:44:50 at +0200 is 17:44:50 UTC.
  EXPECT_EQ(page.Replies[0].DateSent, QDateTime(QDate(2019, 5, 24), QTime(17, 44, 50), Qt::UTC));
  // A page without next_page_uri has no next page.
  EXPECT_TRUE(page.NextPageUri.isEmpty());
}

TEST(SmsReplyListParseTest, AMalformedPageGivesNothing) {
  const std::string good = Message("SMgood", "inbound", "OK");
  // Trailing text after the JSON counts as "not JSON"; messages are numbered from 1; only an
  // inbound message needs a sid, but any sid given, an outbound one included, must be printable
  // ASCII with no space; sid and from are limited to 64 characters, and a next page to 2048 ("/"
  // plus 2048 p's is 2049); only the RFC 2822 date form is read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not JSON"},
      {"<html>busy</html>", "not JSON"},
      {Page({good}) + " trailing", "not JSON"},
      {"[" + good + "]", "the answer is not an object"},
      {R"({"next_page_uri":null})", R"("messages" is not an array)"},
      {R"({"messages":{"0":1}})", R"("messages" is not an array)"},
      {R"({"messages":[)" + good + R"(,"SMx"]})", "message 2 is not an object"},
      {R"({"messages":[{"sid":"SM1","body":"OK"}]})", R"(message 1: "direction" is not a string)"},
      {R"({"messages":[{"sid":7,"direction":"inbound"}]})", R"(message 1: "sid" is not a string)"},
      {R"({"messages":[{"direction":"inbound","body":"OK"}]})", R"(message 1: an inbound message has no "sid")"},
      {R"({"messages":[{"sid":"SM 1","direction":"inbound"}]})", R"(message 1: "sid" is not printable ASCII)"},
      {R"({"messages":[{"sid":"SM\u00001","direction":"outbound-api"}]})", R"(message 1: "sid" is not printable ASCII)"},
      {R"({"messages":[{"sid":")" + std::string(65, 'S') + R"(","direction":"inbound"}]})",
       R"(message 1: "sid" is longer than 64 characters)"},
      {R"({"messages":[{"sid":"SM1","direction":"inbound","from":)" + std::string(1, '"') + std::string(65, '5') +
           R"("}]})",
       R"(message 1: "from" is longer than 64 characters)"},
      {R"({"messages":[{"sid":"SM1","direction":"inbound","body":["OK"]}]})", R"(message 1: "body" is not a string)"},
      {R"({"messages":[{"sid":"SM1","direction":"inbound","to":15550001111}]})", R"(message 1: "to" is not a string)"},
      {R"({"messages":[{"sid":"SM1","direction":"inbound","date_sent":"2015-07-30T20:12:31Z"}]})",
       R"(message 1: "date_sent" is not a date)"},
      {R"({"messages":[],"next_page_uri":5})", R"(the page: "next_page_uri" is not a string)"},
      {R"({"messages":[],"next_page_uri":"/)" + std::string(2048, 'p') + R"("})",
       R"(the page: "next_page_uri" is longer than 2048 characters)"},
  };
  for (const auto &[json, why] : cases) {
    TSmsReplyListPage page;
    // Messages is preset to 9, so a reset on failure shows up as 0.
    page.Messages = 9;
    QString error;
    EXPECT_FALSE(SmsReplyList::Parse(QByteArray::fromStdString(json), page, error)) << json;
    EXPECT_TRUE(error.startsWith(QString::fromStdString("The list of messages is malformed: " + why)))
        << json << "\n" << error.toStdString();
    // On any failure the whole page is emptied: no replies, a zero count and no next page.
    EXPECT_TRUE(page.Replies.isEmpty() && page.Messages == 0 && page.NextPageUri.isEmpty()) << json;
  }
}

class SmsReplyListTest : public TNotifyTest {
protected:
  // Lists the replies and returns the error text (empty when listed).
  QString List(bool expectListed, QVector<TSmsReply> *got = nullptr) {
    // The stale reply must be gone after a failure, which the check below makes, and replaced
    // after a success.
    QVector<TSmsReply> replies = {TSmsReply{"stale", "", "", {}}};
    QString error = "stale";
    // The time-outs are fixed here, unlike the gateway test's Send.
    TSmsServiceSender sender(Dm.SysVars, 2000, 5000);
    EXPECT_EQ(sender.ListReplies(Since, replies, error), expectListed) << error.toStdString();
    if (!expectListed) {
      EXPECT_TRUE(replies.isEmpty());
    }
    if (got)
      *got = replies;
    return error;
  }
  // Eight o'clock in a zone two hours ahead, a little after the second.
  QDateTime Since = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0, 999), Qt::OffsetFromUTC, 7200);
};

TEST_F(SmsReplyListTest, AsksForTheRepliesToTheAccountsNumberSinceTheMoment) {
  // The dashed number is normalised as for sending, so the query asks for To=+15550001111.
  Dm.SysVars.Pvar_AuthTelNo = "555-000-1111";
  Service.Reply(200, Page({Message("SM1", "inbound", "OK K7MX")}));
  QVector<TSmsReply> replies;
  EXPECT_EQ(List(true, &replies), "");
  ASSERT_EQ(replies.size(), 1);
  EXPECT_EQ(replies[0].Body, "OK K7MX");

  const std::vector<TReceived> got = Service.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Method, "GET");
  EXPECT_EQ(got[0].Path, kListPath);
  EXPECT_EQ(got[0].Header("Authorization"), "Basic " + (kSid + ":" + kToken).toUtf8().toBase64().toStdString());
  // Worked example of DateSent>: Since is 08:00:00.999 at +02:00, which is 06:00:00.999 UTC, sent
  // to the second as 06:00:00Z; the query holds exactly these three parameters.
  const httplib::Params expected = {{"To", "+15550001111"}, {"DateSent>", "2026-12-14T06:00:00Z"}, {"PageSize", "100"}};
  EXPECT_EQ(got[0].Query, expected);
}

TEST_F(SmsReplyListTest, FollowsEveryPageTheServiceNames) {
  // Three pages; the second holds a message the account sent, which is no reply.
  Service.SetAnswer([](const httplib::Request &req, httplib::Response &res) {
    // The first request carries no Page parameter; each later one uses the query of the next page
    // named by the page before it.
    const std::string page = req.get_param_value("Page");
    const std::string next = kListPath + "?To=%2B15550001111&PageSize=100&Page=";
    if (page.empty())
      res.set_content(Page({Message("SM1", "inbound", "OK A"), Message("SM2", "inbound", "OK B")}, next + "1&PageToken=PA2"),
                      "application/json");
    else if (page == "1")
      res.set_content(Page({Message("SM3", "outbound-api", "Alert")}, next + "2&PageToken=PA3"), "application/json");
    else
      res.set_content(Page({Message("SM4", "inbound", "OK C")}), "application/json");
  });
  QVector<TSmsReply> replies;
  EXPECT_EQ(List(true, &replies), "");
  std::vector<std::string> sids;
  for (const TSmsReply &r : replies)
    sids.push_back(r.Sid.toStdString());
  // SM3 was sent by the account, so it is left out; the order across pages is kept.
  EXPECT_EQ(sids, (std::vector<std::string>{"SM1", "SM2", "SM4"}));

  const std::vector<TReceived> got = Service.Received();
  // One request per page, and none after the page whose next page is null.
  ASSERT_EQ(got.size(), 3u);
  for (const TReceived &r : got) {
    EXPECT_EQ(r.Path, kListPath);
    EXPECT_FALSE(r.Header("Authorization").empty());
  }
  // The third request carries the second page's next-page query as it was given, To included.
  EXPECT_EQ(got[2].QueryParam("PageToken"), "PA3");
  EXPECT_EQ(got[2].QueryParam("To"), "+15550001111");
}

TEST_F(SmsReplyListTest, ANextPageOutsideTheAccountsListIsNeverRequested) {
  const std::string sid = kSid.toStdString();
  // Rejected next pages include a URL to another host, a scheme-relative one, an absolute one even
  // on loopback, another account's list, a path that climbs out, a path with an extra character, a
  // fragment, a space in the query and an encoded slash followed by "..".
  for (const std::string &next : std::vector<std::string>{"http://evil.example" + kListPath + "?Page=1", "//evil.example" + kListPath, "https://127.0.0.1" + kListPath,
        "/2010-04-01/Accounts/ACother/Messages.json?Page=1", kListPath + "/../../../Calls.json", kListPath + "x?Page=1",
        kListPath + "?Page=1#frag", kListPath + "?Page=1 &x", "/2010-04-01/Accounts/" + sid + "/Messages.json%2F.."}) {
    Service.Reply(200, Page({Message("SM1", "inbound", "OK")}, next));
    // Received keeps growing across the loop, so the count is taken before each list.
    const size_t before = Service.Received().size();
    const QString error = List(false);
    EXPECT_TRUE(error.startsWith("Exception Error in ListReplies : (TSmsGateway) Error:\rThe messaging service named a "
                                 "next page outside its list of messages"))
        << next << "\n" << error.toStdString();
    // Only the first page was fetched; the foreign next page was refused before any request.
    EXPECT_EQ(Service.Received().size(), before + 1) << next;
  }
}

TEST_F(SmsReplyListTest, AFailingOrOversizedAnswerListsNothing) {
  std::string manyMessages;
  // i runs from 0 to MaxListedMessages inclusive, one message over the limit the expected text
  // gives as 1000.
  for (int i = 0; i <= TSmsGateway::MaxListedMessages; ++i)
    manyMessages += std::string(i ? "," : "") + R"({"sid":"SM)" + std::to_string(i) + R"(","direction":"outbound-api"})";
  const std::string exception = "Exception Error in ListReplies : (TSmsGateway) Error:\r";
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // For a list only 200 succeeds, so even 201 with a valid page fails; the other cases are a body
  // over 1 MiB, truncated JSON, too many messages, and a page that names itself as the next page
  // until the 10-page limit.
  const std::vector<Case> cases = {
      {500, R"({"code":20500,"message":"Internal Server Error"})",
       R"(HTTP result 500:{"code":20500,"message":"Internal Server Error"})"},
      {401, "", "HTTP result 401:"},
      {201, Page({}), "HTTP result 201:" + Page({})},
      {200, R"({"messages":[)" + std::string(2 * 1024 * 1024, ' ') + "]}",
       exception + "The messaging service's answer is larger than 1048576 bytes"},
      {200, R"({"messages":[{"sid":"SM1","direction":"inbound",)", exception + "The list of messages is malformed: not JSON"},
      {200, R"({"messages":[)" + manyMessages + "]}", exception + "The messaging service listed more than 1000 messages"},
      // A service that names its own page as the next one for ever.
      {200, Page({}, kListPath + "?Page=1"), exception + "The messaging service's list has more than 10 pages"},
  };
  for (const Case &c : cases) {
    // Each case replaces the reply; List(false) also checks that no replies are left.
    Service.Reply(c.status, c.body);
    const QString error = List(false);
    // Only the first 300 characters of the error are printed on failure, since one case can bring
    // a very long answer.
    EXPECT_TRUE(error.startsWith(QString::fromStdString(c.error))) << c.status << " " << error.left(300).toStdString();
  }
}

TEST_F(SmsReplyListTest, TheTokenNeverShowsInAnError) {
  // The token as stored, in lower case, and the base64 of sid:token.
  const std::string echoed = kToken.toStdString() + " " + kToken.toLower().toStdString() + " " +
                             (kSid + ":" + kToken).toUtf8().toBase64().toStdString();
  // An answer that echoes the credentials, a next page naming the token, libcurl's own error text.
  Service.SetAnswer([&](const httplib::Request &req, httplib::Response &res) {
    res.status = 403;
    res.set_content("auth=" + req.get_header_value("Authorization") + " " + echoed, "text/plain");
  });
  const QString forbidden = List(false);
  // The echoed Authorization value is masked.
  EXPECT_TRUE(forbidden.startsWith("HTTP result 403:auth=Basic ********")) << forbidden.toStdString();
  Service.SetAnswer([&](const httplib::Request &, httplib::Response &res) {
    // The next page's host is the token itself, so the error must refuse that page without quoting
    // it.
    res.set_content(Page({}, "https://" + kToken.toStdString() + ".example" + kListPath), "application/json");
  });
  const QString foreign = List(false);
  // An unresolvable host named by the token, for libcurl's own error text.
  Dm.SysVars.SMSServiceUrl = "http://" + kToken + ".invalid";
  const QString unreachable = List(false);
  for (const QString &error : {forbidden, foreign, unreachable}) {
    EXPECT_TRUE(error.startsWith("HTTP result 403:") || error.startsWith("Exception Error in ListReplies : "))
        << error.toStdString();
    // No error may hold the token in any case or the encoded credentials.
    EXPECT_FALSE(error.contains(kToken, Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_FALSE(error.contains((kSid + ":" + kToken).toUtf8().toBase64())) << error.toStdString();
  }
}

TEST_F(SmsReplyListTest, OfflineMakesNoRequest) {
  // Offline, listing gives the same fixed text as sending and makes no request.
  SetOnlineTest([] { return false; });
  EXPECT_EQ(List(false), "Internet connection is not available, please check the internet connection.");
  EXPECT_TRUE(Service.Received().empty());
}

}  // namespace
