// Test-only access to what the data module keeps private: the state only its own operations
// touch, which tests set up or check directly.
#pragma once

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
  TDateTime &EndOfDayTime() { return Dm.EndOfDayTime; }

  // The current call-in and the running scan.
  bool &KivMastRecWritten() { return Dm.KivMastRecWritten; }
  bool &CallInScanRunning() { return Dm.CallInScanRunning; }
  QSet<qint32> &KivIdsTakenThisScan() { return Dm.KivIdsTakenThisScan; }
  qint16 &CurrDos() { return Dm.CurrDos; }
  TDateTime &CurrSchDt() { return Dm.CurrSchDt; }
  QString &SchCurrFullFileName() { return Dm.SchCurrFullFileName; }
  bool &AtSchStartOfWeek() { return Dm.AtSchStartOfWeek; }
  bool &AtSchEndOfWeek() { return Dm.AtSchEndOfWeek; }
  qint16 &CurrDos1() { return Dm.CurrDos1; }
  TDateTime &CurrSchDt1() { return Dm.CurrSchDt1; }
  QString &SchCurr1FullFileName() { return Dm.SchCurr1FullFileName; }

};

// Reads as TestAccess(Dm).SchCurrLastUsed().
inline TKivDb_DmTestAccess TestAccess(TKivDb_Dm &dm) { return {dm}; }
