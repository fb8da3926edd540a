// The outbox table's steps: adding a subject's messages once, finding the undelivered ones, storing
// each answer and purging old sent records.
#include "notify/SmsOutbox.h"

#include "engine/TbGuards.h"
#include "db/TableCatalog.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The key fields in the order the ByKey index compares them, Subject and CallType first: SetRange
// on {subject, callType} elsewhere relies on that leading pair.
QVariantList KeyOf(const TSmsOutboxMessage &m) { return {m.Subject, m.CallType, m.Audience, m.TelNo}; }

// Fills a freshly inserted record from m with State Pending; AddMissing overwrites State and
// MarkStamp right after, so the state written here only holds until then.
void Write(TtbTable &t, const TSmsOutboxMessage &m, TDateTime now, TDateTime nowUtc) {
  auto set = [&t](const char *field, const QVariant &value) { t.FieldByName(field).SetValue(value); };
  set("ID", 0);
  set("Subject", m.Subject);
  set("CallType", m.CallType);
  set("Audience", m.Audience);
  set("TelNo", m.TelNo);
  set("State", SmsOutbox::Pending);
  set("SendMsg", m.SendMsg);
  set("LogMsg", m.LogMsg);
  set("Type", m.Recipient.Type);
  set("Kivid", m.Recipient.KivId);
  set("EmpID", m.Recipient.MsgLogEmpId);
  set("ErrEmpID", m.Recipient.ErrLogEmpId);
  set("FirstName", m.Recipient.FirstName);
  set("LastName", m.Recipient.LastName);
  set("SendToTelNo", m.Recipient.SendToTelNo);
  set("SendFromTelNo", m.SendFromTelNo);
  // Date and time go to separate fields; SmsOutboxRead adds each pair back into one TDateTime, and
  // SmsOutboxPurge compares QueuedDate alone.
  t.FieldByName("QueuedDate").SetAsDateTime(DateOf(now));
  t.FieldByName("QueuedTime").SetAsDateTime(TimeOfMs(now));
  t.FieldByName("QueuedUtcDate").SetAsDateTime(DateOf(nowUtc));
  t.FieldByName("QueuedUtcTime").SetAsDateTime(TimeOfMs(nowUtc));
}

// Trimmed and upper-cased so that a padded or lower-case stored state still equals the one-letter
// constants.
QString StateOf(TtbTable &t) { return t.FieldByName("State").AsString().trimmed().toUpper(); }

// Adds the messages whose key has no record yet, in `state` with `markStamp`, inside the caller's
// transaction.
int AddMissing(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now, TDateTime nowUtc,
               const QString &state, const QString &markStamp) {
  // The range is cancelled so that one left by an earlier step cannot hide an existing key from
  // FindKey.
  outbox.SetIndexName(KivSmsOutboxIx::ByKey);
  outbox.CancelRange();
  int added = 0;
  for (const TSmsOutboxMessage &m : messages) {
    // An existing key is skipped whatever its state, so a Sent record is never stored again. A
    // repeated key within messages is skipped too: after the first is posted, the second finds it
    // and added counts 1.
    if (outbox.FindKey(KeyOf(m)))
      continue;
    outbox.Insert();
    Write(outbox, m, now, nowUtc);
    outbox.FieldByName("State").SetAsString(state);
    outbox.FieldByName("MarkStamp").SetAsString(markStamp);
    outbox.Post();
    ++added;
  }
  return added;
}

// Calls change() on every record of `subject` and kind `callType` in `state` (on the key index),
// posting each; returns how many.
template <class TChange>
int EachOfSubjectInState(TtbTable &outbox, const QString &subject, qint32 callType, const QString &state,
                         TChange change) {
  // The range covers every audience and number of the subject and kind; the state is filtered
  // inside the loop.
  outbox.SetIndexName(KivSmsOutboxIx::ByKey);
  outbox.SetRange({subject, callType}, {subject, callType});
  int n = 0;
  for (; !outbox.Eof(); outbox.Next()) {
    if (StateOf(outbox) != state)
      continue;
    const TtbPendingRecordGuard pending(outbox);
    outbox.Edit();
    change();
    outbox.Post();
    ++n;
  }
  // Cancelled so that later steps on this table see all records again.
  outbox.CancelRange();
  return n;
}

