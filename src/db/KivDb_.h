// The data module's core: the engine session, the two databases and every table object, their
// opening and closing, the report channel (OnGeneralMsg), the schedule weeks' dates and QEL's
// system variables. It never calls the window. The subsystems (the call-in processor, the
// notifier, the no-call-in scan, the employee synchronization) are objects of their own, each
// handed the core.
#pragma once

#include "db/GeneralMsg.h"
#include "db/QelSysVars.h"
#include "engine/TbEngine.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TKivDb_Dm {
public:
  TKivDb_Dm();
  ~TKivDb_Dm();
  TKivDb_Dm(const TKivDb_Dm &) = delete;
  TKivDb_Dm &operator=(const TKivDb_Dm &) = delete;

  // ============ the databases, the table objects and their lifecycle (db/KivDb_*.cpp) ============
  // Every start of processing: calls InzActivityVars.
  void InzVars();
  // The close activity starts counting from now.
  void InzActivityVars();
  // Disconnects both databases, points QEL at QELDataDir and KIV at GlbLocalDataDir and connects
  // them. False (after a critical error) when either cannot be connected. An engine error passes.
  bool OpenDatabases();
  // Each opens its fixed table when closed; true when open. A missing or unopenable file is a
  // critical error and false. An engine error passes.
  bool OpenKivMast();
  bool OpenEmpMast();
  bool OpenKivMstL();
  bool OpenKivEmpL();
  // Opens a table of the program's own in the local data folder (found by its catalog file name)
  // as those do: a missing or unopenable file is the critical error UnableText + the path, the
  // open's error logged under OperationName; true when open.
  bool OpenLocalTable(TtbTable &Table, const char *OperationName, const QString &UnableText);
  // Opens Table on the weekly schedule file FullFileName, unless it is open on it already (name
  // compared trimmed, any case). A missing or unopenable file is logged and gives false.
  bool OpenSchCurr(TtbTable &Table, const QString &FullFileName, TDateTime &LastUsed);
  // The day of the schedule week (1 to 7, 1 = Pvar_SchStartDow1) of a date or of a day of week
  // (Sunday 1 to Saturday 7).
  qint16 TDateTimeToDOS(TDateTime dt) const;
  qint16 DOWtoDOS(int dow) const;
  // The first day of the schedule week holding dt (whole days).
  TDateTime TDateTimeToSchWeekStart(TDateTime dt) const;
  // The weekly directory name of a date, "yyyymmdd.SCH".
  QString TDateTimeToSchDir(TDateTime dt) const;
  // QELDataDir + TDateTimeToSchDir(dt) + "/SchCurr.Dat"; dt is the week's first day.
  QString TDateTimeToSchFullFileName(TDateTime dt) const;
  // Closes Table when open and at least MinsLimit whole minutes have passed since LastUsed (then
  // LastUsed 0 and true). A closed table gets LastUsed 0 and false.
  bool CloseTableIfNotBeingUsed(TtbTable &Table, TDateTime &LastUsed, int MinsLimit);
  // The same on the table object's own clock (LastUsedOf).
  bool CloseTableIfNotBeingUsed(TtbTable &Table, int MinsLimit) {
    return CloseTableIfNotBeingUsed(Table, LastUsedOf(Table), MinsLimit);
  }
  // When the open operation of a table object last opened it (0 while closed). Only the tables the
  // close activity watches keep one (the schedule cursors, the two call-in masters and the two
  // employee files); the others' is a scratch value no one reads.
  TDateTime &LastUsedOf(const TtbTable &Table);
  // Once per pass: every 1500 minutes closes the schedule tables idle for 1500 minutes.
  void CloseUnusedNonLocalTablesActivity();
  // Closes every table object (errors ignored), zeroes the last-used times, closes the session.
  void CloseAllOpenDBTable();
  // The site's or post's name, or "Unknow" when there is none.
  QString GetSiteName(qint32 SitId);
  QString GetPostName(qint32 SitId, qint32 PostNo);
  // The engine's native error number of E (0 when E is not an engine error); whether it is 84.
  static int GetTitanExceptionErrorNo(const std::exception &E);
  static bool IsExceptionAllowableTitanError(const std::exception &E);
  // ============ end of the databases and table objects ============

  // --- the report channel (OnGeneralMsg) ---
  // Calls the bound handler if one is bound; does nothing otherwise.
  void DoGeneralMsgEvent(TGeneralMsgTypes kind, const QString &text);
  void DisplayCurrentActivity(const QString &s);
  void DisplayActivityTime(const QString &s);
  void DisplayStatus(const QString &s);
  void DisplayStatusAndLog(const QString &s);
  void DoCriticalError(const QString &s);
  void LogMsg(const QString &s);
  void LogMsgWithDesc(const QString &s);
  void LogFailMsgWithDesc(const QString &s);
  void LogFailMsg(const QString &s);

  // Processes pending window messages and returns Aborted. Called between records.
  bool AbortOperation();

  // Reads QEL's system variables from qelsys.ini and checks them; false (after a critical error
  // report) when processing cannot start.
  bool ReadInCompanyIniVars();

  // ================= the data module's state =================
  // Everything runs on the thread that made the data module: the GUI thread, or the outbox's
  // sender's for the data module it makes of its own (only Aborted is set from another thread).
  // Each group says who sets it and when; the window, the
  // status page and the tools read the public groups, and what only the data module's own
  // operations touch is private; tests see it through what the operations do.

  // --- the report channel: bound by the window at its first activation ---
  TGeneralMsgEvent OnGeneralMsg;
  // The description of the record being processed, for the lines that name it (the call-in
  // processor's, set while it exists); empty when unset.
  std::function<QString()> CurrentRecordDesc;

  // --- the engine session "Btrieve" and the two databases, KIV (the local data folder) and QEL
  // (the QEL data folder): connected by OpenDatabases. Declared before every table object, which
  // must go first ---
  TbSession Session{QStringLiteral("Btrieve")};
  TtbDatabase KIV{&Session, QStringLiteral("KIV")};
  TtbDatabase QEL{&Session, QStringLiteral("QEL")};

  // --- the table objects: bound at creation, closed until first used; each opened by its open
  // operation and closed by the close activity or CloseAllOpenDBTable ---
  TtbTable KivEmpL;            // LocalEmployeeMaster
  TtbTable KivMstL;            // LocalKIVMaster, the local call-in master
  TtbTable KivMast;            // PhoneCallInMaster, the network call-in master
  TtbTable SchCurr;            // ScheduleCurrent on a weekly file
  TtbTable SchCurr1;           // a second cursor on a weekly file
  TtbTable EmpMast;            // EmployeeMaster, read-only
  TtbTable tblKivErrorMsglog;  // KivErrorMsglog
  TtbTable tblCellPhnMsgLog;   // CellPhoneMsgLog
  TtbTable tblKivAuthTelNo;    // KivAuthTelNo
  TtbTable tblKivSendToTelNo;  // KivSendToTelNo
  TtbTable tblPstMast;         // PostMaster
  TtbTable tblSmsOutbox;       // KivSmsOutbox, the outbox of text messages
  TtbTable EmpPhone;           // EmployeeTelePhones
  TtbTable tblSiteMast;        // SiteMaster
  TtbTable tblCallInOutcome;   // KivCallInOutcome, the recorded outcomes of call-ins
  TtbTable tblAlerts;          // KivAlert, the life of each missed call-in alert
  TtbTable tblAlertReplies;    // KivAlertReply, the replies to alerts already handled

  // --- constant from one start of processing to the next: QEL's system variables, read from
  // qelsys.ini by ReadInCompanyIniVars ---
  TQelSysVars SysVars;

  // --- the stop flag: set by the window's Cancel, read between records. Atomic: the data module
  // of the outbox's sender is stopped from the loop's thread ---
  std::atomic<bool> Aborted = false;

  // --- work a fault of the moment held back (a record or file held by another program, a lost
  // connection): the moment by which a pass is to run again to retry it, 0 when nothing waits.
  // Items set it through NoteRetrySoon while a pass runs; the window takes it after the pass and
  // ends its idle wait then ---
  TDateTime HeldBackRetryDue = 0;
  // Asks for a pass within Seconds (1 to kMaxRetrySeconds) to retry what was held back.
  void NoteRetrySoon(int Seconds);
  // The wait before the next try of an item held back Tries times in a row: 2, 4, 8, 16, then 30 s.
  static int RetryBackoffSeconds(int Tries);
  static constexpr int kMaxRetrySeconds = 30;

private:
  // The data module's create and destroy events: the constructor and destructor call them.
  // Create clears the report channel, creates the owned helpers and binds every table object to its
  // database, table and default index (all closed). Destroy clears the channel and closes every
  // table, ignoring errors.
  void KivDb_DmCreate();
  void KivDb_DmDestroy();
  // The stamps written before a record of these tables is posted: the user handle, today's date
  // and the time of day.
  void KivEmpLBeforePost(TtbTable &DataSet);
  void tblCellPhnMsgLogBeforePost(TtbTable &DataSet);
  void tblKivErrorMsglogBeforePost(TtbTable &DataSet);

  // --- the close activity's clock: when each table object was last opened by its open operation
  // (0 while closed), and when the activity last ran ---
  TDateTime SchCurrLastUsed = 0;
  TDateTime schcurr1LastUsed = 0;
  TDateTime KivMastLastUsed = 0;
  TDateTime EmpMastLastUsed = 0;
  TDateTime KivMstLLastUsed = 0;
  TDateTime KivEmpLLastUsed = 0;
  TDateTime LastTimeClosedTables = 0;
};

// The program's data module, created by the program's entry after the main window.
extern TKivDb_Dm *KivDb_Dm;
