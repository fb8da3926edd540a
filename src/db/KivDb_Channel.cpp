// The data module's side of the report channel and its abort test.
#include "db/KivDb_.h"

#include "platform/EventLoop.h"

// Every report routine below comes through here, and with no OnGeneralMsg handler attached each
// report is dropped without effect.
void TKivDb_Dm::DoGeneralMsgEvent(TGeneralMsgTypes kind, const QString &text) {
  if (OnGeneralMsg)
    OnGeneralMsg(kind, text);
}

// Each wrapper only tags the text with its message kind, so the attached handler alone decides how
// status, log and critical-error text is shown.
void TKivDb_Dm::DisplayCurrentActivity(const QString &s) { DoGeneralMsgEvent(tgmsgDisplayCurrentActivity, s); }
void TKivDb_Dm::DisplayActivityTime(const QString &s) { DoGeneralMsgEvent(tgmsgDisplayActivityTime, s); }
void TKivDb_Dm::DisplayStatus(const QString &s) { DoGeneralMsgEvent(tgmsgDisplayStatus, s); }
void TKivDb_Dm::DisplayStatusAndLog(const QString &s) { DoGeneralMsgEvent(tgmsgDisplayStatusAndLog, s); }
void TKivDb_Dm::DoCriticalError(const QString &s) { DoGeneralMsgEvent(tgmsgDoCriticalError, s); }
void TKivDb_Dm::LogMsg(const QString &s) { DoGeneralMsgEvent(tgmsgLogMsg, s); }
void TKivDb_Dm::LogMsgWithDesc(const QString &s) { DoGeneralMsgEvent(tgmsgLogMsgWithDesc, s); }
void TKivDb_Dm::LogFailMsgWithDesc(const QString &s) { DoGeneralMsgEvent(tgmsgLogFailMsgWithDesc, s); }
void TKivDb_Dm::LogFailMsg(const QString &s) { DoGeneralMsgEvent(tgmsgLogFailMsg, s); }

// Pending events run first, so Aborted is read only after them, and a loop that polls this keeps
// processing events.
bool TKivDb_Dm::AbortOperation() {
  ProcessMessages();
  return Aborted;
}
