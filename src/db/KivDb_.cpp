// Creation and destruction of the data module: the owned helpers and the table objects' bindings.
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "autoupdate/UKivCtyp.h"
#include "autoupdate/UKivPRst.h"
#include "autoupdate/zEmpShft.h"
#include "config/KivGlb.h"

TKivDb_Dm *KivDb_Dm = nullptr;

TKivDb_Dm::TKivDb_Dm() {
  RegisterTableCatalog();
  KivDb_DmCreate();
}
TKivDb_Dm::~TKivDb_Dm() { KivDb_DmDestroy(); }

namespace {
void Bind(TtbTable &table, TtbDatabase &db, const QString &tableName, const QString &index) {
  table.SetDatabase(&db);
  table.SetTableName(tableName);
  table.SetIndexName(index);
}
}  // namespace

void TKivDb_Dm::KivDb_DmCreate() {
  OnGeneralMsg = nullptr;
  uKivCallType = std::make_unique<TuKivCallType>();
  uKivProcessResult = std::make_unique<TuKivProcessResult>();
  EmpoyeeShifts = std::make_unique<TzEmpoyeeShifts>();
  SMSSentTelNoList.clear();

  Bind(KivEmpL, KIV, "LocalEmployeeMaster", " 0 - EmpID");
  Bind(KivMstL, KIV, "LocalKIVMaster", " 7 - ActivityState+ActivityDate+ActivityTime");
  Bind(KivMast, QEL, "PhoneCallInMaster", " 2 - Status+ProcessedType+ActualCalledInDate+ActualCalledInTime");
  // The schedule tables get their weekly file's full path when opened.
  Bind(SchCurr, QEL, "", " 7 - EmpId+DayOfSch+StartTime");
  Bind(SchCurr1, QEL, "", "10 - CheckInStatus+MonStartDate+MonStartTime");
  Bind(EmpMast, QEL, "EmployeeMaster", " 0 - EmpID");
  EmpMast.ReadOnly = true;
  Bind(tblKivErrorMsglog, QEL, "KivErrorMsglog", " 0 - MsgId");
  Bind(tblCellPhnMsgLog, QEL, "CellPhoneMsgLog", " 0 - ID");
  Bind(tblKivAuthTelNo, QEL, "KivAuthTelNo", " 1 - Type+Kivid");
  Bind(tblKivSendToTelNo, QEL, "KivSendToTelNo", " 1 - Type+KivID");
  Bind(tblSiteMast, QEL, "SiteMaster", " 0 - SitId");
  Bind(tblPstMast, QEL, "PostMaster", " 0 - SitId+PostNo");
  Bind(EmpPhone, QEL, "EmployeeTelePhones", " 0 - EmpID+SortOrder+PhoneType");
  Bind(tblSmsOutbox, KIV, "KivSmsOutbox", " 0 - ID");
  // Waits out another program's hold on the file rather than fail between a send and storing its
  // answer, which would send the message again at the next pass.
  tblSmsOutbox.BusyTimeoutMs = 30000;
  Bind(tblCallInOutcome, KIV, "KivCallInOutcome", " 1 - LocalKivRef");

  KivEmpL.BeforePost = [this](TtbTable &t) { KivEmpLBeforePost(t); };
  tblCellPhnMsgLog.BeforePost = [this](TtbTable &t) { tblCellPhnMsgLogBeforePost(t); };
  tblKivErrorMsglog.BeforePost = [this](TtbTable &t) { tblKivErrorMsglogBeforePost(t); };
}

void TKivDb_Dm::KivDb_DmDestroy() {
  OnGeneralMsg = nullptr;
  CloseAllOpenDBTable();
  EmpoyeeShifts.reset();
  uKivProcessResult.reset();
  uKivCallType.reset();
}

namespace {
void Stamp(TtbTable &t, const QString &dateField) {
  t.FieldByName("ChangedBy").SetAsString(GlbIDHandle);
  t.FieldByName(dateField).SetAsDateTime(Date());
  t.FieldByName("ChangedTime").SetAsDateTime(Time());
}
}  // namespace

void TKivDb_Dm::KivEmpLBeforePost(TtbTable &DataSet) { Stamp(DataSet, "ChangedDt"); }
void TKivDb_Dm::tblCellPhnMsgLogBeforePost(TtbTable &DataSet) { Stamp(DataSet, "ChangedDate"); }
void TKivDb_Dm::tblKivErrorMsglogBeforePost(TtbTable &DataSet) { Stamp(DataSet, "ChangedDaTe"); }
