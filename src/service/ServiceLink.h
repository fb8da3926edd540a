// The program's link to the service manager (systemd, a Type=notify unit): what it is told and
// when. READY once the start-up has succeeded, the window's status line, a watchdog ping at each
// point where the activity loop has made progress, STOPPING once the program is ending. A pass
// stuck on a lock or a request reaches no such point and sends no ping, so the manager's watchdog
// ends a hung program and starts it again.
//
// Outside a service manager (no NOTIFY_SOCKET) nothing is sent and the program behaves as before.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TServiceLink {
public:
  // The exit status of a restart under the service manager: the program ends and the unit
  // starts it again (RestartForceExitStatus=, SuccessExitStatus= in the unit). 75 is EX_TEMPFAIL.
  static constexpr int RestartExitStatus = 75;
  // At most one status notice per this many milliseconds; a later text waits for the next notice.
  static constexpr quint32 StatusIntervalMs = 1000;

  // Whether the program runs under the service manager (it listens for notices).
  static bool UnderServiceManager();

  // READY=1: the start-up has succeeded.
  void Ready();
  // STATUS= with the status line (line breaks become blanks). An unchanged text is not sent; a
  // text within StatusIntervalMs of the last one is sent with the next notice instead, so a pass
  // that shows one line per record cannot flood the manager.
  void Status(const QString &text);
  // WATCHDOG=1: the loop made progress (a completed activity or pass, an idle tick).
  void Progress();
  // STOPPING=1, once: the program is ending.
  void Stopping();

private:
  // Sends the state with the waiting status line in front, if there is one.
  void Send(const QByteArray &state);

  QString FLastStatus;
  QString FPendingStatus;
  bool FHasPending = false;
  bool FStatusSent = false;
  quint32 FLastStatusTick = 0;
  bool FStoppingSent = false;
};

// The program's one link.
TServiceLink &ServiceLink();
