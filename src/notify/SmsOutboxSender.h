// The outbox's sender: a thread of its own that drains the outbox of text messages, so that a pass
// of the loop and the window never wait on the messaging service (a stalled service holds a request
// up to the gateway's time-outs, message after message).
//
// The loop's notifier, made with TNotifierSettings::SendApart, only stores messages and wakes the
// sender (Wake). The sender drains with a notifier of its own (SendPendingSmsOutbox's steps, its
// message-log writes and texts unchanged) on a data module of its own, made on its thread: its own
// engine session and connections (a SQLite connection or a server connection is never shared
// between threads), its own report channel. It is the only drainer of the program, so no record is
// ever sent by two; what the outbox promises holds as on the loop's thread (each message once, in
// the order stored; after a kill only the request in flight may go again).
//
// Nothing it does touches the window: its reports go through Report, which the program hands to
// the loop's thread; the gateway processes no window messages off the window's thread.
//
// Stop (and the destructor) ends it between two messages: a request under way ends by its answer
// or the gateway's time-outs (at most 30 s), its answer is stored, and what was not started stays
// pending for the next run. A message is never lost.
#pragma once

#include "db/GeneralMsg.h"
#include "db/QelSysVars.h"
#include "notify/KivNotifier.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TKivDb_Dm;
class TSmsSender;

// Where the sender's data module connects and the account it sends with: the loop's, taken at each
// start of processing (Of), after the loop's data module read QEL's system variables.
struct TSmsSenderPlace {
  QString LocalDataDir, LocalConnection;  // the KIV database: the outbox
  QString QelConnection;                  // the QEL database (SysVars.QELDataDir): the message log
  TQelSysVars SysVars;                    // the messaging service's account and address
  static TSmsSenderPlace Of(const TKivDb_Dm &Db);
};

class TSmsOutboxSender {
public:
  // Makes the sender of one message for the account in Vars (which the sender's data module keeps
  // up to date); called once, on the sender's thread.
  using TMakeSender = std::function<std::unique_ptr<TSmsSender>(const TQelSysVars &Vars)>;
  // Work run on the sender's thread after every drain and when it asked for it (the reading of the
  // replies): handed the sender's data module, notifier and sender. Returns in how many
  // milliseconds it wants to run again (0 or less: only after the next drain). An exception is
  // logged and changes nothing else.
  using TAfterDrain = std::function<qint64(TKivDb_Dm &Db, TKivNotifier &Notifier, TSmsSender &Sender)>;

  // Settings: the drainer's (SendApart is ignored: the sender sends). Report: where the sender's
  // data module reports, called on the sender's thread (the program posts to the loop's thread).
  TSmsOutboxSender(TNotifierSettings Settings, TGeneralMsgEvent Report, TMakeSender MakeSender);
  ~TSmsOutboxSender();
  TSmsOutboxSender(const TSmsOutboxSender &) = delete;
  TSmsOutboxSender &operator=(const TSmsOutboxSender &) = delete;

  // Set before the first Start; they run on the sender's thread.
  TAfterDrain AfterDrain;
  std::function<void(const char *Step)> OnSmsOutboxStep;  // the drainer notifier's step hook

  // Starts the thread, or points it at a new place: its tables are closed and opened there at the
  // next drain. Drains nothing by itself.
  void Start(const TSmsSenderPlace &Place);
  // Asks for a drain (with the leftovers: messages answered but not logged, answers not stored).
  // Cheap and safe from any thread; never waits on the service.
  void Wake(bool Leftovers);
  // Ends the thread (see above) and waits for it. Safe to call twice; a Start after it starts anew.
  void Stop();
  // Whether a drain is asked for or under way. A retry the sender set itself (a message log held by
  // another program) does not count.
  bool Busy();
  // Waits until not Busy, at most TimeoutMs; whether it got there. For tests and tools.
  bool WaitUntilIdle(int TimeoutMs);

private:
  void Run();
  // One round on the thread: reconnect when moved, drain, run AfterDrain; sets the next moments.
  void Round(TKivDb_Dm &Db, TKivNotifier &Notifier, TSmsSender &Sender, bool Drain, bool Leftovers, bool Hook);

  using TClock = std::chrono::steady_clock;

  const TNotifierSettings FSettings;
  const TGeneralMsgEvent FReport;
  const TMakeSender FMakeSender;
  std::thread FThread;

  // State below is protected by FMutex.
  std::mutex FMutex;
  std::condition_variable FChanged;  // a wake, a stop, a new place; the end of a round
  bool FStop = false;
  bool FWakePending = false;
  bool FLeftoversPending = false;
  bool FInRound = false;
  bool FMoved = false;  // FPlace changed since the thread last connected
  TSmsSenderPlace FPlace;
  TKivDb_Dm *FDb = nullptr;  // the thread's data module while it lives: Stop sets its Aborted

  // The thread's own (no lock): when it retries leftovers and when AfterDrain wants to run.
  TClock::time_point FRetryAt = TClock::time_point::max();
  TClock::time_point FHookAt = TClock::time_point::max();
};
