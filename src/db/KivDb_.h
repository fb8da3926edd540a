// The data module: owner of every database and table object and carrier of the business
// operations. It never calls the window: it reports through its event OnGeneralMsg.
//
// The class is declared here; its operations are defined in the folder of their subsystem
// (db/, autoupdate/, notify/, sync/).
#pragma once

#include "db/GeneralMsg.h"
#include "db/TbEngine.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>
#include <memory>

class TzEmpoyeeShifts;
class TuKivCallType;
class TuKivProcessResult;
class TzTimeZoneCalc;
// Frees the time-zone calculator (defined beside it, so that this header needs only its name).
struct TzTimeZoneCalcDeleter {
  void operator()(TzTimeZoneCalc *calc) const;
};

class TKivDb_Dm {
public:
  TKivDb_Dm();
  ~TKivDb_Dm();
  TKivDb_Dm(const TKivDb_Dm &) = delete;
  TKivDb_Dm &operator=(const TKivDb_Dm &) = delete;

  // ============ the databases, the table objects and their lifecycle (db/KivDb_*.cpp) ============
  // The data module's create and destroy events: the constructor and destructor call them.
  // Create clears the report channel, creates the owned helpers and binds every table object to its
  // database, table and default index (all closed). Destroy clears the channel and closes every
  // table, ignoring errors.
  void KivDb_DmCreate();
  void KivDb_DmDestroy();

  // The engine session "Btrieve" and the two databases: KIV (the local data folder) and QEL (the
  // QEL data folder). Declared before the tables, which must go first.
  TbSession Session{QStringLiteral("Btrieve")};
  TtbDatabase KIV{&Session, QStringLiteral("KIV")};
  TtbDatabase QEL{&Session, QStringLiteral("QEL")};
  // The table objects, closed until first used.
  TtbTable KivEmpL;            // LocalEmployeeMaster
  TtbTable KivMstL;            // LocalKIVMaster, the local call-in master
  TtbTable KivMast;            // PhoneCallInMaster, the network call-in master
  TtbTable SchCurr;            // ScheduleCurrent on a weekly file
  TtbTable SchCurr1;           // a second cursor on a weekly file
  TtbTable EmpMast;            // EmployeeMaster, read-only
  TtbTable tblKivErrorMsglog;  // KivErrorMsglog
  TtbTable tblCellPhnMsgLog;   // CellPhoneMsgLog
  TtbTable tblKivAuthTelNo;    // KivAuthTelNo
  TtbTable tblKivSendToTelNo;  // KivSendToTelNo
  TtbTable tblSiteMast;        // SiteMaster
  TtbTable tblPstMast;         // PostMaster
  TtbTable EmpPhone;           // EmployeeTelePhones

  // When each table object was last opened by its open operation; 0 while closed.
  TDateTime SchCurrLastUsed = 0;
  TDateTime schcurr1LastUsed = 0;
  TDateTime KivMastLastUsed = 0;
  TDateTime EmpMastLastUsed = 0;
  TDateTime KivMstLLastUsed = 0;
  TDateTime KivEmpLLastUsed = 0;
  TDateTime LastTimeClosedTables = 0;  // when the close activity last ran
  TDateTime LastTimeSyncEmpFiles = 0;  // employee synchronization state
  bool CheckOnceIfKivEmpLEmpty = false;
  TDateTime EndOfDayTime = 0;          // 23:59:59.999
  QStringList SMSSentTelNoList;        // numbers already messaged during one recipient look-up
  std::unique_ptr<TzEmpoyeeShifts> EmpoyeeShifts;
  // The call-type and process-result code lists, owned for the data module's life.
  std::unique_ptr<TuKivCallType> uKivCallType;
  std::unique_ptr<TuKivProcessResult> uKivProcessResult;

