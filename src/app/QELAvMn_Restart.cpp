// The scheduled self-restart and the restart itself (the memory check and the memory-log wrappers
// are in QELAvMn_Logs.cpp).
//
// Not built yet: the restarter's launch and the restart date come with the launching layer and the
// settings. Until then the scheduled check finds nothing to do and a restart only says that it is
// unavailable.
#include "app/QELAvMn.h"

void TKIVActyHandlerMainForm::CheckandDoRestartIfNeeded() {}

void TKIVActyHandlerMainForm::DoRestart(const QString &ARestartReason) {
  DisplayStatusAndLog("Restart " + ARestartReason + " is not available in this build");
}

