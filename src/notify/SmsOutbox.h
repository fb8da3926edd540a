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
//
// These helpers are the table steps; the data module owns the table object (`tblSmsOutbox`) and
// runs the flow (notify/KivDb_MessageOutbox.cpp). Every step raises the engine's errors.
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
// sent); Pending -> Expired for one stored too long ago. Nothing leaves Sent or Expired but a purge.
inline const QString Pending = QStringLiteral("P");   // composed, not yet sent
inline const QString Answered = QStringLiteral("L");  // sent; the answer stored, message log not yet written
inline const QString ErrorLogDue = QStringLiteral("M");  // failed; CellPhoneMsgLog written (MsgLogId), KivErrorMsglog not yet
inline const QString Sent = QStringLiteral("S");      // sent and logged
inline const QString Expired = QStringLiteral("X");   // still pending after ExpireHours: logged, never sent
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
// after the start) before it gives a shift up.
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
  qint64 MsgLogId = 0;          // the CellPhoneMsgLog record written (state ErrorLogDue)
  TDateTime QueuedAt = 0;       // when it was stored
};

// The subject of a shift's alerts: its week folder ("20240303.SCH"), SchId, employee and monitored
// start and end. A week file rebuilt by QEL numbers its shifts from 1 again, and a deleted last
// shift's number is handed out again: the number alone would make a new shift's alert look sent.
QString SmsOutboxShiftSubject(const QString &weekFolder, qint32 schId, qint32 empId, TDateTime start, TDateTime end);

// Adds every message of one subject whose key (Subject, CallType, Audience, TelNo) has no record
// yet, as pending, in one transaction: all or none. Returns how many were added.
int SmsOutboxAdd(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now);
// The ids of the records not yet sent and logged (Pending, Answered or ErrorLogDue), ascending: the
// order in which they were composed.
QVector<qint64> SmsOutboxUndelivered(TtbTable &outbox);
// Reads the record `id` into m; false when there is none (purged meanwhile).
bool SmsOutboxRead(TtbTable &outbox, qint64 id, TSmsOutboxMessage &m);
// Stores the messaging service's answer of record `id` (state Answered).
void SmsOutboxSetAnswered(TtbTable &outbox, qint64 id, bool sendSuccess, const QString &resultText, TDateTime now);
// Records that the CellPhoneMsgLog record `msgLogId` of the failed message `id` is written, so that
// only its KivErrorMsglog record is still to be written (state ErrorLogDue).
void SmsOutboxSetMessageLogged(TtbTable &outbox, qint64 id, qint64 msgLogId);
// Sets record `id` sent.
void SmsOutboxSetSent(TtbTable &outbox, qint64 id);
// Sets the pending record `id` aside as expired; it is never sent.
void SmsOutboxSetExpired(TtbTable &outbox, qint64 id);
// Deletes the sent and expired records queued before `before`; returns how many.
int SmsOutboxPurge(TtbTable &outbox, TDateTime before);