  // Sets the end-of-day time, hands the early and late minute settings to the shift list, zeroes
  // the read counters and calls InzActivityVars.
  void InzVars();
  // The close activity and the employee synchronization start counting from now.
  void InzActivityVars();
  // Disconnects both databases, points QEL at QELDataDir and KIV at GlbLocalDataDir and connects
  // them. False (after a critical error) when either cannot be connected. An engine error passes.
  bool OpenDatabases();
  // Each opens its fixed table when closed; true when open. A missing or unopenable file is a
  // critical error and false. An engine error passes.
  bool OpenKivMast();
  bool OpenEmpMast();
  bool OpenKivMstL();
  bool OpenKivEmpL();
  // Opens Table on the weekly schedule file FullFileName, unless it is open on it already (name
  // compared trimmed, any case). A missing or unopenable file is logged and gives false.
  bool OpenSchCurr(TtbTable &Table, const QString &FullFileName, TDateTime &LastUsed);
  // The day of the schedule week (1 to 7, 1 = Pvar_SchStartDow1) of a date or of a day of week
  // (Sunday 1 to Saturday 7).
  qint16 TDateTimeToDOS(TDateTime dt) const;
  qint16 DOWtoDOS(int dow) const;
  // The first day of the schedule week holding dt (whole days).
  TDateTime TDateTimeToSchWeekStart(TDateTime dt) const;
  // The weekly directory name of a date, "yyyymmdd.SCH".
  QString TDateTimeToSchDir(TDateTime dt) const;
  // QELDataDir + TDateTimeToSchDir(dt) + "/SchCurr.Dat"; dt is the week's first day.
  QString TDateTimeToSchFullFileName(TDateTime dt) const;
  // Closes Table when open and at least MinsLimit whole minutes have passed since LastUsed (then
  // LastUsed 0 and true). A closed table gets LastUsed 0 and false.
  bool CloseTableIfNotBeingUsed(TtbTable &Table, TDateTime &LastUsed, int MinsLimit);
  // Once per pass: every 1500 minutes closes the schedule tables idle for 1500 minutes.
  void CloseUnusedNonLocalTablesActivity();
  // Closes every table object (errors ignored), zeroes the last-used times, closes the session.
  void CloseAllOpenDBTable();
  // The site's or post's name, or "Unknow" when there is none.
  QString GetSiteName(qint32 SitId);
  QString GetPostName(qint32 SitId, qint32 PostNo);
  // The engine's native error number of E (0 when E is not an engine error); whether it is 84.
  static int GetTitanExceptionErrorNo(const std::exception &E);
  static bool IsExceptionAllowableTitanError(const std::exception &E);
  // The stamps written before a record of these tables is posted: the user handle, today's date
  // and the time of day.
  void KivEmpLBeforePost(TtbTable &DataSet);
  void tblCellPhnMsgLogBeforePost(TtbTable &DataSet);
  void tblKivErrorMsglogBeforePost(TtbTable &DataSet);
  // ============ end of the databases and table objects ============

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
  // The time-zone calculator, replaced at every reading of the system variables.
  std::unique_ptr<TzTimeZoneCalc, TzTimeZoneCalcDeleter> TimeZoneCalc1;
  // Reads and checks them; false (after a critical error report) when processing cannot start.
  bool ReadInCompanyIniVars();

