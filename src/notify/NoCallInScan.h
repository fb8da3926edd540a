// The no-call-in scan: walks the current week's schedule file for shifts whose guard has not
// checked in (ScheduleCurrentIx::ByCheckIn) or out (ByCheckOut) by the end of the grace time, has
// each alerted once through the notifier and marks it "X" in KivCheckedIn or KivCheckedOut. In the
// first two days of a week (plus the longer up-to time) it walks the previous week's file first,
// when there is one: its last shifts end or become due in this week. Where each walk may start is
// kept per week in the week folder's "VoraSetup.ini", section "Vora".
#pragma once

#include "db/CallWindow.h"
#include "util/Ztimrtns.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class TKivDb_Dm;
class TKivNotifier;
class TAlertLadder;
class TtbTable;
struct TKivNotice;
struct TSmsOutboxMessage;

// What the scan takes from the settings ("Call Processing" and the test mode), read once when it
// is made.
struct TNoCallInSettings {
  // Who is told about a missed check-in and a missed check-out.
  bool SendNotCalledinAdmin = false, SendNotCalledinEmp = false;
  bool SendNotCalledOutAdmin = false, SendNotCalledOutEmp = false;
  // Minutes after the start (end) before a shift is due, and up to which it is still alerted.
  int SendNotInsGraceTime = 0, SendNotInsUpToTime = 0;
  int SendNotOutsGraceTime = 0, SendNotOutsUpToTime = 0;
  // Test mode: only the test site's shifts are alerted (every due shift is marked all the same).
  bool TestMode = false;
  qint32 TestSiteId = 0;
  // The handler's name, the change stamp of its marks (its first 7 characters).
  QString IDHandle;
  // Whether a call-in's notices may be in the outbox (a notice switch is on): the outbox is then
  // looked at by every scan, even with no missed call-in alerted.
  bool CallInNoticesOn = false;
  // The windows around a shift's start and end in which a call of its guard may belong to it.
  TCallTolerances Tolerances;

  static TNoCallInSettings FromGlobals();
  bool operator==(const TNoCallInSettings &) const = default;
  bool CheckIns() const { return SendNotCalledinAdmin || SendNotCalledinEmp; }
  bool CheckOuts() const { return SendNotCalledOutAdmin || SendNotCalledOutEmp; }
};

class TNoCallInScan {
public:
  // Walks the data module's SchCurr1; alerts go through Notifier.
  TNoCallInScan(TKivDb_Dm &Db, TKivNotifier &Notifier, const TNoCallInSettings &Settings);

  // The activity of one pass: the outbox first (purged, alerts left awaiting a mark settled,
  // what is pending sent), then the weeks' walks. A database error other than a held shift's
  // passes.
  void CheckSchForNoCallIn();
  // What the last complete scan learned for the window's idle wait: the first minute at which a
  // shift of the weeks it read comes due (start or end + grace time), or the next week's start
  // when that is earlier; 0 when none is known (no scan kind on, or the scan ended early). And the
  // week files it read, whose change makes the moment stale.
  TDateTime NoCallInNextDue() const { return FNextDue; }
  const QStringList &NoCallInWeekFiles() const { return FWeekFiles; }

  // The scan of one week's file (the week starting SchWeekStart) through SchCurr1: the check-in
  // walk when Checkins, its value saved, then the check-out walk when Checkouts, its value saved. A
  // missing file is logged (OpenSchCurr) and nothing saved.
  void CheckWeekForNoCallIn(TDateTime SchWeekStart, bool Checkins, bool Checkouts);
  // The two walks over SchCurr1 (open on the week starting SchWeekStart, whose folder is SchPath).
  // Each loads its stored value and advances it, never past a shift held back (DealWithDueShift),
  // so that the next walk meets it again. They stop early when the operation is aborted; a
  // database error other than a held shift's 84 passes.
  void CheckSchForNotCheckedIn(TDateTime SchWeekStart, const QString &SchPath);
  void CheckSchForNotCheckedOut(TDateTime SchWeekStart, const QString &SchPath);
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

  // The missed check-in (IsCheckin) or check-out messages of the shift under SchCurr1's cursor: to
  // the administrators and to the guard, as the settings allow, composed by the notifier (nothing
  // is sent or stored). A guard missing from EmployeeMaster is logged and nobody is messaged.
  QVector<TSmsOutboxMessage> SendMessageNoCalledin(bool IsCheckin);
  // Stores those messages awaiting this handler's mark of the shift, with the change stamp
  // MarkStamp the mark will carry; returns the shift's subject. Raises when they cannot be stored.
  QString QueueMessageNoCalledin(bool IsCheckin, const QString &MarkStamp);

