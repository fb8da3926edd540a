// The alert ladder: level 1 recorded with the shift's mark, the levels after it texted when due,
// the end of an alert (up-to time, shift checked, the guard's call-in) and the all clear. Replies
// are in AlertLadderReplies.cpp.
#include "notify/AlertLadder.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "notify/AckReply.h"
#include "notify/AlertStore.h"
#include "notify/KivNotifier.h"
#include "notify/SmsOutbox.h"
#include "notify/SmsSender.h"
#include "util/Zstrrtns.h"

#include <algorithm>

namespace {

// The kinds of recipient rows from the narrowest to the widest.
const QString kLadderKinds = QStringLiteral("PSCD");
const QString kDefaultsKind = QStringLiteral("D");

// How long ended alerts and handled replies are kept: as long as the outbox keeps its messages.
constexpr int kKeepDays = SmsOutbox::KeepSentDays;

// The first whole minute at or after `at`: a level is due no sooner than the minutes it waits.
TDateTime MinuteFrom(TDateTime at) {
  const TDateTime minute = MinsToDateTime(DateTimeToMins(at));
  return at - minute > 0.5 / 86400000.0 ? IncMinute(minute, 1) : minute;
}

QString HourMinute(TDateTime at) { return FormatDateTime("hh:nn", at); }

// The kinds a next level may text, in order: wider than the widest post, site or client kind texted
// so far, and not texted yet.
QStringList NextKinds(const QString &texted) {
  int widest = -1;
  for (const QChar k : texted)
    if (k != kDefaultsKind[0])
      widest = std::max(widest, static_cast<int>(kLadderKinds.indexOf(k)));
  QStringList kinds;
  for (int i = widest + 1; i < kLadderKinds.size(); ++i)
    if (!texted.contains(kLadderKinds[i]))
      kinds << QString(kLadderKinds[i]);
  return kinds;
}

}  // namespace

TAlertSettings TAlertSettings::FromGlobals() {
  TAlertSettings s;
  s.EscalateAfterMinutes = GlbEscalateAfterMinutes;
  s.AckByReply = GlbAckByReply;
  s.SendAllClear = GlbSendAllClear;
  s.ReplyPollSeconds = GlbReplyPollSeconds;
  s.SendNotInsUpToTime = GlbSendNotInsUpToTime;
  s.SendNotOutsUpToTime = GlbSendNotOutsUpToTime;
  return s;
}

QString TAlertSettings::Describe() const {
  return QString("Missed call-in alerts: EscalateAfterMinutes=%1, AckByReply=%2, SendAllClear=%3, ReplyPollSeconds=%4")
      .arg(EscalateAfterMinutes)
      .arg(AckByReply ? 1 : 0)
      .arg(SendAllClear ? 1 : 0)
      .arg(ReplyPollSeconds);
}

bool TAlert::IsCheckIn() const { return CallType == knNotCheckedIn; }

QString TAlert::Life() const {
  QString life = IsCheckIn() ? QStringLiteral("Missed") : QStringLiteral("Missed check-out");
  if (State == AlertState::Resolved) {
    if (CallAt != 0)
      life += (IsCheckIn() ? ", checked in " : ", called out ") + HourMinute(CallAt);
    else
      life += IsCheckIn() ? ", checked in" : ", called out";
    if (AllClearSent)
      life += ", all clear sent";
    return life;
  }
  if (State == AlertState::AwaitingMark)
    return life + ", being alerted";
  if (Level >= 1)
    life += ", level " + QString::number(Level) + " at " + HourMinute(LevelAt);
  if (State == AlertState::Acknowledged)
    life += ", taken by " + AckName + " " + HourMinute(AckAt);
  else if (State == AlertState::UpToPassed)
    life += ", unanswered";
  return life;
}

TAlertLadder::TAlertLadder(TKivDb_Dm &Db, TKivNotifier &Notifier, TSmsSender &Sender, const TAlertSettings &Settings)
    : Db(Db), Notifier(Notifier), Sender(Sender), Settings(Settings) {}

bool TAlertLadder::OpenAlertTables() {
  return (Db.tblAlerts.Active() ||
          Db.OpenLocalTable(Db.tblAlerts, "OpenAlertTables", QStringLiteral("Unable to open Local alert file at location"))) &&
         (Db.tblAlertReplies.Active() ||
          Db.OpenLocalTable(Db.tblAlertReplies, "OpenAlertTables",
                            QStringLiteral("Unable to open Local alert reply file at location")));
}

