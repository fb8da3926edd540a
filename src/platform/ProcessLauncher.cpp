#include "platform/ProcessLauncher.h"

#include "platform/ProgramDir.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

bool IsBlank(QChar c) { return c == ' ' || c == '\t'; }

// The arguments after the program name, by the CommandLineToArgvW rules. False when the line ends
// inside a quoted part.
bool SplitArguments(const QString &line, qsizetype pos, QStringList &args) {
  const qsizetype n = line.size();
  for (;;) {
    while (pos < n && IsBlank(line[pos]))
      ++pos;
    if (pos >= n)
      return true;
    QString arg;
    int quotes = 0;  // 1 while inside a quoted part
    int backslashes = 0;
    while (pos < n && !(IsBlank(line[pos]) && quotes == 0)) {
      const QChar c = line[pos];
      if (c == '\\') {
        arg += c;
        ++backslashes;
        ++pos;
      } else if (c == '"') {
        arg.chop(backslashes / 2);  // 2n (or 2n+1) backslashes give n
        if (backslashes % 2 == 1) {
          arg[arg.size() - 1] = '"';  // the odd backslash escapes the quote
        } else {
          ++quotes;
        }
        ++pos;
        backslashes = 0;
        // Consecutive quotes: every third one is a literal quote.
        while (pos < n && line[pos] == '"') {
          if (++quotes == 3) {
            arg += '"';
            quotes = 0;
          }
          ++pos;
        }
        if (quotes == 2)
          quotes = 0;
      } else {
        arg += c;
        backslashes = 0;
        ++pos;
      }
    }
    if (quotes != 0)
      return false;
    args << arg;
  }
}

// The program file of a name: a name with '/' as given; otherwise the first executable of that
// name in this program's folder or along PATH (or the name in this program's folder when none is
// found, so that the error says "file not found").
QString ResolveProgram(const QString &name) {
  if (name.contains('/'))
    return name;
  QStringList folders{GetProgramDir()};
  const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
  for (const QString &dir : path.split(':', Qt::SkipEmptyParts))
    folders << dir;
  for (const QString &dir : folders) {
    const QString candidate = dir.endsWith('/') ? dir + name : dir + '/' + name;
    const QFileInfo info(candidate);
    if (info.isFile() && info.isExecutable())
      return candidate;
  }
  return GetProgramDir() + name;
}

// Exit states of children reaped by IsProcessRunning, kept for WaitForProcessEnd.
std::map<qint64, int> &ReapedChildren() {
  static std::map<qint64, int> reaped;
  return reaped;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

// 1 ended (exit code stored), 0 running, -1 not a child of this process.
int PollChild(qint64 pid) {
  if (ReapedChildren().count(pid))
    return 1;
  int status = 0;
  const pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
  if (r == pid_t(pid)) {
    ReapedChildren()[pid] = ExitCodeOf(status);
    return 1;
  }
  if (r == 0)
    return 0;
  return -1;
}

// A process that is not our child: alive unless it does not exist or is a zombie.
bool OtherProcessAlive(qint64 pid) {
  if (kill(pid_t(pid), 0) != 0 && errno != EPERM)
    return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return true;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return !(close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X'));
}

TSpawnFunction &InjectedSpawn() {
  static TSpawnFunction spawn;
  return spawn;
}

// This process's environment with the extra variables set: the strings and the array of pointers
// into them that the new process gets.
struct TEnvironmentBlock {
  std::vector<QByteArray> Entries;
  std::vector<char *> Pointers;
};

void BuildEnvironment(const TEnvironmentVars &extra, TEnvironmentBlock &block) {
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
    const QByteArray entry(*e);
    const qsizetype eq = entry.indexOf('=');
    const QByteArray name = eq < 0 ? entry : entry.left(eq);
    const bool replaced =
        std::any_of(extra.begin(), extra.end(), [&name](const auto &var) { return var.first == name; });
    if (!replaced)
      block.Entries.push_back(entry);
  }
  for (const auto &[name, value] : extra)
    block.Entries.push_back(name + '=' + value);
  for (QByteArray &entry : block.Entries)
    block.Pointers.push_back(entry.data());
  block.Pointers.push_back(nullptr);
}

}  // namespace

