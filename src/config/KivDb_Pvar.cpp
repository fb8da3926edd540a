// The data module's reading and checking of QEL's system variables (qelsys.ini).
#include "db/KivDb_.h"

#include "autoupdate/SchRtns.h"
#include "autoupdate/ZTznCalc.h"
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
  QELDataDir = FirstCompanyDBPath;
  if (!DirExists(QELDataDir)) {
    DoCriticalError(DoesNotExist("QEL Database Data Directory", QELDataDir));
    return false;
  }
  // The settings reader gives the folder with its final delimiter (GetIniFolder).
  const QString fileName = QELDataDir + "qelsys.ini";
  const QString file = FindFileIgnoringCase(fileName);
  if (!QFileInfo(file).isFile()) {
    DoCriticalError(DoesNotExist("QEL System Variables file", fileName));
    return false;
  }

  const TIniReadingSequence reading;  // the file is read once for all its keys
  Pvar_SchStartDow1 = static_cast<qint16>(GetIniInt(file, "SCHEDULE", "StartDayOfWeek"));
  Pvar_KIVEnabled1 = GetIniBoolean(file, "KivModule", "Enabled");
  Pvar_TimeZonesEnabled1 = GetIniBoolean(file, "TimeZones", "Enabled");
  Pvar_DispatchTimeZone1 = GetIniInt(file, "TimeZones", "DispatchTimeZone");
  bool isNumber = false;
  const int region = GetIniStr(file, "TimeZones", "DaylightSavingRegion").toInt(&isNumber);
  Pvar_DaylightSavingRegion1 = isNumber ? region : 0;
  Pvar_BranchesEnabled1 = GetIniBoolean(file, "Branches", "Enabled");
  PVar_TimeInclusiveHrsCalc1 = GetIniBoolean(file, "SCHEDULE", "TimeInclusiveHrsCalc");
  Pvar_SID = GetIniStr(file, "KIV", "SID");
  Pvar_Token = GetIniStr(file, "KIV", "Token");
  Pvar_AuthTelNo = GetIniStr(file, "KIV", "AuthTelNo");
  // The messaging service's address: its public one unless the site names a relay.
  SMSServiceUrl = GetIniStr(file, "KIV", "SMSServiceUrl");
  if (SMSServiceUrl.isEmpty())
    SMSServiceUrl = DefaultSMSServiceUrl();

  auto fail = [&](const char *first) {
    DoCriticalError(_zS(first) + _zS("in QEL System Variables file") + " : " + fileName);
    return false;
  };
  if (!Pvar_KIVEnabled1)
    return fail("KIV Not enabled");
  if (Pvar_SchStartDow1 == 0)
    return fail("Schedule Start Day is Zero");
  if (Pvar_TimeZonesEnabled1 && Pvar_DispatchTimeZone1 == 0)
    return fail("Time Zones Enabled and Dispatch Time Zone is Zero");
  if (GlbIsAltDatabaseEnabled) {
    DoCriticalError(_zS("Alternate Company not supported .. for now"));
    return false;
  }

  TimeZoneCalc1.reset();
  TimeZoneCalc1.reset(
      new TzTimeZoneCalc(Pvar_TimeZonesEnabled1, QELDataDir, Pvar_DaylightSavingRegion1, FirstCompanyDBConnection));
  // A rejected dispatch zone stops the loop through the critical error; processing counts as
  // started. A TimeZoneMaster file that cannot be read is reported the same way: this runs in
  // the window's activation, where an exception would end the program without a word.
  try {
    if (!TimeZoneCalc1->IsDispatchTznIdOk(Pvar_DispatchTimeZone1))
      DoCriticalError(TimeZoneCalc1->ErrorMsg());
  } catch (const std::exception &e) {
    DoCriticalError(ExceptionMessage(e));
  }

  InzSchRtns(PVar_TimeInclusiveHrsCalc1, Pvar_SchStartDow1);
  return true;
}