QString TAlertLadder::CodeFor(const QString &Subject, qint32 CallType) {
  TAlert existing;
  if (AlertFind(Db.tblAlerts, Subject, CallType, existing) && AckReply::IsCode(existing.Code))
    return existing.Code;
  QSet<QString> inUse;
  for (const QString &state : {AlertState::AwaitingMark, AlertState::Open})
    for (const TAlert &a : AlertsInState(state))
      inUse.insert(a.Code);
  QString code = AckReply::NewCode();
  for (int tries = 0; inUse.contains(code) && tries < 1000; ++tries)
    code = AckReply::NewCode();
  return code;
}

void TAlertLadder::ApplyLevel(TKivNotice &Notice, int Level, const QString &Code) const {
  QString suffix;
  if (Level > 1)
    suffix += "/Level " + QString::number(Level);
  if (Settings.AckByReply)
    suffix += "/Reply OK " + Code;
  if (!Notice.AdminText.isEmpty())
    Notice.AdminText += suffix;
  if (!Notice.GuardText.isEmpty())
    Notice.GuardText += suffix;
}

void TAlertLadder::BeginAlert(const TAlert &Alert) {
  TAlert existing;
  if (AlertFind(Db.tblAlerts, Alert.Subject, Alert.CallType, existing))
    return;  // recorded by an earlier attempt: its code is in the messages stored then
  TAlert a = Alert;
  a.State = AlertState::AwaitingMark;
  a.CreatedAt = Now();
  AlertSave(Db.tblAlerts, a);
}

void TAlertLadder::Settle(const QString &Subject, qint32 CallType, bool Marked) {
  TAlert a;
  if (!AlertFind(Db.tblAlerts, Subject, CallType, a) || a.State != AlertState::AwaitingMark)
    return;
  if (!Marked) {
    AlertRemove(Db.tblAlerts, Subject, CallType);
    return;
  }
  const TDateTime now = Now();
  a.State = AlertState::Open;
  a.Level = 1;
  a.LevelAt = now;
  a.NextDueAt = Settings.EscalateAfterMinutes > 0
                    ? std::min(IncMinute(MinuteFrom(now), Settings.EscalateAfterMinutes), a.UpToAt)
                    : a.UpToAt;
  AlertSave(Db.tblAlerts, a);
}

void TAlertLadder::RunDue() {
  FNextDue = 0;
  if (!On() || !OpenAlertTables())
    return;
  try {
    SettleLeftovers();
    const TDateTime now = Now();
    for (TAlert &a : AlertsInState(AlertState::Open)) {
      if (Db.AbortOperation())
        return;
      try {
        if (!IsDtMinsLT(now, a.UpToAt)) {
          EndAlert(a, AlertState::UpToPassed, "its up-to time passed unanswered");
          continue;
        }
        if (a.NextDueAt != 0 && a.NextDueAt < a.UpToAt && !IsDtMinsLT(now, a.NextDueAt)) {
          if (ShiftChecked(a)) {
            EndAlert(a, AlertState::Resolved, "its shift was checked");
            continue;
          }
          Escalate(a);
        }
        NoteDue(a.NextDueAt);
      } catch (const std::exception &E) {
        // This alert waits for the next pass; the others go on.
        Db.LogFailMsg("Exception Error in the alert of " + a.Subject + " : " + ExceptionMessage(E));
        Db.NoteRetrySoon(TKivDb_Dm::RetryBackoffSeconds(1));
      }
    }
    if (Settings.AckByReply)
      ReadReplies();
  } catch (const std::exception &E) {
    Db.LogFailMsg("Exception Error in the alert ladder : " + ExceptionMessage(E));
    Db.NoteRetrySoon(TKivDb_Dm::RetryBackoffSeconds(1));
  }
}

void TAlertLadder::NoteDue(TDateTime At) {
  if (At != 0 && (FNextDue == 0 || At < FNextDue))
    FNextDue = At;
}

