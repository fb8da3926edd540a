/*
 * Passes state lines to the service manager only when NOTIFY_SOCKET is non-empty, through the
 * sender set by SetServiceNotifySender when there is one, otherwise through sd_notify.
 */
#include "platform/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace {
std::function<void(const QByteArray &)> &Sender() {
  static std::function<void(const QByteArray &)> sender;
  return sender;
}
}  // namespace

bool ServiceManagerListens() {
  const char *socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && socket[0] != '\0';
}

void ServiceNotify(const QByteArray &state) {
  if (!ServiceManagerListens())
    return;
  // A set sender replaces sd_notify entirely, but the listening check above still applies, so it
  // is never called without NOTIFY_SOCKET.
  if (Sender()) {
    Sender()(state);
    return;
  }
  // The variable stays set (0): later notices and the watchdog need it.
  sd_notify(0, state.constData());
}

void SetServiceNotifySender(std::function<void(const QByteArray &)> sender) { Sender() = std::move(sender); }
