// The data module's outbox of text messages: a due shift's messages, and a call-in's notices, are
// stored before the schedule is written and sent after it, so that a process killed at any point, a
// write refused by a lock or a message log that cannot be written neither drops a message nor
// sends it twice (see notify/SmsOutbox.h for the states).
#include "db/KivDb_.h"

#include "config/KivGlb.h"
#include "notify/SmsOutbox.h"
#include "util/zInter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
// Points the send points at a list while messages are composed.
class TComposingScope {
public:
  TComposingScope(TKivDb_Dm &dm, QVector<TSmsOutboxMessage> &messages) : FDm(dm) { FDm.SmsOutboxComposing = &messages; }
  ~TComposingScope() { FDm.SmsOutboxComposing = nullptr; }
  TComposingScope(const TComposingScope &) = delete;
  TComposingScope &operator=(const TComposingScope &) = delete;

private:
  TKivDb_Dm &FDm;
};
}  // namespace

bool TKivDb_Dm::OpenSmsOutbox() {
  // A file of an earlier version, which lacks a field of the key, is refused at open: the logged
  // error names it.
  return tblSmsOutbox.Active() ||
         OpenLocalTable(tblSmsOutbox, "OpenSmsOutbox", _zS("Unable to open Local SMS Outbox file at location"));
}

bool TKivDb_Dm::SmsOutboxInUse() {
  return GlbSendNotCalledinAdmin || GlbSendNotCalledinEmp || GlbSendNotCalledOutAdmin || GlbSendNotCalledOutEmp ||
         GlbSndMsgNonAutNum || GlbInsSndTxtEarlyEnabled || GlbInsSndTxtLateEnabled || GlbOutssndTxtEarlyEnabled ||
         GlbOutsSndTxtLateEnabled;
}

QVector<TSmsOutboxMessage> TKivDb_Dm::ComposeSmsMessages(const std::function<void()> &Compose) {
  QVector<TSmsOutboxMessage> messages;
  const TComposingScope composing(*this, messages);
  Compose();
  return messages;
}

void TKivDb_Dm::ComposeSmsMessage(qint32 CallResult, const QString &Audience, const QString &TelNo,
                                  const QString &SendMsg, const QString &LogMsg, const TSmsRecipient &Recipient) {
  TSmsOutboxMessage m;
  m.CallType = CallResult;
  m.Audience = Audience;
  m.TelNo = TelNo;
  m.SendMsg = SendMsg;
  m.LogMsg = LogMsg;
  m.Recipient = Recipient;
  m.SendFromTelNo = SMSSendFromTelNo;
  SmsOutboxComposing->append(m);
}

void TKivDb_Dm::StoreSmsMessages(QVector<TSmsOutboxMessage> &Messages, const QString &Subject) {
  for (TSmsOutboxMessage &m : Messages)
    m.Subject = Subject;
  SmsOutboxAdd(tblSmsOutbox, Messages, Now(), NowUtc());
  SmsOutboxStep("queued");
}

QString TKivDb_Dm::QueueMessageNoCalledin(bool IsCheckin, const QString &MarkStamp) {
  QVector<TSmsOutboxMessage> messages = ComposeSmsMessages([&] { SendMessageNoCalledin(IsCheckin); });
  // The shift is named by its week's folder and number, and by its guard, start and end, which a
  // shift numbered the same in a rebuilt week file does not share.
  const QString weekFolder = QFileInfo(SchCurr1.TableName()).dir().dirName();
  const qint32 schId = static_cast<qint32>(SchCurr1.FieldByName("SchId").AsInteger());
  const QString subject =
      SmsOutboxShiftSubject(weekFolder, schId, NoCallInShift.EmpId, NoCallInShift.MonStart, NoCallInShift.MonEnd);
  for (TSmsOutboxMessage &m : messages)
    m.Subject = subject;
  SmsOutboxAddAwaitingMark(tblSmsOutbox, messages, Now(), NowUtc(), MarkStamp);
  SmsOutboxStep("queued");
  return subject;
}

namespace {
QString NotSentReason(const TSmsOutboxMessage &m) {
  return "Not sent: stored at " + DateTimeToStr(m.QueuedAt) + ", more than " + QString::number(SmsOutbox::ExpireHours) +
         " hours ago";
}
}  // namespace

void TKivDb_Dm::SetSmsMessageAsideUnsent(qint64 Id, const TSmsOutboxMessage &m) {
  LogFailMsg("Message not sent, stored at " + DateTimeToStr(m.QueuedAt) + ", more than " +
             QString::number(SmsOutbox::ExpireHours) + " hours ago: " + m.TelNo + "\r\n" + " (" + m.SendMsg + ")");
  SmsOutboxSetNotSent(tblSmsOutbox, Id, NotSentReason(m), Now());
}

int TKivDb_Dm::SendPendingSmsOutbox(bool Leftovers) {
  const QVector<qint64> ids = SmsOutboxUndelivered(tblSmsOutbox);
  int sent = 0;
  // Once a log table refused a write as held by another program, the other records' writes to it
  // wait for the retry instead of each waiting out the busy time-out; sending goes on.
  bool msgLogHeld = false, errLogHeld = false;
  bool *writing = nullptr;  // the held flag of the log table being written
  bool leftBehind = false;
  for (const qint64 id : ids) {
    if (AbortOperation())
      break;  // the rest wait for the next scan
    try {
      TSmsOutboxMessage m;
      if (!SmsOutboxRead(tblSmsOutbox, id, m) || m.State == SmsOutbox::Sent || m.State == SmsOutbox::Expired)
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
          SmsOutboxSetAnswered(tblSmsOutbox, id, m.SendSuccess, m.ResultText, Now());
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
          SmsOutboxSetAnswered(tblSmsOutbox, id, m.SendSuccess, m.ResultText, Now());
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
          SmsOutboxSetMessageLogged(tblSmsOutbox, id, m.MsgLogId);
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
        SmsOutboxSetExpired(tblSmsOutbox, id);
      else
        SmsOutboxSetSent(tblSmsOutbox, id);
    } catch (const std::exception &E) {
      // Left as it is: an unsent message is sent, an unlogged one logged, by a later call.
      LogFailMsg("Exception Error in SendPendingSmsOutbox : " + ExceptionMessage(E));
      leftBehind = true;
      if (writing != nullptr && IsExceptionAllowableTitanError(E))
        *writing = true;
      writing = nullptr;
    }
  }
  // What was left is retried within seconds, not at the next idle wake: the scan that starts every
  // pass takes the leftovers first.
  if (leftBehind) {
    if (Leftovers)
      ++FSmsLogRetryTries;
    NoteRetrySoon(RetryBackoffSeconds(std::max(1, FSmsLogRetryTries)));
  } else if (Leftovers) {
    FSmsLogRetryTries = 0;
  }
  return sent;
}

void TKivDb_Dm::PurgeSmsOutbox() { SmsOutboxPurge(tblSmsOutbox, Now() - SmsOutbox::KeepSentDays); }
