/*
 * Keeps alerts in a table keyed by subject and call type, and records handled replies in a second
 * table. EachAlertField maps every alert column once, and Write and Read pass it a pair of
 * visitors, so saving and loading use the same field list. Each date-time is split into a date
 * field and a time field on write and added back together on read. FindBySubject positions the
 * cursor for the find, save and remove steps, while AlertsOfState and AlertPurge walk the ByState
 * index; every step leaves the table on the index it last set.
 */
#include "notify/AlertStore.h"

#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "engine/TbGuards.h"

#include <type_traits>

namespace {

// After every day an alert can be created on (31 December 9999).
constexpr TDateTime kLastDay = 2958465;

// A date-time kept as a date field and a time field.
struct TMoment {
  const char *Date;
  const char *Time;
};

// Calls visit(field name, member) for every plain field of an alert, and visitMoment(moment,
// member) for every date-time pair, in the same way for reading and writing.
template <class TAlertRef, class TVisit, class TVisitMoment>
void EachAlertField(TAlertRef &a, TVisit visit, TVisitMoment visitMoment) {
  visit("Subject", a.Subject);
  visit("CallType", a.CallType);
  visit("Code", a.Code);
  visit("State", a.State);
  visit("Level", a.Level);
  visitMoment(TMoment{"LevelDate", "LevelTime"}, a.LevelAt);
  visitMoment(TMoment{"NextDueDate", "NextDueTime"}, a.NextDueAt);
  visitMoment(TMoment{"UpToDate", "UpToTime"}, a.UpToAt);
  visitMoment(TMoment{"CreatedDate", "CreatedTime"}, a.CreatedAt);
  visit("Kinds", a.Kinds);
  visit("EmpId", a.EmpId);
  visit("PstId", a.PstId);
  visit("SitId", a.SitId);
  visit("ClnId", a.ClnId);
  visit("AdminText", a.AdminText);
  visit("GuardText", a.GuardText);
  visit("GuardTelNo", a.GuardTelNo);
  visit("LogMsg", a.LogMsg);
  visit("FirstName", a.FirstName);
  visit("LastName", a.LastName);
  visit("SiteName", a.SiteName);
  visit("PostName", a.PostName);
  visit("AlertWhen", a.AlertWhen);
  visit("AckName", a.AckName);
  visit("AckTelNo", a.AckTelNo);
  visit("AckSid", a.AckSid);
  visitMoment(TMoment{"AckDate", "AckTime"}, a.AckAt);
  visit("ResolvedBy", a.ResolvedBy);
  visitMoment(TMoment{"CallDate", "CallTime"}, a.CallAt);
  // The member is AllClearSent but the column is AllClear.
  visit("AllClear", a.AllClearSent);
  visitMoment(TMoment{"EndDate", "EndTime"}, a.EndedAt);
}

void Write(TtbTable &t, const TAlert &a) {
  EachAlertField(
      a,
      [&t](const char *name, const auto &value) {
        TtbField f = t.FieldByName(name);
        using T = std::decay_t<decltype(value)>;
        // The setter is chosen at compile time from the member's type: a QString is written as a
        // string, a bool as "Y" or an empty string, and any other type as an integer.
        if constexpr (std::is_same_v<T, QString>)
          f.SetAsString(value);
        else if constexpr (std::is_same_v<T, bool>)
          f.SetAsString(value ? QStringLiteral("Y") : QString());
        else
          f.SetAsInteger(value);
      },
      [&t](TMoment m, TDateTime value) {
        // A zero date-time clears both fields. Otherwise 45000.75 is stored as date 45000 and time
        // 0.75, and Read's sum gives back 45000.75.
        t.FieldByName(m.Date).SetAsDateTime(value == 0 ? 0 : DateOf(value));
        t.FieldByName(m.Time).SetAsDateTime(value == 0 ? 0 : TimeOfMs(value));
      });
}

TAlert Read(TtbTable &t) {
  TAlert a;
  // ID is outside EachAlertField because Write never sets it.
  a.Id = t.FieldByName("ID").AsInteger();
  EachAlertField(
      a,
      [&t](const char *name, auto &value) {
        const TtbField f = t.FieldByName(name);
        using T = std::decay_t<decltype(value)>;
        // Strings come back trimmed. A bool reads true only for "Y" after trimming, so an empty or
        // any other value reads false.
        if constexpr (std::is_same_v<T, QString>)
          value = f.AsString().trimmed();
        else if constexpr (std::is_same_v<T, bool>)
          value = f.AsString().trimmed() == QStringLiteral("Y");
        else
          value = static_cast<T>(f.AsInteger());
      },
      [&t](TMoment m, TDateTime &value) { value = t.FieldByName(m.Date).AsDateTime() + t.FieldByName(m.Time).AsDateTime(); });
  return a;
}

// Dropping any range left by an earlier step lets FindKey search the whole table on (subject, call
// type). On success the cursor stands on the match, which AlertFind reads and AlertRemove deletes.
bool FindBySubject(TtbTable &t, const QString &subject, qint32 callType) {
  t.Open();
  t.SetIndexName(KivAlertIx::BySubject);
  t.CancelRange();
  return t.FindKey({subject, callType});
}

}  // namespace

