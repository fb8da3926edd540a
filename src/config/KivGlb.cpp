// The program-wide initialisation, the settings sequence and the reading of the settings files.
#include "config/KivGlb.h"

#include <algorithm>

#include "config/KivPvar.h"
#include "config/zSharStr.h"
#include "logging/Zfilrtns.h"
#include "platform/ProgramDir.h"
#include "platform/RegistryStore.h"
#include "platform/UiHook.h"
#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"
#include "util/Ztimrtns.h"
#include "util/zInter.h"

#include <QFileInfo>

#include <algorithm>

QString GlbDevelopmentDir;
QString GlbReStartStateFile;
QString GlbPgmFileName;
QStringList GlbParams;
quint32 GlbApplicationHandle = 0;
bool GlbAppTerminated = false;

// This only sets the flag; KivProgramInitialization reports it through its result, and nothing
// here stops the program.
void ApplicationTerminate() { GlbAppTerminated = true; }

namespace {

// A lower limit: a value below `below` becomes `gives`.
int Limit(int value, int below, int gives) { return value < below ? gives : value; }

bool FileExists(const QString &path) { return QFileInfo(FindFileIgnoringCase(path)).isFile(); }

void ReadGlobalSection(const QString &ini) {
  const QString s = "Global";
  GlbIniFileName = GetIniStr(ini, s, "IniFileName");
  GlbTraceViewFileName = GetIniStr(ini, s, "TraceViewFileName");
  GlbIDHandle = GetIniStr(ini, s, "IDHandle");
  GlbQelActyHandlerIdlTime = Limit(GetIniInt(ini, s, "IdlTime"), 1, 2);
  // Anything but "0" after trimming turns the setting on, an empty value included.
  GlbWakeOnCallIn = GetIniStr(ini, s, "WakeOnCallIn").trimmed() != "0";
  GlbMoxaWebHandlerIdlTime = Limit(GetIniInt(ini, s, "MoxaWebIdlTime"), 1, 2);
  GlbEmpSyncIdlTime = Limit(GetIniInt(ini, s, "EmpSyncIdlTime"), 10, 15);
  GlbLogFilePath = GetIniStr(ini, s, "LogFilePath");  // the logger adds the final delimiter
  // An empty or missing log folder falls back to the Logs folder beside the program, so GlbExePath
  // must already be set.
  if (GlbLogFilePath.isEmpty() || !DirExists(GlbLogFilePath)) {
    ShowMessage("Log File directory (" + GlbLogFilePath +
                ") does not exist, will use the default log file directory.");
    GlbLogFilePath = GlbExePath + "Logs/";
    MkMultiDir(GlbLogFilePath);  // a failure shows later, when the logger cannot write
  }
}

void ReadSetupSection(const QString &ini) {
  const QString s = "Setup";
  // A size below 10 KB is raised to 10.
  GlbMaximumLogKiloBytes = Limit(GetIniInt(ini, s, "MaximumLogKiloBytes"), 10, 10);
  GlbAutoChangeLogWhenOverLoad = GetIniBoolean(ini, s, "AutoChangeLogWhenOverLoad");
  // Below 1 becomes 100, not 1: an unset count keeps 100 files.
  GlbMaxLogFilesToKeep = Limit(GetIniInt(ini, s, "MaxLogFilesToKeep"), 1, 100);
  GlbMoxaWebHandlerReStart = GetIniBoolean(ini, s, "MoxaWebHandlerReStart");
  GlbMoxaWebHandlerReStartTime = GetIniTime(ini, s, "MoxaWebHandlerReStartTime");
  GlbQelActyHandlerReStart = GetIniBoolean(ini, s, "QelActyHandlerReStart");
  GlbQelActyHandlerReStartTime = GetIniTime(ini, s, "QelActyHandlerReStartTime");
  GlbEmpSyncReStart = GetIniBoolean(ini, s, "EmpSyncReStart");
  GlbEmpSyncReStartTime = GetIniTime(ini, s, "EmpSyncReStartTime");
  GlbAutoUpdatesEnabled = GetIniBoolean(ini, s, "AutoUpdatesEnabled");
  GlbCanAutoUpdateStartTime = GetIniTime(ini, s, "CanAutoUpdateStartTime");
  GlbCanAutoUpdateEndTime = GetIniTime(ini, s, "CanAutoUpdateEndTime");
  GlbfCheckForUpdatesPeriod = GetIniTime(ini, s, "CheckForUpdatesPeriod");
  GlbMoxaHnMemLogging = GetIniBoolean(ini, s, "MoxaHnMemLogging");
  GlbAvHnMemLogging = GetIniBoolean(ini, s, "AvHnMemLogging");
  GlbEsHnMemLogging = GetIniBoolean(ini, s, "EsHnMemLogging");
  GlbMoxaHnMemLogRestartLimit = Limit(GetIniInt(ini, s, "MoxaHnMemLogRestartLimit"), 1, 3);
  GlbAvHnMemLogRestartLimit = Limit(GetIniInt(ini, s, "AvHnMemLogRestartLimit"), 1, 3);
  GlbEsHnMemLogRestartLimit = Limit(GetIniInt(ini, s, "EsHnMemLogRestartLimit"), 1, 3);
  GlbMoxaWebHandlerReStartLastDate = GetIniStdDate(ini, s, "MoxaWebHandlerReStartLastDate");
  // The state file is read before the restart date, because that date comes from the state file
  // when one is named. WriteQelActyHandlerReStartLastDateToIni and CountTodayAsFirstRestartDay use
  // the same choice.
  GlbReStartStateFile = GetIniStr(ini, s, "ReStartStateFile").trimmed();
  GlbQelActyHandlerReStartLastDate =
      GetIniStdDate(GlbReStartStateFile.isEmpty() ? ini : GlbReStartStateFile, s, "QelActyHandlerReStartLastDate");
  GlbEmpSyncReStartLastDate = GetIniStdDate(ini, s, "EmpSyncReStartLastDate");
  GlbAutoRunHandlersEnabled = GetIniBoolean(ini, s, "AutoRunHandlersEnabled");
  GlbAutoUpdateClientData = GetIniBoolean(ini, s, "AutoUpdateClientData");
  GlbDevelopmentDir = GetIniStr(ini, s, "DevelopmentDirectory");
}

void ReadCallProcessingSection(const QString &ini) {
  const QString s = "Call Processing";
  auto i = [&](const char *key) { return GetIniInt(ini, s, key); };
  auto b = [&](const char *key) { return GetIniBoolean(ini, s, key); };
  // A tolerance or grace time: whole minutes, 0 or more.
  GlbNegativeMinuteSettings.clear();
  auto span = [&](const char *key) {
    const int minutes = i(key);
    if (minutes >= 0)
      return minutes;
    // For example, -5 for AutoCheckinLateAfterGraceTime is recorded as
    // "AutoCheckinLateAfterGraceTime=-5" and used as 0.
    GlbNegativeMinuteSettings << QString("%1=%2").arg(key).arg(minutes);
    return 0;
  };
  GlbInsEarlyBeforeStartTime = span("AutoCheckinEarlyBeforeStartTime");
  GlbInsLateAfterstartTime = span("AutoCheckinLateAfterstartTime");
  GlbInsEarlyBeforeGraceTime = span("AutoCheckinEarlyBeforeGraceTime");
  GlbInsLateAfterGraceTime = span("AutoCheckinLateAfterGraceTime");
  GlbInsSchOnTimeEnabled = b("AutoCheckInOnTimeEnable");
  GlbInsSchEarlyEnabled = b("AutoCheckInEarlyEnable");
  GlbInsSchLateEnabled = b("AutoCheckInLateEnable");
  GlbInsSchEarlyUpdPayEnabled = b("GlbInsSchEarlyUpdPayEnabled");
  GlbInsSchEarlyUpdOnlyEnabled = b("GlbInsSchEarlyUpdOnlyEnabled");
  GlbInsSchEarlyRoundedEnabled = b("GlbInsSchEarlyRoundedEnabled");
  GlbInsSchEarlyUpdTimeEnabled = b("GlbInsSchEarlyUpdTimeEnabled");
  GlbInsSchEarlyUpdBillEnabled = b("GlbInsSchEarlyUpdBillEnabled");
  // Rounding targets are read as given, without the non-negative check of span.
  GlbInsSchEarlyRoundedToTime = i("GlbInsSchEarlyRoundedToTime");
  GlbInsSchLateUpdPayEnabled = b("GlbInsSchLateUpdPayEnabled");
  GlbInsSchLateUpdOnlyEnabled = b("GlbInsSchLateUpdOnlyEnabled");
  GlbInsSchLateRoundedEnabled = b("GlbInsSchLateRoundedEnabled");
  GlbInsSchLateUpdTimeEnabled = b("GlbInsSchLateUpdTimeEnabled");
  GlbInsSchLateUpdBillEnabled = b("GlbInsSchLateUpdBillEnabled");
  GlbInsSchLateRoundedToTime = i("GlbInsSchLateRoundedToTime");
  GlbInsSndTxtEarlyEnabled = b("CheckinSendMessageSchduleEarlyEnabled");
  GlbInsSndTxtLateEnabled = b("CheckinSendMessageSchduleLateEnabled");
  GlbSendNotCalledinAdmin = b("SendNotCalledinAdmin");
  GlbSendNotCalledinEmp = b("SendNotCalledinEmp");
  GlbSendNotInsGraceTime = span("SendNotInsGraceTime");
  // Below 1 minute becomes 120.
  GlbSendNotInsUpToTime = Limit(i("SendNotInsUpToTime"), 1, 120);
  // The check-out tolerances come from keys whose names say Start, though they are the tolerances
  // around the shift's end.
  GlbOutsEarlyBeforeEndTime = span("AutoCheckOutEarlyBeforeStartTime");
  GlbOutsLateAfterEndTime = span("AutoCheckOutLateAfterstartTime");
  GlbOutsEarlyBeforeGraceTime = span("AutoCheckOutEarlyBeforeGraceTime");
  GlbOutsLateAfterGraceTime = span("AutoCheckOutLateAfterGraceTime");
  GlbOutsSchOnTimeEnabled = b("AutoCheckOutOnTimeEnable");
  GlbOutsSchEarlyEnabled = b("AutoCheckOutEarlyEnable");
  GlbOutsSchLateEnabled = b("AutoCheckOutLateEnable");
  GlbOutsSchEarlyUpdPayEnabled = b("GlbOutsSchEarlyUpdPayEnabled");
  GlbOutsSchEarlyUpdOnlyEnabled = b("GlbOutsSchEarlyUpdOnlyEnabled");
  GlbOutsSchEarlyRoundedEnabled = b("GlbOutsSchEarlyRoundedEnabled");
  GlbOutsSchEarlyUpdTimeEnabled = b("GlbOutsSchEarlyUpdTimeEnabled");
  GlbOutsSchEarlyUpdBillEnabled = b("GlbOutsSchEarlyUpdBillEnabled");
  GlbOutsSchEarlyRoundedToTime = i("GlbOutsSchEarlyRoundedToTime");
  GlbOutsSchLateUpdPayEnabled = b("GlbOutsSchLateUpdPayEnabled");
  GlbOutsSchLateUpdOnlyEnabled = b("GlbOutsSchLateUpdOnlyEnabled");
  GlbOutsSchLateRoundedEnabled = b("GlbOutsSchLateRoundedEnabled");
  GlbOutsSchLateUpdTimeEnabled = b("GlbOutsSchLateUpdTimeEnabled");
  GlbOutsSchLateUpdBillEnabled = b("GlbOutsSchLateUpdBillEnabled");
  GlbOutsSchLateRoundedToTime = i("GlbOutsSchLateRoundedToTime");
  GlbOutssndTxtEarlyEnabled = b("CheckOutSendMessageSchduleEarlyEnabled");
  GlbOutsSndTxtLateEnabled = b("CheckOutSendMessageSchduleLateEnabled");
  GlbSendNotCalledOutAdmin = b("SendNotCalledOutAdmin");
  GlbSendNotCalledOutEmp = b("SendNotCalledOutEmp");
  GlbSendNotOutsGraceTime = span("SendNotOutsGraceTime");
  GlbSendNotOutsUpToTime = Limit(i("SendNotOutsUpToTime"), 1, 120);
  // Capped at one day: 2000 becomes 1440, and a negative value becomes 0.
  GlbEscalateAfterMinutes = std::min(span("EscalateAfterMinutes"), 24 * 60);
  GlbAckByReply = b("AckByReply");
  GlbSendAllClear = b("SendAllClear");
  // Missing or 0: every 15 s; never more often than every 5 s (each reading is a request).
  const int poll = i("ReplyPollSeconds");
  // For example, 0 or -3 gives 15, 3 gives 5, and 5000 gives 3600.
  GlbReplyPollSeconds = poll <= 0 ? 15 : std::clamp(poll, 5, 3600);
  GlbNotUpdSchNonAutNum = b("NotUpdSchNonAutNum");
  GlbSndMsgNonAutNum = b("SndMsgNonAutNum");
  GlbCheckinAutoDispatchReview = b("CheckInAutoDispatchReview");
  GlbCheckinManualDispatchReview = b("CheckInManualDispatchReview");
  GlbCheckOutAutoDispatchReview = b("CheckOutAutoDispatchReview");
  GlbCheckOutManualDispatchReview = b("CheckOutManualDispatchReview");
  GlbPatrolManualDispatchReview = b("PatrolManualDispatchReview");
  GlbOtherDispatchReview = b("OtherDispatchReview");
}

// qelsys.ini's "MOXA=" keys and the test mode of VoraTestSetup.ini, both in the QEL data folder.
void ReadQelDataFolderFiles() {
  const QString qelDir = FirstCompanyDBPath;  // read as a folder: it ends with '/'
  // The three values are cleared first, so a missing data folder or file leaves them empty and not
  // stale.
  GlbLastUpdateTime.clear();
  GlbLandLineCallId.clear();
  GlbGpsPatrolId.clear();
  const QString qelSys = qelDir + "qelsys.ini";
  if (!FirstCompanyDBPath.isEmpty() && FileExists(qelSys)) {
    // The section is named after the configured web address, so GLbUrlWeb must be read before this
    // runs.
    const QString section = "MOXA=" + GLbUrlWeb;
    GlbLastUpdateTime = GetIniStr(qelSys, section, "UpdateTime");
    GlbLandLineCallId = GetIniStr(qelSys, section, "LastLandLineCallId");
    GlbGpsPatrolId = GetIniStr(qelSys, section, "LastGpsPatrolId");
  }
  const QString testSetup = qelDir + "VoraTestSetup.ini";
  // Test mode depends only on whether the file exists; the site id is 0 outside test mode.
  GlbTestMode = !FirstCompanyDBPath.isEmpty() && FileExists(testSetup);
  GlbTestSiteId = GlbTestMode ? GetIniInt(testSetup, "TestData", "TestSiteId") : 0;
}

// A new installation's settings hold no restart date: its first start counts today as its restart
// day and stores it, instead of taking the missing date as long past and restarting right after its
// first pass. A date that cannot be stored is left to the restart, which reports it.
void CountTodayAsFirstRestartDay() {
  // Where the date is kept: the state file the settings name, else the settings themselves.
  const QString kept = GlbReStartStateFile.isEmpty() ? MainIniName : GlbReStartStateFile;
  // Nothing happens without a main settings file, or once a date is stored where the date is read
  // from.
  if (!FileExists(MainIniName) || !GetIniStr(kept, "Setup", "QelActyHandlerReStartLastDate").isEmpty())
    return;
  // Date() is today; the write's result is not checked, and a failure is left to the restart.
  GlbQelActyHandlerReStartLastDate = Date();
  WriteQelActyHandlerReStartLastDateToIni();
}

}  // namespace

