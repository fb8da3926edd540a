// The product's window messages as the main window uses them: the single-instance check, the
// announcements of opening and closing, the application-wide message hook with the restore and the
// console's end requests, and the restore of the window.
//
// The main window is on the desktop message bus as a window of class TKIVActyHandlerMainForm. Its
// bus caption follows the window's caption: the design-time one until SetStartVars sets the
// product's caption, so a starting copy never finds itself.
//
// A console end request always ends the program. The close it asks for would be refused while a
// run is active (Exit is disabled); the loop state then says Closing, and the window closes through
// the ordinary close steps as soon as the loop has unwound.
//
// Exactly one copy processes: a starting copy claims a lock on a per-user file (beside the bus's
// windows) and keeps it for its life. The check and the claim are one step, so of copies started
// together exactly one wins, whether or not the winner has shown its caption yet.
#include "app/QELAvMn_Messages.h"

#include "app/QELAvMn.h"
#include "config/KivGlb.h"
#include "platform/EventLoop.h"
#include "service/ServiceLink.h"
#include "util/ZothrtnsDataSet.h"

#include <QMetaObject>

namespace {

// The form whose hook is installed; the hook is removed when its bus window goes.
const TKIVActyHandlerMainForm *HookOwner = nullptr;

// The main window's place on the bus, owned by the window (a Qt child): destroyed after the
// window's destruction step has announced the closing; removes the hook it served.
class TActyHandlerBusWindow final : public TBusWindow {
public:
  TActyHandlerBusWindow(const QString &caption, TKIVActyHandlerMainForm *form)
      : TBusWindow(kActyHandlerClassName, caption, form), FForm(form) {}
  ~TActyHandlerBusWindow() override {
    if (HookOwner == FForm) {
      SetBusMessageHook({});
      HookOwner = nullptr;
    }
    if (GlbApplicationHandle == Handle())
      GlbApplicationHandle = 0;
  }

private:
  const TKIVActyHandlerMainForm *FForm;
};

// Registered numbers are 16-bit; a message outside that range, or a number that was never
// registered (0), is never compared.
bool Is(const TWindowMessage &message, quint16 registered) {
  return registered != 0 && message.Msg <= 0xFFFF && message.Msg == registered;
}

void Broadcast(quint16 msg, qint64 lParam) {
  if (msg != 0)
    BroadcastMessage(msg, 0, lParam);
}

}  // namespace

THandle GetActyHandlerWinHD() { return FindWindow(kActyHandlerClassName, KivActyHandlerFormCaption); }

bool IsActyHandlerActive() { return GetActyHandlerWinHD() != 0; }

bool BringActyHandlerWindowToTop() {
  const THandle window = GetActyHandlerWinHD();
  if (window == 0)
    return false;
  PostMessage(window, KIVRestore, 0, 0);
  delayMilSecs(500);
  PostMessage(window, KIVRestore, 0, 0);
  return true;
}

quint32 TKIVActyHandlerMainForm::BusHandle() const { return FBusWindow != nullptr ? FBusWindow->Handle() : 0; }

void TKIVActyHandlerMainForm::EnsureBusWindow() {
  if (FBusWindow != nullptr)
    return;
  FBusWindow = new TActyHandlerBusWindow(windowTitle(), this);
  FBusWindow->SetActivateHandler([this] { RestoreApplication(); });
  GlbApplicationHandle = FBusWindow->Handle();
  // The dataset switching routines tell this window about each dataset they close.
  SetDataSetNotices(FBusWindow->Handle(), msgOpenData, msgCloseData, msgRefreshData);
}

bool TKIVActyHandlerMainForm::FindOtherActyHandler() {
  // This window goes on the bus first, under its design-time caption: the search never finds it.
  EnsureBusWindow();
  FInstanceLock = std::make_unique<TInstanceLock>(kActyHandlerInstanceName);
  switch (FInstanceLock->State()) {
  case TInstanceLock::Held:
    return false;
  case TInstanceLock::HeldByOther:
    return true;
  case TInstanceLock::Unavailable:
    break;
  }
  // Without the lock (no usable bus folder) only the window search is left.
  return IsActyHandlerActive();
}

