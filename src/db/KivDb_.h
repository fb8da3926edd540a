// The data module: owner of every database and table object and carrier of the business
// operations. It never calls the window: it reports through its event OnGeneralMsg.
//
// The class is declared here; its operations are defined in the folder of their subsystem
// (db/, autoupdate/, notify/, sync/).
#pragma once

#include "db/GeneralMsg.h"
#include "db/QelSysVars.h"
#include "autoupdate/CallIn.h"
#include "engine/TbEngine.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

class TzEmpoyeeShifts;
class TuKivCallType;
class TuKivProcessResult;
class TzTimeZoneCalc;
class TKivNotifier;
struct TKivNotice;
struct TSmsOutboxMessage;
struct TCallInOutcome;
// Frees the time-zone calculator (defined beside it, so that this header needs only its name).
struct TzTimeZoneCalcDeleter {
  void operator()(TzTimeZoneCalc *calc) const;
};

class TKivDb_Dm {
public:
  TKivDb_Dm();
  ~TKivDb_Dm();
  TKivDb_Dm(const TKivDb_Dm &) = delete;
  TKivDb_Dm &operator=(const TKivDb_Dm &) = delete;

  // ============ the databases, the table objects and their lifecycle (db/KivDb_*.cpp) ============
  // The data module's create and destroy events: the constructor and destructor call them.
  // Create clears the report channel, creates the owned helpers and binds every table object to its
  // database, table and default index (all closed). Destroy clears the channel and closes every
  // table, ignoring errors.
  void KivDb_DmCreate();
  void KivDb_DmDestroy();

  // Sets the end-of-day time, hands the early and late minute settings to the shift list, zeroes
  // the read counters and calls InzActivityVars.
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
  // The stamps written before a record of these tables is posted: the user handle, today's date
  // and the time of day.
  void KivEmpLBeforePost(TtbTable &DataSet);
  void tblCellPhnMsgLogBeforePost(TtbTable &DataSet);
  void tblKivErrorMsglogBeforePost(TtbTable &DataSet);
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
  // The call-in processing's start from them (autoupdate/KivDb_TimeZone.cpp): a new time-zone
  // calculator (a dispatch zone it rejects, or a TimeZoneMaster it cannot read, is a critical
  // error) and the schedule-hours routines' week start and hours rule.
  void InzTimeZoneCalc();

  // ============ call-in scan, dispatch and write-back (autoupdate/KivDb_AutoUpdate*.cpp) ============
  // The scan loop: takes the waiting call-ins oldest first until none waits or Aborted is set,
  // counting each. False when the last call-in processed failed; true when none waited. A call-in
  // is taken at most once per scan, even when it could not be written back.
  bool UpdateQelWithCallInRecs();
  // Finds the oldest waiting call-in (ActivityState "C") not yet taken in this scan and loads it
  // into the current call-in; the local table stays on it. False when none waits or the local
  // master cannot be opened.
  bool FindKivRecToAutoUpdate();
  // Whether a call-in waits in the local master (one seek; true when the file cannot be opened,
  // as nothing can then be said).
  bool CallInWaiting();
  // Processes the current call-in: time zone, dispatch on the low 8 bits of its call type, shift
  // match and schedule update, then the write-back. True when it was written back (and its time
  // zone determined).
  bool MainActivity();
  // Adds the current call-in to the network call-in master with the status ("O"/"C") and processed
  // type ("M"/"A") given, then deletes the local record. True when both were done. The local record
  // is checked to be still the loaded one before each step, and a call-in whose network record was
  // already written (by an earlier attempt that ended between the two steps) is not written again.
  // An engine error 84 (a table locked by another process) passes to the caller and changes nothing.
  // A value of the call-in that the network file refuses (out of its field's range) is written
  // empty and named in one log line. Once the network record is committed the call-in's recorded
  // outcome is deleted.
  bool WriteToKivMast(bool StatusOpen, bool ProcessTypeManual);
  // The process result's text; an out-of-range code gives the "-not found" form.
  QString GetProcessResultDesc(int code);
  // The identity of the local record the table KivMstL stands on, as stored with its network
  // record (PhoneCallInMaster.LocalKivRef): its KivId, its employee and the moment the phone call
  // handler stored it (ActivityDate + ActivityTime, to the millisecond).
  static QString LocalKivRefOf(TtbTable &LocalRecord);
  // True when the local master still stands on the current call-in and the (open) network master
  // holds a record written from it: an earlier write-back ended before deleting the local record.
  bool KivMastHoldsCurrCallIn();
  // A fault of the moment (a record or file held by another program past the busy time-out, a lost
  // connection, a commit whose outcome is unknown) holds back the current call-in only: it stays
  // waiting, the scan goes on with the next one, and a pass within RetryBackoffSeconds retries it.
  // The fault is logged at the first try and its end once the call-in goes through
  // (autoupdate/KivDb_AutoUpdateHeldBack.cpp). File names the table that refused (empty when not
  // known): once it has held back two call-ins in a row, this scan tries it no more (HeldFileSkipped).
  void HoldBackCurrCallIn(const QString &Fault, const QString &File);
  // Whether File held back the call-ins before this one in a row in the running scan: the step
  // needing it then holds the current call-in back without waiting for the busy time-out again.
  bool HeldFileSkipped(const QString &File);
  // The current call-in went through (written back, or failed for good): a hold it was under ends.
  void CallInHoldEnded();
  // ============ end of call-in scan ============

