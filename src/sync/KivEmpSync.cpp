// The employee synchronization: a merge of QEL's EmployeeMaster into the local
// LocalEmployeeMaster in EmpID order, run when forced, when the local file starts out empty, and
// every 15 minutes otherwise.
#include "sync/KivEmpSync.h"

#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "config/KivGlb.h"
#include "engine/TbGuards.h"
#include "util/zInter.h"

namespace {
constexpr int kSyncEveryMins = 15;
}  // namespace

TEmpSyncSettings TEmpSyncSettings::FromGlobals() {
  TEmpSyncSettings s;
  s.NotIntegratedWithQEL = GlbNotIntegratedWithQELMode;
  return s;
}

TKivEmpSync::TKivEmpSync(TKivDb_Dm &Db, const TEmpSyncSettings &Settings) : Db(Db), Settings(Settings) {}

void TKivEmpSync::InzActivityVars() {
  LastTimeSyncEmpFiles = Now();
  CheckOnceIfKivEmpLEmpty = false;
}

void TKivEmpSync::SynchronizeEmpFilesActivity(bool ForceRequested) {
  const bool force = ForceRequested && !SyncEmpForceHonoured;
  if (force)
    SyncEmpForceHonoured = true;
  SynchronizeEmpFilesMainline(force);
}