  // --- the current call-in: the local record being processed, loaded by FindKivRecToAutoUpdate
  // and written back by WriteToKivMast; the time-zone, matching and schedule-update steps read and
  // change it ---
  qint32 CurrKivId = 0;
  QString CurrStatus;
  QString CurrProcessedType;
  qint32 CurrEmpId = 0;
  QString CurrEmpFirstName;
  QString CurrEmpLastName;
  TDateTime CurrActualCallInDate = 0;
  TDateTime CurrActualCallInTime = 0;
  TDateTime CurrLocalCallInDate = 0;
  TDateTime CurrLocalCallInTime = 0;
  qint16 CurrCallType = 0;
  qint32 CurrClnId = 0;
  qint32 CurrSitID = 0;
  qint32 CurrPstID = 0;
  QString CurrSiteCode;
  qint16 CurrPostNo = 0;
  qint32 CurrSchId = 0;
  TDateTime CurrSchDate = 0;
  qint32 CurrTznId = 0;
  qint32 CurrBrnId = 0;
  qint16 CurrTznMatchLevel = 0;
  qint16 CurrAutoProcessResult = 0;
  QString CurrCallerId;
  // Loaded from the matched schedule record by the schedule update.
  TDateTime CurrStartDateTime = 0;
  TDateTime CurrEndDateTime = 0;
  bool CurrCallerIdIsAuth = false;
  // True after a record was posted to the network master in the current operation.
  bool KivMastRecWritten = false;

  // ============ call-in scan, dispatch and write-back (autoupdate/KivDb_AutoUpdate*.cpp) ============
  // ============ end of call-in scan ============

  // ============ time-zone determination (autoupdate/KivDb_TimeZone*.cpp) ============
  // ============ end of time-zone determination ============

  // ============ schedule lookup and shift matching (autoupdate/KivDb_SchLookup*.cpp) ============
  // ============ end of schedule lookup ============

  // ============ early/late rules and schedule update (autoupdate/KivDb_SchUpdate*.cpp) ============
  // ============ end of schedule update ============

  // ============ authorised numbers and early/late notices (notify/KivDb_AuthNotice*.cpp) ============
  // Whether sTelNo is authorised for the current call-in's post, site or client (KivAuthTelNo on
  // index "1"). A shift whose post, site and client list no number at all accepts any caller. The
  // client's range stays applied afterwards. An engine error passes.
  bool IsAuthNumber(const QString &sTelNo);
  // Whether sTelNo is among the active numbers of KivAuthTelNo's current range, as stored or in
  // its normalised form (both compared trimmed, any case).
  bool IsAuthNumberRtn(const QString &sTelNo);
  // The notice about a call from a number that is not authorised (code 7) to the recipients of the
  // current call-in's post, site, client or the defaults; the recipient look-up's result.
  bool SendMessageNotAuthNum();
  // The notice about an early or late check-in or check-out (codes 3 to 6); false, sending
  // nothing, for any other process result.
  bool SendMessageEarlyLate();
  // ============ end of authorised numbers ============

