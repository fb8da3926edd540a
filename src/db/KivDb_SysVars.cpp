// The data module's reading and checking of QEL's system variables (qelsys.ini).
#include "db/KivDb_.h"

#include "config/KivGlb.h"
#include "logging/Zfilrtns.h"
#include "util/Zothrtns.h"
#include "util/zInter.h"

#include <QFileInfo>

namespace {
// The message of a missing directory or file: the translated name, ": \"", the path and the
// translated "\" does not exist.".
QString DoesNotExist(const QString &what, const QString &path) {
  return _zS(what) + ": \"" + path + _zS("\" does not exist.");
}
}  // namespace

bool TKivDb_Dm::ReadInCompanyIniVars() {
  SysVars.QELDataDir = FirstCompanyDBPath;
  if (!DirExists(SysVars.QELDataDir)) {
    DoCriticalError(DoesNotExist("QEL Database Data Directory", SysVars.QELDataDir));
    return false;
  }
  // The settings reader gives the folder with its final delimiter (GetIniFolder).
  const QString fileName = SysVars.QELDataDir + "qelsys.ini";
  const QString file = FindFileIgnoringCase(fileName);
  if (!QFileInfo(file).isFile()) {
    DoCriticalError(DoesNotExist("QEL System Variables file", fileName));
    return false;
  }

  const TIniReadingSequence reading;  // the file is read once for all its keys
  SysVars.Pvar_SchStartDow1 = static_cast<qint16>(GetIniInt(file, "SCHEDULE", "StartDayOfWeek"));
  SysVars.Pvar_KIVEnabled1 = GetIniBoolean(file, "KivModule", "Enabled");
  SysVars.Pvar_TimeZonesEnabled1 = GetIniBoolean(file, "TimeZones", "Enabled");
  SysVars.Pvar_DispatchTimeZone1 = GetIniInt(file, "TimeZones", "DispatchTimeZone");
  bool isNumber = false;
  const int region = GetIniStr(file, "TimeZones", "DaylightSavingRegion").toInt(&isNumber);
  SysVars.Pvar_DaylightSavingRegion1 = isNumber ? region : 0;
  SysVars.Pvar_BranchesEnabled1 = GetIniBoolean(file, "Branches", "Enabled");
  SysVars.PVar_TimeInclusiveHrsCalc1 = GetIniBoolean(file, "SCHEDULE", "TimeInclusiveHrsCalc");
  SysVars.Pvar_SID = GetIniStr(file, "KIV", "SID");
  SysVars.Pvar_Token = GetIniStr(file, "KIV", "Token");
  SysVars.Pvar_AuthTelNo = GetIniStr(file, "KIV", "AuthTelNo");
  // The messaging service's address: its public one unless the site names a relay.
  SysVars.SMSServiceUrl = GetIniStr(file, "KIV", "SMSServiceUrl");
  if (SysVars.SMSServiceUrl.isEmpty())
    SysVars.SMSServiceUrl = TQelSysVars::DefaultSMSServiceUrl();

  auto fail = [&](const char *first) {
    DoCriticalError(_zS(first) + _zS("in QEL System Variables file") + " : " + fileName);
    return false;
  };
  if (!SysVars.Pvar_KIVEnabled1)
    return fail("KIV Not enabled");
  if (SysVars.Pvar_SchStartDow1 == 0)
    return fail("Schedule Start Day is Zero");
  if (SysVars.Pvar_TimeZonesEnabled1 && SysVars.Pvar_DispatchTimeZone1 == 0)
    return fail("Time Zones Enabled and Dispatch Time Zone is Zero");
  if (GlbIsAltDatabaseEnabled) {
    DoCriticalError(_zS("Alternate Company not supported .. for now"));
    return false;
  }

  // The call-in processing's own start: its time-zone calculator and schedule-hours routines.
  InzTimeZoneCalc();
  return true;
}