// The ids of the records in each of `states`, ascending.
QVector<qint64> IdsInStates(TtbTable &outbox, std::initializer_list<QString> states) {
  // Ids are gathered first, so the caller can later edit each record, even change its State and so
  // its place on the ByState index, without disturbing a walk.
  outbox.Open();
  outbox.SetIndexName(KivSmsOutboxIx::ByState);
  outbox.CancelRange();
  QVector<qint64> ids;
  for (const QString &state : states) {
    outbox.SetRange({state}, {state});
    for (; !outbox.Eof(); outbox.Next())
      ids.append(outbox.FieldByName("ID").AsInteger());
  }
  outbox.CancelRange();
  // Sorting by id merges the states: Pending {7, 9} and Answered {8} give [7, 8, 9].
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Moves to record `id`; false when there is none.
bool FindById(TtbTable &t, qint64 id) {
  // Index and range are reset on every call because the other steps leave the table on another
  // index or range.
  t.Open();
  t.SetIndexName(KivSmsOutboxIx::ById);
  t.CancelRange();
  return t.FindKey({id});
}

// Edits record `id` with `change` and posts it; a failure leaves the record as it was.
template <class TChange>
void EditById(TtbTable &t, qint64 id, TChange change) {
  // A missing record raises here, whereas SmsOutboxRead returns false for one.
  if (!FindById(t, id))
    throw EDatabaseError(QString("The outbox record %1 is gone from %2").arg(id).arg(t.FileName()));
  const TtbPendingRecordGuard pending(t);
  t.Edit();
  change();
  t.Post();
}

}  // namespace

// The two formatted moments fill %4 and %5, giving "<weekFolder>/<SchId>/<EmpId>/<start>/<end>",
// e.g. "20240303.SCH/12/345/<start>/<end>".
QString SmsOutboxShiftSubject(const QString &weekFolder, qint32 schId, qint32 empId, TDateTime start, TDateTime end) {
  return QString("%1/%2/%3/%4/%5")
      .arg(weekFolder)
      .arg(schId)
      .arg(empId)
      .arg(FormatDateTime("yyyymmddhhnn", start), FormatDateTime("yyyymmddhhnn", end));
}

// Exactly five '/'-separated parts are required, so a call-in's subject without four slashes gives
// false. weekFolder is assigned before SchId is checked, so it may change even when the result is
// false.
bool SmsOutboxShiftOfSubject(const QString &subject, QString &weekFolder, qint32 &schId) {
  const QStringList parts = subject.split('/');
  bool ok = false;
  if (parts.size() != 5)
    return false;
  weekFolder = parts[0];
  schId = parts[1].toInt(&ok);
  return ok;
}

// TDateTime counts days, so 4 hours is 4/24 = 0.1667. A QueuedUtc below 1, such as the default 0,
// is taken as no UTC moment. Example: queued at 06:00 UTC, now 10:48 UTC: 0.25 < 0.45 − 0.1667 =
// 0.283, so true.
bool SmsOutboxStoredTooLongAgo(const TSmsOutboxMessage &m, TDateTime now, TDateTime nowUtc) {
  const TDateTime expiry = SmsOutbox::ExpireHours / 24.0;
  return m.QueuedUtc >= 1 ? m.QueuedUtc < nowUtc - expiry : m.QueuedAt < now - expiry;
}

int SmsOutboxAdd(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now, TDateTime nowUtc) {
  // An empty list returns before the table is opened or a transaction begins.
  if (messages.isEmpty())
    return 0;
  outbox.Open();
  // If AddMissing raises, Commit is never reached; the header promises all or none.
  TtbTransaction transaction(outbox);
  const int added = AddMissing(outbox, messages, now, nowUtc, SmsOutbox::Pending, QString());
  transaction.Commit();
  return added;
}

