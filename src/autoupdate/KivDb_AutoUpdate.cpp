// The data module's call-in auto-update: the scan over the waiting call-ins, the dispatch of one
// call-in by its call type, and the description of the call-in being processed.
//
// One call-in goes: FindKivRecToAutoUpdate (load the oldest waiting one), MainActivity (time
// zone, shift match, schedule update), WriteToKivMast (KivDb_AutoUpdateWriteBack.cpp). The scan
// processes pending window messages between call-ins; the current call-in is the state nested
// message handling could disturb, so a nested scan is refused (CallInScanRunning).
#include "db/KivDb_.h"

#include "db/KivRecCodes.h"
#include "db/TableCatalog.h"
#include "db/UKivCtyp.h"
#include "db/UKivPRst.h"
#include "config/KivGlb.h"
#include "util/Zstrrtns.h"
#include "util/zInter.h"

void TKivDb_Dm::AutoUpdateQelFromLocalKivDb() {
  if (CallInScanRunning)
    return;
  CallInScanRunning = true;
  struct EndOfScan {
    TKivDb_Dm *Dm;
    ~EndOfScan() {
      Dm->CallInScanRunning = false;
      Dm->DisplayCurrentActivity("");
    }
  } endOfScan{this};
  KivMastRecWritten = false;
  try {
    UpdateQelWithCallInRecs();
  } catch (const EDatabaseError &E) {
    LogFailMsgWithDesc("Exception Error in AutoUpdateQelFromLocalKivDb : " + E.Message());
  }
}

bool TKivDb_Dm::UpdateQelWithCallInRecs() {
  KivMastRecWritten = false;
  KivIdsTakenThisScan.clear();
  HeldFilesThisScan.clear();
  QSet<QString> seen;
  int processed = 0;
  bool errorFound = false;
  while (FindKivRecToAutoUpdate()) {
    KivIdsTakenThisScan.insert(Curr.KivId);
    seen.insert(Curr.LocalKivRef);
    ++ReadTimesCounter;
    const QString started = "Auto Schedule Update started, found new records...";
    DisplayCurrentActivity(started);
    if (processed == 0)
      LogMsg(started);
    DisplayStatus(Curr.EmpFirstName.trimmed() + " " + Curr.EmpLastName.trimmed());
    ++processed;
    try {
      errorFound = !MainActivity();
    } catch (const ETitanEngineError &E) {
      // A fault of the moment holds back this call-in only; the scan goes on with the next.
      HoldBackCurrCallIn("Exception Error in MainActivity : " + E.Message(), QString());
      errorFound = true;
    }
    if (!CurrCallInHeldBack)
      CallInHoldEnded();
    if (errorFound) {
      ++ReadFailTimesCounter;
    } else {
      ++ReadSuccTimesCounter;
      LogMsgWithDesc("Sucessfully Processed");
    }
    const TDateTime now = Now();
    DisplayActivityTime(FormatDateTime(FormatSettings().ShortDateFormat, now) + " " +
                        FormatDateTime(FormatSettings().ShortTimeFormat, now));
    if (AbortOperation())
      break;
  }
  // A call-in no longer waiting (written by another handler, deleted by hand) is held no more.
  if (!Aborted)
    HeldCallInTries.removeIf([&seen](const auto &held) { return !seen.contains(held.key()); });
  if (processed > 0) {
    if (errorFound)
      DisplayStatusAndLog(_zS("Auto Schedules Updates ended due to error(s)") + QString::number(processed) + " record(s) processed");
    else
      DisplayStatusAndLog(_zS("Auto Schedules Updates ended normally ") + QString::number(processed) + " record(s) processed");
  }
  return !errorFound;
}

bool TKivDb_Dm::CallInWaiting() {
  if (!OpenKivMstL())
    return true;
  KivMstL.SetIndexName(LocalKIVMasterIx::Waiting);
  KivMstL.Refresh();
  return KivMstL.FindKey({KivActivityState::Waiting});
}