void ReadIniToGlb() {
  // A hundred keys, each file read once.
  const TIniReadingSequence reading;
  // MainIniName must already be set, which SetGlobalVariables does before calling this.
  const QString ini = MainIniName;
  ReadGlobalSection(ini);
  ReadSetupSection(ini);
  GlbNotIntegratedWithQELMode = GetIniBoolean(ini, "Qel Integration", "NotIntegrated");
  ReadCallProcessingSection(ini);
  GlbIsAltDatabaseEnabled = GetIniBoolean(ini, "Database Setup", "IsAltDatabaseEnabled");
  FirstCompanyDBPath = GetIniFolder(ini, "Database Setup", "FirstCompanyDBPath");
  FirstCompanyDBConnection = GetIniStr(ini, "Database Setup", "FirstCompanyDBConnection");
  SecondCompanyDBPath = GetIniFolder(ini, "Database Setup", "SecondCompanyDBPath");
  VersionNo = GetIniStr(VersionIniName, "Version", "VersionNo");
  UpdVersionNo = GetIniStr(VersionIniName, "Version", "UpdateNo");
  GLbUrlWeb = GetIniStr(ini, "URL", "IP");
  GlbUserName = GetIniStr(ini, "User", "UserName");
  // Kept as stored (scrambled): this program never uses the password.
  GlbPassword = GetIniStr(ini, "User", "pwd");
  GlbRemember = GetIniBoolean(ini, "User", "Rember");
  GlbTencyName = GetIniStr(ini, "User", "TencyName");
  // This runs last because it needs FirstCompanyDBPath and GLbUrlWeb, both read above.
  ReadQelDataFolderFiles();
  // Sending is switched on at every reading, whatever the files hold.
  GlbEnableSendSMS = true;
}

