// Least bodies of the configuration's operations (settings, QEL system variables, translatable
// texts) until they land in config/ and util/. Delete this file then.
#include "app/LeastBodies.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"

#include <QCoreApplication>

QString _zS(const QString &text) { return text; }

void SetGlobalVariables() {
  GlbExePath = QCoreApplication::applicationDirPath() + "/";
  MainIniName = GlbExePath + "VORA.INI";
  VersionIniName = GlbExePath + "Version.INI";
  MainIniFileName = GlbExePath + "VORA.ini";
  GlbTempDir = GlbExePath + "Temp/";
  GlbQuitProgram = false;
}

bool TKivDb_Dm::ReadInCompanyIniVars() {
  QELDataDir = FirstCompanyDBPath;
  return true;
}
