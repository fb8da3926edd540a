// Test support for the notifications: a fake messaging service (a real HTTP server on loopback in
// the test process) and a data module over a QEL folder holding every table.
#pragma once

#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/OnlineTest.h"
#include "platform/UiHook.h"
#include "db/TableCatalog.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QVariant>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace smstest {

// One request as the service received it.
struct TReceived {
  std::string Method, Path, Version, Body;
  httplib::Headers Headers;
  std::string Header(const std::string &name) const {
    auto it = Headers.find(name);
    return it == Headers.end() ? std::string() : it->second;
  }
  // A form parameter of the body, decoded.
  std::string Param(const std::string &name) const {
    httplib::Params params;
    httplib::detail::parse_query_text(Body, params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
};

// The messaging service: answers every POST with Status and Body (or what Answer says), after
// StallMs milliseconds, and keeps what it received.
class TFakeMessagingService {
public:
  TFakeMessagingService() {
    FServer.Post(".*", [this](const httplib::Request &req, httplib::Response &res) {
      int stall = 0;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FReceived.push_back({req.method, req.path, req.version, req.body, {req.headers.begin(), req.headers.end()}});
        stall = StallMs;
      }
      if (stall > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
      std::lock_guard<std::mutex> lock(FMutex);
      if (Answer) {
        Answer(req, res);
        return;
      }
      res.status = Status;
      res.set_content(Body, "application/json");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    // Bound before the thread starts: a connection made meanwhile waits in the backlog.
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  ~TFakeMessagingService() {
    FServer.stop();
    FThread.join();
  }
  QString BaseUrl() const { return QString("http://127.0.0.1:%1").arg(FPort); }
  std::vector<TReceived> Received() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived;
  }
  // The "To" numbers received, in order.
  std::vector<std::string> Recipients() {
    std::vector<std::string> to;
    for (const TReceived &r : Received())
      to.push_back(r.Param("To"));
    return to;
  }
  void Reply(int status, std::string body) {
    std::lock_guard<std::mutex> lock(FMutex);
    Status = status;
    Body = std::move(body);
  }
  void SetAnswer(std::function<void(const httplib::Request &, httplib::Response &)> answer) {
    std::lock_guard<std::mutex> lock(FMutex);
    Answer = std::move(answer);
  }
  void Stall(int ms) {
    std::lock_guard<std::mutex> lock(FMutex);
    StallMs = ms;
  }

private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
  std::mutex FMutex;
  std::vector<TReceived> FReceived;
  int Status = 201;
  std::string Body = R"({"sid":"SM1","status":"queued"})";
  int StallMs = 0;
  std::function<void(const httplib::Request &, httplib::Response &)> Answer;
};

// A UI hook that records the message boxes instead of showing them.
class TRecordingUi : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Shown << text; }
  bool AskYesNo(const QString &, bool defaultAnswer) override { return defaultAnswer; }
  QStringList Shown;
};

inline const QString kSid = QStringLiteral("AC0123456789abcdef");
inline const QString kToken = QStringLiteral("Tok3nSecretValue42");
inline const QString kFrom = QStringLiteral("+15550001111");

// A data module connected to a QEL folder that holds every table, pointed at the fake service,
// online, with a recorder on the report channel and a fixed clock.
class TNotifyTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const TtbTableDef &def : TableCatalog()) {
      if (def.TableName != "ScheduleCurrent")
        TbCreateTableFile(def, (def.DatabaseName == "KIV" ? Local : Qel).File(def.FileName));
    }
    GlbLocalDataDir = Local.Path();
    GlbIDHandle = "TESTER";
    GlbDevelopmentMode = false;
    Dm.QELDataDir = Qel.Path();
    Dm.Pvar_SchStartDow1 = 1;
    Dm.Pvar_SID = kSid;
    Dm.Pvar_Token = kToken;
    Dm.Pvar_AuthTelNo = kFrom;
    Dm.SMSServiceUrl = Service.BaseUrl();
    Dm.SMSConnectTimeoutMs = 2000;
    Dm.SMSRequestTimeoutMs = 5000;
    SetOnlineTest([] { return true; });
    SetClock([this] { return Clock; });
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) { Reports.emplace_back(kind, text); };
    ASSERT_TRUE(Dm.OpenDatabases());
    Reports.clear();
  }
  void TearDown() override {
    Dm.CloseAllOpenDBTable();
    SetClock({});
    SetOnlineTest({});
    GlbDevelopmentMode = false;
  }

  // Adds one record to a QEL table; the map gives field values by name.
  void AddRow(const QString &tableName, const std::map<QString, QVariant> &values) {
    TtbTable t;
    t.SetDatabaseName(Qel.Path());
    t.SetTableName(tableName);
    t.Open();
    t.Insert();
    for (const auto &[field, value] : values)
      t.FieldByName(field).SetValue(value);
    t.Post();
    t.Close();
  }
  // Deletes every record of a QEL table.
  void ClearTable(const QString &tableName) {
    TtbTable t;
    t.SetDatabaseName(Qel.Path());
    t.SetTableName(tableName);
    t.Open();
    for (t.First(); !t.Eof();)
      t.Delete();
    t.Close();
  }
  // Every record of a QEL table as field name -> value, in its first index's order.
  std::vector<std::map<QString, QVariant>> Rows(const QString &tableName) {
    TtbTable t;
    t.SetDatabaseName(Qel.Path());
    t.SetTableName(tableName);
    t.Open();
    std::vector<std::map<QString, QVariant>> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::map<QString, QVariant> row;
      for (int i = 0; i < t.FieldCount(); ++i)
        row[t.Fields(i).FieldName()] = t.Fields(i).Value();
      rows.push_back(row);
    }
    t.Close();
    return rows;
  }
  // A recipient row of KivSendToTelNo.
  void AddRecipient(const QString &type, qint32 kivId, const QString &number, const QString &status = "Active",
                    qint32 empId = 0) {
    AddRow("KivSendToTelNo", {{"Type", type}, {"KivID", kivId}, {"SendToTelNo", number}, {"Status", status},
                              {"EmpID", empId}, {"First Name", "F" + number.trimmed()}, {"Last Name", "L" + number.trimmed()}});
  }
  // The texts reported with one kind.
  QStringList ReportsOf(TGeneralMsgTypes kind) const {
    QStringList texts;
    for (const auto &[k, text] : Reports)
      if (k == kind)
        texts << text;
    return texts;
  }

  testsupport::TempFolder Local, Qel;
  TFakeMessagingService Service;
  TDateTime Clock = EncodeDate(2024, 3, 5) + EncodeTime(10, 15, 0, 0);
  std::vector<std::pair<TGeneralMsgTypes, QString>> Reports;
  TKivDb_Dm Dm;
};

}  // namespace smstest
