// The table catalog in code form. Index numbers, full names and leading key fields are the ones
// the program selects; the rest of each key is this implementation's choice.
#include "db/TableCatalog.h"


namespace {

using FT = TtbFieldType;

TtbFieldDef A(const char *n) { return {n, FT::AutoInc, 0}; }
TtbFieldDef I(const char *n) { return {n, FT::Integer, 0}; }
TtbFieldDef SI(const char *n) { return {n, FT::Smallint, 0}; }
TtbFieldDef S(const char *n, int size) { return {n, FT::String, size}; }
TtbFieldDef D(const char *n) { return {n, FT::Date, 0}; }
TtbFieldDef T(const char *n) { return {n, FT::Time, 0}; }
TtbFieldDef F(const char *n) { return {n, FT::Float, 0}; }

// An index from its full name: " 7 - A+B+C" gives number 7 and the fields A, B, C.
TtbIndexDef Ix(const QString &fullName) {
  TtbIndexDef ix;
  ix.FullName = fullName;
  const QString text = ix.FullName;
  const int dash = text.indexOf(" - ");
  ix.Number = text.left(dash).trimmed().toInt();
  ix.Fields = text.mid(dash + 3).split('+');
  return ix;
}

// The first 41 fields of the local call-in master, shared with the network call-in master.
QVector<TtbFieldDef> CallInFields() {
  return {A("KivId"),           S("Status", 1),          S("ProcessedType", 1),  S("OriginalProcessType", 1),
          SI("AutoProcessResult"), S("ActivityState", 1), D("ActivityDate"),      T("ActivityTime"),
          I("ClnId"),           I("SitID"),              S("SiteCode", 10),      I("PstId"),
          SI("PostNo"),         I("EmpId"),              S("EmpFirstName", 50),  S("EmpLastName", 50),
          D("LocalCalledInDate"), T("LocalCalledInTime"), D("ActualCalledInDate"), T("ActualCalledInTime"),
          I("CallType"),        S("CallerID", 50),       S("Comments", 50),      I("SchId"),
          D("SchDate"),         SI("TznMatchLevel"),     I("TznId"),             I("BrnId"),
          SI("CompanyId"),      I("CallInCodeId"),       S("KIVActyHandlerID", 7), S("KIVCallHandlerID", 7),
          S("MessageAttached", 1), S("MessageRead", 1),   S("MessageReadBy", 7),  D("MessageReadDt"),
          T("MessageReadTime"), S("AttachedMessageId", 16), S("ChangedBy", 7),    D("ChangedDt"),
          T("ChangedTime")};
}

QVector<TtbTableDef> BuildCatalog() {
  QVector<TtbTableDef> c;

  c.append({"LocalEmployeeMaster", "KivEmpL.dat", "KIV",
            {I("EmpID"), S("FirstName", 50), S("LastName", 50), I("KivPassword"), S("ChangedBy", 7),
             D("ChangedDt"), T("ChangedTime")},
            {Ix(LocalEmployeeMasterIx::ByEmpId)},
            {}});

  QVector<TtbFieldDef> local = CallInFields();
  local += {S("Latitude", 30), S("Longitude", 30), S("MoxaGpsPatrolLogId", 10), S("MoxaLandLineCallInId", 10)};
  c.append({"LocalKIVMaster", "KivMstL.dat", "KIV", local,
            {Ix(LocalKIVMasterIx::ByKivId), Ix(LocalKIVMasterIx::Waiting), Ix(LocalKIVMasterIx::WaitingOfGuard)},
            {}});
  c.back().NotifiesChanges = true;  // the program's idle wait ends when a call-in arrives

  // LocalKivRef: the identity of the local call-in each network record was written from, posted
  // in the same transaction as the record, so that a write-back repeated after a crash finds it
  // and does not write the call-in twice.
  QVector<TtbFieldDef> network = CallInFields();
  network += {S("LocalKivRef", 40)};
  c.append({"PhoneCallInMaster", "KivMast.dat", "QEL", network,
            {Ix(PhoneCallInMasterIx::ByKivId), Ix(PhoneCallInMasterIx::ByStatus),
             Ix(PhoneCallInMasterIx::ByActivity), Ix(PhoneCallInMasterIx::ByLocalKivRef)},
            {}});

  c.append({"ScheduleCurrent", SchCurrFileName, "QEL",
            {A("SchId"),           I("ClnId"),             I("SitId"),             S("SitCode", 10),
             I("PstId"),           SI("PostNo"),           I("EmpId"),             S("ShortDay", 3),
             SI("Week"),           SI("DayOfSch"),         D("StartDate"),         T("StartTime"),
             S("DayCrossOver", 1), D("EndDate"),           T("EndTime"),           T("LunchStartTime"),
             T("LunchEndTime"),    F("BillingHrs"),        F("PayHrs"),            S("HrsCalcInd", 1),
             S("CheckInMonitoring", 6), S("CheckOutMonitoring", 1), S("CheckInStatus", 1), S("CheckOutStatus", 1),
             I("MonTznId"),        D("MonStartDate"),      T("MonStartTime"),      D("MonEndDate"),
             T("MonEndTime"),      S("OverrideBillRates", 1), S("OverridePayRates", 1), S("HavePremiumRates", 1),
             S("HavePatrolCalls", 1), S("TimeSheetIn", 1), S("MobilePatrol", 1),   S("TimeChanged", 1),
             S("EmpChanged", 1),   S("KivCheckedIn", 1),   S("KivCheckedOut", 1),  S("ManualCheckedIn", 1),
             S("ManualCheckedOut", 1), S("TrainingInd", 1), S("PayInd", 1),        S("BillInd", 1),
             S("ShiftType", 10),   I("BrnId"),             I("TznId"),             S("ChangedAfterGen", 1),
             S("Billed", 1),       S("ResvStr2", 1),       S("ResvStr3", 1),       I("BllCtlId"),
             I("ResvInt2"),        I("ResvInt3"),          S("ChangedBy", 7),      D("ChangedDt"),
             T("ChangedTime")},
            {Ix(ScheduleCurrentIx::BySchId), Ix(ScheduleCurrentIx::ByEmpDay),
             Ix(ScheduleCurrentIx::ByCheckIn), Ix(ScheduleCurrentIx::ByCheckOut)},
            {}});

  c.append({"EmployeeMaster", "EmpMast.dat", "QEL",
            {I("EmpID"), S("FirstName", 50), S("LastName", 50), I("KivPassword"), S("PhoneNo", 13)},
            {Ix(EmployeeMasterIx::ByEmpId)},
            {}});

  c.append({"EmployeeTelePhones", "EmpPhone.dat", "QEL",
            {I("EmpID"), S("SortOrder", 4), S("PhoneType", 15), S("PhoneNo", 25)},
            {Ix(EmployeeTelePhonesIx::ByEmpId)},
            {}});

  c.append({"SiteMaster", "SiteMast.dat", "QEL",
            {I("SitId"),      I("ClnID"),          S("SiteCode", 10),    S("Status", 1),     S("Name", 50),
             S("LocationType", 15), S("Sector", 15), S("Address1", 50),  S("Address2", 50),  I("CtyId"),
             I("TznId"),      S("City", 50),       S("State", 50),       S("Zip", 10),       S("Fax", 12),
             S("ContactName", 50), S("ContactPhone", 12), S("EmergName", 50), S("EmergPhone", 12), I("CntId"),
             D("StartDate"),  D("EndDate"),        I("TimeSheetEmpId"),  SI("LastPostNo"),   F("OverheadPct"),
             I("BrnId"),      I("SalesAccountID"), I("ARAccountID"),     S("ChangedBy", 7),  D("ChangedDt"),
             T("ChangedTime")},
            {Ix(SiteMasterIx::BySitId)},
            {}});

  c.append({"PostMaster", "PostMast.dat", "QEL",
            {A("PstId"),      SI("PostNo"),        I("ClnID"),           I("SitId"),         S("Status", 1),
             S("Name", 50),   S("Phone", 25),      D("StartDate"),       D("EndDate"),       S("SuppressInvGen", 1),
             S("TrainingPost", 1), S("SupressPayroll", 1), S("MobilePatrol", 1), I("BrnId"), I("TznId"),
             I("WeeksInRotation"), I("PostShiftCanOverlap"), F("AssignedHrs"), I("SalesAccountID"), I("ARAccountID"),
             S("ResvStr1", 1), S("ShiftType", 10), I("ResvInt3"),        S("ChangedBy", 7),  D("ChangedDt"),
             T("ChangedTime")},
            {Ix(PostMasterIx::BySitPost)},
            {}});

  c.append({"KivSendToTelNo", "KivSndTo.dat", "QEL",
            {I("KivID"), S("Name", 50), I("EmpID"), S("Last Name", 50), S("First Name", 50), S("SendToTelNo", 18),
             S("Status", 10), S("ChangedBy", 7), D("ChangedDaTe"), T("ChangedTime"), A("ID"), S("Type", 1)},
            {Ix(KivSendToTelNoIx::ById), Ix(KivSendToTelNoIx::ByTypeKivId)},
            {}});

  c.append({"KivAuthTelNo", "KivAuthT.dat", "QEL",
            {A("ID"), S("Type", 1), I("Kivid"), S("Name", 50), S("AuthTelNo", 18), S("Description", 200),
             S("Status", 10), S("ChangedBy", 7), D("ChangedDaTe"), T("ChangedTime")},
            {Ix(KivAuthTelNoIx::ById), Ix(KivAuthTelNoIx::ByTypeKivId), Ix(KivAuthTelNoIx::ByStatusTelNo)},
            {}});

  c.append({"CellPhoneMsgLog", "CellMsgL.dat", "QEL",
            {A("ID"), S("Type", 1), I("Kivid"), S("Name", 50), S("SendStatus", 1), I("EmpID"), S("LastName", 50),
             S("FirstName", 50), I("CallType"), S("CallerID", 18), D("CallDate"), T("CallTime"), S("ChangedBy", 7),
             D("ChangedDate"), T("ChangedTime")},
            {Ix(CellPhoneMsgLogIx::ById)},
            {}});

  c.append({"KivErrorMsglog", "KivErrLg.dat", "QEL",
            {A("MsgId"), S("Type", 1), I("KivID"), I("EmpID"), S("SendFromTelNo", 18), S("SendToTelNo", 18),
             S("EventCode", 10), S("EventSubCode", 100), D("SendMsgDate"), T("SendMsgTime"), S("ChangedBy", 7),
             D("ChangedDaTe"), T("ChangedTime")},
            {Ix(KivErrorMsglogIx::ByMsgId)},
            {}});

  // The program's own outbox of text messages (local database): one record per subject (a shift's
  // missed call-in, a call-in's notice), kind, audience and number, written before the schedule is
  // written so that a message is neither lost nor sent twice when the program dies or a file is
  // locked in between (notify/SmsOutbox.h). A file made before the subject was the key (SchFile
  // and SchId) lacks Subject, and one made before the stored-at moment was kept in UTC lacks
  // QueuedUtcDate: each is refused as foreign.
  c.append({"KivSmsOutbox", "KivOutbx.dat", "KIV",
            {A("ID"), S("Subject", 64), I("CallType"), S("Audience", 1), S("TelNo", 25), S("State", 1),
             S("SendMsg", 400), S("LogMsg", 160), S("Type", 1), I("Kivid"), I("EmpID"), I("ErrEmpID"),
             S("FirstName", 50), S("LastName", 50), S("SendToTelNo", 18), S("SendFromTelNo", 18),
             S("SendStatus", 1), S("ResultText", 1100), I("MsgLogId"), D("QueuedDate"), T("QueuedTime"),
             D("SentDate"), T("SentTime"), D("QueuedUtcDate"), T("QueuedUtcTime"), S("MarkStamp", 40)},
            {Ix(KivSmsOutboxIx::ById), Ix(KivSmsOutboxIx::ByKey), Ix(KivSmsOutboxIx::ByState)},
            {}});

  // The program's own record of a call-in's outcome (local database), stored before its schedule
  // record is posted and deleted once the call-in is written back, so that a pass interrupted
  // between the two writes the same outcome instead of matching again
  // (autoupdate/CallInOutcome.h).
  c.append({"KivCallInOutcome", "KivOutcm.dat", "KIV",
            {A("ID"), S("LocalKivRef", 40), S("Status", 1), S("ProcessedType", 1), SI("AutoProcessResult"),
             D("ActualCalledInDate"), T("ActualCalledInTime"), I("ClnId"), I("SitID"), S("SiteCode", 10),
             I("PstId"), SI("PostNo"), I("SchId"), D("SchDate"), SI("TznMatchLevel"), I("TznId"), I("BrnId"),
             I("SchEmpId"), D("SchStartDate"), T("SchStartTime"), D("SchEndDate"), T("SchEndTime"),
             S("SchChangedBy", 7), D("SchChangedDt"), T("SchChangedTime"), D("RecordedDate"), T("RecordedTime")},
            {Ix(KivCallInOutcomeIx::ById), Ix(KivCallInOutcomeIx::ByLocalKivRef)},
            {}});

  // The program's own record of each missed call-in alert's life (local database): the shift (as
  // the outbox names it), the reply code, the level reached, when the next is due, who took it and
  // how it ended (notify/AlertLadder.h).
  c.append({"KivAlert", "KivAlert.dat", "KIV",
            {A("ID"), S("Subject", 64), I("CallType"), S("Code", 4), S("State", 1), SI("Level"), D("LevelDate"),
             T("LevelTime"), D("NextDueDate"), T("NextDueTime"), D("UpToDate"), T("UpToTime"), D("CreatedDate"),
             T("CreatedTime"), S("Kinds", 8), I("EmpId"), I("PstId"), I("SitId"), I("ClnId"), S("AdminText", 400),
             S("GuardText", 400), S("GuardTelNo", 25), S("LogMsg", 160), S("FirstName", 50), S("LastName", 50),
             S("SiteName", 60), S("PostName", 60), S("AlertWhen", 30), S("AckName", 101), S("AckTelNo", 25),
             S("AckSid", 64), D("AckDate"), T("AckTime"), S("ResolvedBy", 40), D("CallDate"), T("CallTime"),
             S("AllClear", 1), D("EndDate"), T("EndTime")},
            {Ix(KivAlertIx::ById), Ix(KivAlertIx::BySubject), Ix(KivAlertIx::ByState)},
            {}});

  // The replies to alerts already handled (local database), by the service's identifier: each
  // reply counts once, whatever ends the program between its handling and this record.
  c.append({"KivAlertReply", "KivReply.dat", "KIV",
            {A("ID"), S("Sid", 64), S("FromTelNo", 25), S("Body", 320), S("Verdict", 120), I("AlertId"),
             D("HandledDate"), T("HandledTime")},
            {Ix(KivAlertReplyIx::ById), Ix(KivAlertReplyIx::BySid)},
            {}});

  c.append({"TimeZoneMaster", "TznMast.dat", "QEL",
            {A("TznID"), S("TznCode", 4), S("Description", 50), S("GmtOffsetSign", 1), T("GmtOffset"),
             S("DayLightSaving", 1)},
            {Ix(TimeZoneMasterIx::ByTznId)},
            {}});

  TbIndexFields(c);
  return c;
}

}  // namespace

const QVector<TtbTableDef> &TableCatalog() {
  static const QVector<TtbTableDef> catalog = BuildCatalog();
  return catalog;
}

void RegisterTableCatalog() { TbSetCatalog(&TableCatalog()); }

const TtbTableDef *FindTableDef(const QString &tableName) {
  RegisterTableCatalog();
  return TbFindTableDef(tableName);
}

const TtbTableDef *FindTableDefByFile(const QString &fileName) {
  RegisterTableCatalog();
  return TbFindTableDefByFile(fileName);
}
