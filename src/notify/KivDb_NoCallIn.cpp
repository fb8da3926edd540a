// The data module's no-call-in scan: finds the shifts whose guard has not called in or out by the
// end of the grace time and sends the text messages.
//
// Not built yet: the activity only reports that it ran, so the loop can run pass after pass.
#include "db/KivDb_.h"

void TKivDb_Dm::CheckSchForNoCallIn() {
  DisplayCurrentActivity("Check Schedules For No Call-In");
  DisplayStatus("The no-call-in scan is not available in this build");
}
