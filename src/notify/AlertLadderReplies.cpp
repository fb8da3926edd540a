// Acknowledgement by reply: the messages sent to the account's number are read while an alert is
// open, each handled once. A reply counts when it comes from a number texted about an open alert
// and reads "OK" and that alert's code, or "OK" alone when the number has exactly one open alert;
// it stops the alert and the others texted about it are told who took it. Anything else is logged
// and changes nothing. Replies are outside input: their text is logged with control characters
// shown as '?', and only what the recorded reply needs is kept.
#include "notify/AlertLadder.h"

#include "db/KivDb_.h"
#include "notify/AckReply.h"
#include "notify/AlertStore.h"
#include "notify/KivNotifier.h"
#include "notify/RepliesApart.h"
#include "notify/SmsOutbox.h"
#include "notify/SmsSender.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// A reply's text for the log: bounded, control characters as '?' (a reply must not write lines
// of its own into the log).
QString Shown(const QString &body) {
  QString text = body.left(TSmsReply::MaxBodyChars);
  for (QChar &c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
      c = '?';
  return text;
}

QString NameOf(const TSmsOutboxMessage &m) {
  return (m.Recipient.FirstName.trimmed() + " " + m.Recipient.LastName.trimmed()).trimmed();
}

// The first part of an alert's text: up to its date-time, which ends it (a site or post name might
// hold the same characters earlier).
QString FirstPart(const QString &text, const QString &when) {
  const QString tail = "/" + when;
  const int at = text.lastIndexOf(tail);
  return at < 0 ? text : text.left(at);
}

}  // namespace

void TAlertLadder::ReadReplies() {
  if (FApart) {
    bool ok = false;
    QVector<TSmsReply> read;
    QString error;
    if (FApart->Take(ok, read, error))
      TakeReadResult(ok, read, error);
  }
  const QVector<TAlert> open = AlertsInState(AlertState::Open);
  if (open.isEmpty()) {
    FNextReplyRead = 0;  // nothing is read while no alert is open
    return;
  }
  const TDateTime now = Now();
  const TDateTime pollDays = Settings.ReplyPollSeconds / 86400.0;
  if (FNextReplyRead != 0 && now < FNextReplyRead) {
    Db.NoteRetrySoon(std::clamp(static_cast<int>(std::ceil((FNextReplyRead - now) * 86400.0)), 1,
                                TKivDb_Dm::kMaxRetrySeconds));
    return;
  }
  FNextReplyRead = now + pollDays;
  Db.NoteRetrySoon(std::min(Settings.ReplyPollSeconds, TKivDb_Dm::kMaxRetrySeconds));
  // From a minute before the oldest open alert was recorded, in UTC as the service filters.
  TDateTime oldest = now;
  for (const TAlert &a : open)
    oldest = std::min(oldest, a.CreatedAt);
  QDateTime since = TDateTimeToQDateTime(NowUtc() - (now - oldest) - 1.0 / (24 * 60));
  since.setTimeZone(QTimeZone::utc());
  if (FApart) {
    FApart->Request(since);
    return;
  }
  QVector<TSmsReply> replies;
  QString error;
  const bool ok = Sender.ListReplies(since, replies, error);
  TakeReadResult(ok, replies, error);
}

void TAlertLadder::TakeReadResult(bool Ok, const QVector<TSmsReply> &Replies, const QString &Error) {
  if (!Ok) {
    // Logged once until reading works again: a service down for an hour is one line, not 240.
    if (!FReplyReadFailing)
      Db.LogFailMsg("Replies to alerts could not be read: " + Error);
    FReplyReadFailing = true;
    return;
  }
  if (FReplyReadFailing)
    Db.LogMsg("Replies to alerts are read again");
  FReplyReadFailing = false;
  HandleReplies(Replies);
}

void TAlertLadder::HandleReplies(const QVector<TSmsReply> &Replies) {
  if (!OpenAlertTables())
    return;
  QVector<TSmsReply> inOrder = Replies;
  std::stable_sort(inOrder.begin(), inOrder.end(),
                   [](const TSmsReply &a, const TSmsReply &b) { return a.DateSent < b.DateSent; });
  QVector<TAlert> open = AlertsInState(AlertState::Open);
  for (const TSmsReply &reply : inOrder) {
    try {
      HandleReply(reply, open);
    } catch (const std::exception &E) {
      // Not recorded as handled: the next reading handles it again.
      Db.LogFailMsg("Exception Error in the reply " + Shown(reply.Sid) + " : " + ExceptionMessage(E));
      Db.NoteRetrySoon(TKivDb_Dm::RetryBackoffSeconds(1));
    }
  }
}

