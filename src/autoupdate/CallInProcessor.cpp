// The call-in processor's making, its settings and its start of processing.
#include "autoupdate/CallInProcessor.h"

#include "autoupdate/ZTznCalc.h"
#include "autoupdate/zEmpShft.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/UKivCtyp.h"
#include "db/UKivPRst.h"

// Gathers the program-wide settings into one value that the processor keeps as its own copy; the
// tolerances and rules are read by their own FromGlobals.
TCallInSettings TCallInSettings::FromGlobals() {
  TCallInSettings s;
  s.IDHandle = GlbIDHandle;
  s.NotIntegratedWithQEL = GlbNotIntegratedWithQELMode;
  s.CheckinAutoDispatchReview = GlbCheckinAutoDispatchReview;
  s.CheckOutAutoDispatchReview = GlbCheckOutAutoDispatchReview;
  s.CheckinManualDispatchReview = GlbCheckinManualDispatchReview;
  s.CheckOutManualDispatchReview = GlbCheckOutManualDispatchReview;
  s.SndMsgNonAutNum = GlbSndMsgNonAutNum;
  s.NotUpdSchNonAutNum = GlbNotUpdSchNonAutNum;
  s.Tolerances = TCallTolerances::FromGlobals();
  s.Rules = TScheduleRules::FromGlobals();
  return s;
}

TCallInProcessor::TCallInProcessor(TKivDb_Dm &Db, TKivNotifier &Notifier, const TCallInSettings &Settings)
    : uKivCallType(std::make_unique<TuKivCallType>()),
      EmpoyeeShifts(std::make_unique<TzEmpoyeeShifts>()),
      Db(Db),
      Notifier(Notifier),
      Settings(Settings),
      EndOfDayTime(EncodeTime(23, 59, 59, 999)),
      uKivProcessResult(std::make_unique<TuKivProcessResult>()) {
  // The shift list only gets its windows through ApplySettings. The data module's
  // CurrentRecordDesc then points at this processor, so its log lines can describe the current
  // call-in. The destructor clears it, so the data module is left with no callback into a freed
  // processor.
  ApplySettings(Settings);
  Db.CurrentRecordDesc = [this] { return GetCurrKivRecDesc(); };
}

TCallInProcessor::~TCallInProcessor() { Db.CurrentRecordDesc = nullptr; }

void TCallInProcessor::ApplySettings(const TCallInSettings &NewSettings) {
  // Settings is replaced first, so t refers to the new tolerances that are pushed into the shift
  // list.
  Settings = NewSettings;
  const TCallTolerances &t = Settings.Tolerances;
  EmpoyeeShifts->SetCheckInEarlyBeforeStart(t.CheckInEarlyBeforeStart);
  EmpoyeeShifts->SetCheckInEarlyBeforeGrace(t.CheckInEarlyBeforeGrace);
  EmpoyeeShifts->SetCheckInLateAfterStart(t.CheckInLateAfterStart);
  EmpoyeeShifts->SetCheckInLateAfterGrace(t.CheckInLateAfterGrace);
  EmpoyeeShifts->SetCheckOutEarlyBeforeEnd(t.CheckOutEarlyBeforeEnd);
  EmpoyeeShifts->SetCheckOutEarlyBeforeGrace(t.CheckOutEarlyBeforeGrace);
  EmpoyeeShifts->SetCheckOutLateAfterEnd(t.CheckOutLateAfterEnd);
  EmpoyeeShifts->SetCheckOutLateAfterGrace(t.CheckOutLateAfterGrace);
}

void TCallInProcessor::InzVars() {
  // Only the counters are reset; the scan's taken KivIds and the hold counts are left as they are.
  ReadTimesCounter = 0;
  ReadFailTimesCounter = 0;
  ReadSuccTimesCounter = 0;
}
