#include "util/RestartCmd.h"

#include <QFileInfo>

namespace {

bool IsBlank(QChar c) { return c == ' ' || c == '\t'; }

// Where the program part of a command line ends: after the closing quote of a quoted path, or at
// the first blank. -1 for an unclosed quote.
qsizetype ProgramTokenEnd(const QString &line) {
  if (line.startsWith('"')) {
    const qsizetype close = line.indexOf('"', 1);
    return close < 0 ? -1 : close + 1;
  }
  qsizetype end = 0;
  while (end < line.size() && !IsBlank(line[end]))
    ++end;
  return end;
}

// The program a command line names (its quotes removed).
QString ProgramToken(const QString &line) {
  const qsizetype end = ProgramTokenEnd(line);
  if (end < 0)
    return {};
  const QString token = line.left(end);
  return token.startsWith('"') ? token.mid(1, token.size() - 2) : token;
}

// Splits "<program path> <command line>" at the blank after the path. The path may hold blanks,
// so the blank is chosen where the command line that follows starts with that same path; failing
// that, where the part before it names an existing file; failing that, at the first blank.
bool SplitProgramGroup(const QString &group, TRestartRequest &request) {
  QList<qsizetype> blanks;
  for (qsizetype i = 0; i < group.size(); ++i)
    if (group[i] == ' ')
      blanks << i;
  if (blanks.isEmpty()) {
    if (group.trimmed().isEmpty())
      return false;
    request.ProgramPath = group;  // no command line was handed over: the program alone
    request.CommandLine = '"' + group + '"';
    return true;
  }
  qsizetype chosen = -1;
  for (qsizetype i : blanks)
    if (ProgramToken(group.mid(i + 1)) == group.left(i)) {
      chosen = i;
      break;
    }
  if (chosen < 0)
    for (qsizetype i : blanks)
      if (QFileInfo(group.left(i)).isFile()) {
        chosen = i;
        break;
      }
  if (chosen < 0)
    chosen = blanks.first();
  request.ProgramPath = group.left(chosen);
  request.CommandLine = group.mid(chosen + 1);
  return !request.ProgramPath.isEmpty();
}

}  // namespace

QString BuildRestarterCommandLine(const QString &programDir, const QString &programPath, const QString &commandLine,
                                  const QString &caption) {
  return programDir + kRestarterFileName + " " + '"' + programPath + " " + commandLine + '"' + " " + '"' + caption +
         '"' + " " + '"' + kRestartPurpose + '"';
}

bool ParseRestarterCommandLine(const QString &line, TRestartRequest &request) {
  request = TRestartRequest{};
  QString rest = line;
  while (!rest.isEmpty() && IsBlank(rest.back()))
    rest.chop(1);
  // The last two quoted groups are the title and the reason.
  QString tail[2];
  for (QString &part : tail) {
    if (!rest.endsWith('"'))
      return false;
    const qsizetype open = rest.lastIndexOf('"', rest.size() - 2);
    if (open < 0 || open == 0 || !IsBlank(rest[open - 1]))
      return false;
    part = rest.mid(open + 1, rest.size() - open - 2);
    rest.truncate(open);
    while (!rest.isEmpty() && IsBlank(rest.back()))
      rest.chop(1);
  }
  request.Reason = tail[0];
  request.Title = tail[1];
  if (!rest.endsWith('"'))
    return false;
  // The program group opens right after the restarter's own name and one blank.
  const qsizetype name = rest.indexOf(kRestarterFileName + " \"", 0, Qt::CaseInsensitive);
  if (name < 0)
    return false;
  const qsizetype open = name + kRestarterFileName.size() + 1;
  if (open >= rest.size() - 1)
    return false;
  return SplitProgramGroup(rest.mid(open + 1, rest.size() - open - 2), request);
}

bool ParseRestarterArguments(const QStringList &args, TRestartRequest &request) {
  request = TRestartRequest{};
  if (args.size() < 3)
    return false;
  request.Title = args[args.size() - 2];
  request.Reason = args.back();
  return SplitProgramGroup(args.mid(0, args.size() - 2).join(' '), request);
}

QString RestartCommandLine(const TRestartRequest &request) {
  const qsizetype end = ProgramTokenEnd(request.CommandLine);
  const QString arguments = end < 0 ? QString() : request.CommandLine.mid(end);
  return '"' + request.ProgramPath + '"' + arguments;
}
