// The call-in processor: takes the guards' waiting call-ins from the local call-in master, matches
// each to a shift of the weekly schedule files, updates the schedule as the settings allow, has
// its notices told through the notifier and writes the outcome back to the network call-in master,
// exactly once whatever ends the program or holds a file (autoupdate/README.md).
#pragma once

#include "autoupdate/CallIn.h"
#include "autoupdate/SchUpdateRules.h"
#include "db/CallWindow.h"
#include "engine/TbEngine.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

class TKivDb_Dm;
class TKivNotifier;
class TAlertLadder;
class TzEmpoyeeShifts;
class TuKivCallType;
class TuKivProcessResult;
class TzTimeZoneCalc;
struct TKivNotice;
struct TSmsOutboxMessage;
struct TCallInOutcome;

// Frees the time-zone calculator (defined beside it, so that this header needs only its name).
struct TzTimeZoneCalcDeleter {
  void operator()(TzTimeZoneCalc *calc) const;
};

// The schedule-week variables of a call's date, set by GetSchVarsBasedOnDate.
struct TSchWeekVars {
  qint16 CurrDos = 0;             // day of schedule, 1 to 7
  TDateTime CurrSchDt = 0;        // first day of that week
  QString SchCurrFullFileName;    // that week's schedule file
  bool AtSchStartOfWeek = false;  // CurrDos is 1
  bool AtSchEndOfWeek = false;    // CurrDos is 7
  qint16 CurrDos1 = 0;            // the neighbouring week's day at a week edge (7 or 1), else 0
  TDateTime CurrSchDt1 = 0;       // first day of the neighbouring week at a week edge, else 0
  QString SchCurr1FullFileName;   // its file at a week edge, else empty
};

// What the processor takes from the settings, read once when it is made.
struct TCallInSettings {
  QString IDHandle;                     // the change stamp of its writes
  bool NotIntegratedWithQEL = false;    // the call-in description says so
  // "Call Processing": written back open (for review) after an automatic or a manual match.
  bool CheckinAutoDispatchReview = false, CheckOutAutoDispatchReview = false;
  bool CheckinManualDispatchReview = false, CheckOutManualDispatchReview = false;
  bool SndMsgNonAutNum = false;         // tell about a caller not authorised
  bool NotUpdSchNonAutNum = false;      // leave the schedule alone for a caller not authorised
  TCallTolerances Tolerances;           // the shift-matching windows
  TScheduleRules Rules;                 // which classes of call are automatic, what they change

  static TCallInSettings FromGlobals();
  bool operator==(const TCallInSettings &) const = default;
};

class TCallInProcessor {
public:
  // Works on the data module's tables, reporting through its channel; notices go through Notifier.
  TCallInProcessor(TKivDb_Dm &Db, TKivNotifier &Notifier, const TCallInSettings &Settings);
  ~TCallInProcessor();
  TCallInProcessor(const TCallInProcessor &) = delete;
  TCallInProcessor &operator=(const TCallInProcessor &) = delete;

  // Every start of processing: the call-in counters zeroed.
  void InzVars();
  // After each reading of QEL's system variables (autoupdate/KivDb_TimeZone.cpp): a new time-zone
  // calculator (a dispatch zone it rejects, or a TimeZoneMaster it cannot read, is a critical
  // error) and the schedule-hours routines' week start and hours rule.
  void InzTimeZoneCalc();
  // Settings made anew (tests change them between steps): the shift list takes the new windows.
  void ApplySettings(const TCallInSettings &NewSettings);
  const TCallInSettings &CurrentSettings() const { return Settings; }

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
  // ============ end of call-in scan ============

  // ============ time-zone determination (autoupdate/KivDb_TimeZone*.cpp) ============
  // Guesses the schedule time zone of the current call-in from the employee's first shift found on
  // the call's day of schedule, the day before, the day after (in the neighbouring week's file at a
  // week edge), then any day of the week; sets Curr.TznMatchLevel (2, 4, 3, 4/3, 7; 6 when time
  // zones are disabled) and the actual call time. False with the process result set (10, 6, 13,
  // 14) when it cannot.
  bool BestGuessTimeZoneCalc();
  // ============ end of time-zone determination ============

  // ============ schedule lookup and shift matching (autoupdate/KivDb_SchLookup*.cpp) ============
  // Sets the schedule-week variables of a date (SchWeek).
  void GetSchVarsBasedOnDate(TDateTime CallinDate);
  // Fills EmpoyeeShifts with the employee's shifts of the actual call date's day of schedule and
  // the days on either side (from the neighbouring week's file at a week edge). False, with the
  // process result (10, 5, 11, 12) and a log line, when none was loaded.
  bool FindSchRecAndLoadShift(bool IsCheckIn);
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
  // The notice about a call from a number that is not authorised (code 7) to the recipients of the
  // current call-in's post, site, client or the defaults, composed into Out; whether anyone is told.
  bool SendMessageNotAuthNum(QVector<TSmsOutboxMessage> &Out);
  // The notice about an early or late check-in or check-out (codes 3 to 6), composed into Out;
  // false, composing nothing, for any other process result.
  bool SendMessageEarlyLate(QVector<TSmsOutboxMessage> &Out);
  // Composes the current call-in's notices (the unauthorised-caller notice when NotAuthorised, the
  // early or late notice when EarlyLate) and stores them in the outbox as pending, keyed by the
  // call-in's identity (LocalKivRef), the notice and the number: a notice stored by an earlier
  // attempt at the same call-in is not stored again. True when the call-in has notices to send
  // (stored now or before); the notifier's SendPendingSmsOutbox sends them. Raises when the outbox
  // cannot be opened or written, or the local call-in record is gone.
  bool QueueCallInNotices(bool NotAuthorised, bool EarlyLate);
  // ============ end of authorised numbers ============

