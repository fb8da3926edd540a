// The main window's display operations, the receiving end of the report channel and the critical
// error (the log operations are in QELAvMn_Logs.cpp). None of them raises; every display call
// processes pending messages, which is how clicks and console messages reach a running pass.
#include "app/QELAvMn.h"

#include "db/KivDb_.h"
#include "platform/EventLoop.h"
#include "service/ServiceLink.h"
#include "util/zInter.h"

#include <QLabel>

// --- display ---

void TKIVActyHandlerMainForm::DisplayCurrentActivity(const QString &s) {
  ActivityLb->setText(s);
  ProcessMessages();
}

void TKIVActyHandlerMainForm::DisplayActivityTime(const QString &s) {
  ActyTimeLb->setText(s);
  ProcessMessages();
}

void TKIVActyHandlerMainForm::DisplayStatus(const QString &s) {
  InStatusMsgLb->setText(s);
  InStatusMsgLb->repaint();
  ServiceLink().Status(ServiceStatusLine());  // the window's line may hold a guard's name
  ProcessMessages();
}

void TKIVActyHandlerMainForm::DisplayStatusAndLog(const QString &s) {
  DisplayStatus(s);
  LogMsg(s);
}

void TKIVActyHandlerMainForm::DisplayStatusAndLogWaitNextActy() {
  DisplayStatus(_zS("Waiting for the next Scheduled Activity"));
}

void TKIVActyHandlerMainForm::DisplayStatistics() {
  TKivDb_Dm *dm = Dm();
  if (dm == nullptr)
    return;
  dm->ReadFailTimesCounter = dm->ReadTimesCounter - dm->ReadSuccTimesCounter;
  ReadTimesLb->setText(QString::number(dm->ReadTimesCounter));
  FailTimesLb->setText(QString::number(dm->ReadFailTimesCounter));
  SuccTimesLb->setText(QString::number(dm->ReadSuccTimesCounter));
}

// --- the report channel ---

void TKIVActyHandlerMainForm::OnGeneralMsgEvent(TGeneralMsgTypes kind, const QString &s) {
  switch (kind) {
  case tgmsgDisplayCurrentActivity: DisplayCurrentActivity(s); break;
  case tgmsgDisplayActivityTime: DisplayActivityTime(s); break;
  case tgmsgDisplayStatus: DisplayStatus(s); break;
  case tgmsgDisplayStatusAndLog: DisplayStatusAndLog(s); break;
  case tgmsgDoCriticalError: DoCriticalError(s); break;
  case tgmsgLogMsg: LogMsg(s); break;
  case tgmsgLogMsgWithDesc: LogMsgWithDesc(s); break;
  case tgmsgLogFailMsgWithDesc: LogFailMsgWithDesc(s); break;
  case tgmsgLogFailMsg: LogFailMsg(s); break;
  case tgmsgUnknown:
  default: break;  // unknown kinds change nothing
  }
}

// --- critical error ---

void TKIVActyHandlerMainForm::DoCriticalError(const QString &s) {
  DisplayStatus(s);
  LogFailMsg(_zS("Critical Error detected :"));
  LogFailMsg(s);
  FailMsgPanel->setText(_zS("Critical Error - See Log"));
  SetToAbort();
  Loop.CancelRequested = true;
  Loop.Apply(TLoopEvent::Stop);
  PublishStatus(TStatusMoment::CriticalError);
  PostRestoreToOwnWindow();
}
