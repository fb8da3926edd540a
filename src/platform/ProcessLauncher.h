// Starting programs: the stand-in for creating a process from a Windows command line, and the
// process queries the launching layer needs.
//
// A command line is split as Windows splits it: the program is the first word, or the quoted path
// when the line starts with a quote (no escapes inside it); the arguments follow the
// CommandLineToArgvW rules (blanks and tabs separate; quotes group and are removed; 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes
// and a literal quote; three quotes in a row give one literal quote; other backslashes are
// literal). The program is started with posix_spawn, never through a shell, with the caller's
// environment (plus any variables the caller hands over, passed in the new process's own
// environment array: this process's environment is never changed, so other threads may read it
// meanwhile) and current folder and no inherited file descriptors beyond 0, 1 and 2.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <sys/types.h>
#include <utility>
#include <vector>

// Windows error numbers the launching messages expect. A start that fails for lack of memory or
// processes gets 0, the number the messages read as "Out of memory or system resources".
constexpr int kErrOutOfResources = 0;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrAccessDenied = 5;
constexpr int kErrBadFormat = 11;
constexpr int kErrInvalidParameter = 87;

// Splits the command line into the program and its arguments (args[0] is the program). False,
// with args empty, when a quote is not closed or no program is named.
bool SplitCommandLine(const QString &commandLine, QStringList &args);

// Variables set (or replaced) in a started program's environment: name and value.
using TEnvironmentVars = std::vector<std::pair<QByteArray, QByteArray>>;

// Starts the command line without waiting. Returns the new process's id, or 0 with the error
// number in *error: kErrInvalidParameter for an unbalanced quote or a blank line (nothing is
// started), kErrFileNotFound when the program does not exist, kErrPathNotFound when its folder
// does not, kErrBadFormat when it is not executable, kErrAccessDenied when access is refused,
// kErrOutOfResources when the system lacks memory or processes (EAGAIN, ENOMEM, ENFILE, EMFILE),
// otherwise the system's errno. A program name without '/' is looked for in this program's folder
// and then along PATH. The new program gets this process's environment with `extraEnvironment`
// set in it.
qint64 StartProcess(const QString &commandLine, int *error = nullptr, const TEnvironmentVars &extraEnvironment = {});

// The Windows number StartProcess reports for a posix_spawn failure `err` of `program`.
int SpawnErrorToWindowsError(int err, const QString &program);

// The call that creates the process: posix_spawn's arguments after the file actions and
// attributes, posix_spawn's result. Replaceable so that tests can make a start fail as the system
// does when it runs out of resources; an empty function restores posix_spawn.
using TSpawnFunction = std::function<int(pid_t *pid, const char *path, char *const argv[], char *const envp[])>;
void SetSpawnFunction(TSpawnFunction spawn);

// Whether the process exists and has not ended (an ended child of this process is reaped).
bool IsProcessRunning(qint64 pid);
// Waits until the process has ended, at most timeoutMs milliseconds (processing no messages);
// true when it has ended. For a child of this process *exitCode receives its exit status (a
// process killed by a signal gives 128 + the signal number), otherwise -1.
bool WaitForProcessEnd(qint64 pid, int timeoutMs, int *exitCode = nullptr);
// This process's id.
qint64 CurrentProcessId();