int SmsOutboxAddAwaitingMark(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now,
                             TDateTime nowUtc, const QString &markStamp) {
  if (messages.isEmpty())
    return 0;
  outbox.Open();
  TtbTransaction transaction(outbox);
  // An earlier attempt's records carry its stamp, which no mark carries now.
  EachOfSubjectInState(outbox, messages.first().Subject, messages.first().CallType, SmsOutbox::AwaitingMark,
                       [&] { outbox.FieldByName("MarkStamp").SetAsString(markStamp); });
  // Keys restamped above already exist, so they are skipped rather than stored twice.
  const int added = AddMissing(outbox, messages, now, nowUtc, SmsOutbox::AwaitingMark, markStamp);
  transaction.Commit();
  return added;
}

int SmsOutboxSettleAwaitingMark(TtbTable &outbox, const QString &subject, qint32 callType, const QString &state) {
  outbox.Open();
  TtbTransaction transaction(outbox);
  // Only records awaiting a mark move; records of that subject and kind in any other state stay as
  // they are.
  const int n = EachOfSubjectInState(outbox, subject, callType, SmsOutbox::AwaitingMark,
                                     [&] { outbox.FieldByName("State").SetAsString(state); });
  transaction.Commit();
  return n;
}

QVector<qint64> SmsOutboxAwaitingMark(TtbTable &outbox) { return IdsInStates(outbox, {SmsOutbox::AwaitingMark}); }

bool SmsOutboxAlertNeverSent(TtbTable &outbox, const QString &subject, qint32 callType) {
  outbox.Open();
  outbox.SetIndexName(KivSmsOutboxIx::ByKey);
  outbox.SetRange({subject, callType}, {subject, callType});
  bool any = false, allUnsent = true;
  // The walk stops at the first record not NotSent. [X, X] gives true, [X, U] gives false, and no
  // record gives false through any.
  for (; !outbox.Eof() && allUnsent; outbox.Next()) {
    any = true;
    allUnsent = outbox.FieldByName("SendStatus").AsString().trimmed().toUpper() == SmsOutbox::NotSent;
  }
  outbox.CancelRange();
  return any && allUnsent;
}

QVector<qint64> SmsOutboxUndelivered(TtbTable &outbox) {
  return IdsInStates(outbox, {SmsOutbox::Pending, SmsOutbox::Answered, SmsOutbox::ErrorLogDue});
}

bool SmsOutboxRead(TtbTable &outbox, qint64 id, TSmsOutboxMessage &m) {
  if (!FindById(outbox, id))
    return false;
  auto f = [&outbox](const char *field) { return outbox.FieldByName(field); };
  m.Id = id;
  m.Subject = f("Subject").AsString();
  m.CallType = static_cast<qint32>(f("CallType").AsInteger());
  m.Audience = f("Audience").AsString();
  m.TelNo = f("TelNo").AsString();
  m.SendMsg = f("SendMsg").AsString();
  m.LogMsg = f("LogMsg").AsString();
  // The brace list fills TSmsRecipient by position, so its order must stay Type, KivId,
  // MsgLogEmpId, ErrLogEmpId, FirstName, LastName, SendToTelNo. Value() keeps a null id null.
  m.Recipient = {f("Type").AsString(), f("Kivid").Value(),          f("EmpID").Value(),
                 f("ErrEmpID").Value(), f("FirstName").AsString(), f("LastName").AsString(),
                 f("SendToTelNo").AsString()};
  m.SendFromTelNo = f("SendFromTelNo").AsString();
  m.State = f("State").AsString().trimmed().toUpper();
  const QString sendStatus = f("SendStatus").AsString().trimmed().toUpper();
  // Only "S" counts as success; "U" and NotSent both leave SendSuccess false, and only NotSent
  // sets NeverSent.
  m.SendSuccess = sendStatus == "S";
  m.NeverSent = sendStatus == SmsOutbox::NotSent;
  m.ResultText = f("ResultText").AsString();
  m.MsgLogId = f("MsgLogId").AsInteger();
  m.QueuedAt = f("QueuedDate").AsDateTime() + f("QueuedTime").AsDateTime();
  m.QueuedUtc = f("QueuedUtcDate").AsDateTime() + f("QueuedUtcTime").AsDateTime();
  m.MarkStamp = f("MarkStamp").AsString().trimmed();
  return true;
}

