// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Reads a whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

// Writes a whole file, creating its folder; false on failure.
inline bool WriteAll(const QString &path, const QByteArray &content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return f.write(content) == content.size();
}

// A temporary folder whose path ends with '/'.
class TempFolder {
public:
  TempFolder() : FDir(QDir::tempPath() + "/kivtest-XXXXXX") {}
  QString Path() const { return FDir.path() + "/"; }
  QString File(const QString &name) const { return Path() + name; }
  bool IsValid() const { return FDir.isValid(); }

private:
  QTemporaryDir FDir;
};

}  // namespace testsupport
