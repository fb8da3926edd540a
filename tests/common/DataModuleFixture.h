// The data module's test fixture: a data module over a temporary local and a temporary QEL folder
// holding every table of the catalog, a fixed clock, recorders on the report channel and on the
// message boxes, helpers to add records and shifts and to read tables back. Every global setting a
// test of the data module may change is put back when the test ends.
//
// Three flavours set the module up for their subsystem: CallInTest (the call-in pass, tables open),
// SchUpdateFixture (one weekly schedule open, the schedule rules all off) and TNotifyTest (the
// messages going to a fake messaging service).
#pragma once

#include "db/KivRecCodes.h"
#include "autoupdate/SchRtns.h"
#include "db/UKivCtyp.h"
#include "autoupdate/ZTznCalc.h"
#include "autoupdate/zEmpShft.h"
#include "common/FakeMessagingService.h"
#include "common/SubsystemObjects.h"
#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "platform/OnlineTest.h"
#include "platform/UiHook.h"
#include "util/Zstrrtns.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dmtest {

// Puts back, when it ends, the value each kept variable had when it was kept (the last kept first).
class TGlobalsSnapshot {
public:
  TGlobalsSnapshot() = default;
  ~TGlobalsSnapshot() {
    for (auto it = FRestore.rbegin(); it != FRestore.rend(); ++it)
      (*it)();
  }
  TGlobalsSnapshot(const TGlobalsSnapshot &) = delete;
  TGlobalsSnapshot &operator=(const TGlobalsSnapshot &) = delete;

  template <class T>
  void Keep(T &variable) {
    FRestore.push_back([&variable, saved = variable] { variable = saved; });
  }

private:
  std::vector<std::function<void()>> FRestore;
};

// The switches of the schedule rules ("Call Processing"): which classes of call are automatic, what
// they update, when a notice goes out.
inline const std::vector<bool *> &ScheduleRuleFlags() {
  static const std::vector<bool *> flags = {
      &GlbInsSchOnTimeEnabled,        &GlbInsSchEarlyEnabled,         &GlbInsSchLateEnabled,
      &GlbInsSchEarlyUpdPayEnabled,   &GlbInsSchEarlyUpdOnlyEnabled,  &GlbInsSchEarlyRoundedEnabled,
      &GlbInsSchEarlyUpdTimeEnabled,  &GlbInsSchEarlyUpdBillEnabled,  &GlbInsSchLateUpdPayEnabled,
      &GlbInsSchLateUpdOnlyEnabled,   &GlbInsSchLateRoundedEnabled,   &GlbInsSchLateUpdTimeEnabled,
      &GlbInsSchLateUpdBillEnabled,   &GlbInsSndTxtEarlyEnabled,      &GlbInsSndTxtLateEnabled,
      &GlbOutsSchOnTimeEnabled,       &GlbOutsSchEarlyEnabled,        &GlbOutsSchLateEnabled,
      &GlbOutsSchEarlyUpdPayEnabled,  &GlbOutsSchEarlyUpdOnlyEnabled, &GlbOutsSchEarlyRoundedEnabled,
      &GlbOutsSchEarlyUpdTimeEnabled, &GlbOutsSchEarlyUpdBillEnabled, &GlbOutsSchLateUpdPayEnabled,
      &GlbOutsSchLateUpdOnlyEnabled,  &GlbOutsSchLateRoundedEnabled,  &GlbOutsSchLateUpdTimeEnabled,
      &GlbOutsSchLateUpdBillEnabled,  &GlbOutssndTxtEarlyEnabled,     &GlbOutsSndTxtLateEnabled,
      &GlbNotUpdSchNonAutNum,         &GlbSndMsgNonAutNum};
  return flags;
}
inline const std::vector<int *> &ScheduleRuleMinutes() {
  static const std::vector<int *> minutes = {&GlbInsSchEarlyRoundedToTime, &GlbInsSchLateRoundedToTime,
                                             &GlbOutsSchEarlyRoundedToTime, &GlbOutsSchLateRoundedToTime};
  return minutes;
}

