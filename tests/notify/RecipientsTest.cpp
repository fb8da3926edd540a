// The recipient look-up, the missed call-in messages and the two message-log tables, against the
// fake messaging service.
#include "common/DataModuleFixture.h"
#include "db/TableCatalog.h"

#include <QDir>

using namespace dmtest;

namespace {

// Fixture for the recipient tests. It seeds employee 77 with three phone rows and employee 78 with
// one, a site and a post, and turns all four missed-call switches on. Each test then adds only the
// recipients and switches it needs.
class RecipientsTest : public TNotifyTest {
protected:
  void SetUp() override {
    TNotifyTest::SetUp();
    AddRow("EmployeeMaster", {{"EmpID", 77}, {"FirstName", "Jane"}, {"LastName", "Doe"}});
    AddRow("EmployeeTelePhones", {{"EmpID", 77}, {"SortOrder", "0001"}, {"PhoneType", "Home"}, {"PhoneNo", "111"}});
    // A mobile row with a blank number. The guard's number the later tests expect is "555-0100",
    // so this blank row is passed over. The type matches " mobile " and "MOBILE" even though the
    // case and spacing differ.
    AddRow("EmployeeTelePhones", {{"EmpID", 77}, {"SortOrder", "0002"}, {"PhoneType", " mobile "}, {"PhoneNo", "  "}});
    AddRow("EmployeeTelePhones", {{"EmpID", 77}, {"SortOrder", "0003"}, {"PhoneType", "MOBILE"}, {"PhoneNo", " 555-0100 "}});
    // A mobile number that belongs to another employee. No expected message for employee 77 is
    // ever sent to it.
    AddRow("EmployeeTelePhones", {{"EmpID", 78}, {"SortOrder", "0001"}, {"PhoneType", "Mobile"}, {"PhoneNo", "999"}});
    AddRow("SiteMaster", {{"SitId", 20}, {"Name", "Harbour"}});
    AddRow("PostMaster", {{"SitId", 20}, {"PostNo", 3}, {"Name", "Gate"}});
    // With every switch on, a missed call-in or call-out sends two messages: one to the
    // administrators and then one to the guard. The tests that want one of them turn the other
    // switch off.
    GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = true;
  }

  // A weekly schedule file with one shift of guard empId, SchCurr1 standing on it.
  void OpenShift(qint32 empId) {
    // The file for the week of 2024-03-03 must be where the data module looks for the current
    // schedule. The shift starts on the 5th, so this week's file is the one that holds it.
    const QString path = Dm.TDateTimeToSchFullFileName(EncodeDate(2024, 3, 3));
    QDir().mkpath(QFileInfo(path).path());
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path);
    // The ClnId, SitId and PstId here (10, 20, 30) are the keys the "C", "S" and "P" recipients
    // below are filed under. SitId 20 and PostNo 3 give the "Harbour/Gate" in the message texts.
    AddRow(path, {{"SchId", 1}, {"EmpId", empId}, {"ClnId", 10}, {"SitId", 20}, {"PstId", 30}, {"PostNo", 3},
                  {"CheckInStatus", "U"}, {"CheckOutStatus", "U"},
                  {"MonStartDate", EncodeDate(2024, 3, 5)}, {"MonStartTime", EncodeTime(8, 0, 0, 0)},
                  {"MonEndDate", EncodeDate(2024, 3, 6)}, {"MonEndTime", 0.0}});
    // The schedule must be open and positioned on the shift before Scan() reads SchCurr1. Any test
    // that opens a shift therefore calls this first.
    ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr1, path, Dm.LastUsedOf(Dm.SchCurr1)));
    Dm.SchCurr1.First();
    ASSERT_FALSE(Dm.SchCurr1.Eof());
  }
  // The numbers the service received, as the numbers were stored.
  static std::vector<std::string> Normalised(std::initializer_list<const char *> numbers) {
    std::vector<std::string> out;
    for (const char *n : numbers)
      out.push_back(TSmsServiceSender::TransformValidNo(n).toStdString());
    return out;
  }
};

