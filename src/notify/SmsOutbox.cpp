// The outbox table's steps: adding a subject's messages once, finding the undelivered ones, storing
// each answer and purging old sent records.
#include "notify/SmsOutbox.h"

#include "engine/TbGuards.h"
#include "db/TableCatalog.h"

#include <algorithm>

namespace {

QVariantList KeyOf(const TSmsOutboxMessage &m) { return {m.Subject, m.CallType, m.Audience, m.TelNo}; }

void Write(TtbTable &t, const TSmsOutboxMessage &m, TDateTime now) {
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
  t.FieldByName("QueuedDate").SetAsDateTime(DateOf(now));
  t.FieldByName("QueuedTime").SetAsDateTime(TimeOf(now));
}

// Moves to record `id`; false when there is none.
bool FindById(TtbTable &t, qint64 id) {
  t.Open();
  t.SetIndexName(KivSmsOutboxIx::ById);
  t.CancelRange();
  return t.FindKey({id});
}

// Edits record `id` with `change` and posts it; a failure leaves the record as it was.
template <class TChange>
void EditById(TtbTable &t, qint64 id, TChange change) {
  if (!FindById(t, id))
    throw EDatabaseError(QString("The outbox record %1 is gone from %2").arg(id).arg(t.FileName()));
  const TtbPendingRecordGuard pending(t);
  t.Edit();
  change();
  t.Post();
}

}  // namespace

QString SmsOutboxShiftSubject(const QString &weekFolder, qint32 schId, qint32 empId, TDateTime start, TDateTime end) {
  return QString("%1/%2/%3/%4/%5")
      .arg(weekFolder)
      .arg(schId)
      .arg(empId)
      .arg(FormatDateTime("yyyymmddhhnn", start), FormatDateTime("yyyymmddhhnn", end));
}

int SmsOutboxAdd(TtbTable &outbox, const QVector<TSmsOutboxMessage> &messages, TDateTime now) {
  if (messages.isEmpty())
    return 0;
  outbox.Open();
  outbox.SetIndexName(KivSmsOutboxIx::ByKey);
  outbox.CancelRange();
  int added = 0;
  TtbTransaction transaction(outbox);
  for (const TSmsOutboxMessage &m : messages) {
    if (outbox.FindKey(KeyOf(m)))
      continue;
    outbox.Insert();
    Write(outbox, m, now);
    outbox.Post();
    ++added;
  }
  transaction.Commit();
  return added;
}

QVector<qint64> SmsOutboxUndelivered(TtbTable &outbox) {
  outbox.Open();
  outbox.SetIndexName(KivSmsOutboxIx::ByState);
  outbox.CancelRange();
  QVector<qint64> ids;
  for (const QString &state : {SmsOutbox::Pending, SmsOutbox::Answered, SmsOutbox::ErrorLogDue}) {
    outbox.SetRange({state}, {state});
    for (; !outbox.Eof(); outbox.Next())
      ids.append(outbox.FieldByName("ID").AsInteger());
  }
  outbox.CancelRange();
  std::sort(ids.begin(), ids.end());
  return ids;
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
  m.Recipient = {f("Type").AsString(), f("Kivid").Value(),          f("EmpID").Value(),
                 f("ErrEmpID").Value(), f("FirstName").AsString(), f("LastName").AsString(),
                 f("SendToTelNo").AsString()};
  m.SendFromTelNo = f("SendFromTelNo").AsString();
  m.State = f("State").AsString().trimmed().toUpper();
  m.SendSuccess = f("SendStatus").AsString().trimmed().toUpper() == "S";
  m.ResultText = f("ResultText").AsString();
  m.MsgLogId = f("MsgLogId").AsInteger();
  m.QueuedAt = f("QueuedDate").AsDateTime() + f("QueuedTime").AsDateTime();
  return true;
}

void SmsOutboxSetAnswered(TtbTable &outbox, qint64 id, bool sendSuccess, const QString &resultText, TDateTime now) {
  EditById(outbox, id, [&] {
    outbox.FieldByName("State").SetAsString(SmsOutbox::Answered);
    outbox.FieldByName("SendStatus").SetAsString(sendSuccess ? "S" : "U");
    outbox.FieldByName("ResultText").SetAsString(resultText);
    outbox.FieldByName("SentDate").SetAsDateTime(DateOf(now));
    outbox.FieldByName("SentTime").SetAsDateTime(TimeOf(now));
  });
}

void SmsOutboxSetMessageLogged(TtbTable &outbox, qint64 id, qint64 msgLogId) {
  EditById(outbox, id, [&] {
    outbox.FieldByName("State").SetAsString(SmsOutbox::ErrorLogDue);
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
  for (const QString &state : {SmsOutbox::Sent, SmsOutbox::Expired}) {
    if (!outbox.FindKey({state}))
      continue;
    while (!outbox.Eof() && outbox.FieldByName("State").AsString().trimmed().toUpper() == state &&
           outbox.FieldByName("QueuedDate").AsDateTime() < DateOf(before)) {
      outbox.Delete();
      ++purged;
    }
  }
  return purged;
}