  // What became of one due shift.
  enum class TDueShift {
    Marked,      // marked "X" by this handler; its alerts go out
    Superseded,  // found checked, or marked by another handler, under the lock: its alerts set aside
    HeldBack,    // not decided now (a call-in of its guard waits, or the file is held): retried soon
  };
  // One due shift under SchCurr1's cursor (the walk's cursor stays where it is): held back while a
  // call-in of its guard waits that may belong to it (GuardCallInWaiting); otherwise its messages
  // stored awaiting the mark (in test mode only for the test site), then the decision under the
  // schedule file's write lock, taken through `Mark` (a cursor of its own on the same week file):
  // the shift re-read, and only when it is still neither checked nor marked, "X" posted with this
  // handler's change stamp and committed; then its messages sent, or set aside when the shift was
  // checked or marked meanwhile. A file or record held past the busy time-out (error 84) holds the
  // shift back; `HeldInARow` counts such holds in a row, and from kMaxMarksHeldInARow on the walk's
  // remaining shifts are held back without waiting again. Any other database error passes.
  TDueShift DealWithDueShift(bool IsCheckin, TtbTable &Mark, int &HeldInARow);
  static constexpr int kMaxMarksHeldInARow = 3;
  // Whether a call-in of the guard of the shift under SchCurr1's cursor waits in the local call-in
  // master (ActivityState "C", on LocalKIVMasterIx::WaitingOfGuard) that may belong to it: a
  // check-in (types 1, 10) for a missed check-in, a check-out (2, 11) for a missed check-out, its
  // local call time within the shift-matching windows around the monitored start or end
  // (TCallTolerances::CallWindow). True, too, when the local master cannot be opened.
  bool GuardCallInWaiting(bool IsCheckin);
  // At the start of a scan: the alerts stored awaiting a mark by a run that ended before it
  // settled them. Those whose shift carries this handler's mark stamp are sent (the mark
  // committed); those whose shift is checked, or marked by another, are set aside (Superseded);
  // the others wait for the walk to decide, until they are ExpireHours old and are set aside unsent
  // and logged as failed sends. A shift that cannot be read leaves its alerts waiting (logged).
  void SettleAwaitingMarks();
  // The stamp a schedule record's ChangedBy, ChangedDt and ChangedTime make: By + "/" + the date
  // and time to the millisecond.
  static QString ScheduleMarkStamp(const QString &By, TDateTime ChangedDt, TDateTime ChangedTime);

  // The alerts followed to resolution (escalation, replies, all clear), when they are on: level 1
  // is recorded with the shift's mark and the ladder runs in every scan. None: alerts as sent.
  void SetAlertLadder(TAlertLadder *Ladder) { FLadder = Ladder; }

private:
  void NoteNoCallInDue(TDateTime due);
  // The missed check-in or check-out notice of the shift under SchCurr1's cursor, its guard read
  // from EmployeeMaster; false (logged) when the guard is not there.
  bool NoCalledinNotice(bool IsCheckin, TKivNotice &Notice);

  TKivDb_Dm &Db;
  TKivNotifier &Notifier;
  const TNoCallInSettings Settings;
  // Published by a complete scan (NoCallInNextDue, NoCallInWeekFiles).
  TDateTime FNextDue = 0;
  QStringList FWeekFiles;
  // The earliest due minute seen by the running scan; published at its end.
  TDateTime FDueSoFar = 0;
  // The start (check-in) or end (check-out) of the shift the running walk last dealt with; loaded,
  // advanced and saved by the two walks in turn.
  TDateTime LastCheckedNotCalledinDateTime = 0;
  // The shift of the message being composed: its guard's and its ids, for the subject.
  qint32 FShiftEmpId = 0;
  TDateTime FShiftMonStart = 0, FShiftMonEnd = 0;
  QString FShiftSiteName, FShiftPostName, FShiftWhen;
  TAlertLadder *FLadder = nullptr;
  // Held-back shifts: scans in a row that held one back (the backoff), whether this scan did, and
  // the shifts (file/SchId/kind) held back and logged once, logged again when dealt with.
  int FHeldTries = 0;
  bool FHeldThisScan = false;
  QSet<QString> FHeldShifts;
};