// Keeps every setting read from the files and the names and switches the tests set.
inline void KeepDataModuleGlobals(TGlobalsSnapshot &snapshot) {
#define KIV_GLB_KEEP(type, name, value) snapshot.Keep(name);
  KIV_GLB_SETTINGS(KIV_GLB_KEEP)
#undef KIV_GLB_KEEP
  snapshot.Keep(GlbDevelopmentMode);
  snapshot.Keep(GlbTestMode);
  snapshot.Keep(GlbTestSiteId);
  snapshot.Keep(GlbLocalDataDir);
}

// The schedule rules all off while it lives, put back after.
class TScheduleRulesOff {
public:
  TScheduleRulesOff() {
    for (bool *flag : ScheduleRuleFlags())
      FSaved.Keep(*flag), *flag = false;
    for (int *minutes : ScheduleRuleMinutes())
      FSaved.Keep(*minutes), *minutes = 0;
  }

private:
  TGlobalsSnapshot FSaved;
};

// Collects the texts of the message boxes shown (never blocks).
class TRecordingUi final : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Shown << text; }
  bool AskYesNo(const QString &, bool defaultAnswer) override { return defaultAnswer; }
  QStringList Shown;
};

inline TDateTime Hm(int h, int m) { return EncodeTime(h, m, 0, 0); }

// Puts a table object on a table file or catalog table and opens it.
inline void OpenOn(TtbTable &t, const QString &dirOrEmpty, const QString &name) {
  t.SetDatabaseName(dirOrEmpty);
  t.SetTableName(name);
  t.Open();
}

// Stores field values by name: a double as a date, time or number, anything else by its type.
inline void SetFields(TtbTable &t, const QVariantMap &values) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.value().typeId() == QMetaType::Double)
      t.FieldByName(it.key()).SetAsDateTime(it.value().toDouble());
    else
      t.FieldByName(it.key()).SetValue(it.value());
  }
}

// A record read back: field name -> value. at() raises for a field the record lacks, so a
// misspelled name fails the test rather than reading empty.
struct TRecord : QVariantMap {
  const QVariant &at(const QString &field) const {
    const auto it = constFind(field);
    if (it == constEnd())
      throw std::out_of_range("no field " + field.toStdString());
    return *it;
  }
};

class TDataModuleTest : public ::testing::Test {
protected:
  TDataModuleTest() { KeepDataModuleGlobals(Saved); }

