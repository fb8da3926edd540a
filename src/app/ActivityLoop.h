// The activity loop's state and the one function that changes it. The window runs its loop nested
// inside the handler of its loop message, and every entry point that can start, stop, restart or
// close may run nested inside a pass: each change of the state is therefore named by the event
// that causes it and checked against one table, so a change that would leave the loop unsound
// (a second start, a restart's end without a restart) is refused and reported instead of made.
#pragma once

#include <QString>

#include <functional>

// Where the activity loop stands. Its transitions, by event (the table in ActivityLoop.cpp is this
// one; the entry points that may run nested inside a pass check the state first):
//
//   state        event                                              next state
//   Idle         Start: StartProcess (the databases open)           Running: the loop message is posted
//   Running      Stop: Cancel, StopActivities, a critical error     Stopping
//   Idle,        Stop                                               unchanged: no loop to stop, or it
//    Stopping,                                                      is stopping or ending already
//    Restarting,
//    Closing
//   Running,     StartProcess                                       unchanged: StartWhenEnds is set
//    Stopping                                                       (StartProcess does not send Start)
//   Running,     LoopUnwound: the loop unwinds                      Idle, then a waiting Start runs
//    Stopping
//   Idle,        Restart: DoRestart                                 Restarting
//    Running,
//    Stopping
//   Restarting   RestarterStarted: the restarter started (or the    Closing: the window closes
//                service's status set)
//   Restarting   RestarterFailedLoopPending: the restarter cannot   Stopping
//                be started and a loop was queued or on the stack
//   Restarting   RestarterFailedNoLoop: the restarter cannot be     Idle
//                started and no loop was pending
//   any          EndRequested: a console end request or the         Closing: the window closes at once
//                service's stop (CloseWhenLoopEnds)                 when Idle, else when the loop has
//                                                                   unwound, or DoRestart closes it
//   any          Ending: the close accepted, the system's           Closing
//                shut-down, a second copy's end, the window's
//                destruction
//   Restarting,  LoopUnwound                                        unchanged: the window closes unless
//    Closing                                                        its close was accepted already
//   Restarting,  Start, Restart                                     unchanged (ignored)
//    Closing
//   Closing      RestarterStarted, RestarterFailed...               unchanged: an end request came
//                                                                   during the restart
//
// Every other pair is refused: the state stays as it is and the refusal is reported. Refused are
// Start while Running or Stopping, LoopUnwound while Idle, and the restarter's events outside a
// restart.
enum class TLoopState {
  Idle,        // no loop message queued and no pass on the stack
  Running,     // the loop message is queued, or the loop runs
  Stopping,    // a stop was asked for (Cancel, StopActivities, critical error); the loop has not unwound yet
  Restarting,  // DoRestart is under way: further restart requests are ignored
  Closing,     // the program is ending: the window closes once the loop (if any) has unwound
};

// What happens to the loop, one name per row of the table above.
enum class TLoopEvent {
  Start,
  Stop,
  LoopUnwound,
  Restart,
  RestarterStarted,
  RestarterFailedLoopPending,
  RestarterFailedNoLoop,
  EndRequested,
  Ending,
};

// The outcome of an event: the state changed, the table keeps it as it is, or the table does not
// allow the event in this state (the state is kept and the refusal reported).
enum class TLoopChange { Changed, Unchanged, Refused };

// The state's name as the status page and the service's status line show it ("idle", ...).
QString LoopStateText(TLoopState state);
// The event's name in a refusal's line.
QString LoopEventText(TLoopEvent event);

// The one home of what the loop is doing: its state, the stop flags it checks between steps, and
// what waits for it to unwind. The state changes only through Apply.
class TActivityLoop {
public:
  TLoopState State() const { return FState; }
  // Changes the state as the table says for this event. A refused event keeps the state and is
  // reported through OnRefused, one line; the program goes on (it runs unattended, and the state it
  // keeps was reached by allowed changes, so it is sound).
  TLoopChange Apply(TLoopEvent event);
  // Where a refusal is reported (the window's error log).
  std::function<void(const QString &)> OnRefused;

  bool OnStack = false;             // PerformActivities is running
  bool ActivityInProgress = false;  // one of the pass's activities is running
  // The stop flags (StopCheck): the console's requests, critical errors and the system's shut-down
  // reach a running pass through them, Cancel through the data module's Aborted.
  bool CancelRequested = false;  // set by a stop; cleared when processing starts (StartProcess)
  bool Aborted = false;          // latched from the data module's Aborted; cleared at every start
  // What waits for the loop to unwind (LoopUnwound), and how the window goes.
  bool StartWhenEnds = false;        // a Start came while the loop was still on its way out
  bool CloseTablesWhenEnds = false;  // a stop or close came while a pass was on the stack
  bool CloseAccepted = false;        // the close check passed: the window is going
  bool EndingForShutdown = false;    // the system ends the program: the close skips the Exit check

private:
  TLoopState FState = TLoopState::Idle;
};
