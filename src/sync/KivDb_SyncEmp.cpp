// The data module's employee synchronization: a merge of QEL's EmployeeMaster into the local
// LocalEmployeeMaster in EmpID order, run when forced, when the local file starts out empty, and
// every 15 minutes otherwise.
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "config/KivGlb.h"
#include "engine/TbGuards.h"
#include "util/zInter.h"

namespace {
constexpr int kSyncEveryMins = 15;
}  // namespace

void TKivDb_Dm::SynchronizeEmpFilesActivity(bool ForceRequested) {
  const bool force = ForceRequested && !SyncEmpForceHonoured;
  if (force)
    SyncEmpForceHonoured = true;
  SynchronizeEmpFilesMainline(force);
}

void TKivDb_Dm::SynchronizeEmpFilesMainline(bool ForceSynchronizeEmpFiles) {
  if (GlbNotIntegratedWithQELMode)
    return;
  if (ForceSynchronizeEmpFiles) {
    DisplayStatusAndLog("Forcing Synchronization of Local and Network Employee Master Files");
    LastTimeSyncEmpFiles = 0;
  } else if (!CheckOnceIfKivEmpLEmpty) {
    CheckOnceIfKivEmpLEmpty = true;
    if (!IsKivEmpLEmpty())
      return;
    DisplayStatusAndLog("Local Employee Master File Found to be empty");
    LastTimeSyncEmpFiles = 0;
  }

  const TDateTime now = Now();
  // A last synchronization "in the future" means the clock was set back: count from now, or the
  // files would not be synchronized again until the clock caught up.
  if (LastTimeSyncEmpFiles > now)
    LastTimeSyncEmpFiles = now;
  if (DateTimeToMins(now - LastTimeSyncEmpFiles) < kSyncEveryMins)
    return;
  LastTimeSyncEmpFiles = now;

  if (!OpenEmpMast() || !OpenKivEmpL())
    return;
  // The closing steps run also when the merge raises; the error then goes on to the caller.
  struct TEnded {
    TKivDb_Dm &Dm;
    ~TEnded() {
      Dm.DisplayStatusAndLog("Synchronizing Ended");
      if (Dm.CloseTableIfNotBeingUsed(Dm.EmpMast, Dm.EmpMastLastUsed, 0))
        Dm.DisplayStatusAndLog("Employee Master Closed");
      if (Dm.CloseTableIfNotBeingUsed(Dm.KivEmpL, Dm.KivEmpLLastUsed, 0))
        Dm.DisplayStatusAndLog("Local Kiv Employee Master Closed");
      Dm.DisplayCurrentActivity("");
    }
  } ended{*this};
  DisplayCurrentActivity("Synchronizing Local and Network Employee Files");
  SynchronizeEmpFiles();
}

bool TKivDb_Dm::IsKivEmpLEmpty() {
  if (!OpenKivEmpL())
    return false;
  const bool empty = KivEmpL.IsEmpty();
  CloseTableIfNotBeingUsed(KivEmpL, KivEmpLLastUsed, 0);
  return empty;
}

void TKivDb_Dm::SynchronizeEmpFiles() {
  EmpMast.SetIndexName(EmployeeMasterIx::ByEmpId);
  KivEmpL.SetIndexName(LocalEmployeeMasterIx::ByEmpId);
  // Both walks read through one snapshot at a time rather than one transaction per step; each
  // change still commits on its own and sees what is stored now.
  const TtbSharedReads masterReads(EmpMast), localReads(KivEmpL);
  NRec = NUpd = NIns = NDel = 0;
  const bool mayDelete = MasterMayLoseEmployees(EmpMast.RecordCount(), KivEmpL.RecordCount());
  EmpMast.First();
  KivEmpL.First();

  bool masterHadRecords = false;
  bool havePrevious = false;
  qint64 previousM = 0;
  // Past a master record that was copied or matched; a repeat of its EmpID is then recognised.
  const auto nextMaster = [&](qint64 copiedId) {
    havePrevious = true;
    previousM = copiedId;
    EmpMast.Next();
  };
  // The merge. Past the master's last record the local file's remaining records are deleted too:
  // an employee removed from the master must not keep a working call-in record. An empty master
  // deletes nothing (a master being rewritten must not empty the local file).
  while (!AbortOperation() && (!EmpMast.Eof() || (masterHadRecords && !KivEmpL.Eof()))) {
    ++NRec;
    DisplayStatus("Records Syncronized: " + QString::number(NRec));
    const bool masterEnded = EmpMast.Eof();
    masterHadRecords = true;
    const qint64 M = masterEnded ? 0 : EmpMast.FieldByName("EmpID").AsInteger();

    if (!masterEnded && (M < 0 || (havePrevious && M == previousM))) {
      LogFailMsg(M < 0 ? "Employee [ID: " + QString::number(M) +
                             "] in the Employee Master has a negative ID: not copied to the Local Employee Master"
                       : "Employee [ID: " + QString::number(M) +
                             "] is in the Employee Master more than once: only its first record is copied to the "
                             "Local Employee Master");
      EmpMast.Next();
      continue;
    }

    const bool localEnded = KivEmpL.Eof();
    const qint64 L = localEnded ? 0 : KivEmpL.FieldByName("EmpID").AsInteger();
    if (!masterEnded && !localEnded && M == L) {
      const bool same = EmpMast.FieldByName("FirstName").AsString() == KivEmpL.FieldByName("FirstName").AsString() &&
                        EmpMast.FieldByName("LastName").AsString() == KivEmpL.FieldByName("LastName").AsString() &&
                        EmpMast.FieldByName("KivPassword").AsInteger() ==
                            KivEmpL.FieldByName("KivPassword").AsInteger();
      if (!same) {
        if (!UpdateKivEmpL("U"))
          return;
        ++NUpd;
      }
      nextMaster(M);
      KivEmpL.Next();
    } else if (!masterEnded && (localEnded || M < L)) {
      if (!UpdateKivEmpL("I"))
        return;
      ++NIns;
      nextMaster(M);
      if (!KivEmpL.Eof())
        KivEmpL.Next();  // off the record just inserted
    } else if (mayDelete) {
      // The local file holds an employee the master lacks; the delete moves to the next one.
      if (!UpdateKivEmpL("D"))
        return;
      ++NDel;
    } else {
      KivEmpL.Next();
    }
  }
  DisplayStatusAndLog("Records Processed: " + QString::number(NRec) + " Records Updated: " + QString::number(NUpd) +
                      " Records Inserted: " + QString::number(NIns) + " Records Deleted: " + QString::number(NDel));
}

