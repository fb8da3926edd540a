// The notifier's sending side: what the outbox holds is sent, its answer stored and the message
// log written, each step recorded, so that a process killed at any point, a write refused by a lock
// or a message log that cannot be written neither drops a message nor sends it twice (see
// notify/SmsOutbox.h for the states).
#include "notify/KivNotifier.h"

#include "db/KivDb_.h"
#include "notify/SmsSender.h"
#include "platform/UiHook.h"

#include <algorithm>

namespace {
QString NotSentReason(const TSmsOutboxMessage &m) {
  return "Not sent: stored at " + DateTimeToStr(m.QueuedAt) + ", more than " + QString::number(SmsOutbox::ExpireHours) +
         " hours ago";
}
}  // namespace

void TKivNotifier::SetSmsMessageAsideUnsent(qint64 Id, const TSmsOutboxMessage &m) {
  Db.LogFailMsg("Message not sent, stored at " + DateTimeToStr(m.QueuedAt) + ", more than " +
             QString::number(SmsOutbox::ExpireHours) + " hours ago: " + m.TelNo + "\r\n" + " (" + m.SendMsg + ")");
  SmsOutboxSetNotSent(Db.tblSmsOutbox, Id, NotSentReason(m), Now());
}

int TKivNotifier::SendPendingSmsOutbox(bool Leftovers) {
  if (Settings.SendApart) {
    if (WakeSender)
      WakeSender(Leftovers);
    return 0;
  }
  const QVector<qint64> ids = SmsOutboxUndelivered(Db.tblSmsOutbox);
  int sent = 0;
  // Once a log table refused a write as held by another program, the other records' writes to it
  // wait for the retry instead of each waiting out the busy time-out; sending goes on.
  bool msgLogHeld = false, errLogHeld = false;
  bool *writing = nullptr;  // the held flag of the log table being written
  bool leftBehind = false;
  for (const qint64 id : ids) {
    if (Db.AbortOperation())
      break;  // the rest wait for the next scan
    try {
      TSmsOutboxMessage m;
      if (!SmsOutboxRead(Db.tblSmsOutbox, id, m) || m.State == SmsOutbox::Sent || m.State == SmsOutbox::Expired)
        continue;
      const auto unstored = SmsOutboxUnstoredAnswers.constFind(id);
      const bool leftover = m.State != SmsOutbox::Pending || unstored != SmsOutboxUnstoredAnswers.cend();
      if (leftover && !Leftovers) {
        leftBehind = true;
        continue;
      }
      if (m.State == SmsOutbox::Pending) {
        if (unstored != SmsOutboxUnstoredAnswers.cend()) {
          m.SendSuccess = unstored->SendSuccess;
          m.ResultText = unstored->ResultText;
          SmsOutboxSetAnswered(Db.tblSmsOutbox, id, m.SendSuccess, m.ResultText, Now());
        } else if (SmsOutboxStoredTooLongAgo(m, Now(), NowUtc())) {
          // Set aside: recorded below as a failed send with its reason, never sent.
          SetSmsMessageAsideUnsent(id, m);
          m.SendSuccess = false;
          m.NeverSent = true;
          m.ResultText = NotSentReason(m);
        } else {
          QString result;
          m.SendSuccess = SendSMSOrShow(m.TelNo, m.SendMsg, result);
          m.ResultText = result;
          SmsOutboxStep("sent");
          ++sent;
          LogSmsAttempt(m.TelNo, m.SendMsg, m.SendSuccess, m.ResultText, m.Audience == SmsOutbox::Guard);
          // Until the answer is stored, only this run's memory keeps the message from going again.
          SmsOutboxUnstoredAnswers.insert(id, {m.SendSuccess, m.ResultText});
          SmsOutboxSetAnswered(Db.tblSmsOutbox, id, m.SendSuccess, m.ResultText, Now());
        }
        SmsOutboxUnstoredAnswers.remove(id);
        SmsOutboxStep("answered");
        m.State = SmsOutbox::Answered;
      }
      if (m.State == SmsOutbox::Answered && msgLogHeld) {
        leftBehind = true;
        continue;
      }
      if (m.State == SmsOutbox::Answered) {
        writing = &msgLogHeld;
        m.MsgLogId = RecordSmsMessageLog(m.Recipient, m.TelNo, m.LogMsg, m.SendSuccess, m.CallType);
        writing = nullptr;
        SmsOutboxStep("logged");
        // A failure has a second log record to write: once the first is stored as written, a
        // KivErrorMsglog held by another program delays only the second.
        if (!m.SendSuccess)
          SmsOutboxSetMessageLogged(Db.tblSmsOutbox, id, m.MsgLogId);
      }
      if (!m.SendSuccess) {
        if (errLogHeld) {
          leftBehind = true;
          continue;
        }
        writing = &errLogHeld;
        RecordSmsErrorLog(m.Recipient, m.SendFromTelNo, m.MsgLogId, m.ResultText);
        writing = nullptr;
      }
      if (m.NeverSent)
        SmsOutboxSetExpired(Db.tblSmsOutbox, id);
      else
        SmsOutboxSetSent(Db.tblSmsOutbox, id);
    } catch (const std::exception &E) {
      // Left as it is: an unsent message is sent, an unlogged one logged, by a later call.
      Db.LogFailMsg("Exception Error in SendPendingSmsOutbox : " + ExceptionMessage(E));
      leftBehind = true;
      if (writing != nullptr && Db.IsExceptionAllowableTitanError(E))
        *writing = true;
      writing = nullptr;
    }
  }
  // What was left is retried within seconds, not at the next idle wake: the scan that starts every
  // pass takes the leftovers first.
  if (leftBehind) {
    if (Leftovers)
      ++FSmsLogRetryTries;
    Db.NoteRetrySoon(TKivDb_Dm::RetryBackoffSeconds(std::max(1, FSmsLogRetryTries)));
  } else if (Leftovers) {
    FSmsLogRetryTries = 0;
  }
  return sent;
}

void TKivNotifier::PurgeSmsOutbox() { SmsOutboxPurge(Db.tblSmsOutbox, Now() - SmsOutbox::KeepSentDays); }

bool TKivNotifier::SendSMSOrShow(const QString &TelNo, const QString &SendMsg, QString &SendSmsResultStr) {
  if (!Settings.DevelopmentMode)
    return Sender.SendSMS(TelNo, SendMsg, SendSmsResultStr);
  SendSmsResultStr.clear();
  ShowMessage(TelNo + ": " + SendMsg);
  return true;
}
