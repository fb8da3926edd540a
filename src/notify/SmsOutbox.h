// The outbox of text messages: the table KivSmsOutbox in the program's own local database, one
// record per (subject, kind, audience, number). The subject is what the message is about: a shift
// whose guard did not call (its missed check-in or check-out alert) or a call-in (its early, late
// or unauthorised-caller notice).
//
// Why it exists: a due shift is messaged and marked "X" in the weekly schedule file, and a call-in's
// notices go out before its schedule record is updated, each time in a file of another database.
// Whatever order the two are done in, a process killed between them, a write refused with error 84
// or a failure while writing the message log would either message again at the next pass or drop
// the message. So the messages are first composed and stored here as pending, all those of one
// subject in one transaction; then the schedule is written; then each pending message is sent, its
// answer stored here ("L"), its message-log records written and the record set to sent ("S"). A
// pending record left by a killed run is sent by the next scan; a record whose answer is stored is
// never sent again. Only a process killed while its request to the messaging service is under way
// (after the service took the message, before the answer was stored) sends that one message again.
// A shift's alerts are stored awaiting this handler's mark of the shift and become pending only once
// that mark committed: another handler sharing the schedule may mark it first
// (notify/NoCallInScanMark.cpp).
//
// These helpers are the table steps; the data module's core owns the table object (`tblSmsOutbox`)
// and the notifier runs the flow (notify/KivNotifierOutbox.cpp). Every step raises the engine's errors.
#pragma once

#include "engine/TbEngine.h"

#include <QString>
#include <QVariant>
#include <QVector>

// Who one message goes to, as the message log records the attempt.
struct TSmsRecipient {
  QString Type;          // the KivSendToTelNo row's Type, or "E" for the guard
  QVariant KivId;        // the recipient row's KivID; null for the guard
  QVariant MsgLogEmpId;  // CellPhoneMsgLog.EmpID: the guard; null for a recipient row
  QVariant ErrLogEmpId;  // KivErrorMsglog.EmpID
  QString FirstName, LastName;
  QString SendToTelNo;   // KivErrorMsglog.SendToTelNo: the row's number as stored, the guard's as sent
};

namespace SmsOutbox {
// Record states (field State) and their transitions: Pending -> Answered -> Sent for a message the
// service took; Pending -> Answered -> ErrorLogDue -> Sent for one it refused (or that could not be
// sent); Pending -> Answered -> (ErrorLogDue ->) Expired for one stored too long ago, logged as a
// failed send that never went out (SendStatus NotSent). A shift's alerts start as AwaitingMark:
// AwaitingMark -> Pending once this handler's mark "X" of the shift committed, AwaitingMark ->
// Superseded when the shift was found checked or marked by another handler, AwaitingMark ->
// Answered (NotSent) -> Expired when it never came to a mark. Nothing leaves Sent, Expired or
// Superseded but a purge.
inline const QString AwaitingMark = QStringLiteral("W");  // a shift's alert, stored; sent only once this handler's mark commits
inline const QString Pending = QStringLiteral("P");   // composed, not yet sent
inline const QString Answered = QStringLiteral("L");  // sent; the answer stored, message log not yet written
inline const QString ErrorLogDue = QStringLiteral("M");  // failed; CellPhoneMsgLog written (MsgLogId), KivErrorMsglog not yet
inline const QString Sent = QStringLiteral("S");      // sent and logged
inline const QString Expired = QStringLiteral("X");   // set aside after ExpireHours: logged as a failed send, never sent
inline const QString Superseded = QStringLiteral("D");  // set aside: the shift was checked, or marked by another handler
// SendStatus of a message set aside unsent (beside "S" sent and "U" refused).
inline const QString NotSent = QStringLiteral("X");
// Audiences (field Audience): one number may be both an administrator and the guard.
inline const QString Admin = QStringLiteral("A");
inline const QString Guard = QStringLiteral("E");
// Sent and expired records are kept this many days (so that a shift re-composed after a failed mark,
// or a call-in processed again, finds its messages), then purged. The scan only looks at the
// current week.
constexpr int KeepSentDays = 35;
// A message still pending this many hours after it was stored (the program was stopped, or the
// outbox could not be read) is not sent any more: a "Not Checked In" or a "Late On" that late
// helps nobody and misleads. Twice the longest the no-call-in scan waits by default (120 minutes
// after the start) before it gives a shift up. Measured in UTC, so that a daylight-saving night
// makes it neither three hours nor five.
constexpr int ExpireHours = 4;
}  // namespace SmsOutbox

