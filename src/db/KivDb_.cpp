// Creation and destruction of the data module: the owned helpers and the table objects' bindings.
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "config/KivGlb.h"

#include <algorithm>

TKivDb_Dm *KivDb_Dm = nullptr;

TKivDb_Dm::TKivDb_Dm() {
  RegisterTableCatalog();
  // What a database server says besides its results (a warning, a session ended by its
  // administrator, a connection made again) belongs in the program's log.
  TbSetMessageSink([this](const QString &message) { LogMsg(message); });
  KivDb_DmCreate();
}
TKivDb_Dm::~TKivDb_Dm() {
  TbSetMessageSink(nullptr);
  KivDb_DmDestroy();
}

namespace {
void Bind(TtbTable &table, TtbDatabase &db, const QString &tableName, const QString &index) {
  table.SetDatabase(&db);
  table.SetTableName(tableName);
  table.SetIndexName(index);
}
}  // namespace

void TKivDb_Dm::KivDb_DmCreate() {
  OnGeneralMsg = nullptr;

  Bind(KivEmpL, KIV, "LocalEmployeeMaster", LocalEmployeeMasterIx::ByEmpId);
  Bind(KivMstL, KIV, "LocalKIVMaster", LocalKIVMasterIx::Waiting);
  Bind(KivMast, QEL, "PhoneCallInMaster", PhoneCallInMasterIx::ByStatus);
  // The schedule tables get their weekly file's full path when opened.
  Bind(SchCurr, QEL, "", ScheduleCurrentIx::ByEmpDay);
  Bind(SchCurr1, QEL, "", ScheduleCurrentIx::ByCheckIn);
  Bind(EmpMast, QEL, "EmployeeMaster", EmployeeMasterIx::ByEmpId);
  EmpMast.ReadOnly = true;
  Bind(tblKivErrorMsglog, QEL, "KivErrorMsglog", KivErrorMsglogIx::ByMsgId);
  Bind(tblCellPhnMsgLog, QEL, "CellPhoneMsgLog", CellPhoneMsgLogIx::ById);
  Bind(tblKivAuthTelNo, QEL, "KivAuthTelNo", KivAuthTelNoIx::ByTypeKivId);
  Bind(tblKivSendToTelNo, QEL, "KivSendToTelNo", KivSendToTelNoIx::ByTypeKivId);
  Bind(tblSiteMast, QEL, "SiteMaster", SiteMasterIx::BySitId);
  Bind(tblPstMast, QEL, "PostMaster", PostMasterIx::BySitPost);
  Bind(EmpPhone, QEL, "EmployeeTelePhones", EmployeeTelePhonesIx::ByEmpId);
  Bind(tblSmsOutbox, KIV, "KivSmsOutbox", KivSmsOutboxIx::ById);
  // Waits out another program's hold on the file rather than fail between a send and storing its
  // answer, which would send the message again at the next pass.
  tblSmsOutbox.BusyTimeoutMs = 30000;
  Bind(tblCallInOutcome, KIV, "KivCallInOutcome", KivCallInOutcomeIx::ByLocalKivRef);
  Bind(tblAlerts, KIV, "KivAlert", KivAlertIx::ById);
  Bind(tblAlertReplies, KIV, "KivAlertReply", KivAlertReplyIx::BySid);

  KivEmpL.BeforePost = [this](TtbTable &t) { KivEmpLBeforePost(t); };
  tblCellPhnMsgLog.BeforePost = [this](TtbTable &t) { tblCellPhnMsgLogBeforePost(t); };
  tblKivErrorMsglog.BeforePost = [this](TtbTable &t) { tblKivErrorMsglogBeforePost(t); };
}

void TKivDb_Dm::KivDb_DmDestroy() {
  OnGeneralMsg = nullptr;
  CloseAllOpenDBTable();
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

void TKivDb_Dm::NoteRetrySoon(int Seconds) {
  const TDateTime due = Now() + std::clamp(Seconds, 1, kMaxRetrySeconds) / 86400.0;
  if (HeldBackRetryDue == 0 || due < HeldBackRetryDue)
    HeldBackRetryDue = due;
}

int TKivDb_Dm::RetryBackoffSeconds(int Tries) {
  return Tries >= 5 ? kMaxRetrySeconds : std::min(kMaxRetrySeconds, 2 << std::max(0, Tries - 1));
}
