// Starting the platform tests' second process (tests/platform/child) and reading its answers.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace platformtest {

inline QString ChildPath() { return QStringLiteral(KIV_PLATFORM_CHILD); }

// Runs the child to its end (at most 20 s) and returns its stdout lines.
inline QStringList RunChild(const QStringList &args, int *exitCode = nullptr) {
  QProcess p;
  p.start(ChildPath(), args);
  p.waitForFinished(20000);
  if (exitCode)
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Processes events until the condition holds or timeoutMs passes; returns the condition.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The next line the running child prints, waiting for it at most timeoutMs.
inline bool ReadChildLine(QProcess &p, QString &line, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!p.canReadLine()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning && !p.canReadLine())
      return false;
  }
  line = QString::fromUtf8(p.readLine()).trimmed();
  return true;
}

}  // namespace platformtest
