// The early/late step of a matched check-in or check-out: find the matched shift's record, check
// it is the shift the time zone was guessed from, check the caller's number, store the notices the
// settings ask for, update the schedule as the rules of the call's class say, then send the notices.
#include "autoupdate/CallInProcessor.h"

#include "db/KivDb_.h"
#include "notify/KivNotifier.h"
#include "db/TableCatalog.h"

#include "autoupdate/SchUpdateRules.h"
#include "db/UKivPRst.h"
#include "autoupdate/zEmpShft.h"
#include "config/KivGlb.h"

bool TCallInProcessor::CheckEarlyLateAndUpdateSch(bool IsCheckIn, bool &IsAutoProcess) {
  IsAutoProcess = false;
  const TDateTime ActualDateTime = Curr.ActualCallInDate + Curr.ActualCallInTime;
  int matchResult = 0;
  bool isAltSch = false;
  qint32 schId = 0;
  if (!EmpoyeeShifts->FindShift(ActualDateTime, matchResult, isAltSch, schId)) {
    Curr.AutoProcessResult = static_cast<qint16>(matchResult);
    return false;
  }

  TtbTable &iTable = isAltSch ? Db.SchCurr1 : Db.SchCurr;
  Curr.SchDate = isAltSch ? Week.CurrSchDt1 : Week.CurrSchDt;
  iTable.CancelRange();
  iTable.SetIndexName(ScheduleCurrentIx::BySchId);
  if (!iTable.FindKey({schId})) {
    Curr.AutoProcessResult = tkcrUnableToLocateSchId;
    return false;
  }

  Curr.AutoProcessResult = static_cast<qint16>(matchResult);
  const qint32 guessedTznId = Curr.TznId;
  if (!GetMatchedSchVar(iTable)) {
    Curr.AutoProcessResult = tkcrUnableToGetSchVar;
    return false;
  }
  if (iTable.FieldByName("TznId").AsInteger() != guessedTznId) {
    Curr.AutoProcessResult = tkcrBestGuessAndSchTznIdMisMatch;
    return false;
  }

  Curr.CallerIdIsAuth = IsAuthNumber(Curr.CallerId);
  const TScheduleUpdateDecision decision =
      DecideScheduleUpdate(Settings.Rules, Curr.AutoProcessResult, ActualDateTime, Curr.StartDateTime, Curr.EndDateTime);
  IsAutoProcess = decision.IsAutoProcess;
  // The notices are stored before the schedule is touched and sent after, whatever the update then
  // does: an attempt at this call-in again (the record held, the write-back refused) finds them
  // stored and sends none of them again.
  const bool notices = QueueCallInNotices(Settings.SndMsgNonAutNum && !Curr.CallerIdIsAuth, decision.SendNotice);
  try {
    if (IsAutoProcess) {
      const TScheduleUpdateFlags &f = decision.Flags;
      MarkScheduleAsChecked(iTable, IsCheckIn, f.UpdatePay, f.UpdateRnd, f.UpdateTime, f.UpdateBill, ActualDateTime);
    }
  } catch (...) {
    if (notices)
      Notifier.SendPendingSmsOutbox(false);
    throw;
  }
  if (notices)
    Notifier.SendPendingSmsOutbox(false);
  return true;
}
