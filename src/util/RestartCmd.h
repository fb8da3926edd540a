// The restarter's command line: how the program builds it when it restarts itself, and how the
// restarter ("DEvUdaVaruvazur.exe" in the program directory) reads it back.
//
// The line is one text, every quote a double quote, nothing escaped:
//   <program dir>DEvUdaVaruvazur.exe "<program path> <command line>" "<title>" "<reason>"
// where <command line> is the running process's command line as the system reports it (it starts
// with the program's path, usually quoted, then the arguments). Because the inner quotes are not
// escaped, splitting the line into arguments loses them; the restarter therefore reads the line as
// it was built (GetCommandLine of ZexeRtns.h) and only falls back to its split arguments.
#pragma once

#include <QString>
#include <QStringList>

// The restarter's file name in the program directory.
inline const QString kRestarterFileName = QStringLiteral("DEvUdaVaruvazur.exe");
// The reason text that ends every restarter command line.
inline const QString kRestartPurpose = QStringLiteral("Clean up and renew process");

// Builds the line: programDir (ending with '/') + "DEvUdaVaruvazur.exe" + " ", a quote, the
// program's full path, a blank, the command line, a quote, a blank, the quoted caption, a blank
// and the quoted "Clean up and renew process".
QString BuildRestarterCommandLine(const QString &programDir, const QString &programPath, const QString &commandLine,
                                  const QString &caption);

// What the restarter was asked to do.
struct TRestartRequest {
  QString ProgramPath;  // the full path of the program to start again
  QString CommandLine;  // its command line as it reported it
  QString Title;        // its window caption
  QString Reason;       // the reason text
};

// Reads a line built by BuildRestarterCommandLine. False when the line does not have that shape
// (no closing quotes, or the restarter's name is not followed by the quoted program group).
bool ParseRestarterCommandLine(const QString &line, TRestartRequest &request);
// Reads the request from the split arguments (after the restarter's own name): the last two are
// the title and the reason, the ones before them (joined by blanks) the program group. Quotes
// inside the program group are lost by the split, so arguments that held blanks may come out
// regrouped. False with fewer than three arguments.
bool ParseRestarterArguments(const QStringList &args, TRestartRequest &request);
// The line that starts the program again: its full path in quotes followed by the argument part
// of its reported command line, unchanged.
QString RestartCommandLine(const TRestartRequest &request);
