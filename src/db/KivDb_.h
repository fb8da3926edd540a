// The data module: owner of every database and table object and carrier of the business
// operations. It never calls the window: it reports through its event OnGeneralMsg.
//
// The class is declared here; its operations are defined in the folder of their subsystem
// (db/, autoupdate/, notify/, sync/).
#pragma once

#include "db/GeneralMsg.h"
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
struct TSmsRecipient;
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
  // The close activity and the employee synchronization start counting from now.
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
  // week edge), then any day of the week; sets CurrTznMatchLevel (2, 4, 3, 4/3, 7; 6 when time
  // zones are disabled) and the actual call time. False with the process result set (10, 6, 13,
  // 14) when it cannot.
  bool BestGuessTimeZoneCalc();
  // Looks up the employee's earliest shift on day of schedule iDos in iTable (on ScheduleCurrentIx::ByEmpDay). False
  // when there is none (ReturnResult unchanged); else CurrTznId := the shift's zone and ReturnResult
  // := LocalToActualDateTime().
  bool FindEmpInSch(TtbTable &iTable, int iDos, bool &ReturnResult);
  // Converts the local call time into the zone CurrTznId. False with process result 14 (zone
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

  // ============ authorised numbers and early/late notices (notify/KivDb_AuthNotice*.cpp) ============
  // Whether sTelNo is authorised for the current call-in's post, site or client (KivAuthTelNo on
  // KivAuthTelNoIx::ByTypeKivId). A shift whose post, site and client list no number at all accepts any caller. The
  // client's range stays applied afterwards. An engine error passes.
  bool IsAuthNumber(const QString &sTelNo);
  // Whether sTelNo is among the active numbers of KivAuthTelNo's current range, as stored or in
  // its normalised form (both compared trimmed, any case).
  bool IsAuthNumberRtn(const QString &sTelNo);
  // The notice about a call from a number that is not authorised (code 7) to the recipients of the
  // current call-in's post, site, client or the defaults; the recipient look-up's result.
  bool SendMessageNotAuthNum();
  // The notice about an early or late check-in or check-out (codes 3 to 6); false, sending
  // nothing, for any other process result.
  bool SendMessageEarlyLate();
  // Composes the current call-in's notices (the unauthorised-caller notice when NotAuthorised, the
  // early or late notice when EarlyLate) and stores them in the outbox as pending, keyed by the
  // call-in's identity (LocalKivRef), the notice and the number: a notice stored by an earlier
  // attempt at the same call-in is not stored again. True when the call-in has notices to send
  // (stored now or before); SendPendingSmsOutbox sends them. Raises when the outbox cannot be
  // opened or written, or the local call-in record is gone.
  bool QueueCallInNotices(bool NotAuthorised, bool EarlyLate);
  // ============ end of authorised numbers ============

  // ============ recipients, message log and SMS gateway (notify/KivDb_Message*.cpp, SMS*) ============
  // The missed check-in (IsCheckin) or check-out messages for the schedule row under SchCurr1's
  // cursor: to the administrators and to the guard, as the "Call Processing" switches allow. A
  // guard missing from EmployeeMaster is logged and nobody is messaged. Log records may raise.
  void SendMessageNoCalledin(bool IsCheckin);
  // The guard's first mobile number (EmployeeTelePhones in SortOrder), trimmed; empty when none.
  QString GetEmpMobileNumber(qint32 EmpId);
  // Whether anyone was messaged; false when the administrators' switch of the kind is off.
  bool SendMessageNoCalledinToAdmin(bool IsCheckin, const QString &EmpMobileNo);
  // Whether a send to the guard was attempted; false when the switch is off or the number blank.
  bool SendMessageNoCalledinToEmp(bool IsCheckin, const QString &EmpMobileNo);
  // The recipient look-up: the active recipients of the post, else the site, else the client
  // (with the defaults too when the site's or client's flag says so), else the defaults; each
  // number once. True when anyone was messaged.
  bool SendMessageByKivSendTable(const QString &SendMsg, const QString &LogMsg, qint32 CallResult,
                                 qint32 PstId, qint32 SitId, qint32 ClnId);
  // Messages every active, not yet messaged number of KivSendToTelNo's current range and records
  // each attempt; true when any new number was tried.
  bool SendMessageRtn(const QString &sSendMsg, const QString &sLogMsg, qint32 CallResult);
  // Whether the site's ("Y") or client's ("X") settings row asks for the default recipients too.
  // Cancels KivSendToTelNo's range; the caller has selected KivSendToTelNoIx::ByTypeKivId.
  bool AlsoSendToGlobalDefaultNumberBySite(qint32 SitId);
  bool AlsoSendToGlobalDefaultNumberByClient(qint32 ClnId);
  // One CellPhoneMsgLog record for the attempt and, when it failed, one KivErrorMsglog record: for
  // the recipient row under KivSendToTelNo's cursor, or for the guard of NoCallInShift (whose
  // EmpId also goes into the failure record's EmpID). A failure to write raises.
  void SetSMSResultToTableAdmin(const QString &SendTelNo, const QString &LogMsg,
                                const QString &SendSmsResultStr, bool SendSuccess,
                                qint32 CallResult);
  void SetSMSResultToTableEmpNoCall(const QString &SendTelNo, const QString &LogMsg,
                                    const QString &SendSmsResultStr, bool SendSuccess,
                                    qint32 CallResult);
  // One send point of the look-ups: SendSMS, or in development mode the number + ": " + the text
  // shown (never blocking when headless) and counted as sent with an empty result text.
  bool SendSMSOrShow(const QString &TelNo, const QString &SendMsg, QString &SendSmsResultStr);
  // Sends one text message through the messaging service. True when it accepted the message;
  // SendSmsResultStr gets the result text (the offline text, "HTTP result ..." or "Exception Error
  // in SendSMS : ..."), never the account's token. Never raises; one attempt, no retry.
  bool SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr);
  // The destination in the form the service takes: "-" removed, "+1" put before a number without
  // "+", leading zeros after the "+" dropped.
  static QString TransformValidNo(const QString &ATelNo);
  // Whether the machine reports a network connection (the platform's online test).
  static bool InternetIsAvailable();
  // The messaging service's base address when qelsys.ini gives none (SMSServiceUrl).
  static QString DefaultSMSServiceUrl() { return QStringLiteral("https://api.twilio.com"); }
  // The shift of a missed call-in message: read once from the schedule row under SchCurr1's cursor
  // and the guard's EmployeeMaster record by SendMessageNoCalledin, and used by everything it calls.
  struct TNoCallInShift {
    qint32 EmpId = 0, ClnId = 0, SitId = 0, PstId = 0;
    qint16 PostNo = 0;
    TDateTime MonStart = 0, MonEnd = 0;
    QString FirstName, LastName;
  };
  // Records one attempt to message `Recipient` in CellPhoneMsgLog and, when it failed, KivErrorMsglog
  // (the two operations above fill the recipient from the row or the guard). A failure raises.
  void RecordSmsAttempt(const TSmsRecipient &Recipient, const QString &SendTelNo, const QString &LogMsg,
                        const QString &SendSmsResultStr, bool SendSuccess, qint32 CallResult);
  // Its two halves, for the outbox, which stores in between that the first is done: the
  // CellPhoneMsgLog record (returns its ID) and the KivErrorMsglog record of a failure.
  qint64 RecordSmsMessageLog(const TSmsRecipient &Recipient, const QString &SendTelNo, const QString &LogMsg,
                             bool SendSuccess, qint32 CallResult);
  void RecordSmsErrorLog(const TSmsRecipient &Recipient, const QString &SendFromTelNo, qint64 MsgLogId,
                         const QString &SendSmsResultStr);
  // The recipient of the KivSendToTelNo row under the cursor, and the guard of NoCallInShift.
  TSmsRecipient SmsRecipientOfSendToRow();
  TSmsRecipient SmsRecipientOfGuard();
  // The log line of one attempt; the guard's success line ends in ")." and the administrators' in ")".
  void LogSmsAttempt(const QString &SendTelNo, const QString &SendMsg, bool SendSuccess,
                     const QString &SendSmsResultStr, bool ToGuard);
  // ============ end of recipients and gateway ============

  // ============ the outbox of text messages (notify/KivDb_MessageOutbox.cpp, SmsOutbox.h) ============
  // KivSmsOutbox in the local database (tblSmsOutbox): the messages of each due shift and each call-in's notices,
  // stored before the schedule is written and sent after, so that none is lost or sent twice
  // whatever ends the program or holds a file.
  // Opens it when closed; true when open. A missing or unopenable file is a critical error (the
  // program creates no table: `kivdb init` does) and false.
  bool OpenSmsOutbox();
  // Composes the missed check-in (IsCheckin) or check-out messages of the shift under SchCurr1's
  // cursor, as SendMessageNoCalledin does, but stores them awaiting this handler's mark of the
  // shift, with the change stamp MarkStamp that mark will carry (those already stored for the shift
  // are not added again; those still awaiting a mark get the new stamp). Returns the shift's
  // subject. Raises when they cannot be stored.
  QString QueueMessageNoCalledin(bool IsCheckin, const QString &MarkStamp);
  // At the start of a scan: the alerts stored awaiting a mark by a run that ended before it
  // settled them. Those whose shift carries this handler's mark stamp are sent (the mark
  // committed); those whose shift is checked, or marked by another, are set aside (Superseded);
  // the others wait for the walk to decide, until they are ExpireHours old and are set aside unsent
  // and logged as failed sends. A shift that cannot be read leaves its alerts waiting (logged).
  void SettleAwaitingMarks();
  // The stamp a schedule record's ChangedBy, ChangedDt and ChangedTime make: By + "/" + the date
  // and time to the millisecond.
  static QString ScheduleMarkStamp(const QString &By, TDateTime ChangedDt, TDateTime ChangedTime);
  // Runs Compose with the send points pointed at a list instead of the gateway; returns the list.
  QVector<TSmsOutboxMessage> ComposeSmsMessages(const std::function<void()> &Compose);
  // One composed message of a send point: appended to the list of ComposeSmsMessages, with the
  // caller recorded as its sender (SMSSendFromTelNo).
  void ComposeSmsMessage(qint32 CallResult, const QString &Audience, const QString &TelNo, const QString &SendMsg,
                         const QString &LogMsg, const TSmsRecipient &Recipient);
  // Stores the messages of one subject as pending, those already stored not again (one
  // transaction). Raises when they cannot be stored.
  void StoreSmsMessages(QVector<TSmsOutboxMessage> &Messages, const QString &Subject);
  // Whether anything may put messages in the outbox: a no-call-in switch or a notice switch is on.
  static bool SmsOutboxInUse();
  // Sends every pending message in the order composed and records each in the message log; with
  // Leftovers also writes the message log of messages sent earlier whose log could not be written
  // (once per scan, so that a broken message log costs one attempt per record and scan). A failure
  // is logged and leaves its record for a later call; the others go on; once the message log is
  // found held (error 84) the remaining log writes wait too. Whatever is left asks for a pass
  // within seconds (NoteRetrySoon, with backoff over the scans that leave something). A message
  // sent but whose answer could not be stored is kept in SmsOutboxUnstoredAnswers and not sent
  // again. A message pending for more than SmsOutbox::ExpireHours (UTC) is set aside unsent and
  // recorded as a failed send. Returns how many were sent. Raises only when the outbox cannot be
  // read.
  int SendPendingSmsOutbox(bool Leftovers);
  // The answer of a message sent in this run that could not be stored yet (SmsOutboxUnstoredAnswers).
  struct TSmsAnswer {
    bool SendSuccess = false;
    QString ResultText;
  };
  // Sets the pending or awaiting outbox record Id (read into m) aside unsent, as stored too long
  // ago: one line in the error log, the reason stored; SendPendingSmsOutbox then records it as a
  // failed send (CellPhoneMsgLog, KivErrorMsglog with the reason) and sets it Expired.
  void SetSmsMessageAsideUnsent(qint64 Id, const TSmsOutboxMessage &m);
  // Deletes the sent records older than SmsOutbox::KeepSentDays days.
  void PurgeSmsOutbox();
  // Calls OnSmsOutboxStep when a test has set it.
  void SmsOutboxStep(const char *Step) {
    if (OnSmsOutboxStep)
      OnSmsOutboxStep(Step);
  }
  // ============ end of the outbox ============

  // ============ no-call-in scan (notify/KivDb_NoCallIn*.cpp) ============
  // CheckSchForNoCallIn (declared with the pass's activities below) walks the current week's
  // schedule file through SchCurr1 for shifts whose guard has not checked in (ScheduleCurrentIx::ByCheckIn) or out
  // (ByCheckOut) by the end of the grace time, has each messaged once and marks it "X" in
  // KivCheckedIn or KivCheckedOut. In the first two days of a week (plus the longer up-to time) it
  // walks the previous week's file first, when there is one: its last shifts end or become due in
  // this week. Where each walk may start is kept per week in the week folder's "VoraSetup.ini",
  // section "Vora".

  void NoteNoCallInDue(TDateTime due);
  // Whether the shift under SchCurr1's cursor is monitored for a missed check-in (IsCheckin) or
  // check-out: the client's "X", else the site's "Y", else the post's "Z" row of KivSendToTelNo
  // decides by the first character of its SendToTelNo ("1" both, "2" check-in, "3" check-out); no
  // such row: monitored. Opens KivSendToTelNo when closed; a database error passes to the caller.
  bool NeedToCheckCallin(bool IsCheckin);
  // Read SchPath + "VoraSetup.ini" (SchPath ends with the path delimiter). DateTime receives the
  // stored value, or 0 when it is missing or unreadable; the result is true when there is no usable
  // value (below 1). A file that exists but cannot be read, or a value that cannot be converted, is
  // logged as a failure. Never raises.
  bool LoadFromIniLastCheckedNotCheckedinDateTime(const QString &SchPath, TDateTime &DateTime);
  bool LoadFromIniLastCheckedNotCheckedoutDateTime(const QString &SchPath, TDateTime &DateTime);
  // Write the value in a text form that reads back as written; true when written. A failure is
  // logged and gives false; nothing is raised.
  bool SaveToIniLastCheckedNotCheckedinDateTime(const QString &SchPath, TDateTime inDateTime);
  bool SaveToIniLastCheckedNotCheckedoutDateTime(const QString &SchPath, TDateTime inDateTime);
  // The scan of one week's file (the week starting SchWeekStart) through SchCurr1: the check-in
  // walk when Checkins, its value saved, then the check-out walk when Checkouts, its value saved. A
  // missing file is logged (OpenSchCurr) and nothing saved.
  void CheckWeekForNoCallIn(TDateTime SchWeekStart, bool Checkins, bool Checkouts);
  // The two walks over SchCurr1 (open on the week starting SchWeekStart, whose folder is SchPath).
  // Each loads its stored value into LastCheckedNotCalledinDateTime and advances it, never past a
  // shift held back (DealWithDueShift), so that the next walk meets it again. They stop early when
  // the operation is aborted; a database error other than a held shift's 84 passes.
  void CheckSchForNotCheckedIn(TDateTime SchWeekStart, const QString &SchPath);
  void CheckSchForNotCheckedOut(TDateTime SchWeekStart, const QString &SchPath);
  // What became of one due shift.
  enum class TDueShift {
    Marked,      // marked "X" by this handler; its alerts go out
    Superseded,  // found checked, or marked by another handler, under the lock: its alerts set aside
    HeldBack,    // not decided now (a call-in of its guard waits, or the file is held): retried soon
  };
  // One due shift under SchCurr1's cursor (the walk's cursor stays where it is): held back while a
  // call-in of its guard waits that may belong to it (GuardCallInWaiting); otherwise its messages
  // stored awaiting the mark (QueueMessageNoCalledin; in test mode only for the test site), then the
  // decision under the schedule file's write lock, taken through `Mark` (a cursor of its own on the
  // same week file): the shift re-read, and only when it is still neither checked nor marked, "X"
  // posted with this handler's change stamp and committed; then its messages sent, or set aside
  // when the shift was checked or marked meanwhile. A file or record held past the busy time-out
  // (error 84) holds the shift back; `HeldInARow` counts such holds in a row, and from
  // kMaxMarksHeldInARow on the walk's remaining shifts are held back without waiting again. Any
  // other database error passes.
  TDueShift DealWithDueShift(bool IsCheckin, TtbTable &Mark, int &HeldInARow);
  static constexpr int kMaxMarksHeldInARow = 3;
  // Whether a call-in of the guard of the shift under SchCurr1's cursor waits in the local call-in
  // master (ActivityState "C", on LocalKIVMasterIx::WaitingOfGuard) that may belong to it: a
  // check-in (types 1, 10) for a missed check-in, a check-out (2, 11) for a missed check-out, its
  // local call time within the shift-matching windows around the monitored start or end
  // (TzEmpoyeeShifts::CallWindow). True, too, when the local master cannot be opened.
  bool GuardCallInWaiting(bool IsCheckin);
  // ============ end of no-call-in scan ============

  // ============ end of no-call-in scan ============

  // ============ employee synchronization (sync/) ============
  // Brings LocalEmployeeMaster (KivEmpL) in step with QEL's EmployeeMaster (EmpMast): EmpID,
  // FirstName, LastName and KivPassword.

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
  // ============ end of employee synchronization ============

  // --- the activities of one pass (each in its subsystem's folder; the close activity and the
  // start of processing are in the databases block above) ---
  // Processes the waiting call-in records; may raise.
  void AutoUpdateQelFromLocalKivDb();
  // Scans the schedules for shifts nobody called in for and sends the messages; may raise.
  void CheckSchForNoCallIn();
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

  // --- constant from one start of processing to the next: QEL's system variables, read from
  // qelsys.ini by ReadInCompanyIniVars ---
  QString QELDataDir;
  qint16 Pvar_SchStartDow1 = 0;
  bool Pvar_KIVEnabled1 = false;
  bool Pvar_TimeZonesEnabled1 = false;
  qint32 Pvar_DispatchTimeZone1 = 0;
  qint32 Pvar_DaylightSavingRegion1 = 0;
  bool Pvar_BranchesEnabled1 = false;
  bool PVar_TimeInclusiveHrsCalc1 = false;
  QString Pvar_SID;
  QString Pvar_Token;
  QString Pvar_AuthTelNo;
  // The time-zone calculator, replaced at every reading of the system variables.
  std::unique_ptr<TzTimeZoneCalc, TzTimeZoneCalcDeleter> TimeZoneCalc1;
  // The messaging service's base address (section "KIV", key "SMSServiceUrl"; a site may point it
  // at a relay) and the time-outs of one request, 0 for the gateway's own (TSmsGatewaySettings).
  // Plain http only on loopback.
  QString SMSServiceUrl = DefaultSMSServiceUrl();
  int SMSConnectTimeoutMs = 0;
  int SMSRequestTimeoutMs = 0;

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
  qint32 CurrKivId = 0;
  qint32 CurrEmpId = 0;
  QString CurrEmpFirstName;
  QString CurrEmpLastName;
  TDateTime CurrActualCallInDate = 0;
  TDateTime CurrActualCallInTime = 0;
  TDateTime CurrLocalCallInDate = 0;
  TDateTime CurrLocalCallInTime = 0;
  qint16 CurrCallType = 0;
  qint32 CurrClnId = 0;
  qint32 CurrSitID = 0;
  qint32 CurrPstID = 0;
  QString CurrSiteCode;
  qint16 CurrPostNo = 0;
  qint32 CurrSchId = 0;
  TDateTime CurrSchDate = 0;
  qint32 CurrTznId = 0;
  qint32 CurrBrnId = 0;
  qint16 CurrTznMatchLevel = 0;
  qint16 CurrAutoProcessResult = 0;
  QString CurrCallerId;
  // Loaded from the matched schedule record by the schedule update.
  TDateTime CurrStartDateTime = 0;
  TDateTime CurrEndDateTime = 0;
  bool CurrCallerIdIsAuth = false;

  // --- the text message being sent ---
  // The caller id written as SendFromTelNo of failed sends: the call-in's while one of its notices
  // is sent, empty for the missed call-in messages, which have no call-in behind them.
  QString SMSSendFromTelNo;
  // The shift of the missed call-in message being composed (SendMessageNoCalledin).
  TNoCallInShift NoCallInShift;
  // While ComposeSmsMessages runs: where the send points put their messages instead of sending
  // them. Null otherwise; the one place that says which way a message goes.
  QVector<TSmsOutboxMessage> *SmsOutboxComposing = nullptr;

  // --- what the last complete no-call-in scan learned for the window's idle wait: the first
  // minute at which a shift of the weeks it read comes due (start or end + grace time), or the
  // next week's start when that is earlier; 0 when none is known (no scan kind on, or the scan
  // ended early). And the week files it read, whose change makes the moment stale ---
  TDateTime NoCallInNextDue = 0;
  QStringList NoCallInWeekFiles;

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
  // Called at each step of the outbox flow ("queued", "marked", "sent", "answered", "logged") so
  // that a test can end the process there.
  std::function<void(const char *Step)> OnSmsOutboxStep;

