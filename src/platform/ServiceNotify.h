// The service manager's notify protocol (systemd's sd_notify): one datagram of "KEY=value" lines
// to the socket named by NOTIFY_SOCKET. A program started by the service manager as a notify
// service has that variable; anywhere else there is nobody to tell and every call does nothing.
#pragma once

#include <QByteArray>

#include <functional>

// Whether a service manager waits for this program's notices (NOTIFY_SOCKET is set).
bool ServiceManagerListens();

// Sends the state lines (for example "READY=1" or "STATUS=...\nWATCHDOG=1"). Does nothing
// without a listening service manager; a failed send is dropped (the manager's own time-outs
// then act, which is what they are for). Never raises.
void ServiceNotify(const QByteArray &state);

// Tests: replaces the sender (called only when a manager listens); an empty function restores
// libsystemd's sd_notify.
void SetServiceNotifySender(std::function<void(const QByteArray &)> sender);