  // ============ the recorded outcome of a call-in (autoupdate/KivDb_AutoUpdateResume.cpp, CallInOutcome.h) ============
  // KivCallInOutcome in the local database (tblCallInOutcome): a call-in's outcome, stored before its schedule record
  // is posted and deleted once it is written back, so that a write-back that fails after the post
  // is retried with the same outcome instead of matching the call-in again.
  // Opens it when closed (purging outcomes left for long); true when open. A missing or
  // unopenable file is a critical error (the program creates no table: `kivdb init` does) and false.
  bool OpenCallInOutcomes();
  // Whether a call-in processed automatically is written back open (the "Call Processing" review
  // setting of its side).
  static bool ReviewAfterAutoProcess(bool IsCheckIn);
  // Posts the schedule update of the current call-in in iTable (in edit): its outcome, with the
  // record as it is about to be posted, is stored first. Without a loaded call-in only posts.
  void PostScheduleUpdate(TtbTable &iTable, bool IsCheckIn);
  // When an outcome is recorded for the current call-in and its schedule record holds the posted
  // update: loads the outcome into the current call-in, sets the write-back's codes and returns
  // true. False when the call-in is to be processed (none recorded, or the post never committed).
  bool ResumeRecordedOutcome(bool &StatusOpen, bool &ProcessTypeManual);
  // Whether the schedule record of the outcome is still the one posted (same SchId, employee,
  // times and change stamp). A file that cannot be read is logged and counts as not.
  bool ScheduleHoldsOutcome(const TCallInOutcome &Outcome);
  // Deletes the current call-in's outcome; a failure is logged (the record is purged later).
  void ForgetCallInOutcome();
  // Whether an outcome is recorded for the current call-in (false when that cannot be read).
  bool CurrCallInOutcomeRecorded();
  // ============ end of the recorded outcome ============

  // ============ time-zone determination (autoupdate/KivDb_TimeZone*.cpp) ============
  // Guesses the schedule time zone of the current call-in from the employee's first shift found on
  // the call's day of schedule, the day before, the day after (in the neighbouring week's file at a
  // week edge), then any day of the week; sets Curr.TznMatchLevel (2, 4, 3, 4/3, 7; 6 when time
  // zones are disabled) and the actual call time. False with the process result set (10, 6, 13,
  // 14) when it cannot.
  bool BestGuessTimeZoneCalc();
  // Looks up the employee's earliest shift on day of schedule iDos in iTable (on ScheduleCurrentIx::ByEmpDay). False
  // when there is none (ReturnResult unchanged); else Curr.TznId := the shift's zone and ReturnResult
  // := LocalToActualDateTime().
  bool FindEmpInSch(TtbTable &iTable, int iDos, bool &ReturnResult);
  // Converts the local call time into the zone Curr.TznId. False with process result 14 (zone
  // unknown or invalid) or 13, and the calculator's text logged, when it cannot.
  bool LocalToActualDateTime();
  // ============ end of time-zone determination ============

  // ============ schedule lookup and shift matching (autoupdate/KivDb_SchLookup*.cpp) ============
  // Sets the schedule-week variables of a date (CurrDos and the others).
  void GetSchVarsBasedOnDate(TDateTime CallinDate);
  // Fills EmpoyeeShifts with the employee's shifts of the actual call date's day of schedule and
  // the days on either side (from the neighbouring week's file at a week edge). False, with the
  // process result (10, 5, 11, 12) and a log line, when none was loaded.
  bool FindSchRecAndLoadShift(bool IsCheckIn);
  // Appends the employee's shifts of day iDos in iTable (on ScheduleCurrentIx::ByEmpDay) to EmpoyeeShifts, in start
  // order, marked as from the neighbouring week's file when IsAltSch. Leaves no range on iTable.
  void LoadShiftsInEmpoyeeShifts(TtbTable &iTable, int iDos, bool IsAltSch);
  // ============ end of schedule lookup ============

