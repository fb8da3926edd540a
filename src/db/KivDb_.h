// The data module: owner of every database and table object and carrier of the business
// operations. It never calls the window: it reports through its event OnGeneralMsg.
//
// The class is declared here; its operations are defined in the folder of their subsystem
// (db/, autoupdate/, notify/, sync/).
#pragma once

#include "db/GeneralMsg.h"

#include <QString>
#include <QtGlobal>

class TKivDb_Dm {
public:
  TKivDb_Dm();
  ~TKivDb_Dm();
  TKivDb_Dm(const TKivDb_Dm &) = delete;
  TKivDb_Dm &operator=(const TKivDb_Dm &) = delete;

  // --- the report channel ---
  TGeneralMsgEvent OnGeneralMsg;
  // Calls the bound handler if one is bound; does nothing otherwise.
  void DoGeneralMsgEvent(TGeneralMsgTypes kind, const QString &text);
  void DisplayCurrentActivity(const QString &s);
  void DisplayActivityTime(const QString &s);
  void DisplayStatus(const QString &s);
  void DisplayStatusAndLog(const QString &s);
  void DoCriticalError(const QString &s);
  void LogMsg(const QString &s);
  void LogMsgWithDesc(const QString &s);
  void LogFailMsgWithDesc(const QString &s);
  void LogFailMsg(const QString &s);

  // Processes pending window messages and returns Aborted. Called between records.
  bool AbortOperation();

  // --- statistics and the stop flag ---
  qint32 ReadTimesCounter = 0;
  qint32 ReadFailTimesCounter = 0;
  qint32 ReadSuccTimesCounter = 0;
  bool Aborted = false;

  // --- QEL's system variables, read from qelsys.ini at every start of processing ---
  QString QELDataDir;
  qint16 Pvar_SchStartDow1 = 0;
  bool Pvar_KIVEnabled1 = false;
  bool Pvar_TimeZonesEnabled1 = false;
  qint32 Pvar_DispatchTimeZone1 = 0;
  qint32 Pvar_DaylightSavingRegion1 = 0;
  bool Pvar_BranchesEnabled1 = false;
  bool PVar_TimeInclusiveHrsCalc1 = false;
  QString Pvar_SID;
  QString Pvar_Token;
  QString Pvar_AuthTelNo;
  // Reads and checks them; false (after a critical error report) when processing cannot start.
  bool ReadInCompanyIniVars();

  // --- the start of processing and the activities of one pass (each in its subsystem's folder) ---
  // Resets the working values and the three counters before processing starts.
  void InzVars();
  // Connects both databases; false (after reporting the cause) when processing cannot start.
  bool OpenDatabases();
  // Processes the waiting call-in records; may raise.
  void AutoUpdateQelFromLocalKivDb();
  // Scans the schedules for shifts nobody called in for and sends the messages; may raise.
  void CheckSchForNoCallIn();
  // Closes the tables not used for long enough; may raise.
  void CloseUnusedNonLocalTablesActivity();
  // Closes every open table; errors while closing are ignored.
  void CloseAllOpenDBTable();
  // The description of the call-in record being processed, for the log lines "with description".
  QString GetCurrKivRecDesc();
};

// The program's data module, created by the program's entry after the main window.
extern TKivDb_Dm *KivDb_Dm;
