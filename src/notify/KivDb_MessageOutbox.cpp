// The data module's outbox of missed call-in messages: a due shift's messages are stored before
// the shift is marked and sent after it, so that a process killed at any point, a mark refused by
// a lock or a message log that cannot be written neither drops an alert nor sends it twice (see
// notify/SmsOutbox.h for the states).
#include "db/KivDb_.h"
#include "db/TableCatalog.h"

#include "config/KivGlb.h"
#include "notify/SmsOutbox.h"
#include "util/zInter.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Points the send points at the shift's list while its messages are composed.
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
  if (tblSmsOutbox.Active())
    return true;
  const QString path = GlbLocalDataDir + FindTableDef(tblSmsOutbox.TableName())->FileName;
  const QString text = _zS("Unable to open Local SMS Outbox file at location") + " :" + "\r\n" + path;
  if (!QFileInfo::exists(path)) {
    DoCriticalError(text);
    return false;
  }
  try {
    tblSmsOutbox.Open();
  } catch (const EDatabaseError &E) {
    LogFailMsg("Exception Error in OpenSmsOutbox : " + E.Message());
    DoCriticalError(text);
    return false;
  }
  return true;
}

void TKivDb_Dm::QueueMessageNoCalledin(bool IsCheckin) {
  // The shift is named by its week's folder and its number, which stay its own when other rows are
  // added or the week file is copied.
  const QString schFile = QFileInfo(SchCurr1.TableName()).dir().dirName();
  const qint32 schId = static_cast<qint32>(SchCurr1.FieldByName("SchId").AsInteger());
  QVector<TSmsOutboxMessage> messages;
  {
    TComposingScope composing(*this, messages);
    SendMessageNoCalledin(IsCheckin);
  }
  for (TSmsOutboxMessage &m : messages) {
    m.SchFile = schFile;
    m.SchId = schId;
  }
  SmsOutboxAdd(tblSmsOutbox, messages, Now());
  SmsOutboxStep("queued");
}

int TKivDb_Dm::SendPendingSmsOutbox(bool Leftovers) {
  const QVector<qint64> ids = SmsOutboxUndelivered(tblSmsOutbox);
  // The missed call-in messages have no call-in behind them: no caller to record as the sender.
  SMSSendFromTelNo.clear();
  int sent = 0;
  for (const qint64 id : ids) {
    if (AbortOperation())
      break;  // the rest wait for the next scan
    try {
      TSmsOutboxMessage m;
      if (!SmsOutboxRead(tblSmsOutbox, id, m) || m.State == SmsOutbox::Sent ||
          (m.State == SmsOutbox::Answered && !Leftovers))
        continue;
      if (m.State == SmsOutbox::Pending) {
        const auto unstored = SmsOutboxUnstoredAnswers.constFind(id);
        if (unstored != SmsOutboxUnstoredAnswers.cend()) {
          if (!Leftovers)
            continue;
          m.SendSuccess = unstored->SendSuccess;
          m.ResultText = unstored->ResultText;
        } else {
          QString result;
          m.SendSuccess = SendSMSOrShow(m.TelNo, m.SendMsg, result);
          m.ResultText = result;
          SmsOutboxStep("sent");
          ++sent;
          LogSmsAttempt(m.TelNo, m.SendMsg, m.SendSuccess, m.ResultText, m.Audience == SmsOutbox::Guard);
          // Until the answer is stored, only this run's memory keeps the message from going again.
          SmsOutboxUnstoredAnswers.insert(id, {m.SendSuccess, m.ResultText});
        }
        SmsOutboxSetAnswered(tblSmsOutbox, id, m.SendSuccess, m.ResultText, Now());
        SmsOutboxUnstoredAnswers.remove(id);
        SmsOutboxStep("answered");
      }
      RecordSmsAttempt(m.Recipient, m.TelNo, m.LogMsg, m.ResultText, m.SendSuccess, m.CallType);
      SmsOutboxStep("logged");
      SmsOutboxSetSent(tblSmsOutbox, id);
    } catch (const std::exception &E) {
      // Left as it is: an unsent message is sent, an unlogged one logged, by a later call.
      LogFailMsg("Exception Error in SendPendingSmsOutbox : " + ExceptionMessage(E));
    }
  }
  return sent;
}

void TKivDb_Dm::PurgeSmsOutbox() { SmsOutboxPurge(tblSmsOutbox, Now() - SmsOutbox::KeepSentDays); }
