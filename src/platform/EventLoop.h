// The window system's message loop as the program uses it: processing pending messages, waiting
// for input with a time-out, and the short message-processing delay.
//
// All of these run on the one GUI thread. Without an application object they do nothing (or only
// sleep), so the core library works in tools and tests that create none.
#pragma once

#include <functional>

// Processes the pending events of the Qt event loop (the pending window messages); does nothing
// when no application object exists, or on a thread other than the application's.
void ProcessMessages();

// Waits until an event arrives or timeoutMs milliseconds pass, whichever is first. Events that
// arrive are processed. Without an application object it sleeps for the time-out.
void WaitForInputOrTimeout(int timeoutMs);
// Replaces the wait (tests: advance an injected tick counter instead of sleeping); an empty
// function restores the real wait.
void SetInputWaiter(std::function<void(int timeoutMs)> waiter);

// Waits at least ms milliseconds (values below 5 count as 5) in steps of at most 5 milliseconds,
// waking early on input and processing pending messages after each step; a tick-count wrap-around
// restarts the count.
void delayMilSecs(int ms);
