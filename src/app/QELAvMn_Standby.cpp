// The standby: with the local data on the server, copies of the program on two machines may serve
// the same local database. The copy that holds the database's active lock (TActiveRole) runs the
// passes; the other waits, shows "standby" in its window, the service's status line and the status
// page, and tries for the lock every StandbyRetryMs, so it takes over within seconds of the active
// copy's death or lost connection. A copy that loses the lock writes nothing more (the engine's
// write guard), ends its pass after the step it is in and stands by.
#include "app/QELAvMn.h"

#include "app/ActiveRole.h"
#include "config/KivGlb.h"
#include "platform/EventLoop.h"
#include "platform/TickCounter.h"
#include "service/ServiceLink.h"
#include "util/KivExceptions.h"

#include <QLabel>

#include <algorithm>

namespace {
const QString StandbyText = QStringLiteral("standby");
}

bool TKIVActyHandlerMainForm::ClaimActiveRole() {
  if (GlbLocalDataConnection.isEmpty())
    return true;  // local data in files: one copy per folder, no standby
  if (!FActiveRole)
    FActiveRole = std::make_unique<TActiveRole>(GlbLocalDataConnection);
  bool held = false;
  try {
    held = FActiveRole->Claim();
    if (FActiveRoleFailing)
      LogMsg("The server of the local database answers again");
    FActiveRoleFailing = false;
  } catch (const std::exception &e) {
    if (!FActiveRoleFailing)
      LogFailMsg("Cannot take the active lock of the local database on the server (" + ExceptionMessage(e) +
                 "): standby until it can");
    FActiveRoleFailing = true;
  }
  SetStandby(!held);
  return held;
}

bool TKIVActyHandlerMainForm::LostActiveRole() {
  if (!FActiveRole || FStandby || FActiveRole->Held())
    return false;
  SetStandby(true);
  return true;
}

void TKIVActyHandlerMainForm::SetStandby(bool standby) {
  // The first claim is logged either way: the log says which copy processed when.
  if (standby == FStandby && FRoleKnown)
    return;
  FRoleKnown = true;
  FStandby = standby;
  if (standby) {
    FStandbySinceTick = std::max<quint32>(GetTickCount(), 1);
    FPassFailed = false;  // what the lost lock refused is no fault of the pass
    LogMsg("standby: another copy holds the active lock of the local database on the server; this copy processes "
           "nothing and takes over when the lock is free");
    DisplayStatus(StandbyText);
  } else {
    LogMsg(QStringLiteral("Active: this copy holds the active lock of the local database on the server and "
                          "processes") +
           (FStandbySinceTick != 0 ? QStringLiteral(" (after %1 ms on standby)")
                                         .arg(qint64(quint32(GetTickCount() - FStandbySinceTick)))
                                   : QString()));
    DisplayStatusAndLogWaitNextActy();
  }
  PublishStatus(TStatusMoment::RoleChanged);
}

void TKIVActyHandlerMainForm::StandbyWait() {
  WaitToEndMsgPanel->setText(StandbyText);
  const quint32 start = GetTickCount();
  while (!LoopMustEnd()) {
    const quint32 elapsed = GetTickCount() - start;
    if (elapsed >= StandbyRetryMs)
      break;
    WaitForInputOrTimeout(int(std::min<quint32>(StandbyRetryMs - elapsed, 1000)));
    ServiceLink().Progress();  // standing by is this copy's work: the watchdog sees it alive
    ProcessMessages();
  }
}

QString TKIVActyHandlerMainForm::LoopRoleText() const {
  return FStandby && Loop.State() == TLoopState::Running ? StandbyText : LoopStateText(Loop.State());
}