void TAlertLadder::SettleLeftovers() {
  const TDateTime now = Now();
  for (const TAlert &a : AlertsInState(AlertState::AwaitingMark)) {
    // Level 1's messages say what became of the mark: sent or pending once it committed, set
    // aside when another handler's did or the shift was checked; still awaiting, the walk decides.
    bool marked = false, awaiting = false;
    for (const TSmsOutboxMessage &m : SmsOutboxOfSubject(Db.tblSmsOutbox, a.Subject, a.CallType)) {
      if (m.State == SmsOutbox::AwaitingMark)
        awaiting = true;
      else if (m.State != SmsOutbox::Superseded && m.State != SmsOutbox::Expired)
        marked = true;
    }
    if (marked)
      Settle(a.Subject, a.CallType, true);
    else if (!awaiting || now - a.CreatedAt > SmsOutbox::ExpireHours / 24.0)
      AlertRemove(Db.tblAlerts, a.Subject, a.CallType);
  }
  // Ended alerts are kept as long as their messages; once a day is enough to look.
  const TDateTime today = DateOf(now);
  if (FPurgedOn != today) {
    AlertPurge(Db.tblAlerts, Db.tblAlertReplies, now - kKeepDays);
    FPurgedOn = today;
  }
}

void TAlertLadder::Escalate(TAlert &Alert) {
  const int level = Alert.Level + 1;
  TKivNotice notice = NoticeOf(Alert);
  ApplyLevel(notice, level, Alert.Code);
  QVector<TSmsOutboxMessage> messages;
  QString kind;
  if (!notice.AdminText.isEmpty()) {
    // The numbers texted at the levels so far: a level repeated after a kill between storing its
    // messages and recording it finds the same kind again, not the next.
    QStringList texted;
    for (const TSmsOutboxMessage &m : TextedAbout(Alert))
      if (m.Audience == SmsOutbox::Admin)
        texted << m.TelNo.trimmed();
    for (const QString &k : NextKinds(Alert.Kinds)) {
      if (Notifier.ComposeForKind(notice, k, texted, messages)) {
        kind = k;
        break;
      }
    }
  }
  if (kind.isEmpty()) {
    // Nobody wider to tell: the alert stays open for a reply or a call-in until its up-to time.
    Alert.NextDueAt = Alert.UpToAt;
    AlertSave(Db.tblAlerts, Alert);
    Db.LogMsg(ShiftText(Alert) + ": alert not escalated past level " + QString::number(Alert.Level) +
              ", nobody wider to tell");
    return;
  }
  TKivNotice toGuard = notice;
  toGuard.AdminText.clear();
  messages += Notifier.Compose(toGuard);
  Notifier.StoreSmsMessages(messages, Alert.Subject + "/L" + QString::number(level));
  const TDateTime now = Now();
  Alert.Level = level;
  Alert.LevelAt = now;
  Alert.Kinds += kind;
  Alert.NextDueAt = std::min(IncMinute(MinuteFrom(now), Settings.EscalateAfterMinutes), Alert.UpToAt);
  AlertSave(Db.tblAlerts, Alert);
  Db.LogMsg(ShiftText(Alert) + ": alert escalated to level " + QString::number(level) + " (" + kind + ")");
  Notifier.SendPendingSmsOutbox(false);
}

void TAlertLadder::EndAlert(TAlert &Alert, const QString &State, const QString &Why) {
  Alert.State = State;
  Alert.EndedAt = Now();
  Alert.NextDueAt = 0;
  AlertSave(Db.tblAlerts, Alert);
  Db.LogMsg(ShiftText(Alert) + ": alert ended, " + Why);
}

bool TAlertLadder::ShiftChecked(const TAlert &Alert) {
  QString weekFolder;
  qint32 schId = 0;
  if (!SmsOutboxShiftOfSubject(Alert.Subject, weekFolder, schId))
    return false;
  const QString path = Db.SysVars.QELDataDir + weekFolder + "/" + SchCurrFileName;
  if (!TbTableExists(path))
    return false;
  TtbTable sch;
  sch.ReadOnly = true;
  sch.SetTableName(path);
  sch.SetIndexName(ScheduleCurrentIx::BySchId);
  sch.Open();
  // The same number in a rebuilt week file may be another guard's shift.
  if (!sch.FindKey({schId}) || sch.FieldByName("EmpId").AsInteger() != Alert.EmpId)
    return false;
  return UTrimEq(sch.FieldByName(Alert.IsCheckIn() ? "CheckInStatus" : "CheckOutStatus").AsString(),
                 SchCheckStatus::Checked);
}

QVector<TSmsOutboxMessage> TAlertLadder::TextedAbout(const TAlert &Alert) {
  QVector<TSmsOutboxMessage> texted;
  for (int level = 1; level <= std::max(1, Alert.Level); ++level) {
    const QString subject = level == 1 ? Alert.Subject : Alert.Subject + "/L" + QString::number(level);
    for (const TSmsOutboxMessage &m : SmsOutboxOfSubject(Db.tblSmsOutbox, subject, Alert.CallType))
      if (m.State != SmsOutbox::Superseded && !m.NeverSent)
        texted.push_back(m);
  }
  return texted;
}