  void SetUp() override {
    for (const TtbTableDef &def : TableCatalog()) {
      if (def.TableName != "ScheduleCurrent")
        TbCreateTableFile(def, (def.DatabaseName == "KIV" ? Local : Qel).File(def.FileName));
    }
    GlbLocalDataDir = Local.Path();
    Dm.SysVars.QELDataDir = Qel.Path();
    Dm.SysVars.Pvar_SchStartDow1 = 1;  // weeks start on Sunday
    SetClock([this] { return Clock; });
    SetUiHook(&Ui);
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) { Reports.emplace_back(kind, text); };
  }
  void TearDown() override {
    Dm.CloseAllOpenDBTable();
    SetUiHook(nullptr);
    SetClock({});
  }

  // The weekly schedule file of the week starting on weekStart, created when missing.
  QString Week(TDateTime weekStart) {
    const QString path = Dm.TDateTimeToSchFullFileName(weekStart);
    if (!QFileInfo::exists(path)) {
      QDir().mkpath(QFileInfo(path).path());
      TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path);
    }
    return path;
  }

  // Adds a shift record with the given fields to `file`, or (when empty) to the file of its
  // StartDate's week; a missing SchId is numbered, a missing DayOfSch follows the StartDate.
  // Returns its SchId.
  qint32 AddShift(QVariantMap fields, QString file = {}) {
    if (!fields.contains("SchId"))
      fields["SchId"] = 0;
    if (fields.contains("StartDate") && !fields.contains("DayOfSch"))
      fields["DayOfSch"] = Dm.TDateTimeToDOS(fields["StartDate"].toDouble());
    if (file.isEmpty())
      file = Week(Dm.TDateTimeToSchWeekStart(fields["StartDate"].toDouble()));
    TtbTable t;
    OpenOn(t, {}, file);
    t.Insert();
    SetFields(t, fields);
    t.Post();
    return static_cast<qint32>(t.FieldByName("SchId").AsInteger());
  }

  // Adds one record to a table of the QEL folder (or to a table file named by its path).
  void AddRow(const QString &table, const QVariantMap &values) {
    TtbTable t;
    OpenOn(t, Qel.Path(), table);
    t.Insert();
    for (auto it = values.begin(); it != values.end(); ++it)
      t.FieldByName(it.key()).SetValue(it.value());
    t.Post();
  }
  // Deletes every record of a QEL table.
  void ClearTable(const QString &table) {
    TtbTable t;
    OpenOn(t, Qel.Path(), table);
    for (t.First(); !t.Eof();)
      t.Delete();
  }

  // Every record of a table, as field name -> value, in the order of its first index.
  static std::vector<TRecord> Records(const QString &dir, const QString &table) {
    TtbTable t;
    t.ReadOnly = true;
    OpenOn(t, dir, table);
    std::vector<TRecord> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      TRecord row;
      for (int i = 0; i < t.FieldCount(); ++i)
        row[t.Fields(i).FieldName()] = t.Fields(i).Value();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<TRecord> Rows(const QString &table) { return Records(Qel.Path(), table); }
  std::vector<TRecord> Network() { return Records(Qel.Path(), "PhoneCallInMaster"); }
  std::vector<TRecord> Waiting() { return Records(Local.Path(), "LocalKIVMaster"); }

  // The texts reported with that kind, in order.
  QStringList Texts(TGeneralMsgTypes kind) const {
    QStringList texts;
    for (const auto &[k, text] : Reports)
      if (k == kind)
        texts << text;
    return texts;
  }
  bool Reported(TGeneralMsgTypes kind, const QString &text) const { return Texts(kind).contains(text); }

  TGlobalsSnapshot Saved;  // first in, last out: put back after everything else has ended
  testsupport::TempFolder Local, Qel;
  TDateTime Clock = EncodeDate(2024, 1, 10) + Hm(9, 30);  // a Wednesday
  TRecordingUi Ui;
  std::vector<std::pair<TGeneralMsgTypes, QString>> Reports;
  TKivDb_Dm Dm;
  TSubsystemObjects Objects{Dm};

  // The notifier and the no-call-in scan on Dm, with the settings as they are now.
  TKivNotifier &Notifier() { return Objects.Notifier(); }
  TNoCallInScan &Scan() { return Objects.Scan(); }
  TCallInProcessor &P() { return Objects.CallIns(); }

  // Composes the notice, stores its messages under a subject of their own and sends them: the way
  // every notice goes.
  bool Tell(const TKivNotice &notice) { return Deliver(Notifier().Compose(notice)); }
  // Stores composed messages under a subject of their own and sends them; whether there were any.
  bool Deliver(QVector<TSmsOutboxMessage> messages) {
    if (!Notifier().OpenSmsOutbox())
      return false;
    Notifier().StoreSmsMessages(messages, "test/" + QString::number(++Delivered));
    Notifier().SendPendingSmsOutbox(false);
    return !messages.isEmpty();
  }
  int Delivered = 0;
  // A notice to the administrators of post 30, site 20 and client 10.
  static TKivNotice AdminNotice(const QString &text, const QString &logMsg, qint32 code) {
    TKivNotice n;
    n.Code = code;
    n.AdminText = text;
    n.LogMsg = logMsg;
    n.PstId = 30;
    n.SitId = 20;
    n.ClnId = 10;
    return n;
  }

};

// --- the call-in pass ---

// Wednesday 10 January 2024; with weeks starting on Sunday its week is 7 to 13 January.
inline const TDateTime kWed = EncodeDate(2024, 1, 10);
inline const TDateTime kWeekStart = EncodeDate(2024, 1, 7);

inline TDateTime On(TDateTime day, int hour, int min) { return day + EncodeTime(hour, min, 0, 0); }

// A shift as the call-in tests describe it.
struct ShiftRow {
  qint32 EmpId = 0;
  TDateTime Start = 0, End = 0;
  qint32 TznId = 1;
  QString CheckInStatus = "U", CheckOutStatus = "U";
  qint32 ClnId = 1, SitId = 101, PstId = 1;
  double PayHrs = 0;  // also the billing hours, as QEL computed them; 0 leaves both empty

