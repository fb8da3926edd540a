// The demo's waiting call-ins, taken by one scan of the call-in processing: one of each outcome,
// all written to the network call-in master, none left waiting.
#include "KivDbTool.h"

#include "db/UKivPRst.h"
#include "autoupdate/ZTznCalc.h"
#include "autoupdate/zEmpShft.h"
#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

TEST(KivDbDemoCallIns, OneScanTakesEveryKind) {
  testsupport::TempFolder dir;
  const QString local = dir.File("local/"), qel = dir.File("qel/");
  QString text;
  QTextStream out(&text);
  KivDbDemo(local, qel, out);

  GlbLocalDataDir = local;
  GlbIDHandle = "AVHN";
  GlbNotIntegratedWithQELMode = false;
  // The demo installation's "Call Processing" switches: every class is processed automatically.
  struct Switches {
    Switches() { Set(true); }
    ~Switches() { Set(false); }
    static void Set(bool on) {
      GlbInsSchOnTimeEnabled = GlbInsSchEarlyEnabled = GlbInsSchLateEnabled = on;
      GlbOutsSchOnTimeEnabled = GlbOutsSchEarlyEnabled = GlbOutsSchLateEnabled = on;
    }
  } switches;
  TKivDb_Dm dm;
  dm.SysVars.QELDataDir = qel;
  dm.SysVars.Pvar_SchStartDow1 = 1;
  dm.SysVars.Pvar_TimeZonesEnabled1 = true;  // as the demo's qelsys.ini says
  dm.InzVars();
  // The demo installation's tolerances.
  dm.EmpoyeeShifts->SetCheckInEarlyBeforeStart(60);
  dm.EmpoyeeShifts->SetCheckInLateAfterStart(60);
  dm.EmpoyeeShifts->SetCheckInEarlyBeforeGrace(10);
  dm.EmpoyeeShifts->SetCheckInLateAfterGrace(10);
  dm.EmpoyeeShifts->SetCheckOutEarlyBeforeEnd(60);
  dm.EmpoyeeShifts->SetCheckOutLateAfterEnd(60);
  dm.TimeZoneCalc1.reset(new TzTimeZoneCalc(true, qel, 1));
  ASSERT_TRUE(dm.TimeZoneCalc1->IsDispatchTznIdOk(1));
  ASSERT_TRUE(dm.OpenDatabases());
  dm.AutoUpdateQelFromLocalKivDb();
  EXPECT_EQ(dm.ReadTimesCounter, 9);

  TtbTable net;
  net.SetDatabaseName(qel);
  net.SetTableName("PhoneCallInMaster");
  net.Open();
  QMap<QString, int> results;  // "EmpId/CallType" -> process result
  for (; !net.Eof(); net.Next())
    results[QString("%1/%2").arg(net.FieldByName("EmpId").AsInteger()).arg(net.FieldByName("CallType").AsInteger())] =
        static_cast<int>(net.FieldByName("AutoProcessResult").AsInteger());
  const QMap<QString, int> expected = {
      {"1009/1", tkcrOnTimeOn},  {"1010/1", tkcrEarlyOn},          {"1011/1", tkcrLateOn},
      {"1012/2", tkcrOnTimeOff}, {"1009/7", tkcrUnknownCallTypeFound}, {"1013/1", tkcrUnableToLocateEmp},
      {"1014/1", tkcrUnableLocateTznId},
      {"1015/1", tkcrOnTimeOn},  // from a number nobody authorised: the schedule is still updated
      {"1019/1", tkcrOnTimeOn}}; // in Arizona, two hours behind dispatch
  EXPECT_EQ(results, expected);

  TtbTable waiting;
  waiting.SetDatabaseName(local);
  waiting.SetTableName("LocalKIVMaster");
  waiting.Open();
  EXPECT_TRUE(waiting.IsEmpty());
}

}  // namespace
