// Starting programs: the stand-in for creating a process from a Windows command line, and the
// process queries the launching layer needs.
//
// A command line is split as Windows splits it: the program is the first word, or the quoted path
// when the line starts with a quote (no escapes inside it); the arguments follow the
// CommandLineToArgvW rules (blanks and tabs separate; quotes group and are removed; 2n
// backslashes before a quote give n backslashes and the quote groups, 2n+1 give n backslashes
// and a literal quote; three quotes in a row give one literal quote; other backslashes are
// literal). The program is started with posix_spawn, never through a shell, with the caller's
// environment and current folder and no inherited file descriptors beyond 0, 1 and 2.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Windows error numbers the launching messages expect.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrAccessDenied = 5;
constexpr int kErrBadFormat = 11;
constexpr int kErrInvalidParameter = 87;

// Splits the command line into the program and its arguments (args[0] is the program). False,
// with args empty, when a quote is not closed or no program is named.
bool SplitCommandLine(const QString &commandLine, QStringList &args);

// Starts the command line without waiting. Returns the new process's id, or 0 with the error
// number in *error: kErrInvalidParameter for an unbalanced quote or a blank line (nothing is
// started), kErrFileNotFound when the program does not exist, kErrPathNotFound when its folder
// does not, kErrBadFormat when it is not executable, kErrAccessDenied when access is refused,
// otherwise the system's errno. A program name without '/' is looked for in this program's folder
// and then along PATH.
qint64 StartProcess(const QString &commandLine, int *error = nullptr);

// Whether the process exists and has not ended (an ended child of this process is reaped).
bool IsProcessRunning(qint64 pid);
// Waits until the process has ended, at most timeoutMs milliseconds (processing no messages);
// true when it has ended. For a child of this process *exitCode receives its exit status (a
// process killed by a signal gives 128 + the signal number), otherwise -1.
bool WaitForProcessEnd(qint64 pid, int timeoutMs, int *exitCode = nullptr);
// This process's id.
qint64 CurrentProcessId();
