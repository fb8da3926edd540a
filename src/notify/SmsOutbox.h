// The outbox of missed call-in messages: the table KivSmsOutbox in the program's own local
// database, one record per (shift, kind, audience, number).
//
// Why it exists: a due shift is messaged and marked "X" in the weekly schedule file, a file of
// another database. Whatever order the two are done in, a process killed between them, a mark
// refused with error 84 or a failure while writing the message log would either message the shift
// again at the next pass or drop its alert. So the messages of a due shift are first composed and
// stored here as pending, all in one transaction; then the shift is marked; then each pending
// message is sent, its answer stored here ("L"), its message-log records written and the record set
// to sent ("S"). A pending record left by a killed run is sent by the next scan; a record whose
// answer is stored is never sent again. Only a process killed while its request to the messaging
// service is under way (after the service took the message, before the answer was stored) sends
// that one message again.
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
// Record states (field State).
inline const QString Pending = QStringLiteral("P");   // composed, not yet sent
inline const QString Answered = QStringLiteral("L");  // sent; the answer stored, message log not yet written
inline const QString Sent = QStringLiteral("S");      // sent and logged
// Audiences (field Audience): one number may be both an administrator and the guard.
inline const QString Admin = QStringLiteral("A");
inline const QString Guard = QStringLiteral("E");
// Sent records are kept this many days (so that a shift re-composed after a failed mark finds its
// messages), then purged. The scan only looks at the current week.
constexpr int KeepSentDays = 35;
}  // namespace SmsOutbox

// One outbox record.
struct TSmsOutboxMessage {
  qint64 Id = 0;                // engine-numbered
  QString SchFile;              // the week's folder name ("20240303.SCH"): with SchId, the shift
  qint32 SchId = 0;
  qint32 CallType = 0;          // 1 missed check-in, 2 missed check-out
  QString Audience;             // SmsOutbox::Admin or SmsOutbox::Guard
  QString TelNo;                // the number messaged (trimmed, before normalisation)
  QString SendMsg, LogMsg;      // the message text, the message log's Name
  TSmsRecipient Recipient;
  QString State;
  bool SendSuccess = false;     // the stored answer (state Answered or Sent)
  QString ResultText;
};

// Adds every message of one shift whose key (SchFile, SchId, CallType, Audience, TelNo) has no
// record yet, as pending, in one transaction: all or none. Returns how many were added.
int SmsOutboxAdd(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now);
// The ids of the records not yet sent and logged (Pending or Answered), ascending: the order in
// which they were composed.
QVector<qint64> SmsOutboxUndelivered(TtbTable &outbox);
// Reads the record `id` into m; false when there is none (purged meanwhile).
bool SmsOutboxRead(TtbTable &outbox, qint64 id, TSmsOutboxMessage &m);
// Stores the messaging service's answer of record `id` (state Answered).
void SmsOutboxSetAnswered(TtbTable &outbox, qint64 id, bool sendSuccess, const QString &resultText, TDateTime now);
// Sets record `id` sent.
void SmsOutboxSetSent(TtbTable &outbox, qint64 id);
// Deletes the sent records queued before `before`; returns how many.
int SmsOutboxPurge(TtbTable &outbox, TDateTime before);
