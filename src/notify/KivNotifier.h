// The notifier: turns a notice into text messages for its recipients, keeps them in the outbox
// until they are sent and logged, sends them and writes the message log. It is handed what to say
// and about whom; it reads nothing of the call-in or shift the notice is about.
//
// A notice goes in two explicit steps: Compose gives the messages (nothing is sent or stored), the
// caller stores them in the outbox under the notice's subject (StoreSmsMessages, or
// StoreAwaitingMark for a shift's alerts, which wait for the shift's mark), and
// SendPendingSmsOutbox sends what the outbox holds. So a message is stored before the schedule is
// written and sent after it, and none is lost or sent twice whatever ends the program.
#pragma once

#include "notify/SmsOutbox.h"
#include "util/Ztimrtns.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>

class TKivDb_Dm;
class TSmsSender;

// One thing to tell: to the administrators of a post, site or client (or the defaults), and to the
// guard.
struct TKivNotice {
  qint32 Code = 0;  // the notification code (KivRecCodes.h): the message log's CallType
  QString LogMsg;   // the message log's Name: the guard's name and the site
  // The caller of a call-in: the sender recorded with a failed message; empty for a shift.
  QString Caller;
  // To the administrators: the text (empty: none) and where they are looked up.
  QString AdminText;
  qint32 PstId = 0, SitId = 0, ClnId = 0;
  // To the guard: the text (empty: none), the number (blank: none) and the guard as the message
  // log records it.
  QString GuardText;
  QString GuardTelNo;
  qint32 GuardEmpId = 0;
  QString GuardFirstName, GuardLastName;
};

// What the notifier takes from the settings, read once when it is made.
struct TNotifierSettings {
  // Development mode: a message is shown (number + ": " + text, never blocking when headless) and
  // counted as sent with an empty result text, instead of going to the messaging service.
  bool DevelopmentMode = false;
  // Sending apart (the program): SendPendingSmsOutbox only wakes the outbox's sender
  // (TSmsOutboxSender, which drains the outbox on a thread and connections of its own), so that a
  // pass never waits on the messaging service. Off (tests, tools): it sends on the caller's thread.
  bool SendApart = false;
  static TNotifierSettings FromGlobals();
  bool operator==(const TNotifierSettings &) const = default;
};

class TKivNotifier {
public:
  // Works on the data module's recipient, outbox and message-log tables, reporting through its
  // channel; messages go out through Sender.
  TKivNotifier(TKivDb_Dm &Db, const TNotifierSettings &Settings, TSmsSender &Sender);

  // ---- composing (nothing is sent or stored) ----
  // The messages of a notice: to the administrators found by SendMessageByKivSendTable, then to
  // the guard; each administrator's number once. Empty when nobody is to be told.
  // Kinds, when given, receives the kinds of KivSendToTelNo rows that gave a recipient, in the
  // order looked up ("P" post, "S" site, "C" client, "D" the defaults).
  QVector<TSmsOutboxMessage> Compose(const TKivNotice &Notice, QString *Kinds = nullptr);
  // The recipient look-up: the active recipients of the post, else the site, else the client (with
  // the defaults too when the site's or client's flag says so), else the defaults; each number
  // once. Appends one message per recipient to Out; true when anyone was found.
  bool SendMessageByKivSendTable(const TKivNotice &Notice, QVector<TSmsOutboxMessage> &Out, QString *Kinds = nullptr);
  // The administrators' messages of a notice to the active recipients of one kind of row ("P",
  // "S", "C" with the notice's post, site or client, "D" the defaults), each number once and none
  // of Skip. True when anyone was found.
  bool ComposeForKind(const TKivNotice &Notice, const QString &Kind, const QStringList &Skip,
                      QVector<TSmsOutboxMessage> &Out);
  // The guard's first mobile number (EmployeeTelePhones in SortOrder), trimmed; empty when none.
  QString GetEmpMobileNumber(qint32 EmpId);

