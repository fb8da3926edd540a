// The call-in being processed: the local record's values, loaded once when the call-in is taken,
// and what the time-zone, matching and schedule-update steps learn about it. Its identity
// (LocalKivRef) is computed when it is loaded and travels with it, so that every step names the
// call-in the same way.
#pragma once

#include "util/Ztimrtns.h"

#include <QString>
#include <QtGlobal>

struct TCallIn {
  // From the local record (LocalKIVMaster).
  qint32 KivId = 0;
  qint32 EmpId = 0;
  QString EmpFirstName;
  QString EmpLastName;
  TDateTime LocalCallInDate = 0;  // the call as the phone call handler stored it, dispatch time
  TDateTime LocalCallInTime = 0;
  TDateTime ActualCallInDate = 0;  // the call in the schedule's zone (time-zone step)
  TDateTime ActualCallInTime = 0;
  qint16 CallType = 0;
  QString CallerId;
  QString Status;         // "O"/"C" as written back
  QString ProcessedType;  // "M"/"A" as written back
  // Its identity, KivId/EmpId/yyyymmddhhnnsszzz (LocalKivRef of the network record); empty when
  // no call-in is loaded.
  QString LocalKivRef;
  // Learned by the steps: the matched shift and the result.
  qint32 ClnId = 0;
  qint32 SitID = 0;
  qint32 PstID = 0;
  QString SiteCode;
  qint16 PostNo = 0;
  qint32 SchId = 0;
  TDateTime SchDate = 0;
  qint32 TznId = 0;
  qint32 BrnId = 0;
  qint16 TznMatchLevel = 0;
  qint16 AutoProcessResult = 0;
  TDateTime StartDateTime = 0;  // the matched shift's start and end, loaded by the schedule update
  TDateTime EndDateTime = 0;
  bool CallerIdIsAuth = false;
};
