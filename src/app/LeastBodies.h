// Operations of other folders that the window and the program's entry call and that are not built
// yet. Each is defined with the least body that keeps the program running, in a file of this
// folder named after its owner (LeastBodies_<owner>.cpp); the owner deletes that file (and the
// declaration here) when the real operation lands.
#pragma once

#include <QString>

class QObject;

// The log file viewer: shows the file with the heading, modally.
void ZViewFil_Execute(const QString &fileName, const QString &heading);
