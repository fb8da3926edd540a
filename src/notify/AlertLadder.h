// Missed call-in alerts followed to resolution: an alert left unanswered is texted again to the
// next wider kind of recipients (post, then site, then client, then the defaults), an
// acknowledgement by SMS reply stops it and tells the others who took it, and the guard's call-in
// that checks the shift stops it and, when asked, tells everyone texted that all is clear.
//
// Each alert's life is one KivAlert record in the local database, so it survives kills and
// restarts and belongs to the handler whose mark of the shift committed. Every step records its
// decision before it stores messages, and messages go through the outbox under a subject of their
// own (the shift's subject + "/L2" for level 2, "/T" for "taken by", "/C" for the all clear), which
// stores each key once: a step repeated after a kill texts nobody twice.
//
// Off (every setting at its default) nothing here runs and no table is opened.
#pragma once

#include "util/Ztimrtns.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class TKivDb_Dm;
class TKivNotifier;
class TRepliesApart;
class TSmsSender;
struct TKivNotice;
struct TSmsOutboxMessage;
struct TSmsReply;

// What the ladder takes from the settings ("Call Processing"), read once when it is made.
struct TAlertSettings {
  int EscalateAfterMinutes = 0;  // 0: no escalation
  bool AckByReply = false;
  bool SendAllClear = false;
  int ReplyPollSeconds = 15;
  // Minutes after a shift's start (end) up to which its missed check-in (check-out) is alerted.
  int SendNotInsUpToTime = 0, SendNotOutsUpToTime = 0;

  static TAlertSettings FromGlobals();
  bool operator==(const TAlertSettings &) const = default;
  bool On() const { return EscalateAfterMinutes > 0 || AckByReply || SendAllClear; }
  // The settings as one line for the log at start.
  QString Describe() const;
};

namespace AlertState {
inline const QString AwaitingMark = QStringLiteral("W");  // its level 1 waits for this handler's mark
inline const QString Open = QStringLiteral("O");
inline const QString Acknowledged = QStringLiteral("A");
inline const QString Resolved = QStringLiteral("R");      // the guard's call-in checked the shift
inline const QString UpToPassed = QStringLiteral("U");    // the shift's up-to time passed unanswered
}  // namespace AlertState

// One alert as KivAlert holds it.
struct TAlert {
  qint64 Id = 0;
  QString Subject;  // the shift, as the outbox names it
  qint32 CallType = 0;
  QString Code;
  QString State;
  int Level = 0;
  TDateTime LevelAt = 0, NextDueAt = 0, UpToAt = 0, CreatedAt = 0;
  QString Kinds;  // the kinds of recipient rows texted so far ("P", "S", "C", "D")
  qint32 EmpId = 0, PstId = 0, SitId = 0, ClnId = 0;
  QString AdminText, GuardText;  // level 1's texts without code (empty: that audience is not told)
  QString GuardTelNo, LogMsg, FirstName, LastName, SiteName, PostName;
  QString AlertWhen;  // the alert's date-time as its texts end
  QString AckName, AckTelNo, AckSid;
  TDateTime AckAt = 0;
  QString ResolvedBy;  // the identity of the call-in that checked the shift
  TDateTime CallAt = 0;
  bool AllClearSent = false;
  TDateTime EndedAt = 0;

  bool IsCheckIn() const;
  // What the status page shows: "Missed, level 2 at 06:15, taken by Olivia Grant 06:17".
  QString Life() const;
};

class TAlertLadder {
public:
  TAlertLadder(TKivDb_Dm &Db, TKivNotifier &Notifier, TSmsSender &Sender, const TAlertSettings &Settings);

  bool On() const { return Settings.On(); }
  const TAlertSettings &AlertSettings() const { return Settings; }

  // Opens the alert tables when closed; true when open. A missing file is a critical error (the
  // program creates no table: `kivdb init` does) and false.
  bool OpenAlertTables();

