// The loop's transition table and the one function that changes the loop's state.
#include "app/ActivityLoop.h"

#include <array>
#include <optional>

namespace {
// A cell of the table: the next state, or none when the event is refused in that state.
using TNext = std::optional<TLoopState>;
constexpr TNext Idle = TLoopState::Idle;
constexpr TNext Running = TLoopState::Running;
constexpr TNext Stopping = TLoopState::Stopping;
constexpr TNext Restarting = TLoopState::Restarting;
constexpr TNext Closing = TLoopState::Closing;
constexpr TNext Refused = std::nullopt;

constexpr std::size_t StateCount = std::size_t(TLoopState::Closing) + 1;
constexpr std::size_t EventCount = std::size_t(TLoopEvent::Ending) + 1;

// The table of ActivityLoop.h's comment: one row per state, one column per event. A cell equal to
// its row's state keeps the state (the event is allowed and changes nothing).
// Columns, in the order of TLoopEvent: Start, Stop, LoopUnwound, Restart, RestarterStarted,
// RestarterFailedLoopPending, RestarterFailedNoLoop, EndRequested, Ending.
constexpr std::array<std::array<TNext, EventCount>, StateCount> Transitions{{
    /* Idle       */ {Running, Idle, Refused, Restarting, Refused, Refused, Refused, Closing, Closing},
    /* Running    */ {Refused, Stopping, Idle, Restarting, Refused, Refused, Refused, Closing, Closing},
    /* Stopping   */ {Refused, Stopping, Idle, Restarting, Refused, Refused, Refused, Closing, Closing},
    /* Restarting */ {Restarting, Restarting, Restarting, Restarting, Closing, Stopping, Idle, Closing, Closing},
    /* Closing    */ {Closing, Closing, Closing, Closing, Closing, Closing, Closing, Closing, Closing},
}};
}  // namespace

QString LoopStateText(TLoopState state) {
  switch (state) {
  case TLoopState::Idle:
    return QStringLiteral("idle");
  case TLoopState::Running:
    return QStringLiteral("running");
  case TLoopState::Stopping:
    return QStringLiteral("stopping");
  case TLoopState::Restarting:
    return QStringLiteral("restarting");
  case TLoopState::Closing:
    break;
  }
  return QStringLiteral("closing");
}

QString LoopEventText(TLoopEvent event) {
  switch (event) {
  case TLoopEvent::Start:
    return QStringLiteral("start");
  case TLoopEvent::Stop:
    return QStringLiteral("stop");
  case TLoopEvent::LoopUnwound:
    return QStringLiteral("loop unwound");
  case TLoopEvent::Restart:
    return QStringLiteral("restart");
  case TLoopEvent::RestarterStarted:
    return QStringLiteral("restarter started");
  case TLoopEvent::RestarterFailedLoopPending:
    return QStringLiteral("restarter failed with a loop pending");
  case TLoopEvent::RestarterFailedNoLoop:
    return QStringLiteral("restarter failed with no loop pending");
  case TLoopEvent::EndRequested:
    return QStringLiteral("end requested");
  case TLoopEvent::Ending:
    break;
  }
  return QStringLiteral("ending");
}

TLoopChange TActivityLoop::Apply(TLoopEvent event) {
  const TNext next = Transitions[std::size_t(FState)][std::size_t(event)];
  if (!next) {
    // No assertion, in no build: the program runs unattended, and the state kept was reached by
    // allowed changes. The line says what was asked and where the loop stands.
    if (OnRefused)
      OnRefused(QStringLiteral("The activity loop refused the change \"%1\" while %2: it stays %2")
                    .arg(LoopEventText(event), LoopStateText(FState)));
    return TLoopChange::Refused;
  }
  if (*next == FState)
    return TLoopChange::Unchanged;
  FState = *next;
  return TLoopChange::Changed;
}
