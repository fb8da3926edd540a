/*
 * Sends notices to the service manager and holds back the status line: Status stores a pending
 * text, and Send puts it in front of the next notice, whether that is Ready, Progress, Stopping or
 * a status-only send once the interval has passed.
 */
#include "service/ServiceLink.h"

#include "platform/ServiceNotify.h"
#include "platform/TickCounter.h"

bool TServiceLink::UnderServiceManager() { return ServiceManagerListens(); }

void TServiceLink::Ready() { Send("READY=1"); }

void TServiceLink::Status(const QString &text) {
  if (!UnderServiceManager())
    return;
  QString line = text;
  line.replace('\r', ' ').replace('\n', ' ');
  // A text equal to the waiting one, or to the last one sent when none is waiting, changes
  // nothing.
  if (line == (FHasPending ? FPendingStatus : FLastStatus))
    return;
  FPendingStatus = line;
  FHasPending = true;
  if (FStatusSent && GetTickCount() - FLastStatusTick < StatusIntervalMs)
    return;
  // An empty state sends the status line alone.
  Send({});
}

void TServiceLink::Progress() { Send("WATCHDOG=1"); }

void TServiceLink::Stopping() {
  if (FStoppingSent)
    return;
  FStoppingSent = true;
  Send("STOPPING=1");
}

void TServiceLink::Send(const QByteArray &state) {
  if (!UnderServiceManager())
    return;
  QByteArray message;
  if (FHasPending) {
    message = "STATUS=" + FPendingStatus.toUtf8();
    FLastStatus = FPendingStatus;
    FHasPending = false;
    FStatusSent = true;
    FLastStatusTick = GetTickCount();
  }
  if (!state.isEmpty())
    message += (message.isEmpty() ? "" : "\n") + state;
  if (!message.isEmpty())
    ServiceNotify(message);
}

TServiceLink &ServiceLink() {
  static TServiceLink link;
  return link;
}