QVector<TAlert> TAlertLadder::AlertsInState(const QString &State, TDateTime Since) {
  return AlertsOfState(Db.tblAlerts, State, Since);
}

TKivNotice TAlertLadder::NoticeOf(const TAlert &Alert) const {
  TKivNotice n;
  n.Code = Alert.CallType;
  n.LogMsg = Alert.LogMsg;
  n.AdminText = Alert.AdminText;
  n.PstId = Alert.PstId;
  n.SitId = Alert.SitId;
  n.ClnId = Alert.ClnId;
  n.GuardText = Alert.GuardText;
  n.GuardTelNo = Alert.GuardTelNo;
  n.GuardEmpId = Alert.EmpId;
  n.GuardFirstName = Alert.FirstName;
  n.GuardLastName = Alert.LastName;
  return n;
}

QString TAlertLadder::ShiftText(const TAlert &Alert) {
  return "Shift " + Alert.Subject + " (" + Alert.FirstName + " " + Alert.LastName + ")";
}

void TAlertLadder::CallInChecked(const QString &WeekFolder, qint32 SchId, qint32 EmpId, bool IsCheckIn,
                                 TDateTime CallAt, const QString &LocalKivRef) {
  if (!On())
    return;
  try {
    if (!OpenAlertTables())
      return;
    const QString prefix = WeekFolder + "/" + QString::number(SchId) + "/" + QString::number(EmpId) + "/";
    const qint32 type = IsCheckIn ? knNotCheckedIn : knNotCheckedOut;
    for (const QString &state : {AlertState::Open, AlertState::Acknowledged, AlertState::UpToPassed, AlertState::Resolved}) {
      // Only recent alerts: ended ones are kept for weeks, and this runs for every call-in.
      for (TAlert &a : AlertsInState(state, Now() - RecentDays)) {
        if (a.CallType != type || !a.Subject.startsWith(prefix))
          continue;
        if (state == AlertState::Resolved) {
          // Resolved by this call-in in an attempt that ended before its all clear was stored; or
          // ended by a scan that found the shift checked before this call-in, resumed after a
          // kill, came to tell which call it was.
          if (a.ResolvedBy.isEmpty()) {
            a.ResolvedBy = LocalKivRef;
            a.CallAt = CallAt;
            a.AllClearSent = Settings.SendAllClear;
            AlertSave(Db.tblAlerts, a);
          } else if (a.ResolvedBy != LocalKivRef) {
            continue;
          }
        } else {
          if (!ShiftChecked(a))
            continue;
          a.ResolvedBy = LocalKivRef;
          a.CallAt = CallAt;
          a.AllClearSent = Settings.SendAllClear;
          EndAlert(a, AlertState::Resolved, "the guard's call-in checked the shift at " + HourMinute(CallAt));
        }
        if (a.AllClearSent) {
          StoreAllClear(a);
          Notifier.SendPendingSmsOutbox(false);
        }
      }
    }
  } catch (const std::exception &E) {
    // The call-in is written; the next pass finds the shift checked and ends the alert.
    Db.LogFailMsg("Exception Error in the alert of the call-in " + LocalKivRef + " : " + ExceptionMessage(E));
  }
}

QVector<TSmsOutboxMessage> TAlertLadder::OncePerNumber(const TAlert &Alert, const QString &Except) {
  QVector<TSmsOutboxMessage> once;
  QSet<QString> seen;
  for (const TSmsOutboxMessage &m : TextedAbout(Alert)) {
    const QString number = TSmsServiceSender::TransformValidNo(m.TelNo.trimmed());
    if (number == Except || seen.contains(number))
      continue;
    seen.insert(number);
    once.push_back(m);
  }
  return once;
}

void TAlertLadder::StoreAllClear(const TAlert &Alert) {
  const QString text = "QEL " + Alert.FirstName + " " + Alert.LastName +
                       (Alert.IsCheckIn() ? "/Checked In " : "/Called Out ") + HourMinute(Alert.CallAt) + "/" +
                       Alert.SiteName + "/" + Alert.PostName + "/" + Alert.AlertWhen;
  QVector<TSmsOutboxMessage> messages = OncePerNumber(Alert, QString());
  for (TSmsOutboxMessage &m : messages)
    m.SendMsg = text;
  Notifier.StoreSmsMessages(messages, Alert.Subject + "/C");
}
