// The program-wide settings (Glb...) read once at start from VORA.INI, Version.INI and the QEL
// data folder, and the program-wide names and flags set during start-up.
//
// They are written only by the start-up sequence, with two exceptions: the last restart date (set
// by the restart) and the log folder (replaced by the default folder when missing).
#pragma once

#include "util/Ztimrtns.h"

#include <QString>

// --- settings read from the files, in reading order ---
extern QString GlbIniFileName;
extern QString GlbTraceViewFileName;
extern QString GlbIDHandle;
extern int GlbQelActyHandlerIdlTime;
extern int GlbMoxaWebHandlerIdlTime;
extern int GlbEmpSyncIdlTime;
extern QString GlbLogFilePath;
extern int GlbMaximumLogKiloBytes;
extern bool GlbAutoChangeLogWhenOverLoad;
extern int GlbMaxLogFilesToKeep;
extern bool GlbMoxaWebHandlerReStart;
extern TDateTime GlbMoxaWebHandlerReStartTime;
extern bool GlbQelActyHandlerReStart;
extern TDateTime GlbQelActyHandlerReStartTime;
extern bool GlbEmpSyncReStart;
extern TDateTime GlbEmpSyncReStartTime;
extern bool GlbAutoUpdatesEnabled;
extern TDateTime GlbCanAutoUpdateStartTime;
extern TDateTime GlbCanAutoUpdateEndTime;
extern TDateTime GlbfCheckForUpdatesPeriod;
extern bool GlbMoxaHnMemLogging;
extern bool GlbAvHnMemLogging;
extern bool GlbEsHnMemLogging;
extern int GlbMoxaHnMemLogRestartLimit;
extern int GlbAvHnMemLogRestartLimit;
extern int GlbEsHnMemLogRestartLimit;
extern TDateTime GlbMoxaWebHandlerReStartLastDate;
extern TDateTime GlbQelActyHandlerReStartLastDate;
extern TDateTime GlbEmpSyncReStartLastDate;
extern bool GlbAutoRunHandlersEnabled;
extern bool GlbAutoUpdateClientData;
extern bool GlbNotIntegratedWithQELMode;
extern int GlbInsEarlyBeforeStartTime;
extern int GlbInsLateAfterstartTime;
extern int GlbInsEarlyBeforeGraceTime;
extern int GlbInsLateAfterGraceTime;
extern bool GlbInsSchOnTimeEnabled;
extern bool GlbInsSchEarlyEnabled;
extern bool GlbInsSchLateEnabled;
extern bool GlbInsSchEarlyUpdPayEnabled;
extern bool GlbInsSchEarlyUpdOnlyEnabled;
extern bool GlbInsSchEarlyRoundedEnabled;
extern bool GlbInsSchEarlyUpdTimeEnabled;
extern bool GlbInsSchEarlyUpdBillEnabled;
extern int GlbInsSchEarlyRoundedToTime;
extern bool GlbInsSchLateUpdPayEnabled;
extern bool GlbInsSchLateUpdOnlyEnabled;
extern bool GlbInsSchLateRoundedEnabled;
extern bool GlbInsSchLateUpdTimeEnabled;
extern bool GlbInsSchLateUpdBillEnabled;
extern int GlbInsSchLateRoundedToTime;
extern bool GlbInsSndTxtEarlyEnabled;
extern bool GlbInsSndTxtLateEnabled;
extern bool GlbSendNotCalledinAdmin;
extern bool GlbSendNotCalledinEmp;
extern int GlbSendNotInsGraceTime;
extern int GlbSendNotInsUpToTime;
extern int GlbOutsEarlyBeforeEndTime;
extern int GlbOutsLateAfterEndTime;
extern int GlbOutsEarlyBeforeGraceTime;
extern int GlbOutsLateAfterGraceTime;
extern bool GlbOutsSchOnTimeEnabled;
extern bool GlbOutsSchEarlyEnabled;
extern bool GlbOutsSchLateEnabled;
extern bool GlbOutsSchEarlyUpdPayEnabled;
extern bool GlbOutsSchEarlyUpdOnlyEnabled;
extern bool GlbOutsSchEarlyRoundedEnabled;
extern bool GlbOutsSchEarlyUpdTimeEnabled;
extern bool GlbOutsSchEarlyUpdBillEnabled;
extern int GlbOutsSchEarlyRoundedToTime;
extern bool GlbOutsSchLateUpdPayEnabled;
extern bool GlbOutsSchLateUpdOnlyEnabled;
extern bool GlbOutsSchLateRoundedEnabled;
extern bool GlbOutsSchLateUpdTimeEnabled;
extern bool GlbOutsSchLateUpdBillEnabled;
extern int GlbOutsSchLateRoundedToTime;
extern bool GlbOutssndTxtEarlyEnabled;
extern bool GlbOutsSndTxtLateEnabled;
extern bool GlbSendNotCalledOutAdmin;
extern bool GlbSendNotCalledOutEmp;
extern int GlbSendNotOutsGraceTime;
extern int GlbSendNotOutsUpToTime;
extern bool GlbNotUpdSchNonAutNum;
extern bool GlbSndMsgNonAutNum;
extern bool GlbCheckinAutoDispatchReview;
extern bool GlbCheckinManualDispatchReview;
extern bool GlbCheckOutAutoDispatchReview;
extern bool GlbCheckOutManualDispatchReview;
extern bool GlbPatrolManualDispatchReview;
extern bool GlbOtherDispatchReview;
extern bool GlbIsAltDatabaseEnabled;
extern QString FirstCompanyDBPath;
extern QString SecondCompanyDBPath;
extern QString VersionNo;
extern QString UpdVersionNo;
extern QString GLbUrlWeb;
extern QString GlbUserName;
extern QString GlbPassword;
extern bool GlbRemember;
extern QString GlbTencyName;
extern QString GlbLastUpdateTime;
extern QString GlbLandLineCallId;
extern QString GlbGpsPatrolId;

// --- test mode and fixed switches ---
extern bool GlbTestMode;     // "VoraTestSetup.ini" exists in the QEL data folder
extern int GlbTestSiteId;    // its TestSiteId, 0 otherwise
extern bool GlbEnableSendSMS;  // always true: not in the file

// --- names and flags set by the start-up sequence ---
extern QString GlbExePath;        // the program directory, ending with '/'
extern QString GlbLocalDataDir;   // the local data folder (the project variables' DataPath)
extern QString MainIniName;       // program directory + "VORA.INI"
extern QString VersionIniName;    // program directory + "Version.INI"
extern QString MainIniFileName;   // ExePath + "VORA" + ".ini": the same file as MainIniName
extern QString GlbTempDir;        // ExePath + "Temp/"
extern QString MoxaWebHandlerFormCaption;
extern QString KivActyHandlerFormCaption;  // "VORA - QEL Devozudi Zozodiz", translated
extern QString EmpSyncHandlerFormCaption;
extern QString MoxaWebHandlerLogNamePrefix;  // "MoxaHn"
extern QString KivActyHandlerLogNamePrefix;  // "AvHn"
extern QString EmpSyncHandlerLogNamePrefix;  // "EsHn"
extern QString RegPath;           // the form-state registry key
extern bool GlbDevelopmentMode;   // development mode: text messages shown, not sent
extern bool GlbSetupNeeded;
// The program-wide quit flag: set by the single-instance check and by a failed reading of the QEL
// system variables; never cleared during the run.
extern bool GlbQuitProgram;
