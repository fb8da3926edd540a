// The window's side of the status page: it starts the page's server when VORA.INI gives it a
// port, and publishes the picture of the day with the loop's own state.
#include "app/QELAvMn.h"

#include "app/KivSubsystems.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/ComputerName.h"
#include "platform/TickCounter.h"
#include "status/StatusPage.h"
#include "util/KivExceptions.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>

void TKIVActyHandlerMainForm::NotePassEnded() {
  FPassesFailed = FPassFailed ? FPassesFailed + 1 : 0;
  FPassFailed = false;
}

void TKIVActyHandlerMainForm::NoteCallInWaiting() {
  // A call-in still waiting after the call-ins' activity: since when, for the page's health.
  try {
    // Without the local call-in file there is nothing waiting (and nothing to open: opening a
    // missing table is a critical error of its own activity, not of this look-up).
    const bool waiting = Operations.CallInWaiting && QFileInfo::exists(GlbLocalDataDir + "KivMstL.dat") &&
                         Operations.CallInWaiting();
    if (waiting && !FCallInWaiting)
      FCallInWaitingSince = GetTickCount();
    FCallInWaiting = waiting;
  } catch (const std::exception &) {
    // Unknown this time: the last answer stands.
  }
}

QString TKIVActyHandlerMainForm::ServiceStatusLine() const {
  QString line = LoopRoleText();
  if (Dm() != nullptr) {
    const qint32 read = FSubsystems ? FSubsystems->CallIns.ReadTimesCounter : 0;
    const qint32 succeeded = FSubsystems ? FSubsystems->CallIns.ReadSuccTimesCounter : 0;
    line += QStringLiteral("; call-ins %1 read, %2 succeeded, %3 failed").arg(read).arg(succeeded).arg(read - succeeded);
  }
  if (FPassesFailed > 0)
    line += QStringLiteral("; the last %1 pass(es) failed").arg(FPassesFailed);
  return line;
}

QString TKIVActyHandlerMainForm::StatusPageUrl() const { return FStatusPage ? FStatusPage->Url() : QString(); }

void TKIVActyHandlerMainForm::PublishStatus(TStatusMoment moment) {
  try {
    // Every log line processes pending messages, and so may run a pass nested in it: the line about
    // the server is logged last, once the page and the first picture are in place.
    QString startLine;
    bool started = false;
    if (!FStatusPageTried) {
      FStatusPageTried = true;
      TStatusPageSettings settings = ReadStatusPageSettings(MainIniName);
      settings.ReportQelDir = FirstCompanyDBConnection.isEmpty() ? FirstCompanyDBPath : QString();
      if (settings.Port == 0)
        return;  // the page is off
      auto page = std::make_unique<TStatusPage>(settings);
      if (!page->Start(startLine)) {
        LogFailMsg(startLine);
        return;
      }
      FStatusPage = std::move(page);
      started = true;
    }
    TKivDb_Dm *dm = Dm();
    if (!FStatusPage || dm == nullptr)
      return;
    if (moment == TStatusMoment::PassEnded)
      FStatusLastPass = Now();
    TStatusProgram program;
    program.LoopState = LoopRoleText();
    program.Standby = FStandby;
    program.LoopRunning = Loop.State() == TLoopState::Running;
    program.CriticalError = !FailMsgPanel->text().isEmpty();
    program.LastPass = FStatusLastPass;
    if (program.LoopRunning)
      program.NextPass = moment == TStatusMoment::Starting ? Now() : IncMinute(FStatusLastPass, GlbQelActyHandlerIdlTime);
    program.IdleMinutes = GlbQelActyHandlerIdlTime;
    program.LastError = ErrorLogList->document()->lastBlock().text().trimmed();
    program.Computer = GetComputerName();
    program.FailedPasses = FPassesFailed;
    program.CallInWaiting = FCallInWaiting;
    program.CallInWaitingSinceTick = FCallInWaitingSince;
    if (moment == TStatusMoment::CriticalError || moment == TStatusMoment::RoleChanged)
      FStatusPage->PublishProgram(program);
    else
      FStatusPage->PublishDay(*dm, program);
    if (started)
      LogMsg(startLine);
  } catch (const std::exception &e) {
    LogFailMsg("Exception Error in PublishStatus : " + ExceptionMessage(e));
  }
}
