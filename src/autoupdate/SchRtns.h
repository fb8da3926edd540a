// The schedule-hours routines' module state: how QEL counts scheduled hours and on which day its
// schedule week starts, set when QEL's system variables are read.
#pragma once

#include "util/KivExceptions.h"

// The module's own error: "(SchRtns) Error:" + CR + the detail.
class ESchRtnsError : public Exception {
public:
  explicit ESchRtnsError(const QString &detail) : Exception("(SchRtns) Error:\r" + detail) {}
};

// Sets the module state; the routines that read it require this first.
void InzSchRtns(bool timeInclusiveHrsCalc, int schStartDow);
// Whether InzSchRtns has run.
bool SchRtnsInitialized();
// The module state. Raise ESchRtnsError("Module not initialized with Projectvar variables") when
// InzSchRtns has not run.
bool SchRtnsTimeInclusiveHrsCalc();
int SchRtnsSchStartDow();
