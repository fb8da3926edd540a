// The restarter ("DEvUdaVaruvazur.exe"): the program starts it when it restarts itself, handing
// over its own full path with its command line, its window caption and a reason, and then closes.
//
//   DEvUdaVaruvazur.exe "<program path> <command line>" "<caption>" "<reason>"
//
// The restarter waits until the program that started it has ended: its parent when the parent
// runs that program, otherwise every process of this user running it. The wait is bounded
// (KIV_RESTARTER_WAIT_MS milliseconds, default 120000); past the bound it reports and gives up,
// so that two copies never run. Then it starts the program again, without a shell, from its full
// path and the arguments of its command line, quoting kept exactly as handed over.
//
// Reports go to stderr and, when the program directory has a Logs/ folder, to
// Logs/DEvUdaVaruvazur.log. Exit status: 0 restarted, 2 wrong arguments, 3 the program did not
// end in time, 4 it could not be started again.
#include "platform/ProcessLauncher.h"
#include "platform/ProgramDir.h"
#include "util/RestartCmd.h"
#include "util/ZexeRtns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Report(const QString &text) {
  const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss") + " " + text;
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  const QString logDir = GetProgramDir() + "Logs/";
  if (!QFileInfo(logDir).isDir())
    return;
  QFile log(logDir + "DEvUdaVaruvazur.log");
  if (log.open(QIODevice::Append | QIODevice::Text))
    log.write((line + "\n").toUtf8());
}

// The file a process runs, resolved; empty when it cannot be read.
QString ProcessExecutable(qint64 pid) {
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// Other processes of this user that run the program.
QList<qint64> ProcessesRunning(const QString &program) {
  QList<qint64> found;
  const qint64 self = CurrentProcessId();
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid || pid == self)
      continue;
    struct stat st {};
    if (stat(QFile::encodeName("/proc/" + entry).constData(), &st) != 0 || st.st_uid != getuid())
      continue;
    if (ProcessExecutable(pid) == program && IsProcessRunning(pid))
      found << pid;
  }
  return found;
}

int WaitLimitMs() {
  bool ok = false;
  const int limit = qEnvironmentVariable("KIV_RESTARTER_WAIT_MS").toInt(&ok);
  return ok && limit >= 0 ? limit : 120000;
}

// Waits until the program has ended; false when it still runs at the bound.
bool WaitForProgramEnd(const QString &program, qint64 parent, int limitMs) {
  const bool parentRunsIt = !program.isEmpty() && ProcessExecutable(parent) == program;
  const auto ended = [&] {
    if (parentRunsIt)
      return getppid() != pid_t(parent) || !IsProcessRunning(parent);
    return ProcessesRunning(program).isEmpty();
  };
  for (int waited = 0;; waited += 50) {
    if (ended())
      return true;
    if (waited >= limitMs)
      return false;
    QThread::msleep(50);
  }
}

// The request from the line the restarter was started with, or from its split arguments.
bool ReadRequest(const QStringList &args, TRestartRequest &request) {
  // The line as the program built it, when it is really the one this process was started with.
  const QString given = qEnvironmentVariable(kCommandLineEnv);
  if (!given.isEmpty() && GetCommandLine() == given && ParseRestarterCommandLine(given, request))
    return true;
  return ParseRestarterArguments(args, request);
}

}  // namespace

int main(int argc, char **argv) {
  const qint64 parent = qint64(getppid());
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);

  TRestartRequest request;
  if (!ReadRequest(args, request)) {
    Report("Restarter: expected \"<program path> <command line>\" \"<caption>\" \"<reason>\"; nothing restarted");
    return 2;
  }
  const QString program = QFileInfo(request.ProgramPath).canonicalFilePath();
  const QString what = request.Title + " (" + request.ProgramPath + ")";
  const int limitMs = WaitLimitMs();
  if (!WaitForProgramEnd(program, parent, limitMs)) {
    Report(QStringLiteral("Restarter: %1 did not end within %2 seconds; not restarted (%3)")
               .arg(what)
               .arg(limitMs / 1000.0)
               .arg(request.Reason));
    return 3;
  }
  const QString commandLine = RestartCommandLine(request);
  try {
    LaunchPgm1(commandLine);
  } catch (const EChainError &e) {
    Report("Restarter: " + what + " could not be started again: " + QString(e.Message()).replace('\r', ' '));
    return 4;
  }
  Report("Restarter: " + what + " started again to " + request.Reason + ": " + commandLine);
  return 0;
}
