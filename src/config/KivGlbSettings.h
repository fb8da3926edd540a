// The settings read from the files, in reading order: one entry each, from which KivGlb.h declares
// them, KivGlbVars.cpp defines them with their values before reading, and the tests put back
// every one they change. X(type, name, value before reading).
#pragma once

#define KIV_GLB_SETTINGS(X) \
  X(QString, GlbIniFileName, {}) \
  X(QString, GlbTraceViewFileName, {}) \
  X(QString, GlbIDHandle, {}) \
  X(int, GlbQelActyHandlerIdlTime, 2) \
  /* The idle wait ends early when the local call-in file changes (VORA.INI [Global] WakeOnCallIn=0 turns it off). */ \
  X(bool, GlbWakeOnCallIn, true) \
  X(int, GlbMoxaWebHandlerIdlTime, 0) \
  X(int, GlbEmpSyncIdlTime, 0) \
  X(QString, GlbLogFilePath, {}) \
  X(int, GlbMaximumLogKiloBytes, 0) \
  X(bool, GlbAutoChangeLogWhenOverLoad, false) \
  X(int, GlbMaxLogFilesToKeep, 0) \
  X(bool, GlbMoxaWebHandlerReStart, false) \
  X(TDateTime, GlbMoxaWebHandlerReStartTime, 0.0) \
  X(bool, GlbQelActyHandlerReStart, false) \
  X(TDateTime, GlbQelActyHandlerReStartTime, 0.0) \
  X(bool, GlbEmpSyncReStart, false) \
  X(TDateTime, GlbEmpSyncReStartTime, 0.0) \
  X(bool, GlbAutoUpdatesEnabled, false) \
  X(TDateTime, GlbCanAutoUpdateStartTime, 0.0) \
  X(TDateTime, GlbCanAutoUpdateEndTime, 0.0) \
  X(TDateTime, GlbfCheckForUpdatesPeriod, 0.0) \
  X(bool, GlbMoxaHnMemLogging, false) \
  X(bool, GlbAvHnMemLogging, false) \
  X(bool, GlbEsHnMemLogging, false) \
  X(int, GlbMoxaHnMemLogRestartLimit, 0) \
  X(int, GlbAvHnMemLogRestartLimit, 0) \
  X(int, GlbEsHnMemLogRestartLimit, 0) \
  X(TDateTime, GlbMoxaWebHandlerReStartLastDate, ZeroDate) \
  X(TDateTime, GlbQelActyHandlerReStartLastDate, ZeroDate) \
  X(TDateTime, GlbEmpSyncReStartLastDate, ZeroDate) \
  X(bool, GlbAutoRunHandlersEnabled, false) \
  X(bool, GlbAutoUpdateClientData, false) \
  X(bool, GlbNotIntegratedWithQELMode, false) \
  /* The tolerance and grace minutes of "Call Processing" found negative ("Key=value"), each taken as */ \
  /* 0: a negative span would move its window by days, not minutes. Logged once by the main window. */ \
  X(QStringList, GlbNegativeMinuteSettings, {}) \
  X(int, GlbInsEarlyBeforeStartTime, 0) \
  X(int, GlbInsLateAfterstartTime, 0) \
  X(int, GlbInsEarlyBeforeGraceTime, 0) \
  X(int, GlbInsLateAfterGraceTime, 0) \
  X(bool, GlbInsSchOnTimeEnabled, false) \
  X(bool, GlbInsSchEarlyEnabled, false) \
  X(bool, GlbInsSchLateEnabled, false) \
  X(bool, GlbInsSchEarlyUpdPayEnabled, false) \
  X(bool, GlbInsSchEarlyUpdOnlyEnabled, false) \
  X(bool, GlbInsSchEarlyRoundedEnabled, false) \
  X(bool, GlbInsSchEarlyUpdTimeEnabled, false) \
  X(bool, GlbInsSchEarlyUpdBillEnabled, false) \
  X(int, GlbInsSchEarlyRoundedToTime, 0) \
  X(bool, GlbInsSchLateUpdPayEnabled, false) \
  X(bool, GlbInsSchLateUpdOnlyEnabled, false) \
  X(bool, GlbInsSchLateRoundedEnabled, false) \
  X(bool, GlbInsSchLateUpdTimeEnabled, false) \
  X(bool, GlbInsSchLateUpdBillEnabled, false) \
  X(int, GlbInsSchLateRoundedToTime, 0) \
  X(bool, GlbInsSndTxtEarlyEnabled, false) \
  X(bool, GlbInsSndTxtLateEnabled, false) \
  X(bool, GlbSendNotCalledinAdmin, false) \
  X(bool, GlbSendNotCalledinEmp, false) \
  X(int, GlbSendNotInsGraceTime, 0) \
  X(int, GlbSendNotInsUpToTime, 0) \
  X(int, GlbOutsEarlyBeforeEndTime, 0) \
  X(int, GlbOutsLateAfterEndTime, 0) \
  X(int, GlbOutsEarlyBeforeGraceTime, 0) \
  X(int, GlbOutsLateAfterGraceTime, 0) \
  X(bool, GlbOutsSchOnTimeEnabled, false) \
  X(bool, GlbOutsSchEarlyEnabled, false) \
  X(bool, GlbOutsSchLateEnabled, false) \
  X(bool, GlbOutsSchEarlyUpdPayEnabled, false) \
  X(bool, GlbOutsSchEarlyUpdOnlyEnabled, false) \
  X(bool, GlbOutsSchEarlyRoundedEnabled, false) \
  X(bool, GlbOutsSchEarlyUpdTimeEnabled, false) \
  X(bool, GlbOutsSchEarlyUpdBillEnabled, false) \
  X(int, GlbOutsSchEarlyRoundedToTime, 0) \
  X(bool, GlbOutsSchLateUpdPayEnabled, false) \
  X(bool, GlbOutsSchLateUpdOnlyEnabled, false) \
  X(bool, GlbOutsSchLateRoundedEnabled, false) \
  X(bool, GlbOutsSchLateUpdTimeEnabled, false) \
  X(bool, GlbOutsSchLateUpdBillEnabled, false) \
  X(int, GlbOutsSchLateRoundedToTime, 0) \
  X(bool, GlbOutssndTxtEarlyEnabled, false) \
  X(bool, GlbOutsSndTxtLateEnabled, false) \
  X(bool, GlbSendNotCalledOutAdmin, false) \
  X(bool, GlbSendNotCalledOutEmp, false) \
  X(int, GlbSendNotOutsGraceTime, 0) \
  X(int, GlbSendNotOutsUpToTime, 0) \
  /* Missed call-in alerts followed to resolution ([Call Processing]); all off by default. */ \
  X(int, GlbEscalateAfterMinutes, 0) \
  X(bool, GlbAckByReply, false) \
  X(bool, GlbSendAllClear, false) \
  X(int, GlbReplyPollSeconds, 15) \
  X(bool, GlbNotUpdSchNonAutNum, false) \
  X(bool, GlbSndMsgNonAutNum, false) \
  X(bool, GlbCheckinAutoDispatchReview, false) \
  X(bool, GlbCheckinManualDispatchReview, false) \
  X(bool, GlbCheckOutAutoDispatchReview, false) \
  X(bool, GlbCheckOutManualDispatchReview, false) \
  X(bool, GlbPatrolManualDispatchReview, false) \
  X(bool, GlbOtherDispatchReview, false) \
  X(bool, GlbIsAltDatabaseEnabled, false) \
  X(QString, FirstCompanyDBPath, {}) \
  /* The PostgreSQL server holding QEL's tables ([Database Setup] FirstCompanyDBConnection: a */ \
  /* postgresql:// URI or libpq connection string, no password); empty: SQLite files in the folder. */ \
  X(QString, FirstCompanyDBConnection, {}) \
  X(QString, SecondCompanyDBPath, {}) \
  X(QString, VersionNo, {}) \
  X(QString, UpdVersionNo, {}) \
  X(QString, GLbUrlWeb, {}) \
  X(QString, GlbUserName, {}) \
  X(QString, GlbPassword, {}) \
  X(bool, GlbRemember, false) \
  X(QString, GlbTencyName, {}) \
  X(QString, GlbLastUpdateTime, {}) \
  X(QString, GlbLandLineCallId, {}) \
  X(QString, GlbGpsPatrolId, {})