bool TKivDb_Dm::FindKivRecToAutoUpdate() {
  DisplayCurrentActivity("Scanning For Call In Records to Update");
  Curr.EmpId = 0;
  Curr.EmpFirstName.clear();
  Curr.EmpLastName.clear();
  Curr.ActualCallInDate = Curr.ActualCallInTime = 0;
  Curr.LocalCallInDate = Curr.LocalCallInTime = 0;
  Curr.CallType = 0;
  Curr.KivId = 0;
  Curr.LocalKivRef.clear();
  CurrCallInHeldBack = false;
  if (!OpenKivMstL())
    return false;
  KivMstLLastUsed = Now();
  // Oldest waiting first, re-read so that the cursor sees what the phone call handler wrote since.
  KivMstL.SetIndexName(LocalKIVMasterIx::Waiting);
  KivMstL.Refresh();
  if (!KivMstL.FindKey({KivActivityState::Waiting}))
    return false;
  // A call-in this scan took already stays waiting only when it could not be written back; it is
  // taken again in the next scan, not in this one (the waiting records come first in index order,
  // so skipping them costs one step each).
  TtbField kivId = KivMstL.FieldByName("KivId");
  TtbField state = KivMstL.FieldByName("ActivityState");
  while (KivIdsTakenThisScan.contains(static_cast<qint32>(kivId.AsInteger()))) {
    KivMstL.Next();
    if (KivMstL.Eof() || !UTrimEq(state.AsString(), KivActivityState::Waiting))
      return false;
  }

  auto f = [this](const char *name) { return KivMstL.FieldByName(name); };
  Curr.KivId = static_cast<qint32>(f("KivId").AsInteger());
  Curr.Status = f("Status").AsString();
  Curr.ProcessedType = f("ProcessedType").AsString();
  Curr.EmpId = static_cast<qint32>(f("EmpId").AsInteger());
  Curr.EmpFirstName = f("EmpFirstName").AsString();
  Curr.EmpLastName = f("EmpLastName").AsString();
  Curr.ActualCallInDate = f("ActualCalledInDate").AsDateTime();
  Curr.ActualCallInTime = f("ActualCalledInTime").AsDateTime();
  Curr.LocalCallInDate = f("LocalCalledInDate").AsDateTime();
  Curr.LocalCallInTime = f("LocalCalledInTime").AsDateTime();
  Curr.CallType = static_cast<qint16>(f("CallType").AsInteger());
  Curr.ClnId = static_cast<qint32>(f("ClnId").AsInteger());
  Curr.SitID = static_cast<qint32>(f("SitID").AsInteger());
  Curr.PstID = static_cast<qint32>(f("PstId").AsInteger());
  Curr.SiteCode = f("SiteCode").AsString();
  Curr.PostNo = static_cast<qint16>(f("PostNo").AsInteger());
  Curr.SchId = static_cast<qint32>(f("SchId").AsInteger());
  Curr.SchDate = f("SchDate").AsDateTime();
  Curr.TznId = static_cast<qint32>(f("TznId").AsInteger());
  Curr.BrnId = static_cast<qint32>(f("BrnId").AsInteger());
  Curr.TznMatchLevel = static_cast<qint16>(f("TznMatchLevel").AsInteger());
  Curr.AutoProcessResult = static_cast<qint16>(f("AutoProcessResult").AsInteger());
  Curr.CallerId = f("CallerID").AsString();
  Curr.LocalKivRef = LocalKivRefOf(KivMstL);
  // Another program may have stored a date or time no conversion can hold (infinite, beyond the
  // year 9999): it counts as the zero date, and the record says so once, in the error log.
  QStringList outOfRange;
  for (auto [name, value] : {std::pair{"ActualCalledInDate", &Curr.ActualCallInDate},
                             std::pair{"ActualCalledInTime", &Curr.ActualCallInTime},
                             std::pair{"LocalCalledInDate", &Curr.LocalCallInDate},
                             std::pair{"LocalCalledInTime", &Curr.LocalCallInTime}, std::pair{"SchDate", &Curr.SchDate}}) {
    if (!IsValidDateTimeValue(*value)) {
      outOfRange << name;
      *value = 0;
    }
  }
  if (!outOfRange.isEmpty())
    LogFailMsgWithDesc("Out of range date or time in " + outOfRange.join(", ") + ", read as the zero date");
  return true;
}

