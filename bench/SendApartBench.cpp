// Messages sent apart from the loop, timed from the scan's start to the last text at a messaging
// service on loopback (a real HTTP server in this process):
// - BM_DueShiftToTextAtTheSink: one due shift (two administrators and the guard), the scan storing
//   the alerts and waking the sender, until the service received the three; the goal is under 5 s.
// - BM_ScanWhileServiceStalls: the same scan while the service holds every request unanswered: the
//   scan's own time, which must not grow with the stall.
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "platform/OnlineTest.h"
#include "../tests/common/FakeMessagingService.h"
#include "../tests/common/SubsystemObjects.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>

namespace {

const TDateTime kNow = 45356.0 + 10.25 / 24;  // Tuesday 5 March 2024 10:15
const TDateTime kWeekStart = 45354.0;         // Sunday 3 March 2024

// An installation with a week file, the post's two administrators and a guard per shift; each call
// of AddDueShift adds one shift that came due ten minutes ago.
class TSendApartSite {
public:
  TSendApartSite() {
    const QString qel = Dir.path() + "/qel/", local = Dir.path() + "/local/";
    QDir().mkpath(qel + "20240303.SCH");
    QDir().mkpath(local);
    for (const TtbTableDef &def : TableCatalog())
      if (def.TableName != "ScheduleCurrent")
        TbCreateTableFile(def, (def.DatabaseName == "KIV" ? local : qel) + def.FileName);
    Week = qel + "20240303.SCH/SchCurr.Dat";
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), Week);
    SetClock([] { return kNow; });
    SetOnlineTest([] { return true; });
    GlbLocalDataDir = local;
    GlbIDHandle = "BENCH";
    GlbDevelopmentMode = GlbTestMode = false;
    GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = true;
    GlbSendNotInsGraceTime = 0;
    GlbSendNotInsUpToTime = 120;
    Dm.SysVars.QELDataDir = qel;
    Dm.SysVars.Pvar_SchStartDow1 = 1;
    Dm.SysVars.Pvar_SID = "AC0123456789abcdef";
    Dm.SysVars.Pvar_Token = "BenchToken";
    Dm.SysVars.Pvar_AuthTelNo = "+15550001111";
    Dm.SysVars.SMSServiceUrl = Service.BaseUrl();
    Dm.OpenDatabases();
    for (const char *number : {"5559001", "5559002"})
      Add(qel, "KivSendToTelNo", {{"Type", "P"}, {"KivID", 30}, {"SendToTelNo", number}, {"Status", "Active"}});
    Objects.SendApart();
  }
  ~TSendApartSite() {
    Service.ReleaseAnswers();
    Objects.SendApart().Stop();
    Dm.CloseAllOpenDBTable();
    GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = false;
    SetOnlineTest({});
    SetClock({});
  }

  void AddDueShift() {
    const int schId = ++Shifts;
    const int empId = 1000 + schId;
    const QString qel = Dm.SysVars.QELDataDir;
    Add(qel, "EmployeeMaster", {{"EmpID", empId}, {"FirstName", "G"}, {"LastName", QString::number(schId)}});
    Add(qel, "EmployeeTelePhones",
        {{"EmpID", empId}, {"SortOrder", "1"}, {"PhoneType", "Mobile"}, {"PhoneNo", "555" + QString::number(schId)}});
    const TDateTime start = kNow - 10.0 / 1440;
    Add({}, Week, {{"SchId", schId}, {"EmpId", empId}, {"ClnId", 10}, {"SitId", 20}, {"PstId", 30}, {"PostNo", 1},
                   {"CheckInStatus", "U"}, {"CheckOutStatus", "U"}, {"MonStartDate", double(int(start))},
                   {"MonStartTime", start - int(start)}, {"MonEndDate", double(int(kNow))},
                   {"MonEndTime", 17.0 / 24}});
  }

  QTemporaryDir Dir;
  QString Week;
  dmtest::TFakeMessagingService Service;
  TKivDb_Dm Dm;
  TSubsystemObjects Objects{Dm};
  int Shifts = 0;

private:
  static void Add(const QString &dir, const QString &table, const QVariantMap &values) {
    TtbTable t;
    t.SetDatabaseName(dir);
    t.SetTableName(table);
    t.Open();
    t.Insert();
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it.value().typeId() == QMetaType::Double)
        t.FieldByName(it.key()).SetAsDateTime(it.value().toDouble());
      else
        t.FieldByName(it.key()).SetValue(it.value());
    }
    t.Post();
  }
};

void BM_DueShiftToTextAtTheSink(benchmark::State &state) {
  TSendApartSite site;
  for (auto _ : state) {
    state.PauseTiming();
    site.AddDueShift();
    const size_t expected = site.Service.Received().size() + 3;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    site.Objects.Scan().CheckSchForNoCallIn();
    if (!site.Service.WaitForReceived(expected)) {
      state.SkipWithError("the texts did not reach the service");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_DueShiftToTextAtTheSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ScanWhileServiceStalls(benchmark::State &state) {
  TSendApartSite site;
  site.Service.HoldAnswers();
  for (auto _ : state) {
    state.PauseTiming();
    site.AddDueShift();
    state.ResumeTiming();
    site.Objects.Scan().CheckSchForNoCallIn();
  }
}
BENCHMARK(BM_ScanWhileServiceStalls)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
