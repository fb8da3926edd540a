// What the status page shows: one immutable picture of the day, built by the loop thread after a
// pass and handed to the web server, whose handlers read nothing else (never a table, never the
// data module). Times are TDateTime values; the texts are as the tables hold them, unescaped: the
// renderers escape them.
#pragma once

#include "util/Ztimrtns.h"

#include <QString>

#include <memory>
#include <vector>

// Where one shift stands, in the order a supervisor reads them: before the start, the check-in,
// then the end of the shift.
enum class TShiftState {
  NotYetDue,         // the start (dispatch time) is still ahead
  NotCheckedIn,      // started, no check-in yet, not (yet) messaged as missed
  WaitingForReview,  // a call-in matched it but was left for a dispatcher
  CheckedInEarly,
  CheckedInOnTime,
  CheckedInLate,
  CheckedIn,         // checked in otherwise (by hand in QEL, or the call-in is not today's)
  MissedCheckIn,     // nobody called in; the alert went out (marked "X")
  MissedCheckInNotAlerted,   // marked "X", but every alert of it was set aside unsent (stored too long)
  CheckedOut,
  MissedCheckOut,    // nobody called out; the alert went out (marked "X")
  MissedCheckOutNotAlerted,  // as MissedCheckInNotAlerted, for the check-out
};

// The state's words on the page and its key in status.json ("not-yet-due", ...).
QString ShiftStateText(TShiftState state);
QString ShiftStateKey(TShiftState state);

struct TStatusShift {
  QString Week;          // the schedule week's folder, "yyyymmdd.SCH"
  qint32 SchId = 0;
  qint32 SitId = 0;
  qint32 PostNo = 0;
  qint32 EmpId = 0;
  QString Site, Post, Guard;
  TDateTime Start = 0, End = 0;  // as scheduled, in the site's time (before a check-in moved them)
  TDateTime MonStart = 0;        // the start in the dispatch office's time
  TShiftState State = TShiftState::NotYetDue;
  int Minutes = 0;               // early or late by this many minutes (the checked-in states)
  TDateTime CallIn = 0, CallOut = 0;  // the call-ins' times in the site's time; 0: none today
};

struct TStatusCallIn {
  TDateTime At = 0;  // the call as the phone call handler stored it (dispatch time)
  qint32 KivId = 0;
  qint32 EmpId = 0;
  QString Guard;
  QString CallType;  // its text ("Check In")
  QString Site, Post;  // of the matched shift; empty when none matched
  QString Caller;
  // Whether the caller's number is authorised for the matched shift; unknown when none matched.
  enum class TAuth { Unknown, Authorised, NotAuthorised } Auth = TAuth::Unknown;
  int Result = 0;
  QString ResultText;
  bool ForReview = false;  // left open for a dispatcher (Status "O")
};

struct TStatusText {
  TDateTime At = 0;
  QString To;        // the recipient's name
  QString Number;    // the number messaged
  QString Kind;      // what it is about ("Missed check-in", ...)
  QString About;     // the message log's text (guard / site)
  enum class TSend { Sent, Failed, Waiting } Send = TSend::Sent;
  QString Detail;    // the messaging service's answer for a failed or waiting text
};

// The program's own state, as the window knows it.
// A missed call-in alert followed to resolution (when that is on), created today.
struct TStatusAlert {
  TDateTime At = 0;    // the shift's start (end) the alert is about
  QString Guard, Site, Post;
  QString Kind;        // "Missed check-in" or "Missed check-out"
  QString State;       // "open", "acknowledged", "resolved", "unanswered"
  int Level = 0;
  TDateTime LevelAt = 0;
  QString AckBy;       // who took it by reply
  TDateTime AckAt = 0;
  TDateTime CallAt = 0;  // the guard's call that checked the shift
  bool AllClearSent = false;
  QString Life;        // "Missed, level 2 at 06:15, taken by Olivia Grant 06:17"
};

struct TStatusProgram {
  QString LoopState;          // "running", "idle", "stopping", ...
  bool LoopRunning = false;   // a loop is queued or on the stack
  bool CriticalError = false; // processing was stopped by a critical error
  bool Standby = false;       // another copy holds the local database's active lock: this one waits
  TDateTime LastPass = 0;     // when the last pass ended; 0 before the first
  TDateTime NextPass = 0;     // when the next one starts; 0 when none is due
  int IdleMinutes = 0;        // the idle time between passes (IdlTime)
  QString LastError;          // the last line of the error log
  QString Computer;
  int FailedPasses = 0;       // passes in a row that ended with an activity's error
  bool CallInWaiting = false; // a call-in was still waiting when the last pass ended
  quint32 CallInWaitingSinceTick = 0;  // the tick count since which one has been waiting
};

struct TStatusSnapshot {
  TDateTime Day = 0;          // the day shown (whole days, dispatch time)
  TDateTime BuiltAt = 0;      // when the loop built it (the program's clock)
  quint32 BuiltTick = 0;      // the same moment on the monotonic tick counter (for the health)
  TStatusProgram Program;
  std::vector<TStatusShift> Shifts;     // by site, post and start
  std::vector<TStatusCallIn> CallIns;   // processed today, in the order processed
  std::vector<TStatusText> Texts;       // sent or failed today, then those still waiting
  std::vector<TStatusAlert> Alerts;     // today's missed call-in alerts followed to resolution
  std::vector<QString> Problems;        // what could not be read for this picture
};

using TStatusSnapshotPtr = std::shared_ptr<const TStatusSnapshot>;