bool TKivDb_Dm::MainActivity() {
  // A call-in whose write-back ended between its two steps is not processed again (its schedule
  // was updated already): only its local record is deleted. A network master that cannot be
  // opened is reported by the open; the call-in then waits, unprocessed, for a later pass.
  if (!OpenKivMast())
    return false;
  if (KivMastHoldsCurrCallIn())
    return WriteToKivMast(true, true);
  // A call-in whose schedule update was posted by an earlier pass is written back with that pass's
  // outcome: matching it again would find its shift checked already.
  bool statusOpen = true;
  bool processTypeManual = true;
  if (!OpenCallInOutcomes())
    return false;
  if (ResumeRecordedOutcome(statusOpen, processTypeManual))
    return WriteToKivMast(statusOpen, processTypeManual);
  if (!BestGuessTimeZoneCalc()) {
    WriteToKivMast(true, true);  // written for review; the call-in counts as failed either way
    return false;
  }
  bool isAutoProcess = false;
  bool processed = false;
  // The phone call handler may keep flags above the low 8 bits of the call type.
  switch (Curr.CallType & 0xFF) {
    case tkctCheckIn:
    case tkctSiteCheckIn:
      processed = FindSchRecAndLoadShift(true) && CheckEarlyLateAndUpdateSch(true, isAutoProcess);
      statusOpen = isAutoProcess ? ReviewAfterAutoProcess(true) : GlbCheckinManualDispatchReview;
      processTypeManual = !isAutoProcess;
      break;
    case tkctCheckOut:
    case tkctSiteCheckOut:
      processed = FindSchRecAndLoadShift(false) && CheckEarlyLateAndUpdateSch(false, isAutoProcess);
      statusOpen = isAutoProcess ? ReviewAfterAutoProcess(false) : GlbCheckOutManualDispatchReview;
      processTypeManual = !isAutoProcess;
      break;
    default:
      Curr.AutoProcessResult = tkcrUnknownCallTypeFound;
      LogFailMsgWithDesc("After Determining the Call Type");
      break;
  }
  if (!processed) {
    statusOpen = true;
    processTypeManual = true;
  } else if (!isAutoProcess) {
    Curr.AutoProcessResult = tkcrPresentedForReview;
  }
  return WriteToKivMast(statusOpen, processTypeManual);
}

QString TKivDb_Dm::GetProcessResultDesc(int code) { return uKivProcessResult->GetText(code); }

QString TKivDb_Dm::GetCurrKivRecDesc() {
  if (GlbNotIntegratedWithQELMode)
    return QStringLiteral("Non QEL Integrated Mode");
  return "Process Result: " + GetProcessResultDesc(Curr.AutoProcessResult) + "\r\n" + " KIV Id: " +
         QString::number(Curr.KivId) + ", Employee: (ID: " + QString::number(Curr.EmpId) + ") " +
         Curr.EmpFirstName.trimmed() + " " + Curr.EmpLastName.trimmed() + ", Local Call In Date/Time: " +
         FormatDateTime(FormatSettings().ShortDateFormat, Curr.LocalCallInDate) +
         FormatDateTime(" hh:nn", Curr.LocalCallInTime) + " Call Type: (" + QString::number(Curr.CallType) + ") " +
         uKivCallType->GetText(Curr.CallType) + " ProcessResult: (" + QString::number(Curr.AutoProcessResult) + ") ";
}