  operator QVariantMap() const {
    QVariantMap f = {{"EmpId", EmpId},
                     {"ClnId", ClnId},
                     {"SitId", SitId},
                     {"PstId", PstId},
                     {"StartDate", DateOf(Start)},
                     {"StartTime", TimeOf(Start)},
                     {"EndDate", DateOf(End)},
                     {"EndTime", TimeOf(End)},
                     {"TznId", TznId},
                     {"CheckInStatus", CheckInStatus},
                     {"CheckOutStatus", CheckOutStatus}};
    if (PayHrs > 0) {
      f["PayHrs"] = f["BillingHrs"] = PayHrs;
      f["HrsCalcInd"] = "P";
    }
    return f;
  }
};

struct CallInRow {
  qint32 EmpId = 0;
  qint32 CallType = 1;
  TDateTime At = 0;  // local call date and time; also when it was stored
  QString First = "John", Last = "Carter";
  QString CallerId = "+15550100101";
};

// The data module with every table open, as the call-in pass finds it.
class CallInTest : public TDataModuleTest {
protected:
  void SetUp() override {
    TDataModuleTest::SetUp();
    GlbIDHandle = "AVHN";
    GlbNotIntegratedWithQELMode = false;
    GlbCheckinAutoDispatchReview = GlbCheckinManualDispatchReview = false;
    GlbCheckOutAutoDispatchReview = GlbCheckOutManualDispatchReview = false;
    Dm.SysVars.Pvar_TimeZonesEnabled1 = false;
    Dm.InzVars();
    SetTolerances(10, 15, 5, 20);
    ASSERT_TRUE(Dm.OpenDatabases());
    Reports.clear();
  }

  void SetTolerances(int before, int beforeGrace, int after, int afterGrace) {
    // The settings too: the no-call-in scan reads them when it is made.
    GlbInsEarlyBeforeStartTime = GlbOutsEarlyBeforeEndTime = before;
    GlbInsEarlyBeforeGraceTime = GlbOutsEarlyBeforeGraceTime = beforeGrace;
    GlbInsLateAfterstartTime = GlbOutsLateAfterEndTime = after;
    GlbInsLateAfterGraceTime = GlbOutsLateAfterGraceTime = afterGrace;
    TzEmpoyeeShifts &s = *P().EmpoyeeShifts;
    s.SetCheckInEarlyBeforeStart(before);
    s.SetCheckInEarlyBeforeGrace(beforeGrace);
    s.SetCheckInLateAfterStart(after);
    s.SetCheckInLateAfterGrace(afterGrace);
    s.SetCheckOutEarlyBeforeEnd(before);
    s.SetCheckOutEarlyBeforeGrace(beforeGrace);
    s.SetCheckOutLateAfterEnd(after);
    s.SetCheckOutLateAfterGrace(afterGrace);
  }

  // For the early/late step: the schedule-hours module set up and time zones off.
  void PrepareScheduleUpdate() {
    InzSchRtns(false, 1);
    P().TimeZoneCalc1.reset(new TzTimeZoneCalc(false, Qel.Path(), 0));
    ASSERT_TRUE(P().TimeZoneCalc1->IsDispatchTznIdOk(0));
  }

  // Time zones on, with the dispatch office in zone dispatchId (which must exist by then).
  void EnableTimeZones(int dispatchId) {
    Dm.SysVars.Pvar_TimeZonesEnabled1 = true;
    Dm.SysVars.Pvar_DispatchTimeZone1 = dispatchId;
    P().TimeZoneCalc1.reset(new TzTimeZoneCalc(true, Qel.Path(), 0));
    ASSERT_TRUE(P().TimeZoneCalc1->IsDispatchTznIdOk(dispatchId)) << P().TimeZoneCalc1->ErrorMsg().toStdString();
  }

  void AddZone(int id, const QString &sign, int offsetHours, const QString &daylightSaving = "N") {
    AddRow("TimeZoneMaster", {{"TznID", id},
                              {"TznCode", QString("Z%1").arg(id)},
                              {"GmtOffsetSign", sign},
                              {"GmtOffset", EncodeTime(offsetHours, 0, 0, 0)},
                              {"DayLightSaving", daylightSaving}});
  }