  // ---- level 1, with the shift's mark ----
  // The code of the shift's alert: the one recorded, or a new one no open alert has.
  QString CodeFor(const QString &Subject, qint32 CallType);
  // The notice's texts for a level: "/Level n" after level 1, "/Reply OK " + code with replies.
  void ApplyLevel(TKivNotice &Notice, int Level, const QString &Code) const;
  // Records the alert awaiting this handler's mark (kept as recorded when it is already there),
  // before its level-1 messages are stored. Raises when it cannot be recorded.
  void BeginAlert(const TAlert &Alert);
  // After the mark: open (level 1 reached now) when this handler's mark committed, forgotten
  // otherwise (the alert belongs to the handler whose mark did).
  void Settle(const QString &Subject, qint32 CallType, bool Marked);

  // ---- every pass ----
  // Settles alerts a run left awaiting a mark by what the outbox shows of their level 1, ends
  // those past their up-to time or whose shift was checked, texts the levels that are due, and
  // reads the replies when they are due. A failure is logged and retried at the next pass.
  void RunDue();
  // The first moment the ladder has something to do (a level due, an up-to time, the next reading
  // of replies), 0 when none.
  TDateTime NextDue() const { return FNextDue; }

  // ---- from outside ----
  // A call-in of EmpId was written that may have checked the shift of week WeekFolder numbered
  // SchId in (IsCheckIn) or out at CallAt: its alert ends, resolved, and the all clear is texted
  // when asked. Never raises.
  void CallInChecked(const QString &WeekFolder, qint32 SchId, qint32 EmpId, bool IsCheckIn, TDateTime CallAt,
                     const QString &LocalKivRef);
  // Handles replies the service listed (each once); an acknowledgement stops its alert.
  void HandleReplies(const QVector<TSmsReply> &Replies);

  // Replies read on the sender's thread through Apart instead of by the pass itself.
  void ReadRepliesApart(TRepliesApart *Apart) { FApart = Apart; }


private:
  void SettleLeftovers();
  void Escalate(TAlert &Alert);
  void EndAlert(TAlert &Alert, const QString &State, const QString &Why);
  void ReadReplies();
  // A reading's result: handled, or its failure logged (once until reading works again).
  void TakeReadResult(bool Ok, const QVector<TSmsReply> &Replies, const QString &Error);
  void HandleReply(const TSmsReply &Reply, QVector<TAlert> &Open);
  void Acknowledge(TAlert &Alert, const TSmsReply &Reply, const QString &Name, const QString &TelNo);
  void StoreTakenBy(const TAlert &Alert);
  void StoreAllClear(const TAlert &Alert);
  bool ShiftChecked(const TAlert &Alert);
  // The messages stored about the alert (every level), sent or to be sent.
  QVector<TSmsOutboxMessage> TextedAbout(const TAlert &Alert);
  // The alerts in State (created on Since's day or later: ended ones are kept for weeks).
  QVector<TAlert> AlertsInState(const QString &State, TDateTime Since = 0);
  // One message of TextedAbout per number (normalised), none to Except.
  QVector<TSmsOutboxMessage> OncePerNumber(const TAlert &Alert, const QString &Except);
  TKivNotice NoticeOf(const TAlert &Alert) const;
  static QString ShiftText(const TAlert &Alert);
  void NoteDue(TDateTime At);

  // The days within which an alert is looked for by a call-in or a reply: an alert is made within a
  // day of its shift's start or end, and answered within hours.
  static constexpr TDateTime RecentDays = 2;

  TKivDb_Dm &Db;
  TKivNotifier &Notifier;
  TSmsSender &Sender;
  const TAlertSettings Settings;
  TDateTime FNextDue = 0;
  TDateTime FNextReplyRead = 0;
  TDateTime FPurgedOn = 0;
  bool FReplyReadFailing = false;
  TRepliesApart *FApart = nullptr;
};
