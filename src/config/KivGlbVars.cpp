// Storage of the program-wide settings and names; ReadIniToGlb fills them at start.
#include "config/KivGlb.h"

// Each setting from the X list is defined here with its value before reading, so a key that
// ReadIniToGlb never reads keeps this value.
#define KIV_GLB_DEFINE(type, name, value) type name = value;
KIV_GLB_SETTINGS(KIV_GLB_DEFINE)
#undef KIV_GLB_DEFINE

bool GlbTestMode = false;
// Stays 0 unless test mode is on.
int GlbTestSiteId = 0;
// No file is read for this switch, so only code can change it.
bool GlbEnableSendSMS = true;

QString GlbExePath;
QString GlbLocalDataDir;
QString GlbLocalDataConnection;
QString MainIniName;
QString VersionIniName;
QString MainIniFileName;
QString GlbTempDir;
QString MoxaWebHandlerFormCaption;
QString KivActyHandlerFormCaption = "VORA - QEL Devozudi Zozodiz";
QString EmpSyncHandlerFormCaption;
QString MoxaWebHandlerLogNamePrefix = "MoxaHn";
QString KivActyHandlerLogNamePrefix = "AvHn";
QString EmpSyncHandlerLogNamePrefix = "EsHn";
QString RegPath;
bool GlbDevelopmentMode = false;
bool GlbSetupNeeded = false;
bool GlbQuitProgram = false;