bool TKivDb_Dm::MasterMayLoseEmployees(qint64 MasterCount, qint64 LocalCount) {
  // After a synchronization the local file holds what the master held: its count is the master's
  // size at the last synchronization.
  if (MasterCount * 2 >= LocalCount) {
    EmpMastShrunkCount = -1;
    return true;
  }
  // A master being rewritten changes from one synchronization to the next; one that stayed the
  // same size for a whole interval has lost those employees for good.
  if (MasterCount > 0 && MasterCount == EmpMastShrunkCount) {
    LogFailMsg("The Employee Master still holds " + QString::number(MasterCount) + " employees, as at the last "
               "synchronization, against " + QString::number(LocalCount) +
               " in the Local Employee Master: the employees it lacks are deleted");
    EmpMastShrunkCount = -1;
    return true;
  }
  LogFailMsg("The Employee Master holds " + QString::number(MasterCount) + " employees, fewer than half of the " +
             QString::number(LocalCount) + " in the Local Employee Master: taken as being rewritten, no local "
             "employee is deleted");
  EmpMastShrunkCount = MasterCount;
  return false;
}

bool TKivDb_Dm::UpdateKivEmpL(const QString &Action) {
  QString word;
  if (Action == "U")
    word = "Edit";
  else if (Action == "I")
    word = "Insert";
  else if (Action == "D")
    word = "Deletion";
  else {
    DoCriticalError(_zS("Unknown Action") + " :" + Action + " " + _zS("in UpdateKivEmpL Procedure"));
    return false;
  }
  // The employee concerned, for the lock's log line: the local one a delete removes, else the
  // master's.
  const qint64 empId = (Action == "D" ? KivEmpL : EmpMast).FieldByName("EmpID").AsInteger();
  try {
    // A change that fails is cancelled before it is reported.
    TtbPendingRecordGuard pending(KivEmpL);
    if (Action == "D") {
      KivEmpL.Delete();
    } else {
      if (Action == "U")
        KivEmpL.Edit();
      else
        KivEmpL.Insert();
      CopyEmpMastFieldsTOKivEmpL();
      KivEmpL.Post();
    }
    return true;
  } catch (const EDatabaseError &E) {
    LogFailMsgWithDesc("Exception Error in UpdateKivEmpL : " + E.Message());
    DoCriticalError(word + " " + _zS("Error while updating Local Kiv Employee Database"));
  } catch (const ETitanEngineError &E) {
    if (!IsExceptionAllowableTitanError(E))
      throw;
    // Another program holds the local file: nothing is lost by leaving the rest of this merge to
    // the next synchronization.
    LogFailMsg("Exception Error in UpdateKivEmpL : " + E.Message());
    LogFailMsg(word + " of Employee [ID: " + QString::number(empId) +
               "] failed: the Local Kiv Employee file is locked by another program; the synchronization stops "
               "here and is made again later");
  }
  return false;
}

void TKivDb_Dm::CopyEmpMastFieldsTOKivEmpL() {
  KivEmpL.FieldByName("EmpID").SetAsInteger(EmpMast.FieldByName("EmpID").AsInteger());
  KivEmpL.FieldByName("FirstName").SetAsString(EmpMast.FieldByName("FirstName").AsString());
  KivEmpL.FieldByName("LastName").SetAsString(EmpMast.FieldByName("LastName").AsString());
  KivEmpL.FieldByName("KivPassword").SetAsInteger(EmpMast.FieldByName("KivPassword").AsInteger());
}