private:
  friend struct TKivDb_DmTestAccess;

  // --- tables only the data module's own operations open ---
  TtbTable tblSiteMast;       // SiteMaster
  TtbTable EmpPhone;          // EmployeeTelePhones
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
  QString CurrStatus;
  QString CurrProcessedType;
  // The identity (LocalKivRef) of the current call-in, set when it is loaded; empty when none is.
  QString CurrLocalKivRef;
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

  // --- the text messages of this run ---
  QStringList SMSSentTelNoList;  // numbers already messaged during one recipient look-up
  // Outbox id -> the answer of a message sent in this run that could not be stored yet.
  QHash<qint64, TSmsAnswer> SmsOutboxUnstoredAnswers;

  // --- held-back work of the no-call-in scan and the outbox, retried soon ---
  // Scans in a row that held a due shift back, and that left a message unlogged: the backoff.
  int FNoCallInHeldTries = 0;
  int FSmsLogRetryTries = 0;
  bool FNoCallInHeldThisScan = false;
  // The shifts (subject + "/" + kind) held back and logged once; logged again when dealt with.
  QSet<QString> FNoCallInHeldShifts;

  // --- the running no-call-in scan ---
  // The start (check-in) or end (check-out) of the shift the running scan last dealt with; loaded,
  // advanced and saved by the two scans in turn.
  TDateTime LastCheckedNotCalledinDateTime = 0;
  // The earliest due minute seen by the running scan; published in NoCallInNextDue at its end.
  TDateTime FNoCallInDueSoFar = 0;

  // --- the employee synchronization of this run ---
  TDateTime LastTimeSyncEmpFiles = 0;  // when the last one ran (InzActivityVars: the start)
  bool CheckOnceIfKivEmpLEmpty = false;
  // Whether a forced synchronization was already made in this run of the program: "SyncEmp" forces
  // one synchronization only.
  bool SyncEmpForceHonoured = false;
  // Counters of the last synchronization: passes through the merge, updated, inserted, deleted.
  qint32 NRec = 0;
  qint32 NUpd = 0;
  qint32 NIns = 0;
  qint32 NDel = 0;
  // The master's record count when a synchronization last held its deletions back, else -1.
  qint64 EmpMastShrunkCount = -1;
};

// The program's data module, created by the program's entry after the main window.
extern TKivDb_Dm *KivDb_Dm;
