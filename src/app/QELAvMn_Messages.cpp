// The product's window messages as the main window uses them: the single-instance check, the
// announcements of opening and closing, the application-wide message hook and the restore of the
// window.
//
// Not built yet: the desktop message bus comes with the window-messages work. Until then no other
// copy is ever found, nothing is announced and no hook is installed; the restore that a critical
// error asks for is posted straight to this window.
#include "app/QELAvMn.h"

#include <QMetaObject>

bool TKIVActyHandlerMainForm::FindOtherActyHandler() { return false; }

void TKIVActyHandlerMainForm::BringOtherActyHandlerToTop() {}

void TKIVActyHandlerMainForm::AnnounceOpenConnection() {}

void TKIVActyHandlerMainForm::AnnounceOpenActyHandler() {}

void TKIVActyHandlerMainForm::AnnounceCloseActyHandler() {}

void TKIVActyHandlerMainForm::InstallAppMessageHook() {}

void TKIVActyHandlerMainForm::PostRestoreToOwnWindow() {
  QMetaObject::invokeMethod(this, &TKIVActyHandlerMainForm::RestoreApplication, Qt::QueuedConnection);
}

void TKIVActyHandlerMainForm::RestoreApplication() {
  if (IsHeadless() || !isVisible())
    return;
  showNormal();
  raise();
  activateWindow();
}
