// The process results: what the handler concluded when it processed a call-in. Stored in the
// call-in tables as the 16-bit integer field AutoProcessResult.
//
// A step that cannot process a call-in sets one of these on it and returns false; the code is
// written with the record. A match comes in check-in/check-out pairs: early 15/18, on time 16/19,
// late 17/20. Codes 2, 16 and 19 share the text "On Time": the in/out distinction is in the code.
// Codes 1-4, 7, 21, 29 and 32 belong to the list but this program never writes them.
#pragma once

#include "db/uIntBase.h"

enum TKivProcessResultType : int {
  tkcrUnknown = 0,
  tkcrUnProcessed = 1,
  tkcrOnTime = 2,
  tkcrAlreadyCheckIn = 3,
  tkcrNotOnTime = 4,
  tkcrNotScheduledtoWork = 5,
  tkcrUnableToLocateEmp = 6,
  tkcrClosedWithoutReview = 7,
  tkcrPresentedForReview = 8,
  tkcrUnknownCallTypeFound = 9,
  tkcrUnableToOpenCurrSchedule = 10,
  tkcrUnableToOpenPrevSchedule = 11,
  tkcrUnableToOpenNextSchedule = 12,
  tkcrUnableToDoTznCalc = 13,
  tkcrUnableLocateTznId = 14,
  tkcrEarlyOn = 15,
  tkcrOnTimeOn = 16,
  tkcrLateOn = 17,
  tkcrEarlyOff = 18,
  tkcrOnTimeOff = 19,
  tkcrLateOff = 20,
  tkcrAlreadyCheckOut = 21,
  tkcrUnableToLocateSchId = 22,
  tkcrUnableToGetSchVar = 23,
  tkcrBestGuessAndSchTznIdMisMatch = 24,
  tkcrMatchedSchDatesOutOfRange = 25,
  tkcrLunchHrsNeedsAdjustment = 26,
  tkcrPayHrsMoreIfMatchIsApplied = 27,
  tkcrUnableToDoSchTznCalc = 28,
  tkcrSystemExceptionError = 29,
  tkcrNotUpdSchFromNonAuthNum = 30,
  tkcrNoShiftRecordsFound = 31,
  tkcrAShiftRecordMatchnotfound = 32,
};

// The process-result list; class-name text "TuKivProcessResult". The data module owns one for
// its life.
class TuKivProcessResult : public TuIntegerBaseType {
public:
  TuKivProcessResult();
};
