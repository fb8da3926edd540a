// The call types: what the guard reported on the phone. Stored in the call-in tables as the
// 32-bit integer field CallType.
//
// Only check-in (1, 10) and check-out (2, 11) calls are acted on by the auto-update; every other
// type is written back as "Unknown Call type found". Note the lunch pair: "out" before "in" at
// 7 and 8, but "in" before "out" at 12 and 13.
#pragma once

#include "db/uIntBase.h"

enum TKivCallTypeType : int {
  tkctUnknown = 0,
  tkctCheckIn = 1,
  tkctCheckOut = 2,
  tkctVisitStart = 3,
  tkctVisitEnd = 4,
  tkctIncident = 5,
  tkctMobilePatrol = 6,
  tkctLunchCheckOut = 7,
  tkctLunchCheckIn = 8,
  tkctScratchPadTag = 9,
  tkctSiteCheckIn = 10,
  tkctSiteCheckOut = 11,
  tkctSiteLunchCheckIn = 12,
  tkctSiteLunchCheckOut = 13,
};

// Whether a stored call type is a check-in (1, 10) or a check-out (2, 11); the phone call handler
// may keep flags above the low 8 bits.
inline bool IsCheckInCallType(int CallType) {
  const int type = CallType & 0xFF;
  return type == tkctCheckIn || type == tkctSiteCheckIn;
}
inline bool IsCheckOutCallType(int CallType) {
  const int type = CallType & 0xFF;
  return type == tkctCheckOut || type == tkctSiteCheckOut;
}

// The call-type list; class-name text "TuKivCallType". The data module owns one for its life.
class TuKivCallType : public TuIntegerBaseType {
public:
  TuKivCallType();
};