  // --- the activities of one pass ---
  // Processes the waiting call-in records; may raise.
  void AutoUpdateQelFromLocalKivDb();
  // The description of the call-in record being processed, for the log lines "with description".
  QString GetCurrKivRecDesc();

  // --- the current call-in: the local record being processed, loaded by FindKivRecToAutoUpdate
  // and written back by WriteToKivMast; the time-zone, matching and schedule-update steps read and
  // change it ---
  TCallIn Curr;
  // The time-zone calculator, replaced at every reading of the system variables.
  std::unique_ptr<TzTimeZoneCalc, TzTimeZoneCalcDeleter> TimeZoneCalc1;
  // The call-type code list and the shift list (refilled for every call-in).
  std::unique_ptr<TuKivCallType> uKivCallType;
  std::unique_ptr<TzEmpoyeeShifts> EmpoyeeShifts;
  // The call-in counters (zeroed by InzVars, shown by the window's statistics).
  qint32 ReadTimesCounter = 0;
  qint32 ReadFailTimesCounter = 0;
  qint32 ReadSuccTimesCounter = 0;
  // Called after the network record is committed and before the local record is deleted; empty
  // in the program. Crash tests end the process here.
  std::function<void()> AfterKivMastRecCommitted;

  // The schedule week of the last call's date, and whether the last write-back posted a record to
  // the network master.
  const TSchWeekVars &SchWeek() const { return Week; }
  bool KivMastRecordWritten() const { return KivMastRecWritten; }

  // The missed call-in alerts followed to resolution, when on: a call-in that checks an alerted
  // shift ends its alert (and has the all clear sent) once it is written.
  void SetAlertLadder(TAlertLadder *Ladder) { FLadder = Ladder; }

private:
  // Ends the alert of the shift the written call-in checked (the shift of this attempt's match, or
  // of the record an earlier attempt wrote), when alerts are followed.
  void TellAlertsOfWrittenCallIn(bool WrittenBefore);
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
  // ============ the recorded outcome of a call-in (autoupdate/KivDb_AutoUpdateResume.cpp, CallInOutcome.h) ============
  // KivCallInOutcome in the local database (tblCallInOutcome): a call-in's outcome, stored before its schedule record
  // is posted and deleted once it is written back, so that a write-back that fails after the post
  // is retried with the same outcome instead of matching the call-in again.
  // Opens it when closed (purging outcomes left for long); true when open. A missing or
  // unopenable file is a critical error (the program creates no table: `kivdb init` does) and false.
  bool OpenCallInOutcomes();
  // Whether a call-in processed automatically is written back open (the "Call Processing" review
  // setting of its side).
  bool ReviewAfterAutoProcess(bool IsCheckIn) const;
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
  // Looks up the employee's earliest shift on day of schedule iDos in iTable (on ScheduleCurrentIx::ByEmpDay). False
  // when there is none (ReturnResult unchanged); else Curr.TznId := the shift's zone and ReturnResult
  // := LocalToActualDateTime().
  bool FindEmpInSch(TtbTable &iTable, int iDos, bool &ReturnResult);
  // Converts the local call time into the zone Curr.TznId. False with process result 14 (zone
  // unknown or invalid) or 13, and the calculator's text logged, when it cannot.
  bool LocalToActualDateTime();
  // Appends the employee's shifts of day iDos in iTable (on ScheduleCurrentIx::ByEmpDay) to EmpoyeeShifts, in start
  // order, marked as from the neighbouring week's file when IsAltSch. Leaves no range on iTable.
  void LoadShiftsInEmpoyeeShifts(TtbTable &iTable, int iDos, bool IsAltSch);
  // Whether sTelNo is among the active numbers of KivAuthTelNo's current range, as stored or in
  // its normalised form (both compared trimmed, any case).
  bool IsAuthNumberRtn(const QString &sTelNo);
  // The current call-in's notice of code Code with the administrators' text AdminText: its
  // recipients (post, site, client), its caller and the message log's name.
  TKivNotice CallInNotice(qint32 Code, const QString &AdminText);


  TKivDb_Dm &Db;
  TKivNotifier &Notifier;
  TAlertLadder *FLadder = nullptr;
  TCallInSettings Settings;
  // 23:59:59.999, the end of a day's shifts in a look-up.
  const TDateTime EndOfDayTime;
  std::unique_ptr<TuKivProcessResult> uKivProcessResult;

  // --- the current call-in, as only the scan and the write-back use it ---
  // True after a record was posted to the network master in the current operation.
  bool KivMastRecWritten = false;
  TSchWeekVars Week;  // the schedule week of the call's date (GetSchVarsBasedOnDate)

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
