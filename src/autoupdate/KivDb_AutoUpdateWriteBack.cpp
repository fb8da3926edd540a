// The call-in processor's write-back: the processed call-in moves from the local call-in master (KIV)
// to the network call-in master (QEL).
//
// The move spans two files, so it is two commits: the network record is posted, then the local
// record deleted. A process that dies between them, or a local record that cannot be deleted,
// leaves the call-in waiting, and it is processed again later. So that it is not written twice, the
// network record carries the local record's identity (LocalKivRef), posted in the same transaction
// as the record, and the write-back first looks for it under the write lock of the network file:
// when it is there, the call-in was written already and only the local record is deleted. See
// autoupdate/README.md for why the identity is unique.
#include "autoupdate/CallInProcessor.h"

#include "notify/AlertLadder.h"

#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "db/KivRecCodes.h"
#include "db/UKivCtyp.h"
#include "config/KivGlb.h"
#include "engine/TbGuards.h"
#include "util/zInter.h"

QString TCallInProcessor::LocalKivRefOf(TtbTable &LocalRecord) {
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
  KivMast.SetIndexName(PhoneCallInMasterIx::ByLocalKivRef);
  return KivMast.FindKey({LocalRef});
}

}  // namespace

void TCallInProcessor::TellAlertsOfWrittenCallIn(bool WrittenBefore) {
  qint32 schId = Curr.SchId;
  TDateTime schDate = Curr.SchDate;
  // Written by an attempt that ended before it told the alerts: this attempt matched again and
  // found the shift checked (by that attempt), so the shift is the one the written record names.
  if (WrittenBefore) {
    try {
      if (KivMastHolds(Db.KivMast, Curr.LocalKivRef)) {
        schId = static_cast<qint32>(Db.KivMast.FieldByName("SchId").AsInteger());
        schDate = Db.KivMast.FieldByName("SchDate").AsDateTime();
      }
    } catch (const std::exception &E) {
      Db.LogFailMsgWithDesc("Exception Error in TellAlertsOfWrittenCallIn : " + ExceptionMessage(E));
    }
  }
  if (schId != 0 && schDate != 0)
    FLadder->CallInChecked(Db.TDateTimeToSchDir(schDate), schId, Curr.EmpId, IsCheckInCallType(Curr.CallType),
                           Curr.LocalCallInDate + Curr.LocalCallInTime, Curr.LocalKivRef);
}

bool TCallInProcessor::KivMastHoldsCurrCallIn() {
  return Db.KivMast.Active() && StillOnLocalRecord(Db.KivMstL, Curr.KivId) && KivMastHolds(Db.KivMast, Curr.LocalKivRef);
}

