// The program-wide settings (Glb...) read once at start from VORA.INI, Version.INI and the QEL
// data folder, and the program-wide names and flags set during start-up.
//
// They are written only by the start-up sequence, with two exceptions: the last restart date (set
// by the restart) and the log folder (replaced by the default folder when missing).
#pragma once

#include "config/KivGlbSettings.h"
#include "util/Ztimrtns.h"

#include <QString>
#include <QStringList>

#include <vector>

// --- settings read from the files, in reading order ---
#define KIV_GLB_DECLARE(type, name, value) extern type name;
KIV_GLB_SETTINGS(KIV_GLB_DECLARE)
#undef KIV_GLB_DECLARE

// --- test mode and fixed switches ---
extern bool GlbTestMode;     // "VoraTestSetup.ini" exists in the QEL data folder
extern int GlbTestSiteId;    // its TestSiteId, 0 otherwise
extern bool GlbEnableSendSMS;  // always true: not in the file

// --- names and flags set by the start-up sequence ---
extern QString GlbExePath;        // the program directory, ending with '/'
extern QString GlbLocalDataDir;   // the local data folder (the project variables' DataPath)
extern QString GlbLocalDataConnection;  // [DATA] Connection: the server of the local tables, or empty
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

// --- the development mode's directory (a setting of VORA.INI, section "Setup", key
// DevelopmentDirectory): when the program directory equals it, development mode is on. Empty
// (the default) means development mode never comes on.
extern QString GlbDevelopmentDir;

// --- where the program keeps what it writes back (VORA.INI, section "Setup", key ReStartStateFile):
// an INI file whose section "Setup" holds QelActyHandlerReStartLastDate. Empty (the default): VORA.INI
// itself. An installation whose settings the program must not write names a file of its own here.
extern QString GlbReStartStateFile;

// --- the running program ---
extern QString GlbPgmFileName;   // the program's full file name
extern QStringList GlbParams;    // the command-line arguments, without the program
// The main window's bus handle once it exists (the second parameter of the refresh notice); 0
// before.
extern quint32 GlbApplicationHandle;
// The application has been told to terminate: the entry ends the program instead of showing the
// window.
extern bool GlbAppTerminated;
void ApplicationTerminate();

// --- the registered window messages (16-bit numbers, 0 until registered) ---
extern quint16 msgCloseSystem;       // "VESK KIV System Close"
extern quint16 msgRestoreWind;       // "VESK KIV ShowWindow " + the program's full file name
extern quint16 msgReleaseResources;  // "VESK KIV Release Resource"
extern quint16 KIVRestore;
extern quint16 KIVCloseConnection;
extern quint16 KIVOpenConnection;
extern quint16 KIVEndConnectionNow;
extern quint16 KIVEndConnectionWait;
extern quint16 KIVCloseActyHandler;
extern quint16 KIVOpenActyHandler;
extern quint16 KIVEndActyHandlerNow;
extern quint16 KIVEndActyHandlerWait;
extern quint16 KIVOpenEmpHandler;
extern quint16 KIVEndEmpHandlerNow;
extern quint16 KIVEndEmpHandlerWait;
extern quint16 KIVCloseEmpHandler;
extern quint16 KIVCloseCallHandler;
extern quint16 KIVOpenCallHandler;
extern quint16 KIVEndCallHandlerNow;
extern quint16 KIVEndCallHandlerWait;
extern quint16 msgOpenData;     // the program's full file name + "OpenData"
extern quint16 msgCloseData;    // ... + "CloseData"
extern quint16 msgRefreshData;  // ... + "RefreshData"

// The names of the seventeen product messages, in registration order, each with the variable that
// holds its number.
struct TKivMessageName {
  const char *Name;
  quint16 *Variable;
};
const std::vector<TKivMessageName> &KivProductMessages();

// The names whose registration failed (the bus's name table cannot be used or is full): without
// their numbers the product's other programs cannot reach this one. Logged by the main window.
extern QStringList GlbFailedMessageRegistrations;

// Register the three dataset messages, the three general "VESK KIV" messages, the seventeen
// product messages (GlbPgmFileName names the program). A failure is added to
// GlbFailedMessageRegistrations.
void RegisterDataSetMessages();
void RegisterGeneralMessages();
void RegisterProductMessages();

// --- the start-up ---
// The program-wide initialisation, before any window exists: the shared-memory, dataset and
// language messages are registered and the language strings loaded; the general messages
// registered; the project variables created for the branch of the command line; the old form-state
// key deleted and RegPath set; then SetGlobalVariables. `args` are the command-line arguments
// without the program, `pgmFileName` the program's full file name. Returns false when the
// application was told to terminate (the message has been shown). Raises Exception when the
// shared block cannot be created.
bool KivProgramInitialization(const QStringList &args, const QString &pgmFileName);
// The settings sequence: captions and file names, the product messages, ReadIniToGlb, the
// temporary folder, development mode, then the project variables (taken over when chained, built
// from the files otherwise) and the local data folder. Stops early (GlbAppTerminated set) when the
// application was told to terminate.
void SetGlobalVariables();
// Reads every key of VORA.INI, Version.INI, qelsys.ini's "MOXA=" section and VoraTestSetup.ini
// into the settings, applying the limits; a missing log folder is reported in a message box and
// replaced by the program directory's "Logs/". Never raises.
void ReadIniToGlb();
// Writes GlbQelActyHandlerReStartLastDate as "yyyy.mm.dd" into VORA.INI (or GlbReStartStateFile),
// section "Setup", key QelActyHandlerReStartLastDate. False when the file cannot be written.
bool WriteQelActyHandlerReStartLastDateToIni();