  // ============ recipients, message log and SMS gateway (notify/KivDb_Message*.cpp, SMS*) ============
  // The missed check-in (IsCheckin) or check-out messages for the schedule row under SchCurr1's
  // cursor: to the administrators and to the guard, as the "Call Processing" switches allow. A
  // guard missing from EmployeeMaster is logged and nobody is messaged. Log records may raise.
  void SendMessageNoCalledin(bool IsCheckin);
  // The guard's first mobile number (EmployeeTelePhones in SortOrder), trimmed; empty when none.
  QString GetEmpMobileNumber(qint32 EmpId);
  // Whether anyone was messaged; false when the administrators' switch of the kind is off.
  bool SendMessageNoCalledinToAdmin(bool IsCheckin, const QString &EmpMobileNo);
  // Whether a send to the guard was attempted; false when the switch is off or the number blank.
  bool SendMessageNoCalledinToEmp(bool IsCheckin, const QString &EmpMobileNo);
  // The recipient look-up: the active recipients of the post, else the site, else the client
  // (with the defaults too when the site's or client's flag says so), else the defaults; each
  // number once. True when anyone was messaged.
  bool SendMessageByKivSendTable(const QString &SendMsg, const QString &LogMsg, qint32 CallResult,
                                 qint32 PstId, qint32 SitId, qint32 ClnId);
  // Messages every active, not yet messaged number of KivSendToTelNo's current range and records
  // each attempt; true when any new number was tried.
  bool SendMessageRtn(const QString &sSendMsg, const QString &sLogMsg, qint32 CallResult);
  // Whether the site's ("Y") or client's ("X") settings row asks for the default recipients too.
  // Cancels KivSendToTelNo's range; the caller has selected index "1".
  bool AlsoSendToGlobalDefaultNumberBySite(qint32 SitId);
  bool AlsoSendToGlobalDefaultNumberByClient(qint32 ClnId);
  // One CellPhoneMsgLog record for the attempt and, when it failed, one KivErrorMsglog record: for
  // the recipient row under KivSendToTelNo's cursor, or for the guard of NoCallInShift (whose
  // EmpId also goes into the failure record's EmpID). A failure to write raises.
  void SetSMSResultToTableAdmin(const QString &SendTelNo, const QString &LogMsg,
                                const QString &SendSmsResultStr, bool SendSuccess,
                                qint32 CallResult);
  void SetSMSResultToTableEmpNoCall(const QString &SendTelNo, const QString &LogMsg,
                                    const QString &SendSmsResultStr, bool SendSuccess,
                                    qint32 CallResult);
  // One send point of the look-ups: SendSMS, or in development mode the number + ": " + the text
  // shown (never blocking when headless) and counted as sent with an empty result text.
  bool SendSMSOrShow(const QString &TelNo, const QString &SendMsg, QString &SendSmsResultStr);
  // Sends one text message through the messaging service. True when it accepted the message;
  // SendSmsResultStr gets the result text (the offline text, "HTTP result ..." or "Exception Error
  // in SendSMS : ..."), never the account's token. Never raises; one attempt, no retry.
  bool SendSMS(const QString &ToTelNo, const QString &SendMsg, QString &SendSmsResultStr);
  // The destination in the form the service takes: "-" removed, "+1" put before a number without
  // "+", leading zeros after the "+" dropped.
  static QString TransformValidNo(const QString &ATelNo);
  // Whether the machine reports a network connection (the platform's online test).
  static bool InternetIsAvailable();
  // The messaging service's base address (qelsys.ini, section "KIV", key "SMSServiceUrl"; a site
  // may point it at a relay) and the time-outs of one request. Plain http only on loopback.
  QString SMSServiceUrl = DefaultSMSServiceUrl();
  int SMSConnectTimeoutMs = 10000;
  int SMSRequestTimeoutMs = 30000;
  static QString DefaultSMSServiceUrl() { return QStringLiteral("https://api.twilio.com"); }
  // The caller id written as SendFromTelNo of failed sends: the call-in's while one of its notices
  // is sent, empty for the missed call-in messages, which have no call-in behind them.
  QString SMSSendFromTelNo;
  // The shift of a missed call-in message: read once from the schedule row under SchCurr1's cursor
  // and the guard's EmployeeMaster record by SendMessageNoCalledin, and used by everything it calls.
  struct TNoCallInShift {
    qint32 EmpId = 0, ClnId = 0, SitId = 0, PstId = 0;
    qint16 PostNo = 0;
    TDateTime MonStart = 0, MonEnd = 0;
    QString FirstName, LastName;
  };
  TNoCallInShift NoCallInShift;
  // ============ end of recipients and gateway ============

  // ============ no-call-in scan (notify/KivDb_NoCallIn*.cpp) ============
  // ============ end of no-call-in scan ============

  // ============ employee synchronization (sync/) ============
  // ============ end of employee synchronization ============

  // --- the activities of one pass (each in its subsystem's folder; the close activity and the
  // start of processing are in the databases block above) ---
  // Processes the waiting call-in records; may raise.
  void AutoUpdateQelFromLocalKivDb();
  // Scans the schedules for shifts nobody called in for and sends the messages; may raise.
  void CheckSchForNoCallIn();
  // The description of the call-in record being processed, for the log lines "with description".
  QString GetCurrKivRecDesc();
};

// The program's data module, created by the program's entry after the main window.
extern TKivDb_Dm *KivDb_Dm;
