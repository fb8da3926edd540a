// The records the reports read, as values: the shifts of a week's schedule file (streamed in an
// index's order) and the call-ins of a span of days from PhoneCallInMaster, by the shift each was
// matched to. Each is one pass over an index range of the engine; nothing is written.
#pragma once

#include "reports/ReportCommon.h"

#include <QHash>
#include <QString>

#include <functional>

// Where a shift or call-in belongs, and whose it is.
struct TReportPlace {
  qint32 ClnId = 0, SitId = 0, PstId = 0, PostNo = 0, EmpId = 0;
};

// One shift of a weekly schedule file.
struct TReportShift : TReportPlace {
  qint32 SchId = 0;
  TDateTime Start = 0, End = 0;        // in the site's time (date + time fields)
  TDateTime MonStart = 0, MonEnd = 0;  // in the dispatch office's time (the monitoring fields)
  double LunchHours = 0;               // the lunch break inside the shift
  double PayHrs = 0, BillingHrs = 0;   // as the schedule holds them
  bool CheckedIn = false, CheckedOut = false;          // CheckInStatus / CheckOutStatus "C"
  bool InAlerted = false, OutAlerted = false;          // KivCheckedIn / KivCheckedOut "X": the scan messaged it
  bool ChangedByCallIn = false;  // TimeChanged "Y" with a check mark by call-in ("Y")
  bool ChangedByHand = false;    // ManualCheckedIn, ManualCheckedOut or ChangedAfterGen "Y"
  // The hours the shift's times give: from start to end less the lunch break.
  double ScheduledHours() const { return (End - Start) * 24.0 - LunchHours; }
};

// Calls `each` for every shift of the week file, in the order of the index `indexName`. Raises
// EReportError when the file does not exist, the engine's errors when it cannot be read.
void ReportForEachShift(const QString &weekFile, const QString &indexName,
                        const std::function<void(const TReportShift &)> &each);

// One record of PhoneCallInMaster.
struct TReportCall : TReportPlace {
  qint32 CallType = 0, Result = 0;
  bool Open = false;  // Status "O": left for a dispatcher
  TDateTime LocalAt = 0;  // the call's date and time in the dispatch office's time
  qint32 SchId = 0;
  TDateTime SchDate = 0;  // the first day of the matched shift's week; 0 when none
  bool IsCheckIn() const { return CallType == 1 || CallType == 10; }
  bool IsCheckOut() const { return CallType == 2 || CallType == 11; }
};

// What the call-ins say of one shift: its first check-in and last check-out call.
struct TReportShiftCalls {
  TDateTime In = 0, Out = 0;  // dispatch office's time; 0 when none
  int InResult = 0, OutResult = 0;
  bool Review = false;        // a call-in of the shift was left for review
  bool Unauthorised = false;  // a call-in of the shift was refused for its number (result 30)
};

// The call-ins of the days [from, to] (their call date in the dispatch office's time), read through
// the index Status+ProcessedType+ActualCalledInDate+ActualCalledInTime (a day of margin each side
// for the site's time), held by matched shift.
class TReportCallIns {
public:
  // Reads PhoneCallInMaster of qelDir; `each` (when set) sees every call-in of the span too.
  void Load(const QString &qelDir, TDateTime from, TDateTime to, const std::function<void(const TReportCall &)> &each = {});
  // The calls of shift schId of the week starting weekStart; nullptr when none.
  const TReportShiftCalls *Of(TDateTime weekStart, qint32 schId) const;

private:
  QHash<qint64, TReportShiftCalls> FByShift;
};
