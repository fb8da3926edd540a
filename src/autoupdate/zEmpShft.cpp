// The employee-shift list and its matching.
#include "autoupdate/zEmpShft.h"

#include "db/UKivPRst.h"

#include <utility>

// The sorter only ever sees indexes; these callbacks tie it to this list's compare and exchange.
// The lambdas capture this, which stays valid because the sorter is a member and copying the list
// is deleted.
TzEmpoyeeShifts::TzEmpoyeeShifts() {
  FQuickSort.SetCompareFunction([this](int a, int b, int order) { return QuickSortCompareFunction(a, b, order); });
  FQuickSort.SetExchangeProcedure([this](int a, int b) { QuickSortExchangeProcedure(a, b); });
}

void TzEmpoyeeShifts::ClearShifts() {
  FShiftList.clear();
  FIsCheckIn = false;
}

int TzEmpoyeeShifts::AddShift() {
  // A new entry's text is "0", in step with its default SchId of 0 until SetSchId sets both.
  FShiftList.push_back({QStringLiteral("0"), TzShiftRec{}});
  return ShiftCount() - 1;
}

void TzEmpoyeeShifts::DeleteShift(int Index) {
  // At is called only for its bounds check, so an index outside the list raises, naming
  // DeleteShift, before erase can touch the vector.
  At(Index, "DeleteShift");
  FShiftList.erase(FShiftList.begin() + Index);
}

const TzShiftRec &TzEmpoyeeShifts::At(int Index, const char *rtn) const {
  if (Index < 0 || Index >= ShiftCount())
    throw TzEmpoyeeShiftsError("Index out of bounds :" + QString::number(Index) + "\rin rtn: " + QLatin1String(rtn));
  return FShiftList[static_cast<size_t>(Index)].Shift;
}

TzShiftRec &TzEmpoyeeShifts::At(int Index, const char *rtn) {
  // The non-const overload reuses the const one, so both share a single bounds check and error
  // text.
  return const_cast<TzShiftRec &>(std::as_const(*this).At(Index, rtn));
}

TDateTime TzEmpoyeeShifts::GetStartDateTime(int Index) const { return At(Index, "GetStartDateTime").StartDateTime; }
void TzEmpoyeeShifts::SetStartDateTime(int Index, TDateTime Value) { At(Index, "SetStartDateTime").StartDateTime = Value; }
TDateTime TzEmpoyeeShifts::GetEndDateTime(int Index) const { return At(Index, "GetEndDateTime").EndDateTime; }
void TzEmpoyeeShifts::SetEndDateTime(int Index, TDateTime Value) { At(Index, "SetEndDateTime").EndDateTime = Value; }
bool TzEmpoyeeShifts::GetCheckedIn(int Index) const { return At(Index, "GetCheckedIn").CheckedIn; }
void TzEmpoyeeShifts::SetCheckedIn(int Index, bool Value) { At(Index, "SetCheckedIn").CheckedIn = Value; }
bool TzEmpoyeeShifts::GetCheckedOut(int Index) const { return At(Index, "GetCheckedOut").CheckedOut; }
void TzEmpoyeeShifts::SetCheckedOut(int Index, bool Value) { At(Index, "SetCheckedOut").CheckedOut = Value; }
bool TzEmpoyeeShifts::GetIsAlternateSchedule(int Index) const { return At(Index, "GetIsAlternateSchedule").IsAlternateSchedule; }
void TzEmpoyeeShifts::SetIsAlternateSchedule(int Index, bool Value) { At(Index, "SetIsAlternateSchedule").IsAlternateSchedule = Value; }
qint32 TzEmpoyeeShifts::GetSchId(int Index) const { return At(Index, "GetSchId").SchId; }

void TzEmpoyeeShifts::SetSchId(int Index, qint32 Value) {
  At(Index, "SetSchId").SchId = Value;
  // The text is rewritten only here, which keeps it equal to the SchId in decimal.
  FShiftList[static_cast<size_t>(Index)].Text = QString::number(Value);
}

QString TzEmpoyeeShifts::GetShiftText(int Index) const {
  At(Index, "GetShiftText");
  return FShiftList[static_cast<size_t>(Index)].Text;
}

