// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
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

// Runs SQL on a file in the sqlite3 shell, another process, as the phone call handler would write;
// false when the shell is missing or the SQL fails.
inline bool ShellSql(const QString &file, const QString &sql) {
  QProcess shell;
  shell.start("sqlite3", {file, sql});
  return shell.waitForFinished(10000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// Another process holding a table file's write lock: the sqlite3 shell inside BEGIN IMMEDIATE, from
// construction until Release (or destruction).
class TShellWriteLock {
public:
  explicit TShellWriteLock(const QString &file) {
    FShell.start("sqlite3", {file});
    if (!FShell.waitForStarted(5000)) {
      FError = "the sqlite3 shell is needed (scripts/deps.sh installs it)";
      return;
    }
    FShell.write("BEGIN IMMEDIATE;\nSELECT 'lock' || 'held';\n");
    QByteArray said;
    while (!said.contains("lockheld") && FShell.waitForReadyRead(5000))
      said += FShell.readAllStandardOutput();
    FHeld = said.contains("lockheld");
    if (!FHeld)
      FError = QString::fromUtf8(said + FShell.readAllStandardError());
  }
  ~TShellWriteLock() { Release(); }
  TShellWriteLock(const TShellWriteLock &) = delete;
  TShellWriteLock &operator=(const TShellWriteLock &) = delete;
  bool Held() const { return FHeld; }
  const QString &Error() const { return FError; }
  // Rolls back and ends the shell; true when it ended.
  bool Release() {
    if (FShell.state() == QProcess::NotRunning)
      return true;
    FShell.write("ROLLBACK;\n.quit\n");
    FShell.closeWriteChannel();
    FHeld = false;
    if (FShell.waitForFinished(5000))
      return true;
    FShell.kill();
    FShell.waitForFinished(5000);
    return false;
  }

private:
  QProcess FShell;
  bool FHeld = false;
  QString FError;
};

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