  // Adds a waiting call-in as the phone call handler does; returns its KivId.
  qint32 AddCallIn(const CallInRow &c) {
    TtbTable t;
    OpenOn(t, Local.Path(), "LocalKIVMaster");
    t.Insert();
    SetFields(t, {{"KivId", 0},
                  {"Status", "O"},
                  {"ProcessedType", "M"},
                  {"OriginalProcessType", "M"},
                  {"AutoProcessResult", 1},
                  {"ActivityState", KivActivityState::Waiting},
                  {"ActivityDate", DateOf(c.At)},
                  {"ActivityTime", TimeOf(c.At)},
                  {"EmpId", c.EmpId},
                  {"EmpFirstName", c.First},
                  {"EmpLastName", c.Last},
                  {"LocalCalledInDate", DateOf(c.At)},
                  {"LocalCalledInTime", TimeOf(c.At)},
                  {"ActualCalledInDate", DateOf(c.At)},
                  {"ActualCalledInTime", TimeOf(c.At)},
                  {"CallType", c.CallType},
                  {"CallerID", c.CallerId},
                  {"Comments", "from the phone"},
                  {"CompanyId", 1},
                  {"KIVCallHandlerID", "KIVCH"},
                  {"Latitude", "42.36"},
                  {"MessageAttached", "N"}});
    t.Post();
    return static_cast<qint32>(t.FieldByName("KivId").AsInteger());
  }
};

// --- the schedule update on one open week ---

// The data module with one weekly schedule open as its schedule table and the schedule rules off.
class SchUpdateFixture : public TDataModuleTest {
protected:
  void SetUp() override {
    TDataModuleTest::SetUp();
    GlbIDHandle = "KIVAH1";
    InzSchRtns(false, 1);
    UseTimeZones(false, 0);
    UseWeek(WeekStart);
  }

  // A calculator as reading QEL's system variables leaves it: time zones on or off, the
  // daylight-saving region configured, no dispatch zone when they are off.
  void UseTimeZones(bool enabled, int region, int dispatchTznId = 0) {
    P().TimeZoneCalc1.reset(new TzTimeZoneCalc(enabled, Qel.Path(), region));
    ASSERT_TRUE(P().TimeZoneCalc1->IsDispatchTznIdOk(dispatchTznId)) << P().TimeZoneCalc1->ErrorMsg().toStdString();
  }

  // Opens the week starting on `day` (creating its file) as the schedule table of the tests.
  void UseWeek(TDateTime day) {
    WeekStart = day;
    WeekFile = Week(day);
    ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, WeekFile, Dm.LastUsedOf(Dm.SchCurr)));
  }

  // A shift of employee 7 in the open week: `day` is its start date, times of day as given, not
  // checked in or out, pay hours as QEL computed them. `extra` overrides any field.
  QVariantMap ShiftOn(TDateTime day, TDateTime start, TDateTime end, const QVariantMap &extra = {}) {
    const bool crossed = end < start;
    double pay = 0;
    QString cross;
    SchRtns::CalcSchHrsRtn(pay, start, end, 0, 0, cross);
    QVariantMap values = {{"ClnId", 30},           {"SitId", 20},         {"SitCode", "SITE20"},
                          {"PstId", 10},           {"PostNo", 2},         {"EmpId", 7},
                          {"ShortDay", DOWtoShortDay(DayOfWeek(day))},
                          {"StartDate", day},      {"StartTime", start},  {"EndDate", crossed ? day + 1 : day},
                          {"EndTime", end},        {"DayCrossOver", cross}, {"PayHrs", pay},
                          {"BillingHrs", pay},     {"HrsCalcInd", "S"},   {"CheckInStatus", "U"},
                          {"CheckOutStatus", "U"}, {"TznId", 0},          {"BrnId", 4},
                          {"LunchStartTime", 0.0}, {"LunchEndTime", 0.0}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
      values[it.key()] = it.value();
    return values;
  }

  // Positions the week's table on the shift (by SchId).
  void GoTo(qint32 schId) {
    Dm.SchCurr.CancelRange();
    Dm.SchCurr.SetIndexName(ScheduleCurrentIx::BySchId);
    ASSERT_TRUE(Dm.SchCurr.FindKey({schId}));
  }

  // A field of the shift as stored in the file now (read through a fresh table object).
  QVariant Stored(qint32 schId, const QString &field) {
    TtbTable t;
    t.SetTableName(WeekFile);
    t.SetIndexName(ScheduleCurrentIx::BySchId);
    t.Open();
    if (!t.FindKey({schId}))
      return {};
    return t.FieldByName(field).Value();
  }

  TScheduleRulesOff Rules;
  TDateTime WeekStart = EncodeDate(2024, 1, 7);  // a Sunday
  QString WeekFile;
};

// --- the notifications ---

