// Least bodies of the form state and the log viewer until they land (util/, logging/gui/). Delete
// this file then.
#include "app/LeastBodies.h"

void RegSaveCompStatus(QObject *, const QString &, const QString &) {}
void ZViewFil_Execute(const QString &, const QString &) {}