void TKIVActyHandlerMainForm::BringOtherActyHandlerToTop() { BringActyHandlerWindowToTop(); }

void TKIVActyHandlerMainForm::AnnounceOpenConnection() {
  // SetStartVars has just set the product's caption: from now on the single-instance check of a
  // later copy finds this window.
  EnsureBusWindow();
  FBusWindow->SetCaption(windowTitle());
  Broadcast(KIVOpenConnection, BusHandle());
}

void TKIVActyHandlerMainForm::AnnounceOpenActyHandler() { Broadcast(KIVOpenActyHandler, BusHandle()); }

void TKIVActyHandlerMainForm::AnnounceCloseActyHandler() {
  // A second copy announced nothing, so it announces no closing either.
  if (HookOwner == this)
    Broadcast(KIVCloseActyHandler, BusHandle());
}

void TKIVActyHandlerMainForm::InstallAppMessageHook() {
  HookOwner = this;
  SetBusMessageHook([this](TWindowMessage &message) {
    bool handled = false;
    HandleAppMessage(message, handled);
    return handled;
  });
}

bool TKIVActyHandlerMainForm::AnswersEndRequests() const {
  return StartAppMessageHandeling || (FActivated && !FSecondCopy);
}

void TKIVActyHandlerMainForm::HandleAppMessage(const TWindowMessage &message, bool &handled) {
  handled = false;  // every message is dispatched as usual afterwards
  if (StartAppMessageHandeling && Is(message, KIVRestore)) {
    RestoreApplication();
    return;
  }
  if (!AnswersEndRequests())
    return;
  if (Is(message, KIVEndActyHandlerNow) || Is(message, KIVEndConnectionNow)) {
    // Writing a log line processes pending messages, so the second sight of a broadcast may arrive
    // inside it: the flag is set before the line is written.
    const bool firstSight = !FPgmWillEndAsExpected;
    FPgmWillEndAsExpected = true;
    if (firstSight)
      LogAllMsg(">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop "
                "running");
    StopActivities(true);
    CloseWhenLoopEnds();
  } else if (Is(message, KIVEndActyHandlerWait) || Is(message, KIVEndConnectionWait)) {
    // The line is written before the stop: the stop's own cancel message, handled inside a later
    // log line, would enable Exit and let the window close while the activity still runs.
    const bool firstSight = !FPgmWillEndAsExpected;
    FPgmWillEndAsExpected = true;
    if (firstSight)
      LogAllMsg(">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running");
    StopActivities(false);
    CloseWhenLoopEnds();
  }
  // Any other message, the language change included: nothing.
}

void TKIVActyHandlerMainForm::EndForServiceStop() {
  // As the console's wait request: the line first, then the stop (see HandleAppMessage).
  FPgmWillEndAsExpected = true;
  LogAllMsg(">>> The service manager asked the program to stop (SIGTERM)... program will stop running after the "
            "current activity");
  StopActivities(false);
  CloseWhenLoopEnds();
}

void TKIVActyHandlerMainForm::CloseWhenLoopEnds() {
  ServiceLink().Stopping();
  const TLoopState before = Loop.State();
  Loop.Apply(TLoopEvent::EndRequested);
  switch (before) {
  case TLoopState::Idle:
    close();
    return;
  case TLoopState::Running:
  case TLoopState::Stopping:
    return;  // the loop closes the window as it unwinds
  case TLoopState::Restarting:
    return;  // DoRestart closes the window, also when the restarter cannot be started
  case TLoopState::Closing:
    return;  // the second sight of a broadcast, or the program is ending already
  }
}

void TKIVActyHandlerMainForm::PostRestoreToOwnWindow() {
  if (FBusWindow != nullptr && KIVRestore != 0 && PostMessage(FBusWindow->Handle(), KIVRestore, 0, 0))
    return;
  // Without the bus the restore goes straight to the window, as the hook would do it.
  if (StartAppMessageHandeling)
    QMetaObject::invokeMethod(this, &TKIVActyHandlerMainForm::RestoreApplication, Qt::QueuedConnection);
}

void TKIVActyHandlerMainForm::RestoreApplication() {
  if (IsHeadless() || !isVisible())
    return;
  showNormal();
  raise();
  activateWindow();
}
