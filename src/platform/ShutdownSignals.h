// The shut-down signals: the stand-in for the session's query-end and end-session messages.
//
// SIGTERM, SIGINT and SIGHUP are caught (a self-pipe read by a QSocketNotifier) and become the
// Qt signal SessionEnding on the GUI thread. Once installed the signals no longer end the
// program by themselves: the receiver logs, stops and quits. A signal that arrives while an
// earlier one is still waiting for the event loop (the loop is stuck) ends the program with the
// signal's default action, so a hung program can still be stopped.
#pragma once

#include <QObject>

class TShutdownSignals : public QObject {
  Q_OBJECT
public:
  // The one instance, created and installed on first call (on the GUI thread, with an application
  // object); nullptr when the pipe cannot be made.
  static TShutdownSignals *Instance();
  ~TShutdownSignals() override;

signals:
  // The session is ending (query-end and end-session in one); signalNumber is the Unix signal.
  void SessionEnding(int signalNumber);

private:
  TShutdownSignals();
  void ReadPipe();
  int FReadFd = -1;
};
