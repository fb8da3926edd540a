// The program directory: the folder of the running executable.
#pragma once

#include <QString>

// The executable's folder with a trailing '/' (from /proc/self/exe), or the folder set by
// SetProgramDir.
QString GetProgramDir();
// Tests and tools: use this folder as the program directory (a trailing '/' is added); an empty
// text restores the executable's folder.
void SetProgramDir(const QString &folder);
