// Least body of the form state until it lands (util/). Delete this file then.
#include "app/LeastBodies.h"

void RegSaveCompStatus(QObject *, const QString &, const QString &) {}
