// The data module's call-in auto-update: takes the waiting call-in records, matches each to its
// shift, updates the schedule and writes the outcome to the network call-in table.
//
// Not built yet: the activity only reports that it ran, so the loop can run pass after pass.
#include "db/KivDb_.h"

void TKivDb_Dm::AutoUpdateQelFromLocalKivDb() {
  DisplayCurrentActivity("Auto Update Schedules");
  DisplayStatus("Call-in auto-update is not available in this build");
}

QString TKivDb_Dm::GetCurrKivRecDesc() { return QString(); }
