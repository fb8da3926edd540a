// The scheduled and memory-driven self-restart and the window's memory-capture wrappers.
//
// Not built yet: the memory statistics and the memory log come with logging/, the restarter's
// launch and the restart date with the launching layer and the settings. Until then memory logging
// counts as off (every wrapper does nothing), the two checks of the pass find nothing to do and
// the ReStart button only says that it is unavailable.
#include "app/QELAvMn.h"

void TKIVActyHandlerMainForm::CheckandDoRestartIfNeeded() {}

void TKIVActyHandlerMainForm::CheckandDoMemoryActions() {}

void TKIVActyHandlerMainForm::DoRestart(const QString &ARestartReason) {
  DisplayStatusAndLog("Restart " + ARestartReason + " is not available in this build");
}

bool TKIVActyHandlerMainForm::CanLogMemInfo() const { return false; }

void TKIVActyHandlerMainForm::LogMemInfo(const QString &) {}

void TKIVActyHandlerMainForm::LogMemInfoStart() {}

void TKIVActyHandlerMainForm::LogMemInfoCaptureStr() {}

void TKIVActyHandlerMainForm::LogMemInfoBeginCapture(const QString &) {}

void TKIVActyHandlerMainForm::LogMemInfoEndCapture(const QString &) {}
