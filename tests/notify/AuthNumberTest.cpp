// The caller's number against the authorised numbers of the shift's post, site and client, and the
// unauthorised, early and late notices with their texts and codes.
#include "common/DataModuleFixture.h"

using namespace dmtest;

namespace {

// Each test starts from one call-in: Jane Doe on post 30 (post number 3, "Gate") of site 20
// ("Harbour") and client 10, calling from 5551234567.
class AuthNumberTest : public TNotifyTest {
protected:
  // The current call-in's early or late notice, sent the way every notice goes.
  bool EarlyLate() {
    QVector<TSmsOutboxMessage> notice;
    // Only fills `notice` and reports whether a notice was made; the service sees nothing until
    // Deliver runs.
    const bool any = Dm.SendMessageEarlyLate(notice);
    Deliver(notice);
    return any;
  }
  void SetUp() override {
    TNotifyTest::SetUp();
    // The notice texts read the site and post names from these rows; without them both read
    // "Unknow", as the last test shows.
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    AddRow("PostMaster", {{"SitId", 20}, {"PostNo", 3}, {"Name", "Gate"}});
    Dm.Curr.ClnId = 10;
    Dm.Curr.SitID = 20;
    Dm.Curr.PstID = 30;
    Dm.Curr.PostNo = 3;
    Dm.Curr.EmpFirstName = "Jane";
    Dm.Curr.EmpLastName = "Doe";
    Dm.Curr.CallerId = "5551234567";
    // The actual time (06:42) appears in the unauthorised-caller text, while the local time
    // (07:42) appears in the early and late texts.
    Dm.Curr.ActualCallInDate = EncodeDate(2024, 3, 5);
    Dm.Curr.ActualCallInTime = EncodeTime(6, 42, 0, 0);
    Dm.Curr.LocalCallInDate = EncodeDate(2024, 3, 5);
    Dm.Curr.LocalCallInTime = EncodeTime(7, 42, 0, 0);
    Dm.Curr.StartDateTime = EncodeDate(2024, 3, 5) + EncodeTime(8, 0, 0, 0);
    // A date with no time: the expected end-time texts carry just "2024_03_06".
    Dm.Curr.EndDateTime = EncodeDate(2024, 3, 6);
  }
  // The kivId is matched to the type's id: P is post 30, S is site 20, C is client 10.
  void AddAuth(const QString &type, qint32 kivId, const QString &number, const QString &status = "Active") {
    AddRow("KivAuthTelNo", {{"Type", type}, {"Kivid", kivId}, {"AuthTelNo", number}, {"Status", status}});
  }
};

TEST_F(AuthNumberTest, CallerIsCheckedAgainstPostSiteAndClientNumbers) {
  struct Auth {
    const char *type;
    qint32 kivId;
    const char *number, *status;
  };
  struct Case {
    const char *name;
    std::vector<Auth> numbers;
    const char *caller;
    bool authorised;
  };
  // Taken together, the cases give these rules. An empty list for the post, site and client lets
  // any caller through. Inactive rows do not count, but a blank active row does. Status and stored
  // numbers are trimmed and compared without regard to case. A stored "555-123-4567" matches the
  // caller "+15551234567" but not the bare "5551234567".
  const std::vector<Case> cases = {
      {"no numbers anywhere: any caller", {}, "123", true},
      {"numbers of other posts only", {{"P", 31, "999", "Active"}, {"S", 21, "999", "Active"}}, "123", true},
      {"the post's only number is inactive", {{"P", 30, "5551234567", "Inactive"}}, "5551234567", false},
      {"a blank active number still makes a list", {{"C", 10, "  ", "Active"}}, "123", false},
      {"the post lists another number", {{"P", 30, "111", "Active"}}, "5551234567", false},
      {"the post lists it", {{"P", 30, "5551234567", "active"}}, "5551234567", true},
      {"the site lists it with blanks and in another case",
       {{"P", 30, "111", "Active"}, {"S", 20, " AbC-12 ", " ACTIVE "}}, "abc-12", true},
      {"the client lists it in a form that normalises to the caller",
       {{"P", 30, "111", "Active"}, {"C", 10, "555-123-4567", "Active"}}, "+15551234567", true},
      {"the caller id itself is not normalised", {{"C", 10, "555-123-4567", "Active"}}, "5551234567", false},
      {"an inactive client number does not count", {{"C", 10, "5551234567", "Off"}}, "5551234567", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty, closed table, so no rows from the previous case are seen.
    Dm.tblKivAuthTelNo.Close();
    ClearTable("KivAuthTelNo");
    for (const Auth &a : c.numbers)
      AddAuth(a.type, a.kivId, a.number, a.status);
    EXPECT_EQ(Dm.IsAuthNumber(c.caller), c.authorised);
  }
  // The client's range stays applied afterwards.
  Dm.tblKivAuthTelNo.First();
  EXPECT_EQ(Dm.tblKivAuthTelNo.FieldByName("Type").AsString(), "C");
  Dm.tblKivAuthTelNo.Next();
  EXPECT_TRUE(Dm.tblKivAuthTelNo.Eof());
}

TEST_F(AuthNumberTest, EarlyAndLateNoticesCarryTheirTextsAndCodes) {
  // Post 30's recipient receives every early or late notice below.
  AddRecipient("P", 30, "100");
  struct Case {
    int result, callType;
    QString text;
    int code;
  };
  const QString head = "QEL Jane Doe/";
  const QString where = "/Harbour/Gate/Call In Time 2024_03_05 07:42";
  // Results 15, 17, 18 and 20 map to log codes 3 to 6.
  const std::vector<Case> cases = {
      {15, 1, head + "Early On" + where + "/Sch Start Time 2024_03_05 08:00", 3},
      {17, 10, head + "Late On" + where + "/Sch Start Time 2024_03_05 08:00", 4},
      {18, 2, head + "Early Off" + where + "/Sch End Time 2024_03_06", 5},
      {20, 11, head + "Late Off" + where + "/Sch End Time 2024_03_06", 6},
      // A check-out with a flag above the low 8 bits, as the dispatch reads it.
      {18, 258, head + "Early Off" + where + "/Sch End Time 2024_03_06", 5},
  };
  for (const Case &c : cases) {
    Dm.Curr.AutoProcessResult = static_cast<qint16>(c.result);
    Dm.Curr.CallType = static_cast<qint16>(c.callType);
    EXPECT_TRUE(EarlyLate()) << c.result;
    EXPECT_EQ(Service.Received().back().Param("Body"), c.text.toStdString());
    // The log name is the employee and the site, without the post.
    const auto record = Rows("CellPhoneMsgLog").back();
    EXPECT_EQ(record.at("CallType").toInt(), c.code);
    EXPECT_EQ(record.at("Name").toString(), "Jane Doe/Harbour");
  }
  const size_t sent = Service.Received().size();
  // These results produce no notice and make SendMessageEarlyLate return false, so the received
  // count must not grow.
  for (int onTime : {16, 19, 2, 0}) {
    Dm.Curr.AutoProcessResult = static_cast<qint16>(onTime);
    EXPECT_FALSE(EarlyLate()) << onTime;
  }
  EXPECT_EQ(Service.Received().size(), sent);
}

TEST_F(AuthNumberTest, UnauthorisedCallerNoticeNamesTheCallerAndIsRecordedWithIt) {
  // Every send is refused, so each notice also gets a KivErrorMsglog row.
  Service.Reply(400, "no");
  AddRecipient("S", 20, "200");
  QVector<TSmsOutboxMessage> notice;
  EXPECT_TRUE(Dm.SendMessageNotAuthNum(notice));
  Deliver(notice);
  EXPECT_EQ(Service.Received().back().Param("Body"),
            "QEL Jane Doe/Call in from Non Authorized Number 5551234567/Harbour/Gate/Call in Time 2024_03_05 06:42");
  // Code 7 marks an unauthorised-caller notice.
  EXPECT_EQ(Rows("CellPhoneMsgLog").back().at("CallType").toInt(), 7);
  const auto failure = Rows("KivErrorMsglog").back();
  EXPECT_EQ(failure.at("SendFromTelNo").toString(), "5551234567");
  EXPECT_EQ(failure.at("Type").toString(), "S");
  // A message with no call-in behind it has no sender recorded.
  EXPECT_TRUE(Tell(AdminNotice("missed", "Jane Doe/Harbour", 1)));
  EXPECT_EQ(Rows("KivErrorMsglog").back().at("SendFromTelNo").toString(), "");
}

TEST_F(AuthNumberTest, AMissingSiteOrPostReadsUnknow) {
  AddRecipient("D", 0, "900");
  // No SiteMaster row has SitId 21, and the only PostMaster row belongs to site 20, so both the
  // site and post lookups fail.
  Dm.Curr.SitID = 21;
  Dm.Curr.AutoProcessResult = 15;
  Dm.Curr.CallType = 1;
  EXPECT_TRUE(EarlyLate());
  EXPECT_EQ(Service.Received().back().Param("Body"),
            "QEL Jane Doe/Early On/Unknow/Unknow/Call In Time 2024_03_05 07:42/Sch Start Time 2024_03_05 08:00");
  EXPECT_EQ(Rows("CellPhoneMsgLog").back().at("Name").toString(), "Jane Doe/Unknow");
}

}  // namespace