// One outbox record.
struct TSmsOutboxMessage {
  qint64 Id = 0;                // engine-numbered
  QString Subject;              // what it is about: SmsOutboxShiftSubject, or a call-in's LocalKivRef
  qint32 CallType = 0;          // the notification code: 1, 2 missed check-in or check-out; 3 to 7 notices
  QString Audience;             // SmsOutbox::Admin or SmsOutbox::Guard
  QString TelNo;                // the number messaged (trimmed, before normalisation)
  QString SendMsg, LogMsg;      // the message text, the message log's Name
  TSmsRecipient Recipient;
  QString SendFromTelNo;        // KivErrorMsglog.SendFromTelNo: the call-in's caller, empty for a shift
  QString State;
  bool SendSuccess = false;     // the stored answer (state Answered, ErrorLogDue or Sent)
  QString ResultText;
  bool NeverSent = false;       // set aside unsent (SendStatus NotSent): logged as a failed send, ends Expired
  qint64 MsgLogId = 0;          // the CellPhoneMsgLog record written (state ErrorLogDue)
  TDateTime QueuedAt = 0;       // when it was stored (local time, for the log)
  TDateTime QueuedUtc = 0;      // the same moment in UTC: what its age is measured from
  QString MarkStamp;            // AwaitingMark: the change stamp this handler's mark of the shift carries
};

// The subject of a shift's alerts: its week folder ("20240303.SCH"), SchId, employee and monitored
// start and end. A week file rebuilt by QEL numbers its shifts from 1 again, and a deleted last
// shift's number is handed out again: the number alone would make a new shift's alert look sent.
QString SmsOutboxShiftSubject(const QString &weekFolder, qint32 schId, qint32 empId, TDateTime start, TDateTime end);
// The week folder and SchId of a shift's subject; false for a subject of another form (a call-in's
// notices, a later level of an alert).
bool SmsOutboxShiftOfSubject(const QString &subject, QString &weekFolder, qint32 &schId);

// Whether the message was stored more than SmsOutbox::ExpireHours ago, measured in UTC (a
// daylight-saving night makes it neither three hours nor five); a record without its UTC moment is
// measured by its local one.
bool SmsOutboxStoredTooLongAgo(const TSmsOutboxMessage &m, TDateTime now, TDateTime nowUtc);

// Adds every message of one subject whose key (Subject, CallType, Audience, TelNo) has no record
// yet, as pending, in one transaction: all or none. Returns how many were added. `now` is the local
// time, `nowUtc` the same moment in UTC.
int SmsOutboxAdd(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now, TDateTime nowUtc);
// The same for a shift's alerts (all of one subject and kind), added as AwaitingMark with
// `markStamp`; the subject's records of that kind already awaiting a mark (from an attempt that
// did not come to a mark) get `markStamp` too, in the same transaction.
int SmsOutboxAddAwaitingMark(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now,
                             TDateTime nowUtc, const QString &markStamp);
// Moves the records of `subject` and kind `callType` awaiting a mark to `state` (Pending once
// this handler's mark committed, Superseded when another's did or the shift was checked), in one
// transaction. Returns how many.
int SmsOutboxSettleAwaitingMark(TtbTable &outbox, const QString &subject, qint32 callType, const QString &state);
// The ids of the records awaiting a mark, ascending.
QVector<qint64> SmsOutboxAwaitingMark(TtbTable &outbox);
// Whether the alerts of `subject` of kind `callType` were all set aside unsent (NotSent): true
// only when there is at least one and none was sent, tried or is still to go.
bool SmsOutboxAlertNeverSent(TtbTable &outbox, const QString &subject, qint32 callType);
// The ids of the records not yet sent and logged (Pending, Answered or ErrorLogDue), ascending: the
// order in which they were composed.
QVector<qint64> SmsOutboxUndelivered(TtbTable &outbox);
// Reads the record `id` into m; false when there is none (purged meanwhile).
bool SmsOutboxRead(TtbTable &outbox, qint64 id, TSmsOutboxMessage &m);
// Every record of subject and kind callType, in the order stored.
QVector<TSmsOutboxMessage> SmsOutboxOfSubject(TtbTable &outbox, const QString &subject, qint32 callType);
// Stores the messaging service's answer of record `id` (state Answered).
void SmsOutboxSetAnswered(TtbTable &outbox, qint64 id, bool sendSuccess, const QString &resultText, TDateTime now);
// Sets record `id` aside unsent with its reason (state Answered, SendStatus NotSent): its failure
// is still to be logged, then it ends Expired.
void SmsOutboxSetNotSent(TtbTable &outbox, qint64 id, const QString &reason, TDateTime now);
// Records that the CellPhoneMsgLog record `msgLogId` of the failed message `id` is written, so that
// only its KivErrorMsglog record is still to be written (state ErrorLogDue).
void SmsOutboxSetMessageLogged(TtbTable &outbox, qint64 id, qint64 msgLogId);
// Sets record `id` sent.
void SmsOutboxSetSent(TtbTable &outbox, qint64 id);
// Sets record `id` expired: set aside unsent and logged.
void SmsOutboxSetExpired(TtbTable &outbox, qint64 id);
// Deletes the sent and set-aside records queued before `before`; returns how many.
int SmsOutboxPurge(TtbTable &outbox, TDateTime before);
