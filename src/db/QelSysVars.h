// QEL's system variables: what the scheduling system's qelsys.ini says about the installation,
// read at every start of processing (TKivDb_Dm::ReadInCompanyIniVars) and constant until the next.
#pragma once

#include <QString>
#include <QtGlobal>

struct TQelSysVars {
  QString QELDataDir;                       // QEL's data folder, ending with the path delimiter
  qint16 Pvar_SchStartDow1 = 0;             // the schedule week's first day (Sunday 1 to Saturday 7)
  bool Pvar_KIVEnabled1 = false;            // [KivModule] Enabled
  bool Pvar_TimeZonesEnabled1 = false;      // [TimeZones] Enabled
  qint32 Pvar_DispatchTimeZone1 = 0;        // the dispatch office's zone
  qint32 Pvar_DaylightSavingRegion1 = 0;
  bool Pvar_BranchesEnabled1 = false;
  bool PVar_TimeInclusiveHrsCalc1 = false;  // hours counted with the end minute
  QString Pvar_SID;                         // the messaging service's account
  QString Pvar_Token;                       // its secret: never logged or shown
  QString Pvar_AuthTelNo;                   // the account's number, the texts' sender
  // The messaging service's base address ([KIV] SMSServiceUrl; a site may point it at a relay).
  QString SMSServiceUrl = DefaultSMSServiceUrl();

  // The messaging service's address when qelsys.ini gives none.
  static QString DefaultSMSServiceUrl() { return QStringLiteral("https://api.twilio.com"); }
};