  // ============ early/late rules and schedule update (autoupdate/KivDb_SchUpdate*.cpp) ============
  // The early/late step of a matched check-in or check-out: finds the shift the call belongs to in
  // the loaded shift list and its record (ScheduleCurrentIx::BySchId of SchCurr, or SchCurr1 for the neighbouring
  // week), loads it into the current call-in, checks its time zone against the guessed one and the
  // caller's number, sends the notices the settings ask for and, when the call's class is enabled
  // (IsAutoProcess), updates the record (MarkScheduleAsChecked). True when a shift was matched and
  // its record loaded; the process result is then the match's (15 to 20) or the update's own code
  // (25 to 28, 30). False with result 0 or 31 (no shift), 22 (record not found), 23 or 24 (time
  // zone differs). The record-locked error of the update passes to the caller.
  bool CheckEarlyLateAndUpdateSch(bool IsCheckIn, bool &IsAutoProcess);
  // Loads the matched schedule record of iTable (its current record) into the current call-in:
  // client, site, post, site code, post number, SchId, TznId, BrnId and the shift's start and end
  // date-times. Always true.
  bool GetMatchedSchVar(TtbTable &iTable);
  // Rounds resultDateTime to the grid of whole rounding intervals counted from the scheduled time
  // SchDateTime (the "Call Processing" interval of the check-in or check-out side, early when the
  // call is before the scheduled time, late otherwise): a call at most half an interval from a grid
  // point moves to it. An interval below one minute leaves the time unrounded (logged). Always true.
  bool RoundUpdatedTime(TDateTime &resultDateTime, bool IsCheckIn, TDateTime SchDateTime);
  // Writes the matched call into iTable's current record (the matched shift): the check-in or
  // check-out marks and change stamp; with UpdatePay also the call's time (rounded when UpdateRnd,
  // kept only when UpdateTime) with the pay hours recalculated (billing hours too when UpdateBill),
  // the dates, the daylight-saving hour and the monitoring times. True when the record was posted
  // as asked. Otherwise false, the record not in edit, with the process result saying why: 30
  // (caller not authorised and NotUpdSchNonAutNum on) leaves the record as it was; 25 (call outside
  // the shift's dates), 26 (lunch does not fit; its message shown), 27 (pay hours would grow) and 28
  // (monitoring times not computable; logged) refuse only the time and hours update: the marks and
  // the change stamp are posted, the times and hours stay as they were, so that a guard who called
  // is never reported as not checked in. A record held or changed by another process (engine error
  // 84) is logged and the error raised again, so that the call-in waits for a later pass; any other
  // database error is logged and reported as a critical error ("Error Posting to Schedule
  // Database").
  bool MarkScheduleAsChecked(TtbTable &iTable, bool IsCheckIn, bool UpdatePay, bool UpdateRnd, bool UpdateTime,
                             bool UpdateBill, TDateTime CallinDateTime);
  // ============ end of schedule update ============

  // ============ authorised numbers and the call-in's notices (autoupdate/KivDb_CallInNotices.cpp) ============
  // Whether sTelNo is authorised for the current call-in's post, site or client (KivAuthTelNo on
  // KivAuthTelNoIx::ByTypeKivId). A shift whose post, site and client list no number at all accepts any caller. The
  // client's range stays applied afterwards. An engine error passes.
  bool IsAuthNumber(const QString &sTelNo);
  // Whether sTelNo is among the active numbers of KivAuthTelNo's current range, as stored or in
  // its normalised form (both compared trimmed, any case).
  bool IsAuthNumberRtn(const QString &sTelNo);
  // The notice about a call from a number that is not authorised (code 7) to the recipients of the
  // current call-in's post, site, client or the defaults, composed into Out; whether anyone is told.
  bool SendMessageNotAuthNum(QVector<TSmsOutboxMessage> &Out);
  // The notice about an early or late check-in or check-out (codes 3 to 6), composed into Out;
  // false, composing nothing, for any other process result.
  bool SendMessageEarlyLate(QVector<TSmsOutboxMessage> &Out);
  // The current call-in's notice of code Code with the administrators' text AdminText: its
  // recipients (post, site, client), its caller and the message log's name.
  TKivNotice CallInNotice(qint32 Code, const QString &AdminText);
  // Composes the current call-in's notices (the unauthorised-caller notice when NotAuthorised, the
  // early or late notice when EarlyLate) and stores them in the outbox as pending, keyed by the
  // call-in's identity (LocalKivRef), the notice and the number: a notice stored by an earlier
  // attempt at the same call-in is not stored again. True when the call-in has notices to send
  // (stored now or before); the notifier's SendPendingSmsOutbox sends them. Raises when the outbox
  // cannot be opened or written, or the local call-in record is gone.
  bool QueueCallInNotices(bool NotAuthorised, bool EarlyLate);
  // ============ end of authorised numbers ============