int TzEmpoyeeShifts::QuickSortCompareFunction(int Index1, int Index2, int SortOrder) const {
  auto key = [SortOrder](const TzShiftRec &s) { return SortOrder == ByStartDateTime ? s.StartDateTime : s.EndDateTime; };
  // An order other than the two known ones compares every pair as level, so a sort under it
  // exchanges nothing useful.
  if (SortOrder != ByStartDateTime && SortOrder != ByEndDateTime)
    return 0;
  const TDateTime a = key(At(Index1, "QuickSortCompareFunction")), b = key(At(Index2, "QuickSortCompareFunction"));
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TzEmpoyeeShifts::QuickSortExchangeProcedure(int Index1, int Index2) {
  At(Index1, "QuickSortExchangeProcedure");
  At(Index2, "QuickSortExchangeProcedure");
  // Whole entries are swapped, so each text moves with its shift.
  std::swap(FShiftList[static_cast<size_t>(Index1)], FShiftList[static_cast<size_t>(Index2)]);
}

bool TzEmpoyeeShifts::SortAccordingToCheckinKind() {
  // The key follows IsCheckIn at the time of the call. For an empty list the range is 0..-1, which
  // sorts nothing.
  return FQuickSort.Execute(0, ShiftCount() - 1, FIsCheckIn ? ByStartDateTime : ByEndDateTime);
}

bool TzEmpoyeeShifts::InWindow(const TzShiftRec &Shift, TMatchPass Pass, TDateTime Call) const {
  // The shift's edge and the four tolerances around it, for the kind of call.
  const TDateTime edge = FIsCheckIn ? Shift.StartDateTime : Shift.EndDateTime;
  const TDateTime before = FIsCheckIn ? FCheckInEarlyStart : FCheckOutEarlyEnd;
  const TDateTime beforeGrace = FIsCheckIn ? FCheckInEarlyGrace : FCheckOutEarlyGrace;
  const TDateTime after = FIsCheckIn ? FCheckInLateStart : FCheckOutLateEnd;
  const TDateTime afterGrace = FIsCheckIn ? FCheckInLateGrace : FCheckOutLateGrace;
  TDateTime from = 0, to = 0;
  // Example check-in at 08:00 with early-before 10, early-grace 20, late-after 5 and late-grace 15
  // minutes: on time 07:50-08:05, early 07:30-07:50, late 08:05-08:20. The shared edge minutes
  // fall in two windows, but the on-time pass runs first, so 07:50 and 08:05 count as on time.
  switch (Pass) {
    case mpOnTime: from = edge - before; to = edge + after; break;
    case mpEarly: from = edge - before - beforeGrace; to = edge - before; break;
    case mpLate: from = edge + after; to = edge + after + afterGrace; break;
  }
  // Both ends are included, compared at minute resolution.
  return IsDtMinsGE(Call, from) && IsDtMinsLE(Call, to);
}

void TzEmpoyeeShifts::CallWindow(bool IsCheckIn, TDateTime edge, TDateTime &from, TDateTime &to) const {
  // With the tolerances in the example above, an 08:00 start gives 07:30 to 08:20, the union of
  // the three pass windows.
  from = edge - (IsCheckIn ? FCheckInEarlyStart + FCheckInEarlyGrace : FCheckOutEarlyEnd + FCheckOutEarlyGrace);
  to = edge + (IsCheckIn ? FCheckInLateStart + FCheckInLateGrace : FCheckOutLateEnd + FCheckOutLateGrace);
}

bool TzEmpoyeeShifts::FindShift(TDateTime ActualDateTime, int &AutoProcessResult, bool &IsAltSch, qint32 &OutSchId) {
  AutoProcessResult = tkcrUnknown;
  IsAltSch = false;
  OutSchId = 0;
  // The outputs are reset first, so every return leaves them defined.
  if (FShiftList.empty()) {
    AutoProcessResult = tkcrNoShiftRecordsFound;
    return false;
  }
  // Matching relies on the sorted order to pick the earliest shift, so a stopped or refused sort
  // raises instead of matching in an arbitrary order.
  if (!SortAccordingToCheckinKind())
    throw TzEmpoyeeShiftsError("The shifts could not be sorted\rin rtn: FindShift");
  struct TPass {
    TMatchPass Pass;
    int CheckInResult, CheckOutResult;
  };
  static constexpr TPass kPasses[] = {{mpOnTime, tkcrOnTimeOn, tkcrOnTimeOff},
                                      {mpEarly, tkcrEarlyOn, tkcrEarlyOff},
                                      {mpLate, tkcrLateOn, tkcrLateOff}};
  // The pass is the outer loop, so any shift on time beats every early or late one. For example, a
  // call that is late for an 08:00 shift but on time for a 12:00 shift goes to the 12:00 shift.
  for (const TPass &pass : kPasses) {
    for (const TShiftEntry &entry : FShiftList) {
      const TzShiftRec &s = entry.Shift;
      // A shift already checked in (for a check-in) or out (for a check-out) is never matched
      // again.
      if (FIsCheckIn ? s.CheckedIn : s.CheckedOut)
        continue;
      if (!InWindow(s, pass.Pass, ActualDateTime))
        continue;
      AutoProcessResult = FIsCheckIn ? pass.CheckInResult : pass.CheckOutResult;
      OutSchId = s.SchId;
      IsAltSch = s.IsAlternateSchedule;
      return true;
    }
  }
  // No window held the call: the result stays tkcrUnknown, with SchId 0 and no alternate schedule.
  return false;
}