QVector<TSmsOutboxMessage> SmsOutboxOfSubject(TtbTable &outbox, const QString &subject, qint32 callType) {
  outbox.Open();
  outbox.SetIndexName(KivSmsOutboxIx::ByKey);
  outbox.SetRange({subject, callType}, {subject, callType});
  QVector<qint64> ids;
  // Ids are gathered before reading because SmsOutboxRead switches to the ById index, which would
  // lose the place in this walk.
  for (outbox.First(); !outbox.Eof(); outbox.Next())
    ids.push_back(outbox.FieldByName("ID").AsInteger());
  outbox.CancelRange();
  std::sort(ids.begin(), ids.end());
  QVector<TSmsOutboxMessage> found;
  for (const qint64 id : ids) {
    TSmsOutboxMessage m;
    if (SmsOutboxRead(outbox, id, m))
      found.push_back(m);
  }
  return found;
}

void SmsOutboxSetAnswered(TtbTable &outbox, qint64 id, bool sendSuccess, const QString &resultText, TDateTime now) {
  EditById(outbox, id, [&] {
    outbox.FieldByName("State").SetAsString(SmsOutbox::Answered);
    // The sent moment is local time; State Answered means the answer is stored but not yet logged.
    outbox.FieldByName("SendStatus").SetAsString(sendSuccess ? "S" : "U");
    outbox.FieldByName("ResultText").SetAsString(resultText);
    outbox.FieldByName("SentDate").SetAsDateTime(DateOf(now));
    outbox.FieldByName("SentTime").SetAsDateTime(TimeOfMs(now));
  });
}

void SmsOutboxSetNotSent(TtbTable &outbox, qint64 id, const QString &reason, TDateTime now) {
  EditById(outbox, id, [&] {
    // The same Answered state as a real answer, so the later logging step treats it like a refused
    // message, with NotSent telling them apart.
    outbox.FieldByName("State").SetAsString(SmsOutbox::Answered);
    outbox.FieldByName("SendStatus").SetAsString(SmsOutbox::NotSent);
    outbox.FieldByName("ResultText").SetAsString(reason);
    outbox.FieldByName("SentDate").SetAsDateTime(DateOf(now));
    outbox.FieldByName("SentTime").SetAsDateTime(TimeOfMs(now));
  });
}

void SmsOutboxSetMessageLogged(TtbTable &outbox, qint64 id, qint64 msgLogId) {
  EditById(outbox, id, [&] {
    outbox.FieldByName("State").SetAsString(SmsOutbox::ErrorLogDue);
    // Storing MsgLogId lets a retry from ErrorLogDue write only the KivErrorMsglog record, not
    // CellPhoneMsgLog again.
    outbox.FieldByName("MsgLogId").SetAsInteger(msgLogId);
  });
}

void SmsOutboxSetSent(TtbTable &outbox, qint64 id) {
  EditById(outbox, id, [&] { outbox.FieldByName("State").SetAsString(SmsOutbox::Sent); });
}

void SmsOutboxSetExpired(TtbTable &outbox, qint64 id) {
  EditById(outbox, id, [&] { outbox.FieldByName("State").SetAsString(SmsOutbox::Expired); });
}

int SmsOutboxPurge(TtbTable &outbox, TDateTime before) {
  outbox.Open();
  outbox.SetIndexName(KivSmsOutboxIx::ByState);
  outbox.CancelRange();
  int purged = 0;
  // Within a state the records come in order of the day they were queued: the old ones first.
  for (const QString &state : {SmsOutbox::Sent, SmsOutbox::Expired, SmsOutbox::Superseded}) {
    // FindKey on the state alone places the cursor on that state's first record; a state with no
    // record is skipped.
    if (!outbox.FindKey({state}))
      continue;
    // The loop calls no Next: it carries on from wherever Delete leaves the cursor. It stops at
    // another state or at a record queued on or after before's day, so with before at 10 March
    // 15:00, 9 March is deleted and 10 March kept.
    while (!outbox.Eof() && outbox.FieldByName("State").AsString().trimmed().toUpper() == state &&
           outbox.FieldByName("QueuedDate").AsDateTime() < DateOf(before)) {
      outbox.Delete();
      ++purged;
    }
  }
  return purged;
}