void TKivEmpSync::SynchronizeEmpFilesMainline(bool ForceSynchronizeEmpFiles) {
  if (Settings.NotIntegratedWithQEL)
    return;
  if (ForceSynchronizeEmpFiles) {
    Db.DisplayStatusAndLog("Forcing Synchronization of Local and Network Employee Master Files");
    LastTimeSyncEmpFiles = 0;
  } else if (!CheckOnceIfKivEmpLEmpty) {
    CheckOnceIfKivEmpLEmpty = true;
    if (!IsKivEmpLEmpty())
      return;
    Db.DisplayStatusAndLog("Local Employee Master File Found to be empty");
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

  if (!Db.OpenEmpMast() || !Db.OpenKivEmpL())
    return;
  // The closing steps run also when the merge raises; the error then goes on to the caller.
  struct TEnded {
    TKivDb_Dm &Dm;
    ~TEnded() {
      Dm.DisplayStatusAndLog("Synchronizing Ended");
      if (Dm.CloseTableIfNotBeingUsed(Dm.EmpMast, 0))
        Dm.DisplayStatusAndLog("Employee Master Closed");
      if (Dm.CloseTableIfNotBeingUsed(Dm.KivEmpL, 0))
        Dm.DisplayStatusAndLog("Local Kiv Employee Master Closed");
      Dm.DisplayCurrentActivity("");
    }
  } ended{Db};
  Db.DisplayCurrentActivity("Synchronizing Local and Network Employee Files");
  SynchronizeEmpFiles();
}

bool TKivEmpSync::IsKivEmpLEmpty() {
  if (!Db.OpenKivEmpL())
    return false;
  const bool empty = Db.KivEmpL.IsEmpty();
  Db.CloseTableIfNotBeingUsed(Db.KivEmpL, 0);
  return empty;
}

void TKivEmpSync::SynchronizeEmpFiles() {
  Db.EmpMast.SetIndexName(EmployeeMasterIx::ByEmpId);
  Db.KivEmpL.SetIndexName(LocalEmployeeMasterIx::ByEmpId);
  // Both walks read through one snapshot at a time rather than one transaction per step; each
  // change still commits on its own and sees what is stored now.
  const TtbSharedReads masterReads(Db.EmpMast), localReads(Db.KivEmpL);
  Counts = {};
  const bool mayDelete = MasterMayLoseEmployees(Db.EmpMast.RecordCount(), Db.KivEmpL.RecordCount());
  Db.EmpMast.First();
  Db.KivEmpL.First();

  bool masterHadRecords = false;
  bool havePrevious = false;
  qint64 previousM = 0;
  // Past a master record that was copied or matched; a repeat of its EmpID is then recognised.
  const auto nextMaster = [&](qint64 copiedId) {
    havePrevious = true;
    previousM = copiedId;
    Db.EmpMast.Next();
  };
  // The merge. Past the master's last record the local file's remaining records are deleted too:
  // an employee removed from the master must not keep a working call-in record. An empty master
  // deletes nothing (a master being rewritten must not empty the local file).
  while (!Db.AbortOperation() && (!Db.EmpMast.Eof() || (masterHadRecords && !Db.KivEmpL.Eof()))) {
    ++Counts.Passes;
    Db.DisplayStatus("Records Syncronized: " + QString::number(Counts.Passes));
    const bool masterEnded = Db.EmpMast.Eof();
    masterHadRecords = true;
    const qint64 M = masterEnded ? 0 : Db.EmpMast.FieldByName("EmpID").AsInteger();

    if (!masterEnded && (M < 0 || (havePrevious && M == previousM))) {
      Db.LogFailMsg(M < 0 ? "Employee [ID: " + QString::number(M) +
                             "] in the Employee Master has a negative ID: not copied to the Local Employee Master"
                       : "Employee [ID: " + QString::number(M) +
                             "] is in the Employee Master more than once: only its first record is copied to the "
                             "Local Employee Master");
      Db.EmpMast.Next();
      continue;
    }

    const bool localEnded = Db.KivEmpL.Eof();
    const qint64 L = localEnded ? 0 : Db.KivEmpL.FieldByName("EmpID").AsInteger();
    if (!masterEnded && !localEnded && M == L) {
      const bool same = Db.EmpMast.FieldByName("FirstName").AsString() == Db.KivEmpL.FieldByName("FirstName").AsString() &&
                        Db.EmpMast.FieldByName("LastName").AsString() == Db.KivEmpL.FieldByName("LastName").AsString() &&
                        Db.EmpMast.FieldByName("KivPassword").AsInteger() ==
                            Db.KivEmpL.FieldByName("KivPassword").AsInteger();
      if (!same) {
        if (!UpdateKivEmpL("U"))
          return;
        ++Counts.Updated;
      }
      nextMaster(M);
      Db.KivEmpL.Next();
    } else if (!masterEnded && (localEnded || M < L)) {
      if (!UpdateKivEmpL("I"))
        return;
      ++Counts.Inserted;
      nextMaster(M);
      if (!Db.KivEmpL.Eof())
        Db.KivEmpL.Next();  // off the record just inserted
    } else if (mayDelete) {
      // The local file holds an employee the master lacks; the delete moves to the next one.
      if (!UpdateKivEmpL("D"))
        return;
      ++Counts.Deleted;
    } else {
      Db.KivEmpL.Next();
    }
  }
  Db.DisplayStatusAndLog("Records Processed: " + QString::number(Counts.Passes) + " Records Updated: " + QString::number(Counts.Updated) +
                      " Records Inserted: " + QString::number(Counts.Inserted) + " Records Deleted: " + QString::number(Counts.Deleted));
}

bool TKivEmpSync::MasterMayLoseEmployees(qint64 MasterCount, qint64 LocalCount) {
  // After a synchronization the local file holds what the master held: its count is the master's
  // size at the last synchronization.
  if (MasterCount * 2 >= LocalCount) {
    EmpMastShrunkCount = -1;
    return true;
  }
  // A master being rewritten changes from one synchronization to the next; one that stayed the
  // same size for a whole interval has lost those employees for good.
  if (MasterCount > 0 && MasterCount == EmpMastShrunkCount) {
    Db.LogFailMsg("The Employee Master still holds " + QString::number(MasterCount) + " employees, as at the last "
               "synchronization, against " + QString::number(LocalCount) +
               " in the Local Employee Master: the employees it lacks are deleted");
    EmpMastShrunkCount = -1;
    return true;
  }
  Db.LogFailMsg("The Employee Master holds " + QString::number(MasterCount) + " employees, fewer than half of the " +
             QString::number(LocalCount) + " in the Local Employee Master: taken as being rewritten, no local "
             "employee is deleted");
  EmpMastShrunkCount = MasterCount;
  return false;
}

bool TKivEmpSync::UpdateKivEmpL(const QString &Action) {
  QString word;
  if (Action == "U")
    word = "Edit";
  else if (Action == "I")
    word = "Insert";
  else if (Action == "D")
    word = "Deletion";
  else {
    Db.DoCriticalError(_zS("Unknown Action") + " :" + Action + " " + _zS("in UpdateKivEmpL Procedure"));
    return false;
  }
  // The employee concerned, for the lock's log line: the local one a delete removes, else the
  // master's.
  const qint64 empId = (Action == "D" ? Db.KivEmpL : Db.EmpMast).FieldByName("EmpID").AsInteger();
  try {
    // A change that fails is cancelled before it is reported.
    TtbPendingRecordGuard pending(Db.KivEmpL);
    if (Action == "D") {
      Db.KivEmpL.Delete();
    } else {
      if (Action == "U")
        Db.KivEmpL.Edit();
      else
        Db.KivEmpL.Insert();
      CopyEmpMastFieldsTOKivEmpL();
      Db.KivEmpL.Post();
    }
    return true;
  } catch (const EDatabaseError &E) {
    Db.LogFailMsgWithDesc("Exception Error in UpdateKivEmpL : " + E.Message());
    Db.DoCriticalError(word + " " + _zS("Error while updating Local Kiv Employee Database"));
  } catch (const ETitanEngineError &E) {
    if (!Db.IsExceptionAllowableTitanError(E))
      throw;
    // Another program holds the local file: nothing is lost by leaving the rest of this merge to
    // the next synchronization.
    Db.LogFailMsg("Exception Error in UpdateKivEmpL : " + E.Message());
    Db.LogFailMsg(word + " of Employee [ID: " + QString::number(empId) +
               "] failed: the Local Kiv Employee file is locked by another program; the synchronization stops "
               "here and is made again later");
  }
  return false;
}

void TKivEmpSync::CopyEmpMastFieldsTOKivEmpL() {
  Db.KivEmpL.FieldByName("EmpID").SetAsInteger(Db.EmpMast.FieldByName("EmpID").AsInteger());
  Db.KivEmpL.FieldByName("FirstName").SetAsString(Db.EmpMast.FieldByName("FirstName").AsString());
  Db.KivEmpL.FieldByName("LastName").SetAsString(Db.EmpMast.FieldByName("LastName").AsString());
  Db.KivEmpL.FieldByName("KivPassword").SetAsInteger(Db.EmpMast.FieldByName("KivPassword").AsInteger());
}
