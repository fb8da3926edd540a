// The employee synchronization: brings LocalEmployeeMaster (KivEmpL) in step with QEL's
// EmployeeMaster (EmpMast): EmpID, FirstName, LastName and KivPassword.
#pragma once

#include "util/Ztimrtns.h"

#include <QString>
#include <QtGlobal>

class TKivDb_Dm;

// What the synchronization takes from the settings, read once when it is made.
struct TEmpSyncSettings {
  // Not integrated with QEL: there is no master to synchronize with.
  bool NotIntegratedWithQEL = false;
  // From the program's settings (VORA.INI, read at start).
  static TEmpSyncSettings FromGlobals();
};

class TKivEmpSync {
public:
  // Works on the data module's EmpMast and KivEmpL, reporting through its channel.
  TKivEmpSync(TKivDb_Dm &Db, const TEmpSyncSettings &Settings);

  // Counting starts from now (every start of processing): the next due synchronization is 15
  // minutes away, and the first unforced call tests the local file for emptiness again.
  void InzActivityVars();
  // The activity the loop runs once per pass, ahead of the call-ins: SynchronizeEmpFilesMainline,
  // forced only the first time ForceRequested (the "SyncEmp" request) is seen in this run.
  void SynchronizeEmpFilesActivity(bool ForceRequested);
  // Decides whether a synchronization is due (forced, an empty local file at the first call of a
  // run, or 15 minutes since the last one) and runs it between opening and closing both files.
  // Nothing in non-integrated mode. A failure to open either file is a critical error (reported by
  // the open operations); the files are closed again and "Synchronizing Ended" logged in every case.
  void SynchronizeEmpFilesMainline(bool ForceSynchronizeEmpFiles);
  // The merge of both files in EmpID order (both must be open). Stops between records when the
  // operation is aborted (the summary is still logged) and at the first failed change (without
  // it). Master records with a negative or repeated EmpID are logged and left out.
  void SynchronizeEmpFiles();
  // Whether the merge may delete the local employees the master lacks, from the master's and the
  // local file's record counts before it: not when the master holds fewer than half as many (taken
  // as being rewritten; logged), unless it held exactly as many (not none) at the previous
  // synchronization of this run, which then stands for a real removal (logged).
  bool MasterMayLoseEmployees(qint64 MasterCount, qint64 LocalCount);
  // Changes the local file at its cursor: "U" rewrites the record from the master's current one,
  // "I" inserts one from it, "D" deletes it. False when it failed: a database error or an unknown
  // action is a critical error; the file locked by another program (engine error 84) is logged and
  // left to the next synchronization.
  bool UpdateKivEmpL(const QString &Action);
  // True when the local file could be opened and holds no record; it is closed again.
  bool IsKivEmpLEmpty();
  // Copies EmpID, FirstName, LastName and KivPassword from EmpMast's current record into KivEmpL's
  // edit buffer.
  void CopyEmpMastFieldsTOKivEmpL();

  // The counts of the last merge: passes through it, records updated, inserted, deleted.
  struct TCounts {
    qint32 Passes = 0, Updated = 0, Inserted = 0, Deleted = 0;
  };
  const TCounts &LastCounts() const { return Counts; }

private:
  TKivDb_Dm &Db;
  const TEmpSyncSettings Settings;
  TCounts Counts;
  TDateTime LastTimeSyncEmpFiles = 0;  // when the last one ran (InzActivityVars: the start)
  bool CheckOnceIfKivEmpLEmpty = false;
  // Whether a forced synchronization was already made in this run of the program: "SyncEmp" forces
  // one synchronization only.
  bool SyncEmpForceHonoured = false;
  // The master's record count when a synchronization last held its deletions back, else -1.
  qint64 EmpMastShrunkCount = -1;
};
