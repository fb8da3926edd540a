// The data module's early/late step, in its interim form: the call-in is matched to its shift and
// handed to a dispatcher for review. No class is processed automatically yet, so the schedule is
// not changed and no notice is sent; the rules that update the schedule replace this file.
#include "db/KivDb_.h"

#include "autoupdate/zEmpShft.h"

bool TKivDb_Dm::CheckEarlyLateAndUpdateSch(bool IsCheckIn, bool &IsAutoProcess) {
  Q_UNUSED(IsCheckIn);  // the shift list knows the kind of call it was filled for
  IsAutoProcess = false;
  int result = 0;
  bool isAltSch = false;
  qint32 schId = 0;
  if (!EmpoyeeShifts->FindShift(CurrActualCallInDate + CurrActualCallInTime, result, isAltSch, schId)) {
    CurrAutoProcessResult = static_cast<qint16>(result);
    return false;
  }
  // The dispatcher sees which shift the call was matched to and in which week.
  CurrAutoProcessResult = static_cast<qint16>(result);
  CurrSchId = schId;
  CurrSchDate = isAltSch ? CurrSchDt1 : CurrSchDt;
  return true;
}