  // ---- the outbox ----
  // Opens it when closed; true when open. A missing or unopenable file is a critical error (the
  // program creates no table: `kivdb init` does) and false.
  bool OpenSmsOutbox();
  // Stores the messages of one subject as pending, those already stored not again (one
  // transaction). Raises when they cannot be stored.
  void StoreSmsMessages(QVector<TSmsOutboxMessage> &Messages, const QString &Subject);
  // Stores a shift's alerts awaiting this handler's mark of the shift, with the change stamp
  // MarkStamp that mark will carry (those already stored are not added again; those still
  // awaiting a mark get the new stamp). Raises when they cannot be stored.
  void StoreAwaitingMark(QVector<TSmsOutboxMessage> &Messages, const QString &Subject, const QString &MarkStamp);
  // Settles the alerts of Subject and kind CallType awaiting a mark: pending once this handler's
  // mark committed (Marked), set aside otherwise (the shift was checked, or marked by another).
  void SettleAwaitingMark(const QString &Subject, qint32 CallType, bool Marked);
  // Sends every pending message in the order composed and records each in the message log; with
  // Leftovers also writes the message log of messages sent earlier whose log could not be written
  // (once per scan, so that a broken message log costs one attempt per record and scan). A failure
  // is logged and leaves its record for a later call; the others go on; once the message log is
  // found held (error 84) the remaining log writes wait too. Whatever is left asks for a pass
  // within seconds (the data module's NoteRetrySoon, with backoff over the scans that leave
  // something). A message sent but whose answer could not be stored is kept in memory and not sent
  // again. A message pending for more than SmsOutbox::ExpireHours (UTC) is set aside unsent and
  // recorded as a failed send. Returns how many were sent. Raises only when the outbox cannot be
  // read.
  // Sending apart (Settings.SendApart), it only wakes the sender (WakeSender), asking for the
  // leftovers too when Leftovers, and returns 0: the sender alone drains the outbox.
  int SendPendingSmsOutbox(bool Leftovers);
  // Sets the pending or awaiting outbox record Id (read into m) aside unsent, as stored too long
  // ago: one line in the error log, the reason stored; SendPendingSmsOutbox then records it as a
  // failed send (CellPhoneMsgLog, KivErrorMsglog with the reason) and sets it Expired.
  void SetSmsMessageAsideUnsent(qint64 Id, const TSmsOutboxMessage &m);
  // Deletes the sent records older than SmsOutbox::KeepSentDays days.
  void PurgeSmsOutbox();

  // ---- sending and the message log ----
  // One message out: through the sender, or shown in development mode.
  bool SendSMSOrShow(const QString &TelNo, const QString &SendMsg, QString &SendSmsResultStr);
  // The CellPhoneMsgLog record of one attempt (returns its ID) and the KivErrorMsglog record of a
  // failure. A failure to write raises.
  qint64 RecordSmsMessageLog(const TSmsRecipient &Recipient, const QString &SendTelNo, const QString &LogMsg,
                             bool SendSuccess, qint32 CallResult);
  void RecordSmsErrorLog(const TSmsRecipient &Recipient, const QString &SendFromTelNo, qint64 MsgLogId,
                         const QString &SendSmsResultStr);
  // The log line of one attempt; the guard's success line ends in ")." and the administrators' in ")".
  void LogSmsAttempt(const QString &SendTelNo, const QString &SendMsg, bool SendSuccess,
                     const QString &SendSmsResultStr, bool ToGuard);

  // Sending apart: wakes the outbox's sender (safe from any thread, never waits on the service).
  std::function<void(bool Leftovers)> WakeSender;
  bool SendsApart() const { return Settings.SendApart; }

  // Called at each step of the outbox flow ("queued", "marked", "sent", "answered", "logged") so
  // that a test can end the process there; empty in the program.
  std::function<void(const char *Step)> OnSmsOutboxStep;
  void SmsOutboxStep(const char *Step) {
    if (OnSmsOutboxStep)
      OnSmsOutboxStep(Step);
  }

private:
  // Appends a message to every active, not yet found number of KivSendToTelNo's current range;
  // true when any new number was found.
  bool SendMessageRtn(const TKivNotice &Notice, QVector<TSmsOutboxMessage> &Out);
  // Whether the site's ("Y") or client's ("X") settings row asks for the default recipients too.
  bool AlsoSendToGlobalDefaultNumberBySite(qint32 SitId);
  bool AlsoSendToGlobalDefaultNumberByClient(qint32 ClnId);
  // The recipient of the KivSendToTelNo row under the cursor.
  TSmsRecipient SmsRecipientOfSendToRow();

  // The answer of a message sent in this run that could not be stored yet.
  struct TSmsAnswer {
    bool SendSuccess = false;
    QString ResultText;
  };

  TKivDb_Dm &Db;
  const TNotifierSettings Settings;
  TSmsSender &Sender;
  QStringList SMSSentTelNoList;  // numbers already found during one recipient look-up
  // Outbox id -> the answer of a message sent in this run that could not be stored yet.
  QHash<qint64, TSmsAnswer> SmsOutboxUnstoredAnswers;
  // Scans in a row that left a message unsent or unlogged: the retry's backoff.
  int FSmsLogRetryTries = 0;
};