bool TCallInProcessor::WriteToKivMast(bool StatusOpen, bool ProcessTypeManual) {
  KivMastRecWritten = false;
  if (!Db.OpenKivMast())
    return false;
  Db.LastUsedOf(Db.KivMast) = Now();
  Db.LastUsedOf(Db.KivMstL) = Db.LastUsedOf(Db.KivMast);
  const QString statusCode = StatusOpen ? KivCallInStatus::Open : KivCallInStatus::Closed;
  const QString processType = ProcessTypeManual ? KivProcessedType::Manual : KivProcessedType::Auto;

  if (!StillOnLocalRecord(Db.KivMstL, Curr.KivId)) {
    Db.LogFailMsgWithDesc("Could not locate Local KIV ID for update");
    return false;
  }

  if (HeldFileSkipped(Db.KivMast.TableName()))
    return false;
  bool writtenBefore = false;
  QStringList refused;
  try {
    const QString localRef = Curr.LocalKivRef;
    // Under the network file's write lock: a second process doing the same write-back waits here
    // and then finds this one's record.
    // Rolled back by an exception, dropping a half-filled insert with it.
    TtbTransaction transaction(Db.KivMast);
    writtenBefore = KivMastHolds(Db.KivMast, localRef);
    if (!writtenBefore) {
      const TDateTime now = Now();
      Db.KivMast.Insert();
      // Another program may have stored a value this file refuses (SQLite does not enforce the
      // declared types): one such value is written empty and named in the log, rather than
      // refusing the record and with it every call-in waiting behind it.
      auto set = [this, &refused](const char *name, const QVariant &value) {
        TtbField field = Db.KivMast.FieldByName(name);
        try {
          field.SetValue(value);
        } catch (const EDatabaseError &E) {
          field.Clear();
          refused << E.Message();
        }
      };
      set("Status", statusCode);
      set("ProcessedType", processType);
      set("ActualCalledInDate", Curr.ActualCallInDate);
      set("ActualCalledInTime", Curr.ActualCallInTime);
      set("ChangedBy", Settings.IDHandle);
      set("ChangedDt", DateOf(now));
      set("ChangedTime", TimeOfMs(now));
      set("ClnId", Curr.ClnId);
      set("SitID", Curr.SitID);
      set("SiteCode", Curr.SiteCode);
      set("PstID", Curr.PstID);
      set("PostNo", Curr.PostNo);
      set("SchId", Curr.SchId);
      set("SchDate", Curr.SchDate);
      set("KIVActyHandlerID", Settings.IDHandle);
      set("ActivityState", KivActivityState::Done);
      set("ActivityDate", DateOf(now));
      set("ActivityTime", TimeOfMs(now));
      set("TznId", Curr.TznId);
      set("BrnId", Curr.BrnId);
      set("TznMatchLevel", Curr.TznMatchLevel);
      set("AutoProcessResult", Curr.AutoProcessResult);
      set("EmpId", Curr.EmpId);
      set("EmpFirstName", Curr.EmpFirstName);
      set("EmpLastName", Curr.EmpLastName);
      set("LocalCalledInDate", Curr.LocalCallInDate);
      set("LocalCalledInTime", Curr.LocalCallInTime);
      set("CallType", Curr.CallType);
      set("CallerID", Curr.CallerId);
      for (const char *copied : {"KIVCallHandlerID", "Comments", "OriginalProcessType", "CompanyId", "CallInCodeId",
                                 "MessageAttached", "MessageRead", "MessageReadBy", "MessageReadDt", "MessageReadTime",
                                 "AttachedMessageId"})
        set(copied, Db.KivMstL.FieldByName(copied).Value());
      set("LocalKivRef", localRef);
      Db.KivMast.Post();
    }
    transaction.Commit();
  } catch (const ETitanEngineError &E) {
    HoldBackCurrCallIn("Exception Error in WriteToKivMast (Post): " + E.Message(), Db.KivMast.TableName());
    return false;
  } catch (const EDatabaseError &E) {
    // With its outcome recorded the call-in's retry writes the same record: the fault holds back
    // this call-in only. Without, nothing says the next one would fare better.
    if (CurrCallInOutcomeRecorded()) {
      HoldBackCurrCallIn("Exception Error in WriteToKivMast (Post): " + E.Message(), Db.KivMast.TableName());
      return false;
    }
    Db.LogFailMsgWithDesc("Exception Error in WriteToKivMast (Post): " + E.Message());
    Db.DoCriticalError(_zS("Error Posting to KivMast Database"));
    return false;
  }
  if (writtenBefore) {
    Db.LogMsgWithDesc("Call In already written to KivMast by an earlier attempt, not written again");
  } else {
    KivMastRecWritten = true;
    if (!refused.isEmpty())
      Db.LogFailMsgWithDesc("Written to KivMast with the values it refused left empty: " + refused.join("; "));
    if (AfterKivMastRecCommitted)
      AfterKivMastRecCommitted();
  }
  // Before the recorded outcome goes: a run that ends here resumes the call-in, and its alert is
  // ended (and the all clear stored) then, once.
  if (FLadder)
    TellAlertsOfWrittenCallIn(writtenBefore);
  ForgetCallInOutcome();

  if (!StillOnLocalRecord(Db.KivMstL, Curr.KivId)) {
    Db.LogFailMsgWithDesc("Could not locate Local KIV ID for Deletion");
    return false;
  }
  try {
    Db.KivMstL.Delete();
  } catch (const ETitanEngineError &E) {
    // The phone call handler holds its file: the network record is written, so the retry only
    // deletes the local record.
    HoldBackCurrCallIn("Exception Error in WriteToKivMast (Delete) : " + E.Message(), Db.KivMstL.TableName());
    return false;
  } catch (const EDatabaseError &E) {
    Db.LogFailMsgWithDesc("Exception Error in WriteToKivMast (Delete) : " + E.Message());
    Db.DoCriticalError(_zS("Error Deleting KivMast Database record"));
    return false;
  }
  return true;
}
