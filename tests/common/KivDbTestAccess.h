// Test-only access to what the data module's core and the call-in processor keep private: the
// state only their own operations touch, which tests set up or check directly.
#pragma once

#include "autoupdate/CallInProcessor.h"
#include "db/KivDb_.h"

struct TKivDb_DmTestAccess {
  TKivDb_Dm &Dm;

  // The close activity's clock.
  TDateTime &SchCurrLastUsed() { return Dm.SchCurrLastUsed; }
  TDateTime &schcurr1LastUsed() { return Dm.schcurr1LastUsed; }
  TDateTime &KivMastLastUsed() { return Dm.KivMastLastUsed; }
  TDateTime &EmpMastLastUsed() { return Dm.EmpMastLastUsed; }
  TDateTime &KivMstLLastUsed() { return Dm.KivMstLLastUsed; }
  TDateTime &KivEmpLLastUsed() { return Dm.KivEmpLLastUsed; }
  TDateTime &LastTimeClosedTables() { return Dm.LastTimeClosedTables; }


};

// Reads as TestAccess(Dm).SchCurrLastUsed().
inline TKivDb_DmTestAccess TestAccess(TKivDb_Dm &dm) { return {dm}; }

// The same for the call-in processor's running scan and the schedule weeks of its call-in.
struct TCallInProcessorTestAccess {
  TCallInProcessor &P;

  // The current call-in and the running scan.
  bool &KivMastRecWritten() { return P.KivMastRecWritten; }
  bool &CallInScanRunning() { return P.CallInScanRunning; }
  QSet<qint32> &KivIdsTakenThisScan() { return P.KivIdsTakenThisScan; }
  qint16 &CurrDos() { return P.CurrDos; }
  TDateTime &CurrSchDt() { return P.CurrSchDt; }
  QString &SchCurrFullFileName() { return P.SchCurrFullFileName; }
  bool &AtSchStartOfWeek() { return P.AtSchStartOfWeek; }
  bool &AtSchEndOfWeek() { return P.AtSchEndOfWeek; }
  qint16 &CurrDos1() { return P.CurrDos1; }
  TDateTime &CurrSchDt1() { return P.CurrSchDt1; }
  QString &SchCurr1FullFileName() { return P.SchCurr1FullFileName; }
  TDateTime EndOfDayTime() const { return P.EndOfDayTime; }
};

inline TCallInProcessorTestAccess TestAccess(TCallInProcessor &p) { return {p}; }