inline const QString kSid = QStringLiteral("AC0123456789abcdef");
inline const QString kToken = QStringLiteral("Tok3nSecretValue42");
inline const QString kFrom = QStringLiteral("+15550001111");

// The missed check-in alerts on (grace 0, up to 120 minutes; check-out alerts, test and development
// mode off) and the data module pointed at the QEL folder `qel` and the messaging service at
// `serviceUrl`, online: what a notification test's data module and its child processes share.
inline void PrepareCheckInAlerts(TKivDb_Dm &dm, const QString &qel, const QString &serviceUrl) {
  GlbDevelopmentMode = false;
  GlbTestMode = false;
  GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = true;
  GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = false;
  GlbSendNotInsGraceTime = 0;
  GlbSendNotInsUpToTime = 120;
  dm.SysVars.QELDataDir = qel;
  dm.SysVars.Pvar_SchStartDow1 = 1;
  dm.SysVars.Pvar_SID = kSid;
  dm.SysVars.Pvar_Token = kToken;
  dm.SysVars.Pvar_AuthTelNo = kFrom;
  dm.SysVars.SMSServiceUrl = serviceUrl;
  SetOnlineTest([] { return true; });
}

// The data module with every table open, pointed at the fake messaging service, online.
class TNotifyTest : public TDataModuleTest {
protected:
  TNotifyTest() { Clock = EncodeDate(2024, 3, 5) + Hm(10, 15); }

  void SetUp() override {
    TDataModuleTest::SetUp();
    GlbIDHandle = "TESTER";
    GlbDevelopmentMode = false;
    Dm.SysVars.Pvar_SID = kSid;
    Dm.SysVars.Pvar_Token = kToken;
    Dm.SysVars.Pvar_AuthTelNo = kFrom;
    Dm.SysVars.SMSServiceUrl = Service.BaseUrl();
    SetOnlineTest([] { return true; });
    ASSERT_TRUE(Dm.OpenDatabases());
    Reports.clear();
  }
  void TearDown() override {
    TDataModuleTest::TearDown();
    SetOnlineTest({});
  }

  // A recipient row of KivSendToTelNo.
  void AddRecipient(const QString &type, qint32 kivId, const QString &number, const QString &status = "Active",
                    qint32 empId = 0) {
    AddRow("KivSendToTelNo", {{"Type", type}, {"KivID", kivId}, {"SendToTelNo", number}, {"Status", status},
                              {"EmpID", empId}, {"First Name", "F" + number.trimmed()}, {"Last Name", "L" + number.trimmed()}});
  }

  // A shift of its own guard (EmpId = SchId + 1000, mobile "555" + SchId) in a week's file, with its
  // monitored start and end; the guard's records too unless withEmployee is false.
  void AddGuardShift(const QString &file, qint32 schId, TDateTime start, TDateTime end, const QVariantMap &extra = {},
                     bool withEmployee = true) {
    const qint32 empId = schId + 1000;
    if (withEmployee) {
      AddRow("EmployeeMaster", {{"EmpID", empId}, {"FirstName", "G"}, {"LastName", QString::number(schId)}});
      AddRow("EmployeeTelePhones", {{"EmpID", empId}, {"SortOrder", "1"}, {"PhoneType", "Mobile"},
                                    {"PhoneNo", "555" + QString::number(schId)}});
    }
    QVariantMap fields = {{"SchId", schId}, {"EmpId", empId}, {"ClnId", 10}, {"SitId", 20}, {"PstId", 30},
                          {"PostNo", 1}, {"CheckInStatus", "U"}, {"CheckOutStatus", "U"}, {"KivCheckedIn", ""},
                          {"KivCheckedOut", ""}, {"MonStartDate", DateOf(start)}, {"MonStartTime", TimeOf(start)},
                          {"MonEndDate", DateOf(end)}, {"MonEndTime", TimeOf(end)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
      fields[it.key()] = it.value();
    AddShift(fields, file);
  }

  // The guards messaged so far, in order, by SchId (the service received "+1555" + SchId).
  std::vector<qint32> Messaged() {
    std::vector<qint32> ids;
    for (const std::string &to : Service.Recipients())
      ids.push_back(QString::fromStdString(to).mid(5).toInt());
    return ids;
  }

  TFakeMessagingService Service;
};

}  // namespace dmtest