int SpawnErrorToWindowsError(int err, const QString &program) {
  switch (err) {
  case ENOENT: {
    const QFileInfo info(program);
    return QFileInfo(info.absolutePath()).isDir() ? kErrFileNotFound : kErrPathNotFound;
  }
  case ENOTDIR:
    return kErrPathNotFound;
  case ENOEXEC:
    return kErrBadFormat;
  case EACCES: {
    struct stat st {};
    const QByteArray path = QFile::encodeName(program);
    if (stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
      return kErrBadFormat;  // a plain file without execute permission
    return kErrAccessDenied;
  }
  case EAGAIN:
  case ENOMEM:
  case ENFILE:
  case EMFILE:
    // Passing these through would read as other Windows numbers (11 "Corrupt or invalid exe
    // file" for EAGAIN): the program file is fine, the system is short of resources.
    return kErrOutOfResources;
  default:
    return err;
  }
}

void SetSpawnFunction(TSpawnFunction spawn) { InjectedSpawn() = std::move(spawn); }

bool SplitCommandLine(const QString &commandLine, QStringList &args) {
  args.clear();
  const qsizetype n = commandLine.size();
  qsizetype pos = 0;
  while (pos < n && IsBlank(commandLine[pos]))
    ++pos;
  QString program;
  if (pos < n && commandLine[pos] == '"') {
    // A quoted program path runs to the next quote, without escapes.
    const qsizetype close = commandLine.indexOf('"', pos + 1);
    if (close < 0)
      return false;
    program = commandLine.mid(pos + 1, close - pos - 1);
    pos = close + 1;
  } else {
    const qsizetype start = pos;
    while (pos < n && !IsBlank(commandLine[pos]))
      ++pos;
    program = commandLine.mid(start, pos - start);
  }
  if (program.trimmed().isEmpty() || program.contains('"'))
    return false;
  QStringList rest;
  if (!SplitArguments(commandLine, pos, rest))
    return false;
  args << program << rest;
  return true;
}

qint64 StartProcess(const QString &commandLine, int *error, const TEnvironmentVars &extraEnvironment) {
  int dummy = 0;
  int &err = error ? *error : dummy;
  err = 0;
  QStringList args;
  if (!SplitCommandLine(commandLine, args)) {
    err = kErrInvalidParameter;
    return 0;
  }
  const QString program = ResolveProgram(args[0]);
  const QByteArray programPath = QFile::encodeName(program);
  std::vector<QByteArray> argBytes;
  for (const QString &a : args)
    argBytes.push_back(QFile::encodeName(a));
  std::vector<char *> argv;
  for (QByteArray &a : argBytes)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // A folder is refused as Windows refuses it.
  if (QFileInfo(program).isDir()) {
    err = kErrAccessDenied;
    return 0;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing of ours is inherited but the standard streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty signal mask.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  TEnvironmentBlock environment;
  BuildEnvironment(extraEnvironment, environment);
  pid_t pid = 0;
  const int rc = InjectedSpawn()
                     ? InjectedSpawn()(&pid, programPath.constData(), argv.data(), environment.Pointers.data())
                     : posix_spawn(&pid, programPath.constData(), &actions, &attr, argv.data(),
                                   environment.Pointers.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    err = SpawnErrorToWindowsError(rc, program);
    return 0;
  }
  ReapedChildren().erase(pid);  // an earlier child that had this id is gone
  return pid;
}

bool IsProcessRunning(qint64 pid) {
  if (pid <= 0)
    return false;
  const int child = PollChild(pid);
  if (child >= 0)
    return child == 0;
  return OtherProcessAlive(pid);
}

bool WaitForProcessEnd(qint64 pid, int timeoutMs, int *exitCode) {
  if (exitCode)
    *exitCode = -1;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (!IsProcessRunning(pid)) {
      const auto found = ReapedChildren().find(pid);
      if (found != ReapedChildren().end()) {
        if (exitCode)
          *exitCode = found->second;
        ReapedChildren().erase(found);  // the id may be reused by a later process
      }
      return true;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= timeoutMs)
      return false;
    QThread::msleep(qMin<qint64>(10, timeoutMs - elapsed));
  }
}

qint64 CurrentProcessId() { return qint64(getpid()); }
