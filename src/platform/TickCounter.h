// The system tick counter: milliseconds since an arbitrary start, as an unsigned 32-bit value
// that wraps around after about 49.7 days like the Windows counter. Tests inject their own.
#pragma once

#include <QtGlobal>
#include <functional>

using TTickSource = std::function<quint32()>;

// The current tick count (CLOCK_MONOTONIC milliseconds cut to 32 bits, or the injected source).
quint32 GetTickCount();
// Replaces the tick source; an empty function restores the real counter.
void SetTickSource(TTickSource source);
