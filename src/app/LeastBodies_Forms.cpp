// Least body of the log viewer until it lands (logging/gui/). Delete this file then.
#include "app/LeastBodies.h"

void ZViewFil_Execute(const QString &, const QString &) {}
