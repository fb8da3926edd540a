// The employee-shift list: the candidate shifts of one employee around a call-in, sorted and
// matched against the call's time.
//
// The data module fills it with the employee's shifts of the call's day and the days on either
// side (FindSchRecAndLoadShift), then FindShift picks the shift the call belongs to: the first,
// in start order for a check-in or end order for a check-out, whose on-time window holds the call;
// failing that the first whose early window does; failing that the first whose late window does.
// Shifts already checked in (check-in) or out (check-out) are never taken. Windows are compared
// at minute resolution (seconds ignored) and include both ends.
//
// The list owns its shifts. An index outside the list raises TzEmpoyeeShiftsError naming the
// accessor. The sort processes pending window messages (see zQsort.h).
#pragma once

#include "autoupdate/zQsort.h"
#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>

#include <vector>

// The list's error: "(TzEmpoyeeShifts) Error:" + CR + the detail.
class TzEmpoyeeShiftsError : public Exception {
public:
  explicit TzEmpoyeeShiftsError(const QString &detail) : Exception("(TzEmpoyeeShifts) Error:\r" + detail) {}
};

enum ShiftSortOrderType : int { ByStartDateTime = 0, ByEndDateTime = 1 };

// One candidate shift, from one schedule record.
struct TzShiftRec {
  qint32 SchId = 0;
  TDateTime StartDateTime = 0;  // StartDate + StartTime
  TDateTime EndDateTime = 0;    // EndDate + EndTime
  bool IsAlternateSchedule = false;  // read from the neighbouring week's file
  bool CheckedIn = false;            // CheckInStatus "C"
  bool CheckedOut = false;           // CheckOutStatus "C"
};

class TzEmpoyeeShifts {
public:
  TzEmpoyeeShifts();
  TzEmpoyeeShifts(const TzEmpoyeeShifts &) = delete;
  TzEmpoyeeShifts &operator=(const TzEmpoyeeShifts &) = delete;

  // Whether the list is matched for a check-in (true) or a check-out.
  bool IsCheckIn() const { return FIsCheckIn; }
  void SetIsCheckIn(bool value) { FIsCheckIn = value; }

  // Frees every shift and empties the list; IsCheckIn becomes false.
  void ClearShifts();
  // Appends an empty shift; returns its index.
  int AddShift();
  void DeleteShift(int Index);
  int ShiftCount() const { return static_cast<int>(FShiftList.size()); }

  // The shift fields by index. Setting SchId also sets the entry's text (the SchId in decimal).
  TDateTime GetStartDateTime(int Index) const;
  void SetStartDateTime(int Index, TDateTime Value);
  TDateTime GetEndDateTime(int Index) const;
  void SetEndDateTime(int Index, TDateTime Value);
  bool GetCheckedIn(int Index) const;
  void SetCheckedIn(int Index, bool Value);
  bool GetCheckedOut(int Index) const;
  void SetCheckedOut(int Index, bool Value);
  bool GetIsAlternateSchedule(int Index) const;
  void SetIsAlternateSchedule(int Index, bool Value);
  qint32 GetSchId(int Index) const;
  void SetSchId(int Index, qint32 Value);
  // The entry's text: the shift's SchId in decimal.
  QString GetShiftText(int Index) const;

  // The tolerances, in whole minutes (stored as day fractions). Check-in: the on-time tolerance
  // before and after the start, and the early and late windows beyond those. Check-out: the same
  // around the end.
  void SetCheckInEarlyBeforeStart(int Mins) { FCheckInEarlyStart = MinsToDateTime(Mins); }
  void SetCheckInEarlyBeforeGrace(int Mins) { FCheckInEarlyGrace = MinsToDateTime(Mins); }
  void SetCheckInLateAfterStart(int Mins) { FCheckInLateStart = MinsToDateTime(Mins); }
  void SetCheckInLateAfterGrace(int Mins) { FCheckInLateGrace = MinsToDateTime(Mins); }
  void SetCheckOutEarlyBeforeEnd(int Mins) { FCheckOutEarlyEnd = MinsToDateTime(Mins); }
  void SetCheckOutEarlyBeforeGrace(int Mins) { FCheckOutEarlyGrace = MinsToDateTime(Mins); }
  void SetCheckOutLateAfterEnd(int Mins) { FCheckOutLateEnd = MinsToDateTime(Mins); }
  void SetCheckOutLateAfterGrace(int Mins) { FCheckOutLateGrace = MinsToDateTime(Mins); }

  // The widest window in which a call can belong to a shift whose start (check-in) or end
  // (check-out) is `edge`: from the early window's first minute to the late window's last.
  void CallWindow(bool IsCheckIn, TDateTime edge, TDateTime &from, TDateTime &to) const;

  // Sorts the whole list by start (check-in) or end (check-out). False when the sort was stopped
  // or another sort of this list is running; the order is then not to be relied on.
  bool SortAccordingToCheckinKind();
  // Matches the call (a date-time in the schedule's zone). True with the shift's SchId, whether it
  // came from the neighbouring week's file, and the result 15 to 20 (early, on time, late; check-in
  // 15-17, check-out 18-20). False with result 31 for an empty list and 0 when no window holds the
  // call; the other outputs are then 0 and false. Raises TzEmpoyeeShiftsError when the list could
  // not be sorted.
  bool FindShift(TDateTime ActualDateTime, int &AutoProcessResult, bool &IsAltSch, qint32 &OutSchId);

  // The sorter; a message handler may stop a running sort through its Abort.
  TzQuickSort &QuickSorter() { return FQuickSort; }

private:
  struct TShiftEntry {
    QString Text;  // the SchId in decimal
    TzShiftRec Shift;
  };
  enum TMatchPass { mpOnTime, mpEarly, mpLate };

  const TzShiftRec &At(int Index, const char *rtn) const;
  TzShiftRec &At(int Index, const char *rtn);
  int QuickSortCompareFunction(int Index1, int Index2, int SortOrder) const;
  void QuickSortExchangeProcedure(int Index1, int Index2);
  // Whether the call lies in the pass's window of the shift.
  bool InWindow(const TzShiftRec &Shift, TMatchPass Pass, TDateTime Call) const;

  std::vector<TShiftEntry> FShiftList;
  bool FIsCheckIn = false;
  TzQuickSort FQuickSort;
  TDateTime FCheckInEarlyStart = 0;
  TDateTime FCheckInEarlyGrace = 0;
  TDateTime FCheckInLateStart = 0;
  TDateTime FCheckInLateGrace = 0;
  TDateTime FCheckOutEarlyEnd = 0;
  TDateTime FCheckOutEarlyGrace = 0;
  TDateTime FCheckOutLateEnd = 0;
  TDateTime FCheckOutLateGrace = 0;
};