// Recipients come from the post first, then the site, then the client. The default ("D") numbers
// are added only when the site's or client's code allows it. The cases check each level and what
// counts as usable: only an active status, case and spaces ignored, and a non-blank number.
TEST_F(RecipientsTest, TheFirstLevelWithAUsableRecipientWins) {
  struct Case {
    const char *name;
    std::function<void()> rows;
    std::vector<std::string> messaged;
  };
  const std::vector<Case> cases = {
      {"post recipients only",
       [&] {
         AddRecipient("P", 30, "100");
         // " active " still counts as active. The "P" 31 row belongs to another post and the "S",
         // "C" and "D" rows are ignored, so only 100 and 101 are messaged.
         AddRecipient("P", 30, "101", " active ");
         AddRecipient("P", 31, "199");
         AddRecipient("S", 20, "200");
         AddRecipient("C", 10, "300");
         AddRecipient("D", 0, "900");
         AddRow("KivSendToTelNo", {{"Type", "Y"}, {"KivID", 20}, {"SendToTelNo", "11"}});
       },
       Normalised({"100", "101"})},
      {"site and defaults, each number once",
       [&] {
         AddRecipient("S", 20, "200");
         // 900 is both a site and a default number, yet it is messaged once.
         AddRecipient("S", 20, "900");
         AddRow("KivSendToTelNo", {{"Type", "Y"}, {"KivID", 20}, {"SendToTelNo", " 11 "}});
         AddRecipient("D", 0, "900");
         AddRecipient("D", 0, "901");
       },
       Normalised({"200", "900", "901"})},
      {"one-character site code 1",
       [&] {
         AddRecipient("S", 20, "200");
         // The codes " 11 " (trimmed) and "1" add the defaults to the site's numbers, and "10" in
         // the next case does not.
         AddRow("KivSendToTelNo", {{"Type", "Y"}, {"KivID", 20}, {"SendToTelNo", "1"}});
         AddRecipient("D", 0, "900");
       },
       Normalised({"200", "900"})},
      {"site code without the default flag",
       [&] {
         AddRecipient("S", 20, "200");
         AddRow("KivSendToTelNo", {{"Type", "Y"}, {"KivID", 20}, {"SendToTelNo", "10"}});
         AddRecipient("D", 0, "900");
       },
       Normalised({"200"})},
      {"client and defaults",
       [&] {
         AddRecipient("C", 10, "300");
         // The client's own "X" code "01" adds the defaults. The site's "Y" code does not matter
         // here because the site has no recipients.
         AddRow("KivSendToTelNo", {{"Type", "X"}, {"KivID", 10}, {"SendToTelNo", "01"}});
         AddRow("KivSendToTelNo", {{"Type", "Y"}, {"KivID", 20}, {"SendToTelNo", "11"}});
         AddRecipient("D", 0, "900");
       },
       Normalised({"300", "900"})},
      {"nothing usable above the defaults",
       [&] {
         AddRecipient("P", 30, "100", "Inactive");
         AddRecipient("P", 30, "   ");
         // An empty status is not usable, just like "Inactive", "Retired" and a blank or empty
         // number. Only the defaults remain.
         AddRecipient("S", 20, "200", "");
         AddRecipient("C", 10, "");
         AddRecipient("D", 0, "900");
         AddRecipient("D", 0, "901", "Retired");
       },
       Normalised({"900"})},
      {"nobody at all", [] {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The code table is closed and emptied on each pass so that one case's codes do not carry into
    // the next.
    Dm.tblKivSendToTelNo.Close();
    ClearTable("KivSendToTelNo");
    // The fake service keeps everything it received across cases, so only the entries after this
    // mark are compared.
    const size_t before = Service.Received().size();
    c.rows();
    // Tell reports true exactly when at least one recipient was found. In the last case it returns
    // false and nothing is sent.
    EXPECT_EQ(Tell(AdminNotice("M", "L", 7)), !c.messaged.empty());
    std::vector<std::string> to = Service.Recipients();
    to.erase(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(to, c.messaged);
  }
}

TEST_F(RecipientsTest, EveryAttemptIsRecordedAndAFailureDoesNotStopTheOthers) {
  int calls = 0;
  // The refusal body is over 100 characters long, so its copy in the error log must be cut short.
  const std::string longRefusal = R"({"message":")" + std::string(150, 'r') + R"("})";
  Service.SetAnswer([&](const httplib::Request &, httplib::Response &res) {
    // Only the first attempt fails (400). The second gets 201, which shows that one failure does
    // not stop the remaining recipients.
    res.status = ++calls == 1 ? 400 : 201;
    res.set_content(calls == 1 ? longRefusal : "{}", "application/json");
  });
  // The number is stored with spaces and an employee ID of 5. The message log keeps "100" trimmed
  // and no EmpID. The error log keeps " 100 " as stored and EmpID 5.
  AddRecipient("P", 30, " 100 ", "Active", 5);
  AddRecipient("P", 30, "101");
  EXPECT_TRUE(Tell(AdminNotice("Msg", "Jane Doe/Harbour", 7)));

  const auto msgLog = Rows("CellPhoneMsgLog");
  ASSERT_EQ(msgLog.size(), 2u);
  const std::vector<std::pair<QString, QVariant>> first = {
      {"ID", 1}, {"Type", "P"}, {"Kivid", 30}, {"Name", "Jane Doe/Harbour"}, {"SendStatus", "U"}, {"EmpID", QVariant()},
      {"FirstName", "F100"}, {"LastName", "L100"}, {"CallType", 7}, {"CallerID", "100"}, {"CallDate", QVariant()},
      {"CallTime", QVariant()}, {"ChangedBy", "TESTER"}, {"ChangedDate", DateOf(Clock)}};
  for (const auto &[field, value] : first)
    EXPECT_EQ(msgLog[0].at(field).toString(), value.toString()) << field.toStdString();
  // A failed send is logged with status "U" and a successful one with "S".
  EXPECT_EQ(msgLog[1].at("SendStatus").toString(), "S");
  EXPECT_EQ(msgLog[1].at("CallerID").toString(), "101");

  const auto errLog = Rows("KivErrorMsglog");
  ASSERT_EQ(errLog.size(), 1u);
  // The error log's EventCode is the message log row's ID, here 1. EventSubCode is the HTTP result
  // followed by the body, truncated to its first 100 characters.
  const QString refusal = "HTTP result 400:" + QString::fromStdString(longRefusal);
  const std::vector<std::pair<QString, QVariant>> failure = {
      {"MsgId", 1}, {"Type", "P"}, {"KivID", 30}, {"EmpID", 5}, {"SendFromTelNo", ""}, {"SendToTelNo", " 100 "},
      {"EventCode", "1"}, {"EventSubCode", refusal.left(100)}, {"SendMsgDate", DateOf(Clock)},
      {"SendMsgTime", TimeOfMs(Clock)}, {"ChangedBy", "TESTER"}, {"ChangedDaTe", DateOf(Clock)}};
  for (const auto &[field, value] : failure)
    EXPECT_EQ(errLog[0].at(field).toString(), value.toString()) << field.toStdString();

  // The failure report quotes the trimmed number, the message in parentheses and the full, uncut
  // refusal.
  EXPECT_EQ(Texts(tgmsgLogFailMsg), QStringList{"Failed to send SMS message to: 100\r\n (Msg)\r\n" + refusal});
  EXPECT_EQ(Texts(tgmsgLogMsg), QStringList{"Message Sent Successfully to: 101\r\n (Msg)"});
}

TEST_F(RecipientsTest, MissedCallInMessagesGoToTheAdministratorsAndTheGuard) {
  struct Case {
    bool isCheckin;
    QString admin, guard;
    int code;
  };
  const std::vector<Case> cases = {
      {true, "QEL Jane Doe/Tel: 555-0100/Not Checked In/Harbour/Gate/2024_03_05 08:00",
       "QEL Jane Doe/You have NOT Checked In/Harbour/Gate/2024_03_05 08:00", 1},
      {false, "QEL Jane Doe/Tel: 555-0100/Not Called Out/Harbour/Gate/2024_03_06",
       "QEL Jane Doe/You have NOT Called Out/Harbour/Gate/2024_03_06", 2},
  };
  // The guard's own mobile is also an administrator's number: it receives both messages.
  AddRecipient("P", 30, "555-0100");
  // Employee 77's usable mobile is " 555-0100 ", found by the fixture's phone rows. It is also the
  // post recipient's number.
  OpenShift(77);
  for (const Case &c : cases) {
    Reports.clear();
    const size_t before = Service.Received().size();
    Deliver(Scan().SendMessageNoCalledin(c.isCheckin));
    const auto got = Service.Received();
    // The administrators' message comes first, then the guard's, both to the same normalised
    // number. Check-in shows the shift's start date and time; call-out shows only the end date.
    ASSERT_EQ(got.size(), before + 2);
    EXPECT_EQ(got[before].Param("To"), "+15550100");
    EXPECT_EQ(got[before].Param("Body"), c.admin.toStdString());
    EXPECT_EQ(got[before + 1].Param("To"), "+15550100");
    EXPECT_EQ(got[before + 1].Param("Body"), c.guard.toStdString());
    // The guard's success report ends with a period, but the administrators' does not.
    EXPECT_EQ(Texts(tgmsgLogMsg),
              QStringList({"Message Sent Successfully to: 555-0100\r\n (" + c.admin + ")",
                           "Message Sent Successfully to: 555-0100\r\n (" + c.guard + ")."}));
    // The guard's own record is the last one written. It has type "E", no Kivid, and CallType 1
    // for check-in or 2 for call-out.
    const auto guardRecord = Rows("CellPhoneMsgLog").back();
    const std::vector<std::pair<QString, QVariant>> expected = {
        {"Type", "E"}, {"Kivid", QVariant()}, {"Name", "Jane Doe/Harbour"}, {"SendStatus", "S"}, {"EmpID", 77},
        {"FirstName", "Jane"}, {"LastName", "Doe"}, {"CallType", c.code}, {"CallerID", "555-0100"}};
    for (const auto &[field, value] : expected)
      EXPECT_EQ(guardRecord.at(field).toString(), value.toString()) << field.toStdString();
  }
}

TEST_F(RecipientsTest, AFailedGuardMessageIsRecordedAsTheGuards) {
  Service.Reply(500, "down");
  // With the administrators' switch off, the guard's message is the only one sent, so it is the
  // only failure logged.
  GlbSendNotCalledinAdmin = false;
  OpenShift(77);
  Deliver(Scan().SendMessageNoCalledin(true));
  const auto errLog = Rows("KivErrorMsglog");
  ASSERT_EQ(errLog.size(), 1u);
  // The failure is filed under the guard ("E", EmpID 77) and points to the guard's message log
  // row.
  const std::vector<std::pair<QString, QVariant>> expected = {
      {"Type", "E"},       {"KivID", QVariant()}, {"EmpID", 77},
      {"SendFromTelNo", ""}, {"SendToTelNo", "555-0100"}, {"EventCode", Rows("CellPhoneMsgLog").back().at("ID")},
      {"EventSubCode", "HTTP result 500:down"}};
  for (const auto &[field, value] : expected)
    EXPECT_EQ(errLog[0].at(field).toString(), value.toString()) << field.toStdString();
  EXPECT_EQ(Texts(tgmsgLogFailMsg),
            QStringList{"Failed to send SMS message to: 555-0100\r\n (QEL Jane Doe/You have NOT Checked In/Harbour/Gate/"
                        "2024_03_05 08:00)\r\nHTTP result 500:down"});
}

TEST_F(RecipientsTest, AGuardWithoutMobileOrRecordIsReported) {
  AddRecipient("D", 0, "900");
  AddRow("EmployeeMaster", {{"EmpID", 79}, {"FirstName", "No"}, {"LastName", "Phone"}});
  OpenShift(79);
  // The administrators' message still goes to 900, and its "Tel: " is left empty.
  GlbSendNotCalledinEmp = false;  // the blank number is reported even with the guard's messages off
  Deliver(Scan().SendMessageNoCalledin(true));
  ASSERT_EQ(Service.Received().size(), 1u);
  EXPECT_EQ(Service.Received()[0].Param("Body"), "QEL No Phone/Tel: /Not Checked In/Harbour/Gate/2024_03_05 08:00");
  EXPECT_EQ(Texts(tgmsgLogFailMsg),
            QStringList{"Cannot send \"No call in\" message to Employee [ID: 79], employee mobile number is blank."});

  Reports.clear();
  // The shift is changed to point at an employee who does not exist. The guard step then writes
  // only the not-found report, and the service receives nothing new.
  Dm.SchCurr1.Edit();
  Dm.SchCurr1.FieldByName("EmpId").SetAsInteger(4040);
  Dm.SchCurr1.Post();
  Deliver(Scan().SendMessageNoCalledin(false));
  EXPECT_EQ(Service.Received().size(), 1u);
  EXPECT_EQ(Reports, (std::vector<std::pair<TGeneralMsgTypes, QString>>{
                         {tgmsgLogFailMsg, "Failed to send \"No call in\" message: Employee [ID: 4040] not found."}}));
}

TEST_F(RecipientsTest, SwitchesOffMeanNoMessages) {
  AddRecipient("D", 0, "900");
  // Only the check-in switches are turned off. The call-out that follows still sends both
  // messages.
  GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = false;
  OpenShift(77);
  Deliver(Scan().SendMessageNoCalledin(true));
  EXPECT_TRUE(Service.Received().empty());
  EXPECT_TRUE(Rows("CellPhoneMsgLog").empty());
  Deliver(Scan().SendMessageNoCalledin(false));  // the check-out switches are on
  EXPECT_EQ(Service.Received().size(), 2u);
}

TEST_F(RecipientsTest, DevelopmentModeShowsInsteadOfSending) {
  TRecordingUi ui;
  SetUiHook(&ui);
  // In development mode, each message is shown as "number: text" instead of being sent. The number
  // appears as stored, not normalised. Each message is still logged as sent, and no error row is
  // written.
  GlbDevelopmentMode = true;
  AddRecipient("S", 20, "200");
  OpenShift(77);
  Deliver(Scan().SendMessageNoCalledin(true));
  EXPECT_TRUE(Service.Received().empty());
  EXPECT_EQ(ui.Shown, QStringList({"200: QEL Jane Doe/Tel: 555-0100/Not Checked In/Harbour/Gate/2024_03_05 08:00",
                                   "555-0100: QEL Jane Doe/You have NOT Checked In/Harbour/Gate/2024_03_05 08:00"}));
  for (const auto &row : Rows("CellPhoneMsgLog"))
    EXPECT_EQ(row.at("SendStatus").toString(), "S");
  EXPECT_TRUE(Rows("KivErrorMsglog").empty());

  // Headless, the texts go to the log and nothing waits for a click.
  SetUiHook(nullptr);
  // With no UI hook, the same texts go to the headless sink. Resetting the sink afterwards keeps
  // later tests from writing into this local list.
  QStringList sunk;
  SetHeadlessMessageSink([&](const QString &text) { sunk << text; });
  Deliver(Scan().SendMessageNoCalledin(false));
  SetHeadlessMessageSink({});
  EXPECT_EQ(sunk.size(), 2);
  EXPECT_TRUE(Service.Received().empty());
}

}  // namespace
