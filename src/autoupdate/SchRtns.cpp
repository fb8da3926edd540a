// The schedule-hours routines' module state.
#include "autoupdate/SchRtns.h"

namespace {
bool PVar_TimeInclusiveHrsCalc = false;
int PVar_SchStartDow = 0;
bool Initialized = false;

void CheckInitialized() {
  if (!Initialized)
    throw ESchRtnsError("Module not initialized with Projectvar variables");
}
}  // namespace

void InzSchRtns(bool timeInclusiveHrsCalc, int schStartDow) {
  PVar_TimeInclusiveHrsCalc = timeInclusiveHrsCalc;
  PVar_SchStartDow = schStartDow;
  Initialized = true;
}

bool SchRtnsInitialized() { return Initialized; }

bool SchRtnsTimeInclusiveHrsCalc() {
  CheckInitialized();
  return PVar_TimeInclusiveHrsCalc;
}

int SchRtnsSchStartDow() {
  CheckInitialized();
  return PVar_SchStartDow;
}
