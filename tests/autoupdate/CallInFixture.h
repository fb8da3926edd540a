// A data module over a local and a QEL folder holding every table of the catalog, with helpers to
// add time zones, shifts and waiting call-ins and to read what the write-back left; a fixed clock
// and a recorder on the report channel.
#pragma once

#include "autoupdate/KivRecCodes.h"
#include "autoupdate/SchRtns.h"
#include "autoupdate/UKivCtyp.h"
#include "autoupdate/ZTznCalc.h"
#include "autoupdate/zEmpShft.h"
#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace callintest {

// Wednesday 10 January 2024; with weeks starting on Sunday its week is 7 to 13 January.
inline const TDateTime kWed = EncodeDate(2024, 1, 10);
inline const TDateTime kWeekStart = EncodeDate(2024, 1, 7);

inline TDateTime On(TDateTime day, int hour, int min) { return day + EncodeTime(hour, min, 0, 0); }

struct ShiftRow {
  qint32 EmpId = 0;
  TDateTime Start = 0, End = 0;
  qint32 TznId = 1;
  QString CheckInStatus = "U", CheckOutStatus = "U";
  qint32 ClnId = 1, SitId = 101, PstId = 1;
  double PayHrs = 0;  // also the billing hours, as QEL computed them; 0 leaves both empty
};

struct CallInRow {
  qint32 EmpId = 0;
  qint32 CallType = 1;
  TDateTime At = 0;  // local call date and time; also when it was stored
  QString First = "John", Last = "Carter";
  QString CallerId = "+15550100101";
};

// Puts a table object on a table file or catalog table and opens it.
inline void OpenOn(TtbTable &t, const QString &dirOrEmpty, const QString &name) {
  t.SetDatabaseName(dirOrEmpty);
  t.SetTableName(name);
  t.Open();
}

class CallInTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const TtbTableDef &def : TableCatalog()) {
      if (def.TableName == "ScheduleCurrent")
        continue;
      TbCreateTableFile(def, (def.DatabaseName == "KIV" ? Local : Qel).File(def.FileName));
    }
    GlbLocalDataDir = Local.Path();
    GlbIDHandle = "AVHN";
    GlbNotIntegratedWithQELMode = false;
    GlbCheckinAutoDispatchReview = GlbCheckinManualDispatchReview = false;
    GlbCheckOutAutoDispatchReview = GlbCheckOutManualDispatchReview = false;
    Dm.QELDataDir = Qel.Path();
    Dm.Pvar_SchStartDow1 = 1;
    Dm.Pvar_TimeZonesEnabled1 = false;
    SetClock([this] { return Clock; });
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) { Reports.emplace_back(kind, text); };
    Dm.InzVars();
    SetTolerances(10, 15, 5, 20);
    ASSERT_TRUE(Dm.OpenDatabases());
    Reports.clear();
  }
  void TearDown() override {
    Dm.CloseAllOpenDBTable();
    SetClock({});
  }

  void SetTolerances(int before, int beforeGrace, int after, int afterGrace) {
    TzEmpoyeeShifts &s = *Dm.EmpoyeeShifts;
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
    Dm.TimeZoneCalc1.reset(new TzTimeZoneCalc(false, Qel.Path(), 0));
    ASSERT_TRUE(Dm.TimeZoneCalc1->IsDispatchTznIdOk(0));
  }

  // Time zones on, with the dispatch office in zone dispatchId (which must exist by then).
  void EnableTimeZones(int dispatchId) {
    Dm.Pvar_TimeZonesEnabled1 = true;
    Dm.Pvar_DispatchTimeZone1 = dispatchId;
    Dm.TimeZoneCalc1.reset(new TzTimeZoneCalc(true, Qel.Path(), 0));
    ASSERT_TRUE(Dm.TimeZoneCalc1->IsDispatchTznIdOk(dispatchId)) << Dm.TimeZoneCalc1->ErrorMsg().toStdString();
  }

  void AddZone(int id, const QString &sign, int offsetHours, const QString &daylightSaving = "N") {
    TtbTable t;
    OpenOn(t, Qel.Path(), "TimeZoneMaster");
    t.Insert();
    t.FieldByName("TznID").SetAsInteger(id);
    t.FieldByName("TznCode").SetAsString(QString("Z%1").arg(id));
    t.FieldByName("GmtOffsetSign").SetAsString(sign);
    t.FieldByName("GmtOffset").SetAsDateTime(EncodeTime(offsetHours, 0, 0, 0));
    t.FieldByName("DayLightSaving").SetAsString(daylightSaving);
    t.Post();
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

  // Adds the shift to the file of its start date's week; returns its SchId.
  qint32 AddShift(const ShiftRow &s) {
    TtbTable t;
    OpenOn(t, {}, Week(Dm.TDateTimeToSchWeekStart(s.Start)));
    t.Insert();
    auto f = [&t](const char *name) { return t.FieldByName(name); };
    f("SchId").SetAsInteger(0);
    f("EmpId").SetAsInteger(s.EmpId);
    f("ClnId").SetAsInteger(s.ClnId);
    f("SitId").SetAsInteger(s.SitId);
    f("PstId").SetAsInteger(s.PstId);
    f("DayOfSch").SetAsInteger(Dm.TDateTimeToDOS(s.Start));
    f("StartDate").SetAsDateTime(DateOf(s.Start));
    f("StartTime").SetAsDateTime(TimeOf(s.Start));
    f("EndDate").SetAsDateTime(DateOf(s.End));
    f("EndTime").SetAsDateTime(TimeOf(s.End));
    f("TznId").SetAsInteger(s.TznId);
    f("CheckInStatus").SetAsString(s.CheckInStatus);
    f("CheckOutStatus").SetAsString(s.CheckOutStatus);
    if (s.PayHrs > 0) {
      f("PayHrs").SetAsFloat(s.PayHrs);
      f("BillingHrs").SetAsFloat(s.PayHrs);
      f("HrsCalcInd").SetAsString("P");
    }
    t.Post();
    return static_cast<qint32>(f("SchId").AsInteger());
  }

  // Adds a waiting call-in as the phone call handler does; returns its KivId.
  qint32 AddCallIn(const CallInRow &c) {
    TtbTable t;
    OpenOn(t, Local.Path(), "LocalKIVMaster");
    t.Insert();
    auto f = [&t](const char *name) { return t.FieldByName(name); };
    f("KivId").SetAsInteger(0);
    f("Status").SetAsString("O");
    f("ProcessedType").SetAsString("M");
    f("OriginalProcessType").SetAsString("M");
    f("AutoProcessResult").SetAsInteger(1);
    f("ActivityState").SetAsString(KivActivityState::Waiting);
    f("ActivityDate").SetAsDateTime(DateOf(c.At));
    f("ActivityTime").SetAsDateTime(TimeOf(c.At));
    f("EmpId").SetAsInteger(c.EmpId);
    f("EmpFirstName").SetAsString(c.First);
    f("EmpLastName").SetAsString(c.Last);
    f("LocalCalledInDate").SetAsDateTime(DateOf(c.At));
    f("LocalCalledInTime").SetAsDateTime(TimeOf(c.At));
    f("ActualCalledInDate").SetAsDateTime(DateOf(c.At));
    f("ActualCalledInTime").SetAsDateTime(TimeOf(c.At));
    f("CallType").SetAsInteger(c.CallType);
    f("CallerID").SetAsString(c.CallerId);
    f("Comments").SetAsString("from the phone");
    f("CompanyId").SetAsInteger(1);
    f("KIVCallHandlerID").SetAsString("KIVCH");
    f("Latitude").SetAsString("42.36");
    f("MessageAttached").SetAsString("N");
    t.Post();
    return static_cast<qint32>(f("KivId").AsInteger());
  }

  // Adds one record to a QEL table; the map gives field values by name.
  void AddQelRow(const QString &table, const QVariantMap &values) {
    TtbTable t;
    OpenOn(t, Qel.Path(), table);
    t.Insert();
    for (auto it = values.begin(); it != values.end(); ++it)
      t.FieldByName(it.key()).SetValue(it.value());
    t.Post();
  }

  // Every record of a table file, as field name -> value, in the order of its first index.
  static std::vector<QVariantMap> Records(const QString &dir, const QString &table) {
    TtbTable t;
    t.ReadOnly = true;
    OpenOn(t, dir, table);
    std::vector<QVariantMap> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      QVariantMap row;
      for (int i = 0; i < t.FieldCount(); ++i)
        row[t.Fields(i).FieldName()] = t.Fields(i).Value();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<QVariantMap> Network() { return Records(Qel.Path(), "PhoneCallInMaster"); }
  std::vector<QVariantMap> Waiting() { return Records(Local.Path(), "LocalKIVMaster"); }

  // The texts reported with that kind, in order.
  QStringList Texts(TGeneralMsgTypes kind) const {
    QStringList texts;
    for (const auto &[k, text] : Reports)
      if (k == kind)
        texts << text;
    return texts;
  }

  testsupport::TempFolder Local, Qel;
  TDateTime Clock = On(kWed, 9, 30);
  std::vector<std::pair<TGeneralMsgTypes, QString>> Reports;
  TKivDb_Dm Dm;
};

}  // namespace callintest
