/*
 * Gives the millisecond tick: the injected source's value when one is set, otherwise the monotonic
 * clock cut to 32 bits.
 */
#include "platform/TickCounter.h"

#include <time.h>

namespace {
TTickSource &InjectedSource() {
  static TTickSource source;
  return source;
}
}  // namespace

quint32 GetTickCount() {
  // An empty function tests false, so clearing the source brings back the clock.
  if (InjectedSource())
    return InjectedSource()();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const quint64 ms = quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
  return quint32(ms);  // wraps like the Windows counter
}

void SetTickSource(TTickSource source) { InjectedSource() = std::move(source); }
