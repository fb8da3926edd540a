// The description of the call-in being processed. The call-in scan is not built yet: there is no
// current call-in to describe.
#include "db/KivDb_.h"

QString TKivDb_Dm::GetCurrKivRecDesc() { return QString(); }