bool AlertFind(TtbTable &Alerts, const QString &Subject, qint32 CallType, TAlert &A) {
  if (!FindBySubject(Alerts, Subject, CallType))
    return false;
  A = Read(Alerts);
  return true;
}

void AlertSave(TtbTable &Alerts, TAlert &A) {
  // If anything below throws, Commit is not reached, and the guard is destroyed before the
  // transaction.
  TtbTransaction transaction(Alerts);
  const TtbPendingRecordGuard pending(Alerts);
  // The record is matched by Subject and CallType, not by A.Id, so the alert with that pair is
  // overwritten whatever its Id.
  if (FindBySubject(Alerts, A.Subject, A.CallType)) {
    Alerts.Edit();
  } else {
    Alerts.Insert();
    Alerts.FieldByName("ID").SetAsInteger(0);
  }
  Write(Alerts, A);
  Alerts.Post();
  transaction.Commit();
  // The record is found again after the commit and its ID is copied into A, so a new alert gets
  // the number the table gave it. If the search fails, A.Id stays as it was.
  if (FindBySubject(Alerts, A.Subject, A.CallType))
    A.Id = Alerts.FieldByName("ID").AsInteger();
}

void AlertRemove(TtbTable &Alerts, const QString &Subject, qint32 CallType) {
  if (FindBySubject(Alerts, Subject, CallType))
    Alerts.Delete();
}

QVector<TAlert> AlertsOfState(TtbTable &Alerts, const QString &State, TDateTime Since) {
  Alerts.Open();
  Alerts.SetIndexName(KivAlertIx::ByState);
  // With Since 0 the range covers the whole state. Otherwise it runs from Since's day to kLastDay
  // on the index's second field: Since 45000.6 gives (State, 45000) to (State, 2958465), so
  // anything on day 45000 is included.
  if (Since == 0)
    Alerts.SetRange({State}, {State});
  else
    Alerts.SetRange({State, DateOf(Since)}, {State, kLastDay});
  QVector<TAlert> found;
  for (Alerts.First(); !Alerts.Eof(); Alerts.Next())
    found.push_back(Read(Alerts));
  Alerts.CancelRange();
  return found;
}

void AlertPurge(TtbTable &Alerts, TtbTable &Replies, TDateTime Before) {
  Alerts.Open();
  Alerts.SetIndexName(KivAlertIx::ByState);
  Alerts.CancelRange();
  // Within a state the records come in order of their creation: the old ones first.
  for (const QString &state : {AlertState::Acknowledged, AlertState::Resolved, AlertState::UpToPassed}) {
    if (!Alerts.FindKey({state}))
      continue;
    // Within a state, the loop stops at the first record created on or after Before's day. With
    // Before 45010.3, records dated 45009 are deleted and one dated 45010 ends the loop.
    while (!Alerts.Eof() && Alerts.FieldByName("State").AsString().trimmed() == state &&
           Alerts.FieldByName("CreatedDate").AsDateTime() < DateOf(Before))
      Alerts.Delete();  // moves to the next record
  }
  Replies.Open();
  Replies.SetIndexName(KivAlertReplyIx::ById);
  Replies.CancelRange();
  Replies.First();
  // Replies are in ID order, not date order, so every record is checked. Next runs only for a kept
  // record, because Delete already moves the cursor on.
  while (!Replies.Eof()) {
    if (Replies.FieldByName("HandledDate").AsDateTime() < DateOf(Before))
      Replies.Delete();
    else
      Replies.Next();
  }
}

bool AlertReplyHandled(TtbTable &Replies, const QString &Sid) {
  Replies.Open();
  Replies.SetIndexName(KivAlertReplyIx::BySid);
  Replies.CancelRange();
  return Replies.FindKey({Sid});
}

void AlertReplyRecord(TtbTable &Replies, const QString &Sid, const QString &From, const QString &Body,
                      const QString &Verdict, qint64 AlertId, TDateTime Now) {
  // A Sid already recorded is skipped, so handling the same reply again adds no second record.
  if (AlertReplyHandled(Replies, Sid))
    return;
  const TtbPendingRecordGuard pending(Replies);
  Replies.Insert();
  Replies.FieldByName("ID").SetAsInteger(0);
  Replies.FieldByName("Sid").SetAsString(Sid);
  Replies.FieldByName("FromTelNo").SetAsString(From.left(25));
  Replies.FieldByName("Body").SetAsString(Body.left(320));
  Replies.FieldByName("Verdict").SetAsString(Verdict.left(120));
  Replies.FieldByName("AlertId").SetAsInteger(AlertId);
  // AlertPurge compares only HandledDate.
  Replies.FieldByName("HandledDate").SetAsDateTime(DateOf(Now));
  Replies.FieldByName("HandledTime").SetAsDateTime(TimeOfMs(Now));
  Replies.Post();
}
