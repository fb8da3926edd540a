// The data module's write-back: the processed call-in moves from the local call-in master (KIV)
// to the network call-in master (QEL).
//
// The move spans two files, so it is two commits: the network record is posted, then the local
// record deleted. A process that dies between them, or a local record that cannot be deleted,
// leaves the call-in waiting, and it is processed again later. So that it is not written twice, the
// network record carries the local record's identity (LocalKivRef), posted in the same transaction
// as the record, and the write-back first looks for it under the write lock of the network file:
// when it is there, the call-in was written already and only the local record is deleted. See
// autoupdate/README.md for why the identity is unique.
#include "db/KivDb_.h"

#include "autoupdate/KivRecCodes.h"
#include "config/KivGlb.h"
#include "util/zInter.h"

namespace {

// The network master's index on LocalKivRef.
const QString kLocalKivRefIndex = QStringLiteral("8");

// Rolls back a transaction left open by an exception, dropping a half-filled insert with it.
class TransactionGuard {
public:
  explicit TransactionGuard(TtbTable &table) : FTable(table) { FTable.StartTransaction(); }
  ~TransactionGuard() {
    if (FTable.InTransaction())
      FTable.Rollback();
  }
  TransactionGuard(const TransactionGuard &) = delete;
  TransactionGuard &operator=(const TransactionGuard &) = delete;
  void Commit() { FTable.Commit(); }

private:
  TtbTable &FTable;
};

}  // namespace

QString TKivDb_Dm::LocalKivRefOf(TtbTable &LocalRecord) {
  const TDateTime stored = LocalRecord.FieldByName("ActivityDate").AsDateTime() +
                           LocalRecord.FieldByName("ActivityTime").AsDateTime();
  return QString("%1/%2/%3")
      .arg(LocalRecord.FieldByName("KivId").AsInteger())
      .arg(LocalRecord.FieldByName("EmpId").AsInteger())
      .arg(FormatDateTime("yyyymmddhhnnsszzz", stored));
}

namespace {

// Whether the local master, re-read, still stands on the call-in loaded as KivId.
bool StillOnLocalRecord(TtbTable &KivMstL, qint32 KivId) {
  KivMstL.Refresh();
  return !KivMstL.Eof() && KivMstL.FieldByName("KivId").AsInteger() == KivId;
}

// Whether the network master holds a record written from the local call-in identified by LocalRef.
bool KivMastHolds(TtbTable &KivMast, const QString &LocalRef) {
  if (KivMast.IndexName() != kLocalKivRefIndex)
    KivMast.SetIndexName(kLocalKivRefIndex);
  return KivMast.FindKey({LocalRef});
}

}  // namespace

bool TKivDb_Dm::KivMastHoldsCurrCallIn() {
  return KivMast.Active() && StillOnLocalRecord(KivMstL, CurrKivId) && KivMastHolds(KivMast, LocalKivRefOf(KivMstL));
}

bool TKivDb_Dm::WriteToKivMast(bool StatusOpen, bool ProcessTypeManual) {
  KivMastRecWritten = false;
  if (!OpenKivMast())
    return false;
  KivMastLastUsed = Now();
  KivMstLLastUsed = KivMastLastUsed;
  const QString statusCode = StatusOpen ? KivCallInStatus::Open : KivCallInStatus::Closed;
  const QString processType = ProcessTypeManual ? KivProcessedType::Manual : KivProcessedType::Auto;

  if (!StillOnLocalRecord(KivMstL, CurrKivId)) {
    LogFailMsgWithDesc("Could not locate Local KIV ID for update");
    return false;
  }

  bool writtenBefore = false;
  try {
    const QString localRef = LocalKivRefOf(KivMstL);
    // Under the network file's write lock: a second process doing the same write-back waits here
    // and then finds this one's record.
    TransactionGuard transaction(KivMast);
    writtenBefore = KivMastHolds(KivMast, localRef);
    if (!writtenBefore) {
      auto net = [this](const char *name) { return KivMast.FieldByName(name); };
      auto local = [this](const char *name) { return KivMstL.FieldByName(name); };
      const TDateTime now = Now();
      KivMast.Insert();
      net("Status").SetAsString(statusCode);
      net("ProcessedType").SetAsString(processType);
      net("ActualCalledInDate").SetAsDateTime(CurrActualCallInDate);
      net("ActualCalledInTime").SetAsDateTime(CurrActualCallInTime);
      net("ChangedBy").SetAsString(GlbIDHandle);
      net("ChangedDt").SetAsDateTime(DateOf(now));
      net("ChangedTime").SetAsDateTime(TimeOf(now));
      net("ClnId").SetAsInteger(CurrClnId);
      net("SitID").SetAsInteger(CurrSitID);
      net("SiteCode").SetAsString(CurrSiteCode);
      net("PstID").SetAsInteger(CurrPstID);
      net("PostNo").SetAsInteger(CurrPostNo);
      net("SchId").SetAsInteger(CurrSchId);
      net("SchDate").SetAsDateTime(CurrSchDate);
      net("KIVActyHandlerID").SetAsString(GlbIDHandle);
      net("ActivityState").SetAsString(KivActivityState::Done);
      net("ActivityDate").SetAsDateTime(DateOf(now));
      net("ActivityTime").SetAsDateTime(TimeOf(now));
      net("TznId").SetAsInteger(CurrTznId);
      net("BrnId").SetAsInteger(CurrBrnId);
      net("TznMatchLevel").SetAsInteger(CurrTznMatchLevel);
      net("AutoProcessResult").SetAsInteger(CurrAutoProcessResult);
      net("EmpId").SetAsInteger(CurrEmpId);
      net("EmpFirstName").SetAsString(CurrEmpFirstName);
      net("EmpLastName").SetAsString(CurrEmpLastName);
      net("LocalCalledInDate").SetAsDateTime(CurrLocalCallInDate);
      net("LocalCalledInTime").SetAsDateTime(CurrLocalCallInTime);
      net("CallType").SetAsInteger(CurrCallType);
      net("CallerID").SetAsString(CurrCallerId);
      for (const char *copied : {"KIVCallHandlerID", "Comments", "OriginalProcessType", "CompanyId", "CallInCodeId",
                                 "MessageAttached", "MessageRead", "MessageReadBy", "MessageReadDt", "MessageReadTime",
                                 "AttachedMessageId"})
        net(copied).SetValue(local(copied).Value());
      net("LocalKivRef").SetAsString(localRef);
      KivMast.Post();
    }
    transaction.Commit();
  } catch (const EDatabaseError &E) {
    LogFailMsgWithDesc("Exception Error in WriteToKivMast (Post): " + E.Message());
    DoCriticalError(_zS("Error Posting to KivMast Database"));
    return false;
  }
  if (writtenBefore) {
    LogMsgWithDesc("Call In already written to KivMast by an earlier attempt, not written again");
  } else {
    KivMastRecWritten = true;
    if (AfterKivMastRecCommitted)
      AfterKivMastRecCommitted();
  }

  if (!StillOnLocalRecord(KivMstL, CurrKivId)) {
    LogFailMsgWithDesc("Could not locate Local KIV ID for Deletion");
    return false;
  }
  try {
    KivMstL.Delete();
  } catch (const EDatabaseError &E) {
    LogFailMsgWithDesc("Exception Error in WriteToKivMast (Delete) : " + E.Message());
    DoCriticalError(_zS("Error Deleting KivMast Database record"));
    return false;
  }
  return true;
}