void TAlertLadder::HandleReply(const TSmsReply &Reply, QVector<TAlert> &Open) {
  if (Reply.Sid.isEmpty() || AlertReplyHandled(Db.tblAlertReplies, Reply.Sid))
    return;
  const QString from = TSmsServiceSender::TransformValidNo(Reply.From.trimmed());
  const QString body = Reply.Body.left(TSmsReply::MaxBodyChars);
  const QString who = Shown(from) + " (\"" + Shown(body) + "\")";
  // Taken by this reply in an attempt that ended before it was recorded: finish that.
  for (TAlert &a : AlertsInState(AlertState::Acknowledged, Now() - RecentDays)) {
    if (a.AckSid != Reply.Sid)
      continue;
    StoreTakenBy(a);
    Notifier.SendPendingSmsOutbox(false);
    AlertReplyRecord(Db.tblAlertReplies, Reply.Sid, from, body, "acknowledged " + a.Subject, a.Id, Now());
    return;
  }
  // The open alerts texted to this number, with the name it was texted under.
  QVector<int> texted;
  QStringList names;
  for (int i = 0; i < Open.size(); ++i) {
    for (const TSmsOutboxMessage &m : TextedAbout(Open[i])) {
      if (TSmsServiceSender::TransformValidNo(m.TelNo.trimmed()) != from)
        continue;
      texted << i;
      names << NameOf(m);
      break;
    }
  }
  const std::optional<QString> code = AckReply::Parse(body);
  int taken = -1;
  QString verdict;
  if (texted.isEmpty()) {
    verdict = "not from a number texted about an open alert";
  } else if (!code) {
    verdict = "not an acknowledgement";
  } else if (code->isEmpty()) {
    if (texted.size() == 1)
      taken = 0;
    else
      verdict = "\"OK\" without a code from a number with " + QString::number(texted.size()) + " open alerts";
  } else {
    for (int k = 0; k < texted.size() && taken < 0; ++k)
      if (Open[texted[k]].Code == *code)
        taken = k;
    if (taken < 0)
      verdict = "unknown code " + Shown(*code);
  }
  if (taken < 0) {
    Db.LogMsg("Reply from " + who + " changes nothing: " + verdict);
    AlertReplyRecord(Db.tblAlertReplies, Reply.Sid, from, body, verdict, 0, Now());
    return;
  }
  TAlert &alert = Open[texted[taken]];
  const QString name = names[taken].isEmpty() ? from : names[taken];
  Acknowledge(alert, Reply, name, from);
  AlertReplyRecord(Db.tblAlertReplies, Reply.Sid, from, body, "acknowledged " + alert.Subject, alert.Id, Now());
  Open.removeAt(texted[taken]);
}

void TAlertLadder::Acknowledge(TAlert &Alert, const TSmsReply &Reply, const QString &Name, const QString &TelNo) {
  // The decision is recorded first: a repeat after a kill finds the alert taken by this reply.
  Alert.AckName = Name.left(101);
  Alert.AckTelNo = TelNo;
  Alert.AckSid = Reply.Sid;
  Alert.AckAt = Now();
  EndAlert(Alert, AlertState::Acknowledged,
           "acknowledged by " + Shown(Name) + " (" + Shown(TelNo) + ") at " + FormatDateTime("hh:nn:ss", Alert.AckAt));
  StoreTakenBy(Alert);
  Notifier.SendPendingSmsOutbox(false);
}

void TAlertLadder::StoreTakenBy(const TAlert &Alert) {
  QVector<TSmsOutboxMessage> messages = OncePerNumber(Alert, Alert.AckTelNo);
  for (TSmsOutboxMessage &m : messages)
    m.SendMsg = FirstPart(m.Audience == SmsOutbox::Guard ? Alert.GuardText : Alert.AdminText, Alert.AlertWhen) +
                "/Taken by " + Alert.AckName;
  Notifier.StoreSmsMessages(messages, Alert.Subject + "/T");
}