bool WriteQelActyHandlerReStartLastDateToIni() {
  // The date is written in the standard date form to the same file it is read from: the state file
  // when named, else the main settings.
  return SetIniStr(GlbReStartStateFile.isEmpty() ? MainIniName : GlbReStartStateFile, "Setup", "QelActyHandlerReStartLastDate",
                   DateTimeToStdDateStr(GlbQelActyHandlerReStartLastDate));
}

void SetGlobalVariables() {
  GlbDevelopmentMode = false;
  const QString exePath = GetProgramDir();
  ProjectVar->ExePath = exePath;
  SeeIfChained(GlbParams);
  // GlbIDHandle is cleared here and then refilled from the Global section by ReadIniToGlb below.
  GlbIDHandle.clear();
  GlbExePath = exePath;

  MoxaWebHandlerFormCaption = _zS("VORA - MOXA WEB Handler");
  KivActyHandlerFormCaption = _zS("VORA - QEL Devozudi Zozodiz");
  EmpSyncHandlerFormCaption = _zS("VORA - Employee Sync Handler");
  MoxaWebHandlerLogNamePrefix = "MoxaHn";
  KivActyHandlerLogNamePrefix = "AvHn";
  EmpSyncHandlerLogNamePrefix = "EsHn";

  // Both names are found ignoring case, so a file named in other letter case on a case-sensitive
  // system is still found.
  MainIniName = FindFileIgnoringCase(exePath + "VORA.INI");
  VersionIniName = FindFileIgnoringCase(exePath + "Version.INI");

  RegisterProductMessages();
  GlbSetupNeeded = false;
  GlbQuitProgram = false;

  // The settings and the project variables below read the same files: once each.
  const TIniReadingSequence reading;
  // The restart-day check must follow the reading, because it depends on GlbReStartStateFile.
  ReadIniToGlb();
  CountTodayAsFirstRestartDay();

  // This uses ProjectVar's ExePath, set above to the same folder as GlbExePath.
  MainIniFileName = FindFileIgnoringCase(ProjectVar->ExePath + "VORA" + ".ini");

  GlbTempDir = ProjectVar->ExePath + "Temp/";
  // The temporary folder is checked only after the settings are read, so a failure to create it
  // ends the start with the settings loaded but no project variables set.
  if (!DirExists(GlbTempDir)) {
    // Started unattended (by the restarter or a service manager) nobody can answer, and the
    // question's default would end the program: the folder is created as the installer would, and
    // reported (headless, a message goes to the log).
    const bool unattended = IsUnattended();
    // An attended start asks first; declining ends the start.
    if (!unattended && !Caution("Cannot Find Temporary Files Directory :" + GlbTempDir + "\r" + ".. Create ?")) {
      ApplicationTerminate();
      return;
    }
    if (!MkMultiDir(GlbTempDir)) {
      ShowMessage("Cannot create Temporary Directory .. Exiting Appplication");
      ApplicationTerminate();
      return;
    }
    if (unattended)
      ShowMessage("Temporary Files Directory created (unattended start): " + GlbTempDir);
  }

  // Development mode applies only when DevelopmentDirectory is set and names the program's own
  // folder; both sides get a final delimiter before the compare.
  if (!GlbDevelopmentDir.trimmed().isEmpty() &&
      UTrimEq(IncludeTrailingPathDelimiter(ProjectVar->ExePath),
              IncludeTrailingPathDelimiter(GlbDevelopmentDir.trimmed()))) {
    GlbDevelopmentMode = true;
    ProjectVar->UserId = "ADMIN";
    ProjectVar->AuthStr = "Y";
  }

  const QString pgmName = QFileInfo(GlbPgmFileName).fileName();
  // A chained start takes its variables from the launching program, otherwise they are set here.
  // On failure the local data folder and connection are left unset.
  const bool ok = GlbChained ? GetPassedVariables(pgmName) : SetProjectVariables();
  if (!ok)
    return;
  GlbLocalDataDir = ProjectVar->DataPath;
  GlbLocalDataConnection = GetIniStr(MainIniFileName, "DATA", "Connection");
}

bool KivProgramInitialization(const QStringList &args, const QString &pgmFileName) {
  GlbParams = args;
  GlbPgmFileName = pgmFileName;
  // The flag is reset first, so only a termination during this start decides the result.
  GlbAppTerminated = false;

  // The messages of the shared block, the dataset switching and the language come first.
  RegisterShareDataMessage();
  RegisterDataSetMessages();
  // Messages are registered and the language strings loaded before any translated caption is built
  // in SetGlobalVariables.
  InitLanguageStrings(GetProgramDir());

  RegisterGeneralMessages();
  // The project variables must exist before SetGlobalVariables writes ExePath into them; the
  // branch id comes from the arguments.
  ProjectVar = std::make_unique<tProjectVar>(GetBrnID(args));

  // The form-state key of the earlier version goes; the window layout lives under the new one.
  TRegistryStore().DeleteKey("Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.002");
  RegPath = "Software\\VESK\\VORA\\ControlPanel\\FormInfo\\V2016.003";

  ProjectVar->Passed = false;
  // GlbChained starts false here; SetGlobalVariables passes the parameters to SeeIfChained before
  // it reads the flag.
  GlbChained = false;
  SetGlobalVariables();
  return !GlbAppTerminated;
}
