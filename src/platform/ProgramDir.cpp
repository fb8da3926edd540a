#include "platform/ProgramDir.h"

#include <QFileInfo>

namespace {
QString &OverrideDir() {
  static QString dir;
  return dir;
}

QString WithSlash(QString dir) {
  if (!dir.endsWith('/'))
    dir += '/';
  return dir;
}
}  // namespace

QString GetProgramDir() {
  if (!OverrideDir().isEmpty())
    return OverrideDir();
  // /proc/self/exe names the running executable even when it was started through a link.
  static const QString exeDir = WithSlash(QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath());
  return exeDir;
}

void SetProgramDir(const QString &folder) { OverrideDir() = folder.isEmpty() ? QString() : WithSlash(folder); }
