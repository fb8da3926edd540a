// The idle wait's wake on call-ins when the local call-in table is on a PostgreSQL server: the
// phone call handler's inserts are notified by the table's trigger (made by `kivdb --server ...
// init`) on a connection of the window's own, whose socket ends the input wait. Without the trigger,
// or while the server cannot be reached, the wait looks for a waiting call-in every few seconds.
#include "app/QELAvMn.h"

#include "config/KivGlb.h"
#include "engine/TbEngine.h"
#include "platform/TickCounter.h"
#include "util/KivExceptions.h"

#include <QSocketNotifier>

#include <algorithm>

void TKIVActyHandlerMainForm::StartServerCallInWake() {
  if (FServerWakeTried)
    return;
  FServerWakeTried = true;
  FLastServerLookTick = GetTickCount();
  try {
    FCallInListener = std::make_unique<TtbChangeListener>(GlbLocalDataConnection, "LocalKIVMaster");
  } catch (const std::exception &e) {
    LogFailMsg("Cannot listen for call-ins on the server (" + ExceptionMessage(e) +
               "): the idle wait looks for a call-in every 5 seconds");
    return;
  }
  if (!FCallInListener->Notifying()) {
    FCallInListener.reset();
    LogFailMsg("The local call-in table on the server sends no notice of new call-ins (kivdb --server ... init "
               "makes it): the idle wait looks for a call-in every 5 seconds");
  }
}

bool TKIVActyHandlerMainForm::TakeServerCallInWake(qint64 &stepMs) {
  const quint32 sinceLook = GetTickCount() - FLastServerLookTick;
  // A server that cannot be reached is tried again at each look, not at every step of the wait.
  if (FCallInListener && (!FServerWakeFailing || sinceLook >= ServerLookMs)) {
    try {
      const bool changed = FCallInListener->TakeChanges();
      if (FServerWakeFailing) {
        FServerWakeFailing = false;
        LogMsg("Listening for call-ins on the server again");
      }
      // The socket changes with a new connection; its readiness ends the input wait.
      const int socket = FCallInListener->Socket();
      if (!FCallInNotifier || FCallInNotifier->socket() != socket) {
        FCallInNotifier.reset();
        if (socket >= 0)
          FCallInNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
      }
      return changed;
    } catch (const std::exception &e) {
      if (!FServerWakeFailing)
        LogFailMsg("Cannot listen for call-ins on the server (" + ExceptionMessage(e) +
                   "): the idle wait looks for a call-in every 5 seconds until it can");
      FServerWakeFailing = true;
      FCallInNotifier.reset();
    }
  }
  if (sinceLook < ServerLookMs) {
    stepMs = std::min<qint64>(stepMs, ServerLookMs - sinceLook);
    return false;
  }
  FLastServerLookTick = GetTickCount();
  return CallInWaitsForWake();
}
