// Operations of other folders that the window and the program's entry call and that are not built
// yet. Each is defined with the least body that keeps the program running, in a file of this
// folder named after its owner (LeastBodies_<owner>.cpp); the owner deletes that file (and the
// declaration here) when the real operation lands.
#pragma once

#include <QString>

class QObject;

// Saves the layout state of a window and its controls under path with the owner prefix.
void RegSaveCompStatus(QObject *component, const QString &path, const QString &ownerId);
