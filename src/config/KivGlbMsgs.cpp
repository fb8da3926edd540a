// The registered window messages of the product: names, variables and their registration.
#include "config/KivGlb.h"

#include "platform/MessageBus.h"

// Each number stays 0 until its registration call has run, and it is set back to 0 if that
// registration fails, because Register hands back the bus's 0 as it is.
quint16 msgCloseSystem = 0;
quint16 msgRestoreWind = 0;
quint16 msgReleaseResources = 0;
quint16 KIVRestore = 0;
quint16 KIVCloseConnection = 0;
quint16 KIVOpenConnection = 0;
quint16 KIVEndConnectionNow = 0;
quint16 KIVEndConnectionWait = 0;
quint16 KIVCloseActyHandler = 0;
quint16 KIVOpenActyHandler = 0;
quint16 KIVEndActyHandlerNow = 0;
quint16 KIVEndActyHandlerWait = 0;
quint16 KIVOpenEmpHandler = 0;
quint16 KIVEndEmpHandlerNow = 0;
quint16 KIVEndEmpHandlerWait = 0;
quint16 KIVCloseEmpHandler = 0;
quint16 KIVCloseCallHandler = 0;
quint16 KIVOpenCallHandler = 0;
quint16 KIVEndCallHandlerNow = 0;
quint16 KIVEndCallHandlerWait = 0;
quint16 msgOpenData = 0;
quint16 msgCloseData = 0;
quint16 msgRefreshData = 0;
QStringList GlbFailedMessageRegistrations;

namespace {
// Registers one name; a failure is kept for the window to log once its log exists.
quint16 Register(const QString &name) {
  // A returned 0 counts as failure. The contains check keeps each failing name in the list only
  // once, even if a registration function runs more than once.
  const quint16 number = RegisterWindowMessage(name);
  if (number == 0 && !GlbFailedMessageRegistrations.contains(name))
    GlbFailedMessageRegistrations << name;
  return number;
}
}  // namespace

// The table is built on the first call and lives for the rest of the run. Each entry points at one
// of the variables above, so RegisterProductMessages fills them in this order.
const std::vector<TKivMessageName> &KivProductMessages() {
  static const std::vector<TKivMessageName> names = {
      {"VESK_VORA_Launch_Pgm_Restore", &KIVRestore},
      {"VESK_VORA_Close_Connection", &KIVCloseConnection},
      {"VESK_VORA_Open_Connection", &KIVOpenConnection},
      {"VESK_VORA_End_Connection_Now", &KIVEndConnectionNow},
      {"VESK_VORA_End_Connection_Wait", &KIVEndConnectionWait},
      {"VESK_VORA_Close_ActyHandler", &KIVCloseActyHandler},
      {"VESK_VORA_Open_ActyHandler", &KIVOpenActyHandler},
      {"VESK_VORA_End_ActyHandler_Now", &KIVEndActyHandlerNow},
      {"VESK_VORA_End_ActyHandler_Wait", &KIVEndActyHandlerWait},
      {"VESK_VORA_Open_EmployeeHandler", &KIVOpenEmpHandler},
      {"VESK_VORA_End_EmployeeHandler_Now", &KIVEndEmpHandlerNow},
      {"VESK_VORA_End_EmployeeHandler_Wait", &KIVEndEmpHandlerWait},
      {"VESK_VORA_Close_EmployeeHandler", &KIVCloseEmpHandler},
      {"VESK_VORA_Close_CallHandler", &KIVCloseCallHandler},
      {"VESK_VORA_Open_CallHandler", &KIVOpenCallHandler},
      {"VESK_VORA_End_CallHandler_Now", &KIVEndCallHandlerNow},
      {"VESK_VORA_End_CallHandler_Wait", &KIVEndCallHandlerWait},
  };
  return names;
}

void RegisterDataSetMessages() {
  // These names are built from GlbPgmFileName, so it must be set before this call. With an empty
  // GlbPgmFileName the names would be just "OpenData", "CloseData" and "RefreshData".
  msgOpenData = Register(GlbPgmFileName + "OpenData");
  msgCloseData = Register(GlbPgmFileName + "CloseData");
  msgRefreshData = Register(GlbPgmFileName + "RefreshData");
}

void RegisterGeneralMessages() {
  msgCloseSystem = Register("VESK KIV System Close");
  // Adding the full file name gives each program file its own restore message. The other two
  // general messages share one name across programs.
  msgRestoreWind = Register("VESK KIV ShowWindow " + GlbPgmFileName);
  msgReleaseResources = Register("VESK KIV Release Resource");
}

void RegisterProductMessages() {
  // The number is written through the entry's pointer.
  for (const TKivMessageName &m : KivProductMessages())
    *m.Variable = Register(m.Name);
}