  // --- the activities of one pass (each in its subsystem's folder; the close activity and the
  // start of processing are in the databases block above) ---
  // Processes the waiting call-in records; may raise.
  void AutoUpdateQelFromLocalKivDb();
  // The description of the call-in record being processed, for the log lines "with description".
  QString GetCurrKivRecDesc();

  // ================= the data module's state =================
  // Everything runs on the one GUI thread. Each group says who sets it and when; the window, the
  // status page and the tools read the public groups, and what only the data module's own
  // operations touch is private (tests reach it through TKivDb_DmTestAccess).

  // --- the report channel: bound by the window at its first activation ---
  TGeneralMsgEvent OnGeneralMsg;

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

  // --- constant from one start of processing to the next: QEL's system variables, read from
  // qelsys.ini by ReadInCompanyIniVars ---
  TQelSysVars SysVars;
  // The time-zone calculator, replaced at every reading of the system variables.
  std::unique_ptr<TzTimeZoneCalc, TzTimeZoneCalcDeleter> TimeZoneCalc1;

  // --- owned for the data module's life, created with it: the call-type code list and the shift
  // list (refilled for every call-in) ---
  std::unique_ptr<TuKivCallType> uKivCallType;
  std::unique_ptr<TzEmpoyeeShifts> EmpoyeeShifts;

  // --- the stop flag (set by the window's Cancel, read between records) and the call-in
  // counters (zeroed by InzVars, shown by the window's statistics) ---
  bool Aborted = false;
  qint32 ReadTimesCounter = 0;
  qint32 ReadFailTimesCounter = 0;
  qint32 ReadSuccTimesCounter = 0;

  // --- the current call-in: the local record being processed, loaded by FindKivRecToAutoUpdate
  // and written back by WriteToKivMast; the time-zone, matching and schedule-update steps read and
  // change it ---
  TCallIn Curr;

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

  // --- hooks for tests, empty in the program ---
  // Called after the network record is committed and before the local record is deleted. Crash
  // tests end the process here.
  std::function<void()> AfterKivMastRecCommitted;

  // --- the notifier the current call-in's notices go through; set by whoever makes the objects of
  // the subsystems ---
  TKivNotifier *CallInNotifier = nullptr;

private:
  friend struct TKivDb_DmTestAccess;

  // --- tables only the data module's own operations open ---
  TtbTable tblSiteMast;       // SiteMaster
  TtbTable tblCallInOutcome;  // KivCallInOutcome, the recorded outcomes of call-ins

  // --- the close activity's clock: when each table object was last opened by its open operation
  // (0 while closed), and when the activity last ran ---
  TDateTime SchCurrLastUsed = 0;
  TDateTime schcurr1LastUsed = 0;
  TDateTime KivMastLastUsed = 0;
  TDateTime EmpMastLastUsed = 0;
  TDateTime KivMstLLastUsed = 0;
  TDateTime KivEmpLLastUsed = 0;
  TDateTime LastTimeClosedTables = 0;

  // --- set by InzVars at every start of processing ---
  TDateTime EndOfDayTime = 0;  // 23:59:59.999

  // --- owned for the data module's life, created with it ---
  std::unique_ptr<TuKivProcessResult> uKivProcessResult;

  // --- the current call-in, as only the scan and the write-back use it ---
  // True after a record was posted to the network master in the current operation.
  bool KivMastRecWritten = false;
  // The schedule-week variables of the call's date, set by GetSchVarsBasedOnDate.
  qint16 CurrDos = 0;            // day of schedule, 1 to 7
  TDateTime CurrSchDt = 0;       // first day of that week
  QString SchCurrFullFileName;   // that week's schedule file
  bool AtSchStartOfWeek = false; // CurrDos is 1
  bool AtSchEndOfWeek = false;   // CurrDos is 7
  qint16 CurrDos1 = 0;           // the neighbouring week's day at a week edge (7 or 1), else 0
  TDateTime CurrSchDt1 = 0;      // first day of the neighbouring week at a week edge, else 0
  QString SchCurr1FullFileName;  // its file at a week edge, else empty

  // --- the running call-in scan ---
  // The KivIds taken by the running scan, so that a call-in left waiting is not taken twice.
  QSet<qint32> KivIdsTakenThisScan;
  // Set while the scan runs: a nested call (from message processing) returns at once.
  bool CallInScanRunning = false;
  // Whether the current call-in was held back by a fault of the moment (HoldBackCurrCallIn).
  bool CurrCallInHeldBack = false;
  // LocalKivRef -> how many passes in a row held the call-in back; kept across scans so that the
  // fault is logged once and the backoff grows.
  QHash<QString, int> HeldCallInTries;
  // Table -> call-ins it held back in a row in the running scan.
  QHash<QString, int> HeldFilesThisScan;


};

// The program's data module, created by the program's entry after the main window.
extern TKivDb_Dm *KivDb_Dm;
